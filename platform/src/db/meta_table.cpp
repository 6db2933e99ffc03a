/*
 * Keeps small settings of a database, among them its version and the oldest version it is
 * compatible with, as key and value rows in a table named meta. Init attaches the object to a
 * connection and creates the table when it is missing; the getters and setters then work through
 * cached statements. The version methods are thin wrappers over the integer forms of GetValue and
 * SetValue.
 */
#include "QMDB/MetaTable.h"

#include "QMDB/Database.h"
#include "QMDB/Statement.h"
#include "QMDB/Transaction.h"

namespace QMDB {

namespace {
constexpr char kVersionKey[] = "version";
constexpr char kCompatibleVersionKey[] = "last_compatible_version";
}  // namespace

bool MetaTable::DoesTableExist(Database* db) { return db && db->DoesTableExist("meta"); }

bool MetaTable::Usable() const { return db_ && db_->is_open(); }

bool MetaTable::Init(Database* db, int version, int compatible_version) {
  db_ = db;
  if (!Usable()) return false;
  // An existing table keeps its stored versions; the two arguments count only for a new one.
  if (DoesTableExist(db_)) return true;
  // Table and versions appear together or not at all: each early return below leaves the rollback
  // to the transaction's destructor.
  Transaction transaction(db_);
  if (!transaction.Begin()) return false;
  if (!db_->Execute("CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR)"))
    return false;
  if (!SetVersionNumber(version) || !SetCompatibleVersionNumber(compatible_version)) return false;
  return transaction.Commit();
}

bool MetaTable::SetValue(const char* key, const std::string& value) {
  if (!Usable() || !key) return false;
  Statement s = db_->GetCachedStatement(QMDB_FROM_HERE,
                                        "INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)");
  return s.BindCString(0, key) && s.BindString(1, value) && s.Run();
}

// The column has text affinity, so SQLite stores 7 as '7' and the integer getter converts it back
// to 7.
bool MetaTable::SetValue(const char* key, int64_t value) {
  if (!Usable() || !key) return false;
  Statement s = db_->GetCachedStatement(QMDB_FROM_HERE,
                                        "INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)");
  return s.BindCString(0, key) && s.BindInt64(1, value) && s.Run();
}

// A missing key and a failed query both return false and leave *value untouched.
bool MetaTable::GetValue(const char* key, std::string* value) {
  if (!Usable() || !key || !value) return false;
  Statement s = db_->GetCachedStatement(QMDB_FROM_HERE, "SELECT value FROM meta WHERE key=?");
  if (!s.BindCString(0, key) || !s.Step()) return false;
  *value = s.ColumnString(0);
  return true;
}

// Text that does not start with a number reads as 0 and still returns true.
bool MetaTable::GetValue(const char* key, int64_t* value) {
  if (!Usable() || !key || !value) return false;
  Statement s = db_->GetCachedStatement(QMDB_FROM_HERE, "SELECT value FROM meta WHERE key=?");
  if (!s.BindCString(0, key) || !s.Step()) return false;
  *value = s.ColumnInt64(0);
  return true;
}

bool MetaTable::DeleteKey(const char* key) {
  if (!Usable() || !key) return false;
  Statement s = db_->GetCachedStatement(QMDB_FROM_HERE, "DELETE FROM meta WHERE key=?");
  return s.BindCString(0, key) && s.Run();
}

// Returns 0 when the version is missing or cannot be read, so a stored 0 looks the same.
int MetaTable::GetVersionNumber() {
  int64_t v = 0;
  return GetValue(kVersionKey, &v) ? static_cast<int>(v) : 0;
}

int MetaTable::GetCompatibleVersionNumber() {
  int64_t v = 0;
  return GetValue(kCompatibleVersionKey, &v) ? static_cast<int>(v) : 0;
}

bool MetaTable::SetVersionNumber(int version) {
  return SetValue(kVersionKey, static_cast<int64_t>(version));
}

bool MetaTable::SetCompatibleVersionNumber(int version) {
  return SetValue(kCompatibleVersionKey, static_cast<int64_t>(version));
}

}  // namespace QMDB
