/*
 * Stores text values under a section and a key in one SQLite table, with blocking calls and
 * matching calls that run on a named task runner. The blocking calls work on impl_ under mutex_;
 * the asynchronous ones post a task that makes the blocking call and hand its result to a reply
 * through a shared object. Writes of one key that are still queued can be folded into one task,
 * tracked in open_writes_ under async_mutex_. The two mutexes are not held together here.
 * Initialize must succeed before data can be read or written, and Term waits for queued work
 * before it closes the file.
 */
#include "QMDB/KeyValueStorage.h"

#include <unistd.h>

#include <chrono>
#include <future>
#include <sstream>
#include <utility>
#include <vector>

#include "Hmx/FilePath.h"
#include "QMDB/Database.h"
#include "QMDB/Statement.h"
#include "QMDB/Transaction.h"
#include "QoroTask/QoroTask.h"

namespace QMDB {

namespace {

// The name becomes a file name in the data directory, so separators and a leading dot are refused:
// "user-1.main" passes, "a/b" and ".." do not.
bool IsSafeName(const std::string& name) {
  if (name.empty() || name.size() > 128 || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string DefaultDataDirectory() {
  return Hmx::CFileName::GetSpecialDirectory(Hmx::kSpecialDirAppData, 0).str();
}

class KeyValueStorage::Impl {
 public:
  Impl(const KeyValueStorageConfig& config, std::string path)
      : config_(config), path_(std::move(path)), db_(MakeOptions(config)) {}

  int Open() {
    int last_error = 0;
    // The callback refers to a local variable, so it has to be removed before Open returns; that
    // is done below for success and failure alike.
    db_.set_error_callback([&last_error](int error, Statement*) { last_error = error; });
    bool ok = db_.Open(path_);
    if (ok) {
      std::string setup;
      if (!config_.use_wal) setup += "PRAGMA journal_mode=DELETE;";
      // Clamped to the range 0 to 2: -1 becomes 0 and 5 becomes 2.
      int sync = config_.synchronous < 0 ? 0 : (config_.synchronous > 2 ? 2 : config_.synchronous);
      setup += "PRAGMA synchronous=" + std::to_string(sync) + ";";
      // From here on SQLite refuses changes on this connection, which is why the table is not
      // created for a read-only storage.
      if (config_.read_only) setup += "PRAGMA query_only=1;";
      ok = db_.Execute(setup.c_str());
      if (ok && !config_.read_only)
        ok = db_.Execute(
            "CREATE TABLE IF NOT EXISTS kv_data (section TEXT NOT NULL, key TEXT NOT NULL, "
            "value TEXT, PRIMARY KEY (section, key))");
    }
    db_.reset_error_callback();
    if (ok) return 0;
    db_.Close();
    // Prefers the last SQLite error that was reported; the general code covers a failure that
    // reported none, so a failed Open does not return 0.
    return last_error != 0 ? last_error : kKvErrorInvalidConfig;
  }

  Database& db() { return db_; }
  const std::string& path() const { return path_; }

 private:
  static DatabaseOptions MakeOptions(const KeyValueStorageConfig& config) {
    DatabaseOptions options;
    options.page_size = config.page_size;
    // Zero or a negative setting means no waiting for a lock.
    options.busy_timeout_ms = config.busy_timeout_ms > 0 ? config.busy_timeout_ms : 0;
    options.exclusive_locking = config.exclusive != 0;
    options.cache_size = 500;
    return options;
  }

  KeyValueStorageConfig config_;
  std::string path_;
  Database db_;
};

// A write still queued, which later writes of its key may give a newer value.
struct KeyValueStorage::PendingWrite {
  // Replaced when a later write joins, so the task runs the update that was set last before it
  // started.
  ValueUpdate update;
  // Travels with update: true when the update needs the stored value, which makes Apply read it
  // inside a transaction.
  bool reads_current = false;
  // Only a write with the same caller key may join, since all the callbacks are delivered by the
  // one task posted with that key.
  uint64_t caller_key = 0;
  // The callbacks of the later writes that joined this one without a task of their own.
  std::vector<WriteDone> joined;
  bool taken = false;  // its task has taken the update and written it
  bool result = false;
};

namespace {

// The object's address makes the text differ between storages that live at the same time.
uint64_t NewStorageKey(const void* storage) {
  std::ostringstream text;
  text << "QMDB::KeyValueStorage_" << storage;
  return QoroTask::GenerateUniqueKey(text.str());
}

}  // namespace

KeyValueStorage::KeyValueStorage() : task_key_(NewStorageKey(this)) {}

KeyValueStorage::~KeyValueStorage() {
  // Term has to come before DropKey: it gives the writes already queued time to reach the file,
  // while dropping the key first would discard them.
  Term();
  // Results not delivered yet are dropped: their storage is gone.
  if (QoroTask::IQMTManager* manager = QoroTask::GetQMTManager()) manager->DropKey(task_key_, true);
}

// The mode can be changed only while no file is open; afterwards the call returns false and keeps
// the old one.
bool KeyValueStorage::SetPreferenceMode(int mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (impl_) return false;
  mode_ = mode;
  return true;
}

int KeyValueStorage::GetPreferenceMode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mode_;
}

int KeyValueStorage::Initialize(const KeyValueStorageConfig& config) {
  {
    // The runner is stored before the other checks, so it changes even when the storage is already
    // open or the rest of the configuration is refused.
    std::lock_guard<std::mutex> lock(async_mutex_);
    runner_ = config.runner_name;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // A second call keeps the open file and reports success; the new path and options are not
  // applied.
  if (impl_) return 0;
  // Checked even when file_path is given and the name is not used for the path.
  if (!IsSafeName(config.name)) return kKvErrorInvalidConfig;
  std::string path = config.file_path;
  if (path.empty()) {
    std::string dir = DefaultDataDirectory();
    if (dir.empty()) return kKvErrorNoDataDirectory;
    path = dir + "/" + config.name + ".kvdb";
  } else if (path.back() == '/') {
    return kKvErrorInvalidConfig;
  }
  if (!config.create_if_missing && access(path.c_str(), F_OK) != 0) return kKvErrorInvalidConfig;
  auto impl = std::make_unique<Impl>(config, path);
  int rc = impl->Open();
  if (rc != 0) return rc;
  // Published only after Open succeeded, so a non-null impl_ means that the file is open and set
  // up.
  impl_ = std::move(impl);
  return 0;
}

bool KeyValueStorage::IsInitialized() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return impl_ != nullptr;
}

std::string KeyValueStorage::FilePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return impl_ ? impl_->path() : std::string();
}

bool KeyValueStorage::UpdateStr(const std::string& key, const std::string& section,
                                const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!impl_) return false;
  Statement s = impl_->db().GetCachedStatement(
      QMDB_FROM_HERE, "INSERT OR REPLACE INTO kv_data (section, key, value) VALUES (?, ?, ?)");
  return s.BindString(0, section) && s.BindString(1, key) && s.BindString(2, value) && s.Run();
}

// A key that is not stored gives true with an empty value; false means that the storage is closed
// or the query failed. A caller therefore cannot tell a missing key from a stored empty text.
bool KeyValueStorage::GetStr(const std::string& key, const std::string& section,
                             std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  value.clear();
  if (!impl_) return false;
  Statement s = impl_->db().GetCachedStatement(
      QMDB_FROM_HERE, "SELECT value FROM kv_data WHERE section = ? AND key = ?");
  if (!s.BindString(0, section) || !s.BindString(1, key)) return false;
  if (s.Step()) {
    value = s.ColumnString(0);
    // The value is copied out first, because the reset ends the row. It also ends the read and
    // drops the bound key and section from the cached statement.
    s.Reset(true);
    return true;
  }
  return s.Succeeded();
}

bool KeyValueStorage::DeleteData(const std::string& key, const std::string& section) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!impl_) return false;
  Statement s = impl_->db().GetCachedStatement(
      QMDB_FROM_HERE, "DELETE FROM kv_data WHERE section = ? AND key = ?");
  // Deleting a key that is not stored also succeeds, since the statement still runs to its end.
  return s.BindString(0, section) && s.BindString(1, key) && s.Run();
}

bool KeyValueStorage::GetSectionStr(const std::string& section, std::map<std::string, std::string>& values) {
  std::lock_guard<std::mutex> lock(mutex_);
  values.clear();
  if (!impl_) return false;
  Statement s = impl_->db().GetCachedStatement(QMDB_FROM_HERE, "SELECT key, value FROM kv_data WHERE section = ?");
  if (!s.BindString(0, section)) return false;
  while (s.Step()) values[s.ColumnString(0)] = s.ColumnString(1);
  // An unknown section is a success with an empty map; a failure part way returns false and may
  // leave some values in it.
  return s.Succeeded();
}

// Computes the new value through update and stores it. The update runs with mutex_ held, so it
// must not call a blocking method of the same storage, which would lock the mutex again. When it
// returns false nothing is written.
bool KeyValueStorage::Apply(const std::string& key, const std::string& section, const ValueUpdate& update,
                            bool readsCurrent) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!impl_ || !update) return false;
  Database& db = impl_->db();
  // The read and the write are one transaction: another process writing the file in between
  // would otherwise be overwritten unseen.
  Transaction transaction(&db);
  if (readsCurrent && !transaction.Begin()) return false;
  std::string current;
  if (readsCurrent) {
    Statement read = db.GetCachedStatement(QMDB_FROM_HERE, "SELECT value FROM kv_data WHERE section = ? AND key = ?");
    if (!read.BindString(0, section) || !read.BindString(1, key)) return false;
    if (read.Step()) {
      current = read.ColumnString(0);
      // Ends the read of the row before the same row is replaced.
      read.Reset(true);
    } else if (!read.Succeeded()) {
      return false;
    }
  }
  std::string value;
  // When readsCurrent is false, current is empty whatever the table holds. With it true, a missing
  // key also arrives as an empty text.
  if (!update(current, value)) return false;
  Statement write = db.GetCachedStatement(
      QMDB_FROM_HERE, "INSERT OR REPLACE INTO kv_data (section, key, value) VALUES (?, ?, ?)");
  if (!write.BindString(0, section) || !write.BindString(1, key) || !write.BindString(2, value) || !write.Run())
    return false;
  // A plain write opened no transaction and was committed by SQLite on its own. In the other case
  // each earlier return leaves the transaction to its destructor, which rolls it back.
  return !readsCurrent || transaction.Commit();
}

// Queues body on the configured runner, with reply set to deliver its result. Returns false when
// there is no runner name, no manager or no task, so a storage without a runner still works
// through its blocking calls.
bool KeyValueStorage::Post(const char* what, std::function<void()> body, std::function<void()> reply,
                           uint64_t callerKey) {
  std::string runner;
  {
    std::lock_guard<std::mutex> lock(async_mutex_);
    runner = runner_;
  }
  QoroTask::IQMTManager* manager = QoroTask::GetQMTManager();
  if (runner.empty() || !manager) return false;
  // The task carries the storage's own key besides the caller's, so the destructor can drop
  // whatever is left for this storage.
  QoroTask::TaskAttr attr(std::string("QMDB::KeyValueStorage::") + what, callerKey, 0, 0, 0, 1,
                          QoroTask::KeySet{task_key_});
  std::shared_ptr<QoroTask::IQoroTask> task = QoroTask::CreateQoroTask(std::move(attr), std::move(body));
  if (!task) return false;
  if (reply) task->SetReply(std::move(reply));
  return manager->PostTask(runner, task);
}

// Closes the queued write of this key to later writes; the write itself still runs. Without it,
// the sequence write "a", read, write "b" would fold "b" into the first task, and the read queued
// between them would return "b".
void KeyValueStorage::EndCoalescing(const std::string& key, const std::string& section) {
  std::lock_guard<std::mutex> lock(async_mutex_);
  open_writes_.erase(std::make_pair(section, key));
}

void KeyValueStorage::EndCoalescingSection(const std::string& section) {
  std::lock_guard<std::mutex> lock(async_mutex_);
  for (auto it = open_writes_.begin(); it != open_writes_.end();) {
    // erase returns the following entry, so the loop advances in both cases without using an
    // erased iterator.
    it = it->first.first == section ? open_writes_.erase(it) : std::next(it);
  }
}

bool KeyValueStorage::InitializeAsync(const KeyValueStorageConfig& config, InitDone done, uint64_t callerKey) {
  {
    std::lock_guard<std::mutex> lock(async_mutex_);
    // Set before Post, which takes the runner from here; Initialize stores it again when the task
    // runs.
    runner_ = config.runner_name;
  }
  // Shared by both closures: the body fills it on the runner and the reply reads it afterwards.
  auto code = std::make_shared<int>(0);
  return Post(
      "Initialize", [this, config, code] { *code = Initialize(config); },
      [done = std::move(done), code] {
        if (done) done(*code);
      },
      callerKey);
}

// Posts a task for a write, or lets the write join one still waiting. Three plain writes "a", "b"
// and "c" of one key by one caller, made before the task starts, cost one task: it stores "c" and
// reports the same result to all three callbacks.
bool KeyValueStorage::QueueWrite(const std::string& key, const std::string& section, ValueUpdate update,
                                 bool readsCurrent, WriteDone done, uint64_t callerKey) {
  std::shared_ptr<PendingWrite> pending;
  {
    std::lock_guard<std::mutex> lock(async_mutex_);
    // Creates an empty slot when the key has none. The reference into the map is used only while
    // the lock is held.
    std::shared_ptr<PendingWrite>& open = open_writes_[std::make_pair(section, key)];
    if (open && !open->taken && open->caller_key == callerKey) {
      // A write of this key by the same caller is still queued: it takes this value instead of
      // its own, and reports to this callback as well (on the same runner, with the same key).
      open->update = std::move(update);
      open->reads_current = readsCurrent;
      if (done) open->joined.push_back(std::move(done));
      return true;
    }
    open = std::make_shared<PendingWrite>();
    open->update = std::move(update);
    open->reads_current = readsCurrent;
    open->caller_key = callerKey;
    pending = open;
  }
  // Carries the result and the joined callbacks from the body to the reply. The callbacks are
  // moved out under the lock, so the reply can call them without taking it.
  struct Outcome {
    bool ok = false;
    std::vector<WriteDone> joined;
  };
  auto outcome = std::make_shared<Outcome>();
  auto body = [this, key, section, pending, outcome] {
    ValueUpdate update;
    bool reads_current = false;
    {
      std::lock_guard<std::mutex> lock(async_mutex_);
      pending->taken = true;  // no later write joins it from now on
      update = std::move(pending->update);
      reads_current = pending->reads_current;
      outcome->joined = std::move(pending->joined);
      auto it = open_writes_.find(std::make_pair(section, key));
      // The slot may already belong to a newer write, for example after a read closed this one and
      // another write followed; only the task's own entry is removed.
      if (it != open_writes_.end() && it->second == pending) open_writes_.erase(it);
    }
    // Runs after async_mutex_ is released, so callers can queue more work while the file is being
    // written.
    outcome->ok = Apply(key, section, update, reads_current);
  };
  // The callback of the write that created the task comes first, then the joined ones in the order
  // they arrived.
  auto reply = [done = std::move(done), outcome] {
    if (done) done(outcome->ok);
    for (const WriteDone& joined : outcome->joined) {
      if (joined) joined(outcome->ok);
    }
  };
  if (Post("UpdateStr", std::move(body), std::move(reply), callerKey)) return true;
  // Not queued: later writes must not join it.
  std::lock_guard<std::mutex> lock(async_mutex_);
  auto it = open_writes_.find(std::make_pair(section, key));
  if (it != open_writes_.end() && it->second == pending) open_writes_.erase(it);
  return false;
}

bool KeyValueStorage::UpdateStrAsync(const std::string& key, const std::string& section, std::string value,
                                     WriteDone done, uint64_t callerKey) {
  // Ignores the stored value, so the write is queued with readsCurrent false and needs neither the
  // read nor the transaction.
  ValueUpdate update = [value = std::move(value)](const std::string&, std::string& out) {
    out = value;
    return true;
  };
  return QueueWrite(key, section, std::move(update), false, std::move(done), callerKey);
}

bool KeyValueStorage::UpdateStrWithAsync(const std::string& key, const std::string& section, ValueUpdate update,
                                         WriteDone done, uint64_t callerKey) {
  return QueueWrite(key, section, std::move(update), true, std::move(done), callerKey);
}

bool KeyValueStorage::GetStrAsync(const std::string& key, const std::string& section, ReadDone done,
                                  uint64_t callerKey) {
  // Done before the read is posted, so a write made after this call gets a task of its own behind
  // the read.
  EndCoalescing(key, section);
  struct Result {
    bool ok = false;
    std::string value;
  };
  auto result = std::make_shared<Result>();
  return Post(
      "GetStr", [this, key, section, result] { result->ok = GetStr(key, section, result->value); },
      [done = std::move(done), result] {
        if (done) done(result->ok, result->value);
      },
      callerKey);
}

bool KeyValueStorage::DeleteDataAsync(const std::string& key, const std::string& section, WriteDone done,
                                      uint64_t callerKey) {
  EndCoalescing(key, section);
  auto result = std::make_shared<bool>(false);
  return Post(
      "DeleteData", [this, key, section, result] { *result = DeleteData(key, section); },
      [done = std::move(done), result] {
        if (done) done(*result);
      },
      callerKey);
}

bool KeyValueStorage::GetSectionStrAsync(const std::string& section, SectionDone done, uint64_t callerKey) {
  // The read covers the whole section, so each queued write in it is closed to later ones, not
  // just a single key.
  EndCoalescingSection(section);
  struct Result {
    bool ok = false;
    std::map<std::string, std::string> values;
  };
  auto result = std::make_shared<Result>();
  return Post(
      "GetSectionStr", [this, section, result] { result->ok = GetSectionStr(section, result->values); },
      [done = std::move(done), result] {
        if (done) done(result->ok, result->values);
      },
      callerKey);
}

void KeyValueStorage::Term() {
  // The work queued so far runs first: a marker task behind it is waited for. A task that is
  // dropped unrun (a stopped manager) breaks the promise, which ends the wait as well.
  auto marker = std::make_shared<std::promise<void>>();
  std::future<void> reached = marker->get_future();
  if (Post("Term", [marker] { marker->set_value(); }, nullptr, 0)) {
    // Gives up this side's reference. The task then holds the last one, and destroying the task
    // unrun ends the wait through the broken promise.
    marker.reset();
    // The wait is limited to ten seconds, so a stuck runner delays closing but cannot block it for
    // good.
    reached.wait_for(std::chrono::seconds(10));
  }
  // Taking the mutex also waits for a blocking call already in progress, as those hold it while
  // they use impl_.
  std::lock_guard<std::mutex> lock(mutex_);
  impl_.reset();
}

}  // namespace QMDB
