#include "QMDB/Database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "db_internal.h"

namespace QMDB {

namespace {

std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}

Database::KeyRejectionHook& Hook() {
  static Database::KeyRejectionHook hook;
  return hook;
}

bool MakeFolders(const std::string& dir) {
  if (dir.empty()) return true;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string::size_type slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(dir.substr(0, slash))) return false;
  if (::mkdir(dir.c_str(), 0700) == 0) return true;
  return errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs every statement of sql in turn; the first failing code, else SQLITE_OK.
int RunSql(sqlite3* handle, const char* sql) {
  const char* tail = sql;
  while (tail && *tail) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(handle, tail, -1, &stmt, &tail);
    if (rc == SQLITE_OK && stmt) {
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      }
      sqlite3_finalize(stmt);
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

}  // namespace

namespace internal {

StatementRef::~StatementRef() {
  if (db) db->Forget(this);
  if (stmt) sqlite3_finalize(stmt);
}

bool IsPlainIdentifier(const std::string& name) {
  if (name.empty() || name.size() > 128) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    bool digit = c >= '0' && c <= '9';
    if (!(alpha || (digit && i > 0))) return false;
  }
  return true;
}

std::string QuoteIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string QuoteLiteral(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

bool PrepareDatabaseFile(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  return errno == EEXIST;
}

}  // namespace internal

bool IsErrorCatastrophic(int error) {
  int primary = error < 0 ? error : internal::PrimaryCode(error);
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

Database::Database() = default;

Database::Database(DatabaseOptions options) : options_(std::move(options)) {}

Database::~Database() {
  error_callback_ = nullptr;
  Close();
}

void Database::SetKeyRejectionHookForTesting(KeyRejectionHook hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  Hook() = std::move(hook);
}

bool Database::Open(const std::string& path) { return Open(path, FileCheck()); }

bool Database::Open(const std::string& path, const FileCheck& check) {
  if (db_ || path.empty()) return false;
  path_ = path;

  KeyRejectionHook hook;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    hook = Hook();
  }
  if (hook && hook(path, options_.user_id)) {
    ReportError(kErrorKeyRejected, nullptr);
    return false;
  }

  if (!internal::PrepareDatabaseFile(path)) {
    ReportError(SQLITE_CANTOPEN, nullptr);
    return false;
  }

  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr);
  if (rc != SQLITE_OK) {
    if (handle) sqlite3_close_v2(handle);
    ReportError(internal::PrimaryCode(rc), nullptr);
    return false;
  }
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, options_.busy_timeout_ms);
  db_ = handle;
  ++generation_;

  // The first part only reads: the pragmas run before any table is touched, so
  // a file that is not a database (or is damaged at its header) fails here, and
  // the query reads the schema, which catches a truncated or garbled schema
  // page. The check sees the file as it was; only then is the journal switched
  // to write-ahead logging, which writes the file's header.
  std::string read_setup;
  if (options_.page_size >= 512 && options_.page_size <= 65536 &&
      (options_.page_size & (options_.page_size - 1)) == 0) {
    read_setup += "PRAGMA page_size=" + std::to_string(options_.page_size) + ";";
  }
  read_setup += "PRAGMA cache_size=" + std::to_string(options_.cache_size) + ";";
  if (options_.exclusive_locking) read_setup += "PRAGMA locking_mode=EXCLUSIVE;";
  read_setup += "SELECT count(*) FROM sqlite_master;";
  std::string write_setup = "PRAGMA journal_mode=WAL;";
  write_setup += "PRAGMA synchronous=NORMAL;";
  write_setup += "PRAGMA wal_autocheckpoint=" + std::to_string(options_.wal_autocheckpoint) + ";";

  rc = RunSetup(read_setup);
  if (rc == SQLITE_OK && check) {
    const bool accepted = check(*this);
    // The check's errors went to the callback, which may have closed the file.
    if (!db_) return false;
    if (!accepted) {
      Close();
      return false;
    }
  }
  if (rc == SQLITE_OK) rc = RunSetup(write_setup);
  if (rc != SQLITE_OK) {
    Close();
    ReportError(internal::PrimaryCode(rc), nullptr);
    return false;
  }
  return true;
}

int Database::RunSetup(const std::string& sql) {
  // Switching a file to write-ahead logging answers "locked" at once, without waiting for the
  // busy timeout, while another connection opens the same fresh file (and reading the schema
  // meanwhile does too); the setup is idempotent, so it is tried again within that timeout.
  int rc = RunSql(db_, sql.c_str());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.busy_timeout_ms);
  while (internal::PrimaryCode(rc) == SQLITE_BUSY && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    rc = RunSql(db_, sql.c_str());
  }
  return rc;
}

void Database::Close() {
  if (!db_) return;
  // Cut every statement of this connection loose first: their owners may keep
  // the Statement objects, which then fail quietly.
  std::set<internal::StatementRef*> refs;
  refs.swap(live_refs_);
  for (internal::StatementRef* ref : refs) ref->Invalidate();
  cache_.clear();
  in_transaction_ = false;
  sqlite3_close_v2(db_);
  db_ = nullptr;
  ++generation_;
}

int64_t Database::FileSize() const {
  if (!db_) return 0;
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

bool Database::DoesTableExist(const char* name) {
  if (!db_ || !name) return false;
  Statement s = GetCachedStatement(
      QMDB_FROM_HERE, "SELECT 1 FROM sqlite_master WHERE type IN ('table','view') AND name=?");
  if (!s.BindCString(0, name)) return false;
  return s.Step();
}

bool Database::DoesColumnExist(const char* table, const char* column) {
  if (!db_ || !table || !column) return false;
  Statement s = GetUniqueStatement("SELECT 1 FROM pragma_table_info(?) WHERE name=?");
  if (!s.BindCString(0, table) || !s.BindCString(1, column)) return false;
  return s.Step();
}

bool Database::Execute(const char* sql) {
  if (!db_ || !sql) return false;
  int rc = RunSql(db_, sql);
  if (rc == SQLITE_OK) return true;
  ReportError(internal::PrimaryCode(rc), nullptr);
  return false;
}

bool Database::ExecuteWithTimeout(const char* sql, int64_t timeout_us) {
  if (!db_ || !sql) return false;
  int64_t ms = timeout_us <= 0 ? 0 : (timeout_us + 999) / 1000;
  if (ms > 0x7fffffff) ms = 0x7fffffff;
  sqlite3_busy_timeout(db_, static_cast<int>(ms));
  int rc = RunSql(db_, sql);
  // The usual timeout comes back before a failure is reported: the callback
  // may close the connection.
  sqlite3_busy_timeout(db_, options_.busy_timeout_ms);
  if (rc == SQLITE_OK) return true;
  ReportError(internal::PrimaryCode(rc), nullptr);
  return false;
}

std::shared_ptr<internal::StatementRef> Database::Prepare(const char* sql, bool cached) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK || !stmt) {
    if (stmt) sqlite3_finalize(stmt);
    // An empty statement (only white space) prepares to null without error.
    ReportError(rc == SQLITE_OK ? SQLITE_MISUSE : internal::PrimaryCode(rc), nullptr);
    return nullptr;
  }
  auto ref = std::make_shared<internal::StatementRef>(this, stmt, cached);
  live_refs_.insert(ref.get());
  return ref;
}

Statement Database::GetCachedStatement(const StatementID& id, const char* sql) {
  if (!db_ || !sql) return Statement();
  auto it = cache_.find(id);
  if (it != cache_.end() && it->second->stmt) {
    // One id, one SQL text: a mismatch is a caller's mistake and gets a fresh,
    // uncached statement instead of the wrong one.
    if (std::string(sqlite3_sql(it->second->stmt)) != sql) return GetUniqueStatement(sql);
    sqlite3_reset(it->second->stmt);
    sqlite3_clear_bindings(it->second->stmt);
    return Statement(it->second);
  }
  std::shared_ptr<internal::StatementRef> ref = Prepare(sql, true);
  if (!ref) return Statement();
  // The error callback may have closed the database while Prepare reported.
  if (!db_) return Statement();
  cache_[id] = ref;
  return Statement(ref);
}

Statement Database::GetUniqueStatement(const char* sql) {
  if (!db_ || !sql) return Statement();
  std::shared_ptr<internal::StatementRef> ref = Prepare(sql, false);
  if (!ref) return Statement();
  return Statement(ref);
}

int64_t Database::GetLastInsertRowId() const {
  return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

int Database::GetLastChangeCount() const { return db_ ? sqlite3_changes(db_) : 0; }

int Database::GetErrorCode() const {
  return db_ ? internal::PrimaryCode(sqlite3_errcode(db_)) : 0;
}

std::string Database::GetErrorMessage() const {
  return db_ ? std::string(sqlite3_errmsg(db_)) : std::string();
}

void Database::ReportError(int error, Statement* stmt) {
  if (in_callback_) {
    pending_errors_.push_back(error);
    return;
  }
  if (!error_callback_) return;
  in_callback_ = true;
  {
    ErrorCallback callback = error_callback_;
    callback(error, stmt);
  }
  // Errors raised by the callback's own work, in order; their statements are
  // gone by now.
  while (!pending_errors_.empty()) {
    int next = pending_errors_.front();
    pending_errors_.erase(pending_errors_.begin());
    ErrorCallback callback = error_callback_;
    if (callback) callback(next, nullptr);
  }
  in_callback_ = false;
}

}  // namespace QMDB
