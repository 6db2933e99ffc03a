/*
 * Wraps one prepared SQLite statement: bind values, step through rows, read columns. The handle
 * shares a StatementRef with the database, which can invalidate it on close, so each operation
 * first checks that statement and database are still there. has_row_ and succeeded_ record the
 * last step; column reads depend on the first and Succeeded on the second. Errors go to the
 * database's ReportError and come back to the caller as false.
 */
#include "QMDB/Statement.h"

#include <sqlite3.h>

#include "QMDB/Database.h"
#include "db_internal.h"

namespace QMDB {

Statement::Statement() = default;
// A cached statement outlives its handle; rewinding it when the handle goes away ends the read it
// may still hold, so it never pins the write-ahead log or blocks a schema change.
Statement::~Statement() { ReleaseCached(); }
// Moving empties the source's ref_, so its destructor does not rewind the statement that the new
// handle now uses.
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far must be rewound before its reference is replaced, just as the
    // destructor would do.
    ReleaseCached();
    ref_ = std::move(other.ref_);
    has_row_ = other.has_row_;
    succeeded_ = other.succeeded_;
  }
  return *this;
}

// Rewinds only cached statements, and leaves their bound values in place.
void Statement::ReleaseCached() {
  if (ref_ && ref_->cached && ref_->stmt) sqlite3_reset(ref_->stmt);
}

Statement::Statement(std::shared_ptr<internal::StatementRef> ref) : ref_(std::move(ref)) {}

bool Statement::is_valid() const { return ref_ && ref_->stmt && ref_->db; }

// True means a row is ready. False has two meanings that Succeeded() tells apart: the statement
// finished, or it failed.
bool Statement::Step() {
  has_row_ = false;
  if (!is_valid()) {
    succeeded_ = false;
    return false;
  }
  int rc = sqlite3_step(ref_->stmt);
  if (rc == SQLITE_ROW) {
    succeeded_ = true;
    has_row_ = true;
    return true;
  }
  if (rc == SQLITE_DONE) {
    succeeded_ = true;
    return false;
  }
  succeeded_ = false;
  // Release the statement's state before anyone hears of the failure: the
  // error callback may close the connection, which invalidates this statement.
  sqlite3_reset(ref_->stmt);
  Database* db = ref_->db;
  // Only the low byte is passed on: the extended code 517 (SQLITE_BUSY_SNAPSHOT) arrives as 5,
  // SQLITE_BUSY.
  db->ReportError(internal::PrimaryCode(rc), this);
  return false;
}

// For statements that return no rows. A SELECT that finds nothing still counts as run, since its
// first step already reaches the end; one that finds a row returns false.
bool Statement::Run() {
  if (!is_valid()) {
    succeeded_ = false;
    has_row_ = false;
    return false;
  }
  Step();
  has_row_ = false;
  if (!succeeded_) return false;
  // A statement that returns rows is not something to Run: rewind it so that
  // it holds no read snapshot, and report it as not run to completion.
  if (is_valid() && sqlite3_stmt_busy(ref_->stmt)) {
    sqlite3_reset(ref_->stmt);
    succeeded_ = false;
    return false;
  }
  return true;
}

// Needed before binding again, because SQLite refuses to bind on a statement that has been stepped
// and not reset. Bound values survive unless clear_bound_vars is set, and Succeeded() is false
// until the next Step.
void Statement::Reset(bool clear_bound_vars) {
  has_row_ = false;
  succeeded_ = false;
  if (!is_valid()) return;
  sqlite3_reset(ref_->stmt);
  if (clear_bound_vars) sqlite3_clear_bindings(ref_->stmt);
}

bool Statement::Succeeded() const { return is_valid() && succeeded_; }

// Uses ref_ unchecked, so callers must have tested is_valid() first.
bool Statement::CheckBind(int rc) {
  if (rc == SQLITE_OK) return true;
  Database* db = ref_->db;
  db->ReportError(internal::PrimaryCode(rc), this);
  return false;
}

bool Statement::BindNull(int col) {
  if (!is_valid()) return false;
  // Columns and parameters count from 0 in this class, while SQLite numbers parameters from 1: col
  // 0 is the first question mark.
  return CheckBind(sqlite3_bind_null(ref_->stmt, col + 1));
}

bool Statement::BindBool(int col, bool value) { return BindInt(col, value ? 1 : 0); }

bool Statement::BindInt(int col, int value) {
  if (!is_valid()) return false;
  return CheckBind(sqlite3_bind_int(ref_->stmt, col + 1, value));
}

bool Statement::BindInt64(int col, int64_t value) {
  if (!is_valid()) return false;
  return CheckBind(sqlite3_bind_int64(ref_->stmt, col + 1, value));
}

bool Statement::BindDouble(int col, double value) {
  if (!is_valid()) return false;
  return CheckBind(sqlite3_bind_double(ref_->stmt, col + 1, value));
}

bool Statement::BindCString(int col, const char* value) {
  if (!is_valid()) return false;
  // A null pointer is stored as SQL NULL, not as an empty text.
  if (!value) return BindNull(col);
  return CheckBind(sqlite3_bind_text(ref_->stmt, col + 1, value, -1, SQLITE_TRANSIENT));
}

bool Statement::BindString(int col, const std::string& value) {
  if (!is_valid()) return false;
  // The explicit length keeps zero bytes inside the text, and SQLITE_TRANSIENT makes SQLite copy
  // it, so value need not outlive the call.
  return CheckBind(sqlite3_bind_text64(ref_->stmt, col + 1, value.data(), value.size(),
                                       SQLITE_TRANSIENT, SQLITE_UTF8));
}

bool Statement::BindBlob(int col, const void* data, int length) {
  if (!is_valid()) return false;
  if (length < 0) length = 0;
  // An empty blob needs a non-null pointer, because SQLite would bind a null one as NULL.
  return CheckBind(sqlite3_bind_blob(ref_->stmt, col + 1, length ? data : "", length,
                                     SQLITE_TRANSIENT));
}

int Statement::ColumnCount() const {
  return is_valid() ? sqlite3_column_count(ref_->stmt) : 0;
}

namespace {
// SQLite leaves column reads undefined without a current row or with an index out of range; the
// getters test this first and return zero or empty instead.
bool OnColumn(const std::shared_ptr<internal::StatementRef>& ref, bool has_row, int col) {
  return ref && ref->stmt && ref->db && has_row && col >= 0 &&
         col < sqlite3_column_count(ref->stmt);
}
}  // namespace

ColumnType Statement::GetColumnType(int col) const {
  if (!OnColumn(ref_, has_row_, col)) return ColumnType::kNull;
  // The cast relies on ColumnType using SQLite's own numbers for the types.
  return static_cast<ColumnType>(sqlite3_column_type(ref_->stmt, col));
}

bool Statement::ColumnBool(int col) const { return ColumnInt64(col) != 0; }

int Statement::ColumnInt(int col) const {
  return OnColumn(ref_, has_row_, col) ? sqlite3_column_int(ref_->stmt, col) : 0;
}

int64_t Statement::ColumnInt64(int col) const {
  return OnColumn(ref_, has_row_, col) ? sqlite3_column_int64(ref_->stmt, col) : 0;
}

double Statement::ColumnDouble(int col) const {
  return OnColumn(ref_, has_row_, col) ? sqlite3_column_double(ref_->stmt, col) : 0.0;
}

std::string Statement::ColumnString(int col) const {
  if (!OnColumn(ref_, has_row_, col)) return std::string();
  const unsigned char* text = sqlite3_column_text(ref_->stmt, col);
  // Asked after the text, because fetching the text may convert the value: an integer 42 becomes
  // "42", and the length is then 2.
  int length = sqlite3_column_bytes(ref_->stmt, col);
  if (!text || length <= 0) return std::string();
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

std::vector<uint8_t> Statement::ColumnBlob(int col) const {
  if (!OnColumn(ref_, has_row_, col)) return {};
  const void* data = sqlite3_column_blob(ref_->stmt, col);
  int length = sqlite3_column_bytes(ref_->stmt, col);
  // NULL and an empty blob both give an empty vector; GetColumnType tells them apart.
  if (!data || length <= 0) return {};
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + length);
}

std::string Statement::GetSQLStatement() const {
  if (!is_valid()) return std::string();
  // This is the text as prepared, with its question marks and not the bound values.
  const char* sql = sqlite3_sql(ref_->stmt);
  return sql ? std::string(sql) : std::string();
}

}  // namespace QMDB
