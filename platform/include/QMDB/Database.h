#pragma once
// QMDB::Database: one SQLite connection with WAL journaling, a statement cache
// and an error callback.
//
// A Database is used from one thread at a time. Every failing operation reports
// the SQLite primary result code (or kErrorKeyRejected) to the error callback.
// The callback runs after the failing call has released its own SQLite state,
// so it may close and reopen the database; the Statement and Transaction
// objects of the old connection then fail quietly. Errors raised while the
// callback runs are delivered after it returns, one at a time. The callback
// must not destroy the Database.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Hmx/FilePath.h"
#include "Hmx/HmxTime.h"
#include "QMDB/Statement.h"

struct sqlite3;

namespace QMDB {

// Reported when the stored file cannot be unlocked with the user's key.
constexpr int kErrorKeyRejected = -1;
// SQLite primary codes the callers name.
constexpr int kErrorBusy = 5;
constexpr int kErrorCorrupt = 11;
constexpr int kErrorNotADatabase = 26;

// True for the codes after which the file cannot be trusted any more
// (corrupt, not a database).
bool IsErrorCatastrophic(int error);

struct DatabaseOptions {
  // The user the file belongs to; kept with the connection and handed to the
  // key check (this build stores files without encryption).
  std::string user_id;
  // Page size for new files (a power of two, 512..65536).
  int page_size = 4096;
  // Page-cache size in pages.
  int cache_size = 1000;
  // How long a call waits for a lock held by another connection.
  int busy_timeout_ms = 1000;
  // Pages in the WAL before it is checkpointed automatically.
  int wal_autocheckpoint = 1000;
  // Keeps the file locked for this connection only.
  bool exclusive_locking = false;
};

// Names a cached statement: the source file and line that use it.
class StatementID {
 public:
  StatementID(const char* file, int line) : file_(file ? file : ""), line_(line) {}
  bool operator<(const StatementID& other) const {
    return line_ != other.line_ ? line_ < other.line_ : file_ < other.file_;
  }

 private:
  std::string file_;
  int line_;
};

#define QMDB_FROM_HERE ::QMDB::StatementID(__FILE__, __LINE__)

namespace internal {
struct StatementRef;
}

class Database {
 public:
  using ErrorCallback = std::function<void(int error, Statement* stmt)>;
  // Asked on every Open; answering true makes the open fail with
  // kErrorKeyRejected, as a file encrypted with another key would.
  using KeyRejectionHook =
      std::function<bool(const std::string& path, const std::string& user_id)>;
  // Asked by Open once the file has been read and before anything is written
  // to it; answering false closes the file again and fails the open without
  // an error (the file is left as it was).
  using FileCheck = std::function<bool(Database& db)>;

  Database();
  explicit Database(DatabaseOptions options);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const DatabaseOptions& options() const { return options_; }

  // Opens (creating when missing) the file at path. A new file gets mode 0600,
  // missing parent folders mode 0700. False when already open or on failure.
  bool Open(const std::string& path);
  bool Open(const Hmx::FilePath& path) { return Open(path.value()); }
  // Same, asking check about the file before the first write (the switch to
  // write-ahead logging).
  bool Open(const std::string& path, const FileCheck& check);
  bool Open(const Hmx::FilePath& path, const FileCheck& check) { return Open(path.value(), check); }
  // Closes the connection; statements and transactions of it become invalid.
  void Close();
  bool is_open() const { return db_ != nullptr; }
  // Path of the open (or last opened) file.
  const std::string& path() const { return path_; }
  // Size in bytes of the main database file; 0 when closed or missing.
  int64_t FileSize() const;

  bool DoesTableExist(const char* name);
  bool DoesColumnExist(const char* table, const char* column);

  // Runs one or more statements without bound values.
  bool Execute(const char* sql);
  // Same, waiting at most timeout_us microseconds for a lock held elsewhere.
  bool ExecuteWithTimeout(const char* sql, int64_t timeout_us);
  bool ExecuteWithTimeout(const char* sql, Hmx::TimeDelta timeout) {
    return ExecuteWithTimeout(sql, timeout.InMicroseconds());
  }

  // A prepared statement kept for reuse under id; reset and unbound on every
  // call. The same id must always come with the same SQL.
  Statement GetCachedStatement(const StatementID& id, const char* sql);
  // A fresh prepared statement.
  Statement GetUniqueStatement(const char* sql);

  int64_t GetLastInsertRowId() const;
  int GetLastChangeCount() const;
  // The last SQLite primary code and message of this connection.
  int GetErrorCode() const;
  std::string GetErrorMessage() const;

  void set_error_callback(ErrorCallback callback) { error_callback_ = std::move(callback); }
  void reset_error_callback() { error_callback_ = nullptr; }
  bool has_error_callback() const { return static_cast<bool>(error_callback_); }

  // Test hook, process wide; an empty function removes it.
  static void SetKeyRejectionHookForTesting(KeyRejectionHook hook);

 private:
  friend class Statement;
  friend class Transaction;
  friend struct internal::StatementRef;

  std::shared_ptr<internal::StatementRef> Prepare(const char* sql, bool cached);
  // Runs Open's setup statements, again while they answer "busy" (within the busy timeout).
  int RunSetup(const std::string& sql);
  // Hands an error to the callback (or queues it while the callback runs).
  void ReportError(int error, Statement* stmt);
  void Forget(internal::StatementRef* ref) { live_refs_.erase(ref); }

  DatabaseOptions options_;
  sqlite3* db_ = nullptr;
  std::string path_;
  // Changes on every open and close, so that old transactions know they are stale.
  uint64_t generation_ = 0;
  bool in_transaction_ = false;
  std::map<StatementID, std::shared_ptr<internal::StatementRef>> cache_;
  std::set<internal::StatementRef*> live_refs_;
  ErrorCallback error_callback_;
  bool in_callback_ = false;
  std::vector<int> pending_errors_;
};

}  // namespace QMDB
