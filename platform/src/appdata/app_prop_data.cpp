#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>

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

class AppPropDataStore {
 public:
  void SetPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    CloseLocked();
    path_ = path;
  }
  std::string Path() {
    std::lock_guard<std::mutex> lock(mu_);
    return ResolvedPathLocked();
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mu_);
    CloseLocked();
  }

  bool Read(const std::string& app, const std::string& key, int& kind, std::string& str, int64_t& num) {
    std::lock_guard<std::mutex> lock(mu_);
    return OpenLocked() && ReadLocked(app, key, kind, str, num);
  }

  bool WriteString(const std::string& app, const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(mu_);
    return OpenLocked() && WriteStringLocked(app, key, value);
  }

  bool WriteInt(const std::string& app, const std::string& key, int32_t value) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!OpenLocked()) return false;
    Stmt st;
    if (!PrepareUpsertLocked(st)) return false;
    BindKey(st, app, key, kKindInt);
    sqlite3_bind_int64(st.s, 4, value);
    return sqlite3_step(st.s) == SQLITE_DONE || Fail("write");
  }

  bool Delete(const std::string& app, const std::string& key) {
    std::lock_guard<std::mutex> lock(mu_);
    return OpenLocked() && DeleteLocked(app, key);
  }

  IQoroAppPropDataApi::UpdateStatus UpdateString(const std::string& app, const std::string& key,
                                                 const IQoroAppPropDataApi::StringUpdater& updater,
                                                 int64_t maxWaitMs) {
    using Update = IQoroAppPropDataApi::Update;
    using Status = IQoroAppPropDataApi::UpdateStatus;
    std::lock_guard<std::mutex> lock(mu_);
    if (!OpenLocked()) return Status::kFailed;
    // The wait for another writer is the caller's: a thread that must not stall gives up at once
    // and tries again later. The connection's own timeout is back in place for the next write.
    const int wait = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(maxWaitMs, INT32_MAX)));
    sqlite3_busy_timeout(db_, wait);
    struct RestoreTimeout {
      sqlite3* db;
      ~RestoreTimeout() { sqlite3_busy_timeout(db, static_cast<int>(IQoroAppPropDataApi::kDefaultBusyWaitMs)); }
    } restore{db_};
    // IMMEDIATE takes the file's write lock before the read: a deferred transaction would read a
    // snapshot that another process's write can make stale before this one writes.
    const int begun = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (begun != SQLITE_OK) {
      Fail("begin update");
      return IsBusy(begun) ? Status::kBusy : Status::kFailed;
    }
    int kind = 0;
    std::string str;
    int64_t num = 0;
    bool absent = false;
    const bool read = ReadLocked(app, key, kind, str, num, &absent);
    // A key of the other kind holds no string: the updater sees none, and a write replaces it.
    const bool found = read && kind == kKindString;
    bool ok = read || absent;
    if (ok) {
      CStringT<char> current(std::move(str));
      CStringT<char> next;
      switch (updater(found ? &current : nullptr, next)) {
        case Update::kWrite: ok = WriteStringLocked(app, key, next.str()); break;
        case Update::kDelete: ok = DeleteLocked(app, key); break;
        case Update::kKeep: break;
      }
    }
    if (ok) {
      const int committed = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
      if (committed == SQLITE_OK) return Status::kCommitted;
      Fail("commit update");
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return IsBusy(committed) ? Status::kBusy : Status::kFailed;
    }
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return Status::kFailed;
  }

 private:
  // False when the key is absent (`absent` tells that apart from a failure of the store).
  bool ReadLocked(const std::string& app, const std::string& key, int& kind, std::string& str, int64_t& num,
                  bool* absent = nullptr) {
    if (absent) *absent = false;
    Stmt st;
    if (sqlite3_prepare_v2(db_, "SELECT kind, value FROM appdata WHERE application = ?1 AND key = ?2", -1, &st.s,
                           nullptr) != SQLITE_OK)
      return Fail("prepare read");
    sqlite3_bind_text(st.s, 1, app.data(), static_cast<int>(app.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st.s, 2, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(st.s);
    if (rc == SQLITE_DONE) {
      if (absent) *absent = true;
      return false;
    }
    if (rc != SQLITE_ROW) return Fail("read");
    kind = sqlite3_column_int(st.s, 0);
    if (kind == kKindString) {
      const void* p = sqlite3_column_blob(st.s, 1);
      int n = sqlite3_column_bytes(st.s, 1);
      str.assign(p ? static_cast<const char*>(p) : "", p ? static_cast<size_t>(n) : 0);
    } else {
      num = sqlite3_column_int64(st.s, 1);
    }
    return true;
  }

  bool WriteStringLocked(const std::string& app, const std::string& key, const std::string& value) {
    Stmt st;
    if (!PrepareUpsertLocked(st)) return false;
    BindKey(st, app, key, kKindString);
    // The value outlives the statement (finalised before this returns): SQLite reads it where it
    // is instead of keeping a copy of a value that can be megabytes long.
    sqlite3_bind_blob(st.s, 4, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    return sqlite3_step(st.s) == SQLITE_DONE || Fail("write");
  }

  bool DeleteLocked(const std::string& app, const std::string& key) {
    Stmt st;
    if (sqlite3_prepare_v2(db_, "DELETE FROM appdata WHERE application = ?1 AND key = ?2", -1, &st.s, nullptr) !=
        SQLITE_OK)
      return Fail("prepare delete");
    sqlite3_bind_text(st.s, 1, app.data(), static_cast<int>(app.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st.s, 2, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    return sqlite3_step(st.s) == SQLITE_DONE || Fail("delete");
  }

  std::string ResolvedPathLocked() const {
    if (!path_.empty()) return path_;
    std::string dir = CFileName::GetSpecialDirectory(kSpecialDirAppData, 0).str();
    return dir.empty() ? std::string() : dir + "/hmx_appdata.db";
  }

  static bool IsBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

  bool Fail(const char* what) {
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

  bool OpenLocked() {
    if (db_) return true;
    const std::string path = ResolvedPathLocked();
    if (path.empty()) return false;
    const std::string dir = FilePath(path).DirName().value();
    if (!CreateDirectoryPrivate(dir)) {
      logging::WriteLog(__FILE__, __LINE__, logging::LOG_FAILURE, "[AppPropDataStore] cannot create " + dir);
      return false;
    }
    // Create the file ourselves so that it is private from the start; SQLite
    // gives its -wal and -shm files the same mode.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      logging::WriteLog(__FILE__, __LINE__, logging::LOG_FAILURE, "[AppPropDataStore] cannot open " + path);
      return false;
    }
    ::close(fd);
    sqlite3* db = OpenConnection(path);
    if (db == nullptr) return false;
    sqlite3_extended_result_codes(db, 1);
    const char* setup =
        "PRAGMA journal_mode=WAL;"
        "PRAGMA synchronous=NORMAL;";
    char* err = nullptr;
    if (sqlite3_exec(db, setup, nullptr, nullptr, &err) != SQLITE_OK || !EnsureTable(db, &err)) {
      // A damaged or foreign file is left as it is: the store stays unusable
      // rather than silently discarding what the file holds.
      logging::WriteLog(__FILE__, __LINE__, logging::LOG_FAILURE,
                        std::string("[AppPropDataStore] cannot use ") + path + ": " + (err ? err : "?"));
      sqlite3_free(err);
      sqlite3_close(db);
      return false;
    }
    db_ = db;
    StartCheckpointerLocked(path);
    return true;
  }

  // The table of the values. Its rows are found through an index of their keys, apart from the
  // values: a value can be megabytes long (a persisted list), and a table keyed by the values' own
  // b-tree (WITHOUT ROWID) reads a long value whole whenever a search for any other key passes
  // it, so that every small read or write would cost the longest value's size. A file made with
  // such a table gets the new one once, in one transaction, with every row kept.
  static constexpr const char* kCreateTable =
      "CREATE TABLE appdata (application TEXT NOT NULL, key TEXT NOT NULL, kind INTEGER NOT NULL, value,"
      " UNIQUE (application, key))";

  // The table's definition in the file: 0 none, 1 the indexed one, 2 one keyed by its values.
  static int TableForm(sqlite3* db) {
    Stmt st;
    if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'appdata'", -1, &st.s,
                           nullptr) != SQLITE_OK)
      return -1;
    const int rc = sqlite3_step(st.s);
    if (rc == SQLITE_DONE) return 0;
    if (rc != SQLITE_ROW) return -1;
    const unsigned char* sql = sqlite3_column_text(st.s, 0);
    return sql != nullptr && std::strstr(reinterpret_cast<const char*>(sql), "WITHOUT ROWID") != nullptr ? 2 : 1;
  }

  static bool EnsureTable(sqlite3* db, char** err) {
    const int form = TableForm(db);
    if (form == 1) return true;
    if (form < 0) return false;
    // Made or rebuilt under the file's write lock: another process opening it at the same moment
    // finds the table done.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, err) != SQLITE_OK) return false;
    bool ok = true;
    switch (TableForm(db)) {
      case 0: ok = sqlite3_exec(db, kCreateTable, nullptr, nullptr, err) == SQLITE_OK; break;
      case 1: break;
      case 2: {
        const std::string rebuild = std::string("ALTER TABLE appdata RENAME TO appdata_keyed_by_value;") +
                                    kCreateTable +
                                    ";INSERT INTO appdata (application, key, kind, value)"
                                    " SELECT application, key, kind, value FROM appdata_keyed_by_value;"
                                    "DROP TABLE appdata_keyed_by_value;";
        ok = sqlite3_exec(db, rebuild.c_str(), nullptr, nullptr, err) == SQLITE_OK;
        break;
      }
      default: ok = false; break;
    }
    if (ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, err) == SQLITE_OK) return true;
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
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

  void StartCheckpointerLocked(const std::string& path) {
    // Without a second connection the writer's own commits copy the log back, as SQLite does.
    sqlite3* db = OpenConnection(path);
    if (db == nullptr) return;
    // A connection checkpoints the log only once it knows the file is in WAL mode.
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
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

  std::mutex mu_;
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
    int kind = 0;
    std::string s;
    int64_t n = 0;
    if (!Store().Read(app.str(), key.str(), kind, s, n) || kind != kKindString) return false;
    out = CStringT<char>(std::move(s));
    return true;
  }
  bool ReadInt(const CStringT<char>& key, int32_t& out, const CStringT<char>& app, int, int) override {
    int kind = 0;
    std::string s;
    int64_t n = 0;
    if (!Store().Read(app.str(), key.str(), kind, s, n) || kind != kKindInt) return false;
    out = static_cast<int32_t>(n);
    return true;
  }
  bool WriteString(const CStringT<char>& key, const CStringT<char>& value, const CStringT<char>& app, int) override {
    return Store().WriteString(app.str(), key.str(), value.str());
  }
  bool WriteInt(const CStringT<char>& key, int32_t value, const CStringT<char>& app, int) override {
    return Store().WriteInt(app.str(), key.str(), value);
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
  bool ReadString(CStringT<char>&, int) override { return false; }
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
  bool ReadString(CStringT<char>& out, int) override {
    int kind = 0;
    std::string s;
    int64_t n = 0;
    if (!Store().Read(kUserApplication, kUserKey, kind, s, n) || kind != kKindString) return false;
    out = CStringT<char>(std::move(s));
    return true;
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
  return Store().WriteString(kUserApplication, kUserKey, userId.str());
}

void SetAppPropDataAvailableForTesting(bool available) { g_available.store(available, std::memory_order_release); }

}  // namespace Hmx
