#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Hmx/FilePath.h"
#include "Hmx/HmxAppPropData.h"
#include "logging/logging.h"

namespace Hmx {
namespace {

constexpr int kKindString = 1;
constexpr int kKindInt = 2;
const char* const kUserApplication = "hmx.host.user";
const char* const kUserKey = "user_id";

// Finalises a statement when it goes out of scope.
struct Stmt {
  sqlite3_stmt* s = nullptr;
  ~Stmt() {
    if (s) sqlite3_finalize(s);
  }
};

using UpdateStatus = IQoroAppPropDataApi::UpdateStatus;
using ReadStatus = IQoroAppPropDataApi::ReadStatus;

bool IsBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

// A caller's wait for another connection's lock, as SQLite's busy timeout takes it.
int BusyWaitMs(int64_t maxWaitMs) {
  return static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(maxWaitMs, INT32_MAX)));
}

// A wait for another connection's lock, for everything one attempt of a call does: what the
// file's open waited (its table made or rebuilt under the write lock) is not waited again by the
// attempt's own statement.
class WaitBudget {
 public:
  explicit WaitBudget(int64_t maxWaitMs) : max_ms_(maxWaitMs), start_(std::chrono::steady_clock::now()) {}
  int64_t LeftMs() const {
    const int64_t waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
    return std::max<int64_t>(0, max_ms_ - waited);
  }

 private:
  const int64_t max_ms_;
  const std::chrono::steady_clock::time_point start_;
};

// The wait for another connection's lock is the caller's for as long as this lives: a thread that
// must not stall gives up at once and tries again later. The connection's own timeout is back in
// place afterwards.
class ScopedBusyWait {
 public:
  ScopedBusyWait(sqlite3* db, int64_t maxWaitMs) : db_(db) { sqlite3_busy_timeout(db_, BusyWaitMs(maxWaitMs)); }
  ~ScopedBusyWait() { sqlite3_busy_timeout(db_, static_cast<int>(IQoroAppPropDataApi::kDefaultBusyWaitMs)); }
  ScopedBusyWait(const ScopedBusyWait&) = delete;
  ScopedBusyWait& operator=(const ScopedBusyWait&) = delete;

 private:
  sqlite3* db_;
};

// The longest a call waits for another connection's lock while it holds the store's in-process
// lock: a longer wait is made of such steps, the in-process lock let go between two of them.
constexpr int64_t kLockStepMs = 50;
// The pause between two steps, the in-process lock let go: time for a thread waiting for it to
// take it.
constexpr std::chrono::milliseconds kStepPause{3};

// The store's in-process lock, taken within a deadline (a timed lockable). A mutex and a
// condition rather than std::timed_mutex, whose lock with a steady-clock deadline the thread
// sanitizer of this tool chain does not follow.
class StoreLock {
 public:
  void lock() {
    std::unique_lock<std::mutex> guard(mu_);
    free_.wait(guard, [this] { return !held_; });
    held_ = true;
  }
  bool try_lock_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> guard(mu_);
    if (!free_.wait_until(guard, deadline, [this] { return !held_; })) return false;
    held_ = true;
    return true;
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> guard(mu_);
      held_ = false;
    }
    free_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable free_;
  bool held_ = false;
};

// How the file's open ended: open; another connection held its write lock while the table was to
// be made or rebuilt, for longer than the caller could wait; or failed.
enum class Opened { kOpen, kBusy, kFailed };

class AppPropDataStore {
 public:
  void SetPath(const std::string& path) {
    std::lock_guard<StoreLock> lock(mu_);
    CloseLocked();
    path_ = path;
  }
  std::string Path() {
    std::lock_guard<StoreLock> lock(mu_);
    return ResolvedPathLocked();
  }
  void Close() {
    std::lock_guard<StoreLock> lock(mu_);
    CloseLocked();
  }

  // The value under the key, waiting at most `maxWaitMs` for a lock the read needs (the file's
  // first open included).
  ReadStatus Read(const std::string& app, const std::string& key, int& kind, std::string& str, int64_t& num,
                  int64_t maxWaitMs) {
    return InSteps<ReadStatus>(maxWaitMs, [&](bool&) { return ReadLocked(app, key, kind, str, num); });
  }

  UpdateStatus WriteString(const std::string& app, const std::string& key, const std::string& value,
                           int64_t maxWaitMs) {
    return InSteps<UpdateStatus>(maxWaitMs, [&](bool&) { return WriteStringLocked(app, key, value); });
  }

  UpdateStatus WriteInt(const std::string& app, const std::string& key, int32_t value, int64_t maxWaitMs) {
    return InSteps<UpdateStatus>(maxWaitMs, [&](bool&) { return WriteIntLocked(app, key, value); });
  }

  bool Delete(const std::string& app, const std::string& key) {
    return InSteps<UpdateStatus>(IQoroAppPropDataApi::kDefaultBusyWaitMs,
                                 [&](bool&) { return DeleteLocked(app, key); }) == UpdateStatus::kCommitted;
  }

  // Every value under its key in one transaction: all are stored or none.
  UpdateStatus WriteValues(const std::string& app, const std::vector<IQoroAppPropDataApi::KeyValue>& values,
                           int64_t maxWaitMs) {
    return InSteps<UpdateStatus>(maxWaitMs, [&](bool&) {
      return TransactionLocked("write of several keys", [&] {
        for (const IQoroAppPropDataApi::KeyValue& v : values) {
          const UpdateStatus written = v.is_int ? WriteIntLocked(app, v.key.str(), v.number)
                                                : WriteStringLocked(app, v.key.str(), v.text.str());
          if (written != UpdateStatus::kCommitted) return written;
        }
        return UpdateStatus::kCommitted;
      });
    });
  }

  UpdateStatus UpdateString(const std::string& app, const std::string& key,
                            const IQoroAppPropDataApi::StringUpdater& updater, int64_t maxWaitMs) {
    using Update = IQoroAppPropDataApi::Update;
    return InSteps<UpdateStatus>(maxWaitMs, [&](bool& retryable) {
      // IMMEDIATE takes the file's write lock before the read: a deferred transaction would read a
      // snapshot that another process's write can make stale before this one writes.
      return TransactionLocked("update", [&] {
        int kind = 0;
        std::string str;
        int64_t num = 0;
        const ReadStatus read = ReadLocked(app, key, kind, str, num);
        if (read == ReadStatus::kBusy) return UpdateStatus::kBusy;
        if (read != ReadStatus::kFound && read != ReadStatus::kAbsent) return UpdateStatus::kFailed;
        // A key of the other kind holds no string: the updater sees none, and a write replaces it.
        const bool found = read == ReadStatus::kFound && kind == kKindString;
        CStringT<char> current(std::move(str));
        CStringT<char> next;
        // From here on the caller's updater has run: a busy end is not tried again, so that it
        // runs at most once in a call.
        retryable = false;
        switch (updater(found ? &current : nullptr, next)) {
          case Update::kWrite: return WriteStringLocked(app, key, next.str());
          case Update::kDelete: return DeleteLocked(app, key);
          case Update::kKeep: break;
        }
        return UpdateStatus::kCommitted;
      });
    });
  }

 private:
  // Runs one call of the store: `attempt` (given the file open and the connection's wait for
  // another connection's lock set) under mu_, again and again while it answers busy, until
  // `maxWaitMs` from now is over. No attempt waits for the other connection longer than
  // kLockStepMs, and mu_ is let go between two of them, so that another thread's call of the
  // process, bounded or not, never waits behind this one's wait for longer than a step: each
  // call waits for mu_ as part of its own bound, and one that cannot take it within the bound
  // answers busy, as it does when the file's lock is held past it. An attempt that answered busy
  // once something of the caller's ran (an updater) clears `retryable`: it is not run again.
  template <typename Status, typename Attempt>
  Status InSteps(int64_t maxWaitMs, const Attempt& attempt) {
    using Clock = std::chrono::steady_clock;
    const int64_t bound = BusyWaitMs(maxWaitMs);
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(bound);
    // Another thread holds mu_ for its own statement (well under a step) or for one step of its
    // wait: a call waits that long for it whatever its own bound, so that a call that may not
    // wait for another process (a bound of 0) is not turned away because another thread of the
    // process is using the store at that moment.
    const Clock::time_point lock_deadline = std::max(deadline, start + std::chrono::milliseconds(kLockStepMs));
    for (;;) {
      std::unique_lock<StoreLock> lock(mu_, std::defer_lock);
      if (!lock.try_lock_until(lock_deadline)) {
        LogBusy("another thread of the process held the store", bound);
        return Status::kBusy;
      }
      const WaitBudget step(std::min(kLockStepMs, MsUntil(deadline)));
      bool retryable = true;
      Status status = Status::kFailed;
      if (OpenWithinLocked(step, status)) {
        ScopedBusyWait wait(db_, step.LeftMs());
        status = attempt(retryable);
      }
      if (status != Status::kBusy) return status;
      if (!retryable || MsUntil(deadline) == 0) {
        LogBusy("another connection held the file's lock", bound);
        return status;
      }
      lock.unlock();
      std::this_thread::sleep_for(kStepPause);
    }
  }

  static int64_t MsUntil(std::chrono::steady_clock::time_point deadline) {
    const int64_t left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return std::max<int64_t>(0, left);
  }

  static void LogBusy(const char* why, int64_t waitedMs) {
    logging::WriteLog(__FILE__, __LINE__, logging::LOG_WARNING,
                      std::string("[AppPropDataStore] busy: ") + why + " past the call's wait of " +
                          std::to_string(waitedMs) + " ms");
  }

  // Runs `body` in a transaction begun IMMEDIATE (the file's write lock taken before anything is
  // read or written) and commits what it did, or rolls it back when it answered other than
  // committed or the commit failed.
  template <typename Body>
  UpdateStatus TransactionLocked(const char* what, const Body& body) {
    const int begun = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (begun != SQLITE_OK) return Answer<UpdateStatus>(begun, std::string("begin ") + what);
    UpdateStatus status = body();
    if (status == UpdateStatus::kCommitted) {
      const int committed = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
      if (committed == SQLITE_OK) return status;
      status = Answer<UpdateStatus>(committed, std::string("commit ") + what);
    }
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return status;
  }

  // Busy for a result code of another connection's lock, else failed (logged: a busy step is not,
  // it is tried again, and a call that stays busy logs once).
  template <typename Status>
  Status Answer(int rc, const std::string& what) {
    if (IsBusy(rc)) return Status::kBusy;
    Fail(what);
    return Status::kFailed;
  }

  // Opens the file within the budget; false, with `status` busy or failed, when it could not be.
  template <typename OpenStatus>
  bool OpenWithinLocked(const WaitBudget& budget, OpenStatus& status) {
    switch (OpenLocked(budget)) {
      case Opened::kOpen: return true;
      case Opened::kBusy: status = OpenStatus::kBusy; return false;
      case Opened::kFailed: break;
    }
    status = OpenStatus::kFailed;
    return false;
  }

  // The row of the key, whatever its kind (kAbsent: no row).
  ReadStatus ReadLocked(const std::string& app, const std::string& key, int& kind, std::string& str, int64_t& num) {
    Stmt st;
    const int prepared = sqlite3_prepare_v2(db_, "SELECT kind, value FROM appdata WHERE application = ?1 AND key = ?2",
                                            -1, &st.s, nullptr);
    if (prepared != SQLITE_OK) return Answer<ReadStatus>(prepared, "prepare read");
    sqlite3_bind_text(st.s, 1, app.data(), static_cast<int>(app.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st.s, 2, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(st.s);
    if (rc == SQLITE_DONE) return ReadStatus::kAbsent;
    if (rc != SQLITE_ROW) return Answer<ReadStatus>(rc, "read");
    kind = sqlite3_column_int(st.s, 0);
    if (kind == kKindString) {
      const void* p = sqlite3_column_blob(st.s, 1);
      int n = sqlite3_column_bytes(st.s, 1);
      str.assign(p ? static_cast<const char*>(p) : "", p ? static_cast<size_t>(n) : 0);
    } else {
      num = sqlite3_column_int64(st.s, 1);
    }
    return ReadStatus::kFound;
  }

  UpdateStatus WriteStringLocked(const std::string& app, const std::string& key, const std::string& value) {
    Stmt st;
    if (!PrepareUpsertLocked(st)) return UpdateStatus::kFailed;
    BindKey(st, app, key, kKindString);
    // The value outlives the statement (finalised before this returns): SQLite reads it where it
    // is instead of keeping a copy of a value that can be megabytes long.
    sqlite3_bind_blob(st.s, 4, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    return StepWrite(st);
  }

  UpdateStatus WriteIntLocked(const std::string& app, const std::string& key, int32_t value) {
    Stmt st;
    if (!PrepareUpsertLocked(st)) return UpdateStatus::kFailed;
    BindKey(st, app, key, kKindInt);
    sqlite3_bind_int64(st.s, 4, value);
    return StepWrite(st);
  }

  // Runs a write; outside a transaction it takes the file's write lock itself.
  UpdateStatus StepWrite(Stmt& st) {
    const int rc = sqlite3_step(st.s);
    if (rc == SQLITE_DONE) return UpdateStatus::kCommitted;
    return Answer<UpdateStatus>(rc, "write");
  }

  // Deletes the key's row (none is no error).
  UpdateStatus DeleteLocked(const std::string& app, const std::string& key) {
    Stmt st;
    const int prepared =
        sqlite3_prepare_v2(db_, "DELETE FROM appdata WHERE application = ?1 AND key = ?2", -1, &st.s, nullptr);
    if (prepared != SQLITE_OK) return Answer<UpdateStatus>(prepared, "prepare delete");
    sqlite3_bind_text(st.s, 1, app.data(), static_cast<int>(app.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st.s, 2, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st.s);
    if (rc == SQLITE_DONE) return UpdateStatus::kCommitted;
    return Answer<UpdateStatus>(rc, "delete");
  }

  std::string ResolvedPathLocked() const {
    if (!path_.empty()) return path_;
    std::string dir = CFileName::GetSpecialDirectory(kSpecialDirAppData, 0).str();
    return dir.empty() ? std::string() : dir + "/hmx_appdata.db";
  }

  bool Fail(const std::string& what) {
    logging::WriteLog(__FILE__, __LINE__, logging::LOG_FAILURE,
                      std::string("[AppPropDataStore] ") + what + " failed: " + (db_ ? sqlite3_errmsg(db_) : "no db"));
    return false;
  }

  bool PrepareUpsertLocked(Stmt& st) {
    // The new row replaces the old one whole (every column is given): SQLite builds the value's
    // record once, where an upsert's update builds it a second and a third time from the
    // inserted row.
    if (sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO appdata (application, key, kind, value) VALUES (?1, ?2, ?3, ?4)",
                           -1, &st.s, nullptr) != SQLITE_OK)
      return Fail("prepare write");
    return true;
  }

  static void BindKey(Stmt& st, const std::string& app, const std::string& key, int kind) {
    sqlite3_bind_text(st.s, 1, app.data(), static_cast<int>(app.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st.s, 2, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(st.s, 3, kind);
  }

  // Opens the file unless it is open, waiting for another connection's lock at most what `budget`
  // leaves: a new file gets its table, and a file of the earlier table form its rebuild, under the
  // file's write lock, which another process can hold for as long as it writes. A lock held longer
  // answers kBusy and leaves the file as it was (a rebuild that did not commit changes nothing);
  // a failed open (a full disk, a damaged file) answers kFailed. Either way the next use opens it
  // again.
  Opened OpenLocked(const WaitBudget& budget) {
    if (db_) return Opened::kOpen;
    const std::string path = ResolvedPathLocked();
    if (path.empty()) return Opened::kFailed;
    const std::string dir = FilePath(path).DirName().value();
    if (!CreateDirectoryPrivate(dir)) {
      logging::WriteLog(__FILE__, __LINE__, logging::LOG_FAILURE, "[AppPropDataStore] cannot create " + dir);
      return Opened::kFailed;
    }
    // Create the file ourselves so that it is private from the start; SQLite
    // gives its -wal and -shm files the same mode.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      logging::WriteLog(__FILE__, __LINE__, logging::LOG_FAILURE, "[AppPropDataStore] cannot open " + path);
      return Opened::kFailed;
    }
    ::close(fd);
    sqlite3* db = OpenConnection(path);
    if (db == nullptr) return Opened::kFailed;
    sqlite3_extended_result_codes(db, 1);
    const char* setup =
        "PRAGMA journal_mode=WAL;"
        "PRAGMA synchronous=NORMAL;";
    char* err = nullptr;
    int rc = SQLITE_OK;
    {
      ScopedBusyWait wait(db, budget.LeftMs());
      rc = sqlite3_exec(db, setup, nullptr, nullptr, &err);
      if (rc == SQLITE_OK) rc = EnsureTable(db, &err);
    }
    if (rc != SQLITE_OK) {
      // A damaged or foreign file is left as it is: the store stays unusable
      // rather than silently discarding what the file holds. A lock held by another connection
      // is the caller's to wait out in steps (logged once when its call gives up).
      const bool busy = IsBusy(rc);
      if (!busy) {
        logging::WriteLog(__FILE__, __LINE__, logging::LOG_FAILURE,
                          std::string("[AppPropDataStore] cannot use ") + path + ": " + (err ? err : "?"));
      }
      sqlite3_free(err);
      sqlite3_close(db);
      return busy ? Opened::kBusy : Opened::kFailed;
    }
    db_ = db;
    StartCheckpointerLocked(path, budget);
    return Opened::kOpen;
  }

  // The table of the values. Its rows are found through an index of their keys, apart from the
  // values: a value can be megabytes long (a persisted list), and a table keyed by the values' own
  // b-tree (WITHOUT ROWID) reads a long value whole whenever a search for any other key passes
  // it, so that every small read or write would cost the longest value's size. A file made with
  // such a table gets the new one once, in one transaction, with every row kept.
  static constexpr const char* kCreateTable =
      "CREATE TABLE appdata (application TEXT NOT NULL, key TEXT NOT NULL, kind INTEGER NOT NULL, value,"
      " UNIQUE (application, key))";

  // The table's definition in the file: 0 none, 1 the indexed one, 2 one keyed by its values; -1
  // when it cannot be read (`rc` says why).
  static int TableForm(sqlite3* db, int& rc) {
    Stmt st;
    rc = sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'appdata'", -1, &st.s,
                            nullptr);
    if (rc != SQLITE_OK) return -1;
    rc = sqlite3_step(st.s);
    if (rc == SQLITE_DONE) {
      rc = SQLITE_OK;
      return 0;
    }
    if (rc != SQLITE_ROW) return -1;
    rc = SQLITE_OK;
    const unsigned char* sql = sqlite3_column_text(st.s, 0);
    return sql != nullptr && std::strstr(reinterpret_cast<const char*>(sql), "WITHOUT ROWID") != nullptr ? 2 : 1;
  }

  // SQLITE_OK once the file holds the indexed table; else why not (SQLITE_BUSY: another
  // connection held the write lock for longer than the connection's busy timeout).
  static int EnsureTable(sqlite3* db, char** err) {
    int rc = SQLITE_OK;
    const int form = TableForm(db, rc);
    if (form == 1 || form < 0) return rc;
    // Made or rebuilt under the file's write lock: another process opening it at the same moment
    // finds the table done.
    rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, err);
    if (rc != SQLITE_OK) return rc;
    switch (TableForm(db, rc)) {
      case 0: rc = sqlite3_exec(db, kCreateTable, nullptr, nullptr, err); break;
      case 1: break;
      case 2: {
        const std::string rebuild = std::string("ALTER TABLE appdata RENAME TO appdata_keyed_by_value;") +
                                    kCreateTable +
                                    ";INSERT INTO appdata (application, key, kind, value)"
                                    " SELECT application, key, kind, value FROM appdata_keyed_by_value;"
                                    "DROP TABLE appdata_keyed_by_value;";
        rc = sqlite3_exec(db, rebuild.c_str(), nullptr, nullptr, err);
        break;
      }
      default:
        if (rc == SQLITE_OK) rc = SQLITE_ERROR;
        break;
    }
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, err);
    if (rc == SQLITE_OK) return rc;
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return rc;
  }

  // A connection to the existing file at `path`, or null (logged).
  static sqlite3* OpenConnection(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      logging::WriteLog(__FILE__, __LINE__, logging::LOG_FAILURE,
                        std::string("[AppPropDataStore] open failed: ") + (db ? sqlite3_errmsg(db) : "?"));
      if (db) sqlite3_close(db);
      return nullptr;
    }
    // Processes of the client share the file: a writer waits for another one's transaction (a
    // shut-down's persist can write megabytes) rather than failing and losing what it stores.
    sqlite3_busy_timeout(db, static_cast<int>(IQoroAppPropDataApi::kDefaultBusyWaitMs));
    return db;
  }

  void CloseLocked() {
    StopCheckpointerLocked();
    // The last connection of the process copies what is left of the write-ahead log back.
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
  }

  // The write-ahead log is copied back into the database file on a thread of the store's own,
  // with a connection of its own, once a commit has left kCheckpointPages in it: SQLite's own
  // checkpoint would do it inside that commit, on the writer's thread (a persist of megabytes at
  // the shut-down would then copy and sync several megabytes more while the writer waits). A
  // passive checkpoint never holds up a writer or a reader, of this process or another.
  static constexpr int kCheckpointPages = 1000;

  static int OnWalCommit(void* self, sqlite3*, const char*, int pages) {
    if (pages >= kCheckpointPages) static_cast<AppPropDataStore*>(self)->RequestCheckpoint();
    return SQLITE_OK;
  }

  void RequestCheckpoint() {
    std::lock_guard<std::mutex> lock(checkpoint_mu_);
    checkpoint_requested_ = true;
    checkpoint_cv_.notify_one();
  }

  void StartCheckpointerLocked(const std::string& path, const WaitBudget& budget) {
    // Without a second connection the writer's own commits copy the log back, as SQLite does.
    sqlite3* db = OpenConnection(path);
    if (db == nullptr) return;
    // A connection checkpoints the log only once it knows the file is in WAL mode. Part of the
    // open: it waits for another connection's lock no longer than the open does.
    int rc = SQLITE_OK;
    {
      ScopedBusyWait wait(db, budget.LeftMs());
      rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
      sqlite3_close(db);
      return;
    }
    checkpoint_db_ = db;
    {
      std::lock_guard<std::mutex> lock(checkpoint_mu_);
      checkpoint_requested_ = false;
      checkpoint_stop_ = false;
    }
    sqlite3_wal_hook(db_, &AppPropDataStore::OnWalCommit, this);
    checkpointer_ = std::thread([this] { RunCheckpointer(); });
  }

  void StopCheckpointerLocked() {
    if (!checkpointer_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(checkpoint_mu_);
      checkpoint_stop_ = true;
      checkpoint_cv_.notify_one();
    }
    checkpointer_.join();
    sqlite3_close(checkpoint_db_);
    checkpoint_db_ = nullptr;
  }

  void RunCheckpointer() {
    std::unique_lock<std::mutex> lock(checkpoint_mu_);
    for (;;) {
      checkpoint_cv_.wait(lock, [this] { return checkpoint_requested_ || checkpoint_stop_; });
      if (checkpoint_stop_) return;
      checkpoint_requested_ = false;
      lock.unlock();
      sqlite3_wal_checkpoint_v2(checkpoint_db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      lock.lock();
    }
  }

  // Guards the connection and the path. Timed: a call waits for it within its own bound.
  StoreLock mu_;
  std::string path_;
  sqlite3* db_ = nullptr;
  // The checkpointer and its connection, from the open to the close of db_ (under mu_); its
  // requests and stop under checkpoint_mu_.
  sqlite3* checkpoint_db_ = nullptr;
  std::thread checkpointer_;
  std::mutex checkpoint_mu_;
  std::condition_variable checkpoint_cv_;
  bool checkpoint_requested_ = false;
  bool checkpoint_stop_ = false;
};

AppPropDataStore& Store() {
  static AppPropDataStore* s = new AppPropDataStore();
  return *s;
}

class ApplicationStoreApi final : public IQoroAppPropDataApi {
 public:
  bool ReadString(const CStringT<char>& key, CStringT<char>& out, const CStringT<char>& app, int, int) override {
    return ReadStringWithin(key, app, out, kDefaultBusyWaitMs) == ReadStatus::kFound;
  }
  bool ReadInt(const CStringT<char>& key, int32_t& out, const CStringT<char>& app, int, int) override {
    return ReadIntWithin(key, app, out, kDefaultBusyWaitMs) == ReadStatus::kFound;
  }
  ReadStatus ReadStringWithin(const CStringT<char>& key, const CStringT<char>& app, CStringT<char>& out,
                              int64_t maxWaitMs) override {
    std::string s;
    int64_t n = 0;
    const ReadStatus status = ReadOfKind(key, app, kKindString, s, n, maxWaitMs);
    if (status == ReadStatus::kFound) out = CStringT<char>(std::move(s));
    return status;
  }
  ReadStatus ReadIntWithin(const CStringT<char>& key, const CStringT<char>& app, int32_t& out,
                           int64_t maxWaitMs) override {
    std::string s;
    int64_t n = 0;
    const ReadStatus status = ReadOfKind(key, app, kKindInt, s, n, maxWaitMs);
    if (status == ReadStatus::kFound) out = static_cast<int32_t>(n);
    return status;
  }
  bool WriteString(const CStringT<char>& key, const CStringT<char>& value, const CStringT<char>& app, int) override {
    return WriteStringWithin(key, value, app, kDefaultBusyWaitMs) == UpdateStatus::kCommitted;
  }
  UpdateStatus WriteStringWithin(const CStringT<char>& key, const CStringT<char>& value, const CStringT<char>& app,
                                 int64_t maxWaitMs) override {
    return Store().WriteString(app.str(), key.str(), value.str(), maxWaitMs);
  }
  bool WriteInt(const CStringT<char>& key, int32_t value, const CStringT<char>& app, int) override {
    return WriteIntWithin(key, value, app, kDefaultBusyWaitMs) == UpdateStatus::kCommitted;
  }
  UpdateStatus WriteIntWithin(const CStringT<char>& key, int32_t value, const CStringT<char>& app,
                              int64_t maxWaitMs) override {
    return Store().WriteInt(app.str(), key.str(), value, maxWaitMs);
  }
  bool Delete(const CStringT<char>& key, const CStringT<char>& app, int) override {
    return Store().Delete(app.str(), key.str());
  }
  bool UpdateString(const CStringT<char>& key, const CStringT<char>& app, const StringUpdater& updater,
                    int) override {
    return UpdateStringWithin(key, app, updater, kDefaultBusyWaitMs) == UpdateStatus::kCommitted;
  }
  UpdateStatus UpdateStringWithin(const CStringT<char>& key, const CStringT<char>& app, const StringUpdater& updater,
                                  int64_t maxWaitMs) override {
    if (!updater) return UpdateStatus::kFailed;
    return Store().UpdateString(app.str(), key.str(), updater, maxWaitMs);
  }
  UpdateStatus WriteKeyValuesWithin(const std::vector<KeyValue>& values, const CStringT<char>& app,
                                    int64_t maxWaitMs) override {
    if (values.empty()) return UpdateStatus::kCommitted;
    return Store().WriteValues(app.str(), values, maxWaitMs);
  }
  bool ReadString(CStringT<char>&, int) override { return false; }
  ReadStatus ReadStringWithin(CStringT<char>&, int64_t) override { return ReadStatus::kFailed; }

 private:
  // The value under the key when it is of `kind` (one of the other kind counts as absent).
  static ReadStatus ReadOfKind(const CStringT<char>& key, const CStringT<char>& app, int kind, std::string& str,
                               int64_t& num, int64_t maxWaitMs) {
    int found = 0;
    const ReadStatus status = Store().Read(app.str(), key.str(), found, str, num, maxWaitMs);
    if (status != ReadStatus::kFound) return status;
    return found == kind ? ReadStatus::kFound : ReadStatus::kAbsent;
  }
};

class UserIdApi final : public IQoroAppPropDataApi {
 public:
  bool ReadString(const CStringT<char>&, CStringT<char>&, const CStringT<char>&, int, int) override { return false; }
  bool ReadInt(const CStringT<char>&, int32_t&, const CStringT<char>&, int, int) override { return false; }
  bool WriteString(const CStringT<char>&, const CStringT<char>&, const CStringT<char>&, int) override { return false; }
  bool WriteInt(const CStringT<char>&, int32_t, const CStringT<char>&, int) override { return false; }
  bool Delete(const CStringT<char>&, const CStringT<char>&, int) override { return false; }
  bool UpdateString(const CStringT<char>&, const CStringT<char>&, const StringUpdater&, int) override { return false; }
  UpdateStatus UpdateStringWithin(const CStringT<char>&, const CStringT<char>&, const StringUpdater&,
                                  int64_t) override {
    return UpdateStatus::kFailed;
  }
  UpdateStatus WriteStringWithin(const CStringT<char>&, const CStringT<char>&, const CStringT<char>&,
                                 int64_t) override {
    return UpdateStatus::kFailed;
  }
  UpdateStatus WriteIntWithin(const CStringT<char>&, int32_t, const CStringT<char>&, int64_t) override {
    return UpdateStatus::kFailed;
  }
  UpdateStatus WriteKeyValuesWithin(const std::vector<KeyValue>&, const CStringT<char>&, int64_t) override {
    return UpdateStatus::kFailed;
  }
  ReadStatus ReadStringWithin(const CStringT<char>&, const CStringT<char>&, CStringT<char>&, int64_t) override {
    return ReadStatus::kFailed;
  }
  ReadStatus ReadIntWithin(const CStringT<char>&, const CStringT<char>&, int32_t&, int64_t) override {
    return ReadStatus::kFailed;
  }
  bool ReadString(CStringT<char>& out, int) override {
    return ReadStringWithin(out, kDefaultBusyWaitMs) == ReadStatus::kFound;
  }
  ReadStatus ReadStringWithin(CStringT<char>& out, int64_t maxWaitMs) override {
    int kind = 0;
    std::string s;
    int64_t n = 0;
    const ReadStatus status = Store().Read(kUserApplication, kUserKey, kind, s, n, maxWaitMs);
    if (status != ReadStatus::kFound) return status;
    if (kind != kKindString) return ReadStatus::kAbsent;
    out = CStringT<char>(std::move(s));
    return ReadStatus::kFound;
  }
};

std::atomic<bool> g_available{true};

}  // namespace

IQoroAppPropDataApi* GetQoroAppPropDataApi(int dataType) {
  static ApplicationStoreApi* app = new ApplicationStoreApi();
  static UserIdApi* user = new UserIdApi();
  if (!g_available.load(std::memory_order_acquire)) return nullptr;
  if (dataType == kAppPropDataApplication) return app;
  if (dataType == kAppPropDataUserId) return user;
  return nullptr;
}

void SetAppPropDataPath(const std::string& path) { Store().SetPath(path); }
std::string GetAppPropDataPath() { return Store().Path(); }
void CloseAppPropData() { Store().Close(); }

bool SetCurrentUserId(const CStringT<char>& userId) {
  if (userId.IsEmpty()) return Store().Delete(kUserApplication, kUserKey);
  return Store().WriteString(kUserApplication, kUserKey, userId.str(), IQoroAppPropDataApi::kDefaultBusyWaitMs) ==
         UpdateStatus::kCommitted;
}

void SetAppPropDataAvailableForTesting(bool available) { g_available.store(available, std::memory_order_release); }

}  // namespace Hmx
