#include "QMDB/Transaction.h"

#include <sqlite3.h>

#include "QMDB/Database.h"
#include "db_internal.h"

namespace QMDB {

Transaction::Transaction(Database* db) : db_(db) {}

Transaction::~Transaction() {
  if (is_open()) Rollback();
}

bool Transaction::is_open() const {
  return open_ && db_ && db_->is_open() && db_->generation_ == generation_;
}

bool Transaction::Begin() {
  if (open_ && is_open()) return false;
  open_ = false;
  if (!db_ || !db_->is_open() || db_->in_transaction_) return false;
  // IMMEDIATE takes the write lock at once (waiting up to the busy timeout),
  // so a later write cannot fail on a snapshot that another writer moved on.
  if (!db_->Execute("BEGIN IMMEDIATE")) return false;
  // The error callback of a failing statement may already have closed the
  // connection; Execute reporting success means it did not.
  open_ = true;
  generation_ = db_->generation_;
  db_->in_transaction_ = true;
  return true;
}

bool Transaction::Commit() {
  if (!is_open()) {
    open_ = false;
    return false;
  }
  open_ = false;
  sqlite3* handle = db_->db_;
  int rc = sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    // A failed COMMIT may leave the transaction open (busy); end it here so
    // that the connection is usable, then report the failure.
    if (!sqlite3_get_autocommit(handle)) sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
    db_->in_transaction_ = false;
    db_->ReportError(internal::PrimaryCode(rc), nullptr);
    return false;
  }
  db_->in_transaction_ = false;
  return true;
}

void Transaction::Rollback() {
  if (!is_open()) {
    open_ = false;
    return;
  }
  open_ = false;
  db_->in_transaction_ = false;
  sqlite3* handle = db_->db_;
  // SQLite may already have rolled back on its own (for example after a full
  // disk); then there is nothing left to undo.
  if (sqlite3_get_autocommit(handle)) return;
  int rc = sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) db_->ReportError(internal::PrimaryCode(rc), nullptr);
}

}  // namespace QMDB
