#pragma once
// The host database library: SQLite connections, statements, transactions,
// version meta table, FTS5 index and the key-value storage.
#include "QMDB/Database.h"
#include "QMDB/FtsVTable.h"
#include "QMDB/KeyValueStorage.h"
#include "QMDB/MetaTable.h"
#include "QMDB/Statement.h"
#include "QMDB/Transaction.h"
