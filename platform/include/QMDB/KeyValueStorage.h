#pragma once
// QMDB::KeyValueStorage: string values by (section, key) in an SQLite file
// (WAL, busy timeout), safe to share between threads and processes.
//
//   QMDB::KeyValueStorage storage;
//   QMDB::KeyValueStorageConfig config;
//   config.name = "scenario_shm";
//   storage.SetPreferenceMode(QMDB::kKvModeMultiProcess);
//   if (storage.Initialize(config) == 0) storage.UpdateStr("key", "SECTION", "value");
//
// The plain calls are synchronous and serialised by the storage's own lock.
// Each has an asynchronous form (…Async) whose work runs on the configured
// runner (KeyValueStorageConfig::runner_name, a runner of the host task
// manager) and whose result comes back as a task on the runner of the calling
// thread (see QoroTask's replies), so that a caller on the main runner never
// waits for the file:
//
//   storage.UpdateStrAsync("key", "SECTION", "value", [](bool ok) { ... });
//
// The runner is FIFO, so asynchronous calls take effect in call order. Writes
// of one key that follow each other are coalesced: a write of a key made while
// a write of that key by the same caller (the same `callerKey`) is still
// queued, with no other call on that key in between, joins it: the queued
// write takes the newer value, so the file sees one write with the newest
// value, and each joined callback gets that write's result, right after the
// first one's, on the same runner.
//
// An asynchronous call returns false when it could not be queued (no runner
// configured yet, no task manager, runner unknown or stopped); its callback
// then never runs. The work and its callback are tasks that carry `callerKey`
// (a QoroTask unique key; 0 for none) besides the storage's own key: dropping
// either key discards what of them is still queued.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace QMDB {

// SetPreferenceMode bits.
constexpr int kKvModeDefault = 0;
// Other processes write the same file: every read goes to the file (this
// storage never caches values, so this holds in every mode).
constexpr int kKvModeMultiProcess = 32;

// Initialize results besides 0 (success) and SQLite primary codes.
constexpr int kKvErrorInvalidConfig = -2;  // bad storage name or file path
constexpr int kKvErrorNoDataDirectory = -3;

struct KeyValueStorageConfig {
  // Storage name: letters, digits, '_', '-', '.', not starting with '.'.
  std::string name;
  // Runner of the asynchronous calls' work.
  std::string runner_name;
  // The storage file; empty: <default data directory>/<name>.kvdb.
  std::string file_path;
  // Create the file when it is missing.
  bool create_if_missing = true;
  int32_t read_only = 0;
  // 1: WAL journal; 0: rollback journal.
  int32_t use_wal = 1;
  // 1: keep the file locked for this process only.
  int32_t exclusive = 0;
  // 0 off, 1 normal, 2 full.
  int32_t synchronous = 1;
  int32_t page_size = 4096;
  int32_t busy_timeout_ms = 1000;
  // An opaque number kept with the configuration; not interpreted.
  int32_t tag = 0;
};

// The host's data directory (Hmx special directory 5: $XDG_DATA_HOME or
// ~/.local/share, plus the application's folder). Empty when unknown.
std::string DefaultDataDirectory();

class KeyValueStorage {
 public:
  using InitDone = std::function<void(int code)>;
  using WriteDone = std::function<void(bool ok)>;
  using ReadDone = std::function<void(bool ok, const std::string& value)>;
  using SectionDone = std::function<void(bool ok, const std::map<std::string, std::string>& values)>;
  // Makes the value to write on the storage's runner, given the value stored
  // now ("" when missing), inside one transaction with the write. Returning
  // false writes nothing (the write then reports false). It must not call the
  // storage.
  using ValueUpdate = std::function<bool(const std::string& current, std::string& value)>;

  KeyValueStorage();
  // Waits for the queued asynchronous work (see Term).
  ~KeyValueStorage();
  KeyValueStorage(const KeyValueStorage&) = delete;
  KeyValueStorage& operator=(const KeyValueStorage&) = delete;

  // Working mode for the next Initialize. False once initialised.
  bool SetPreferenceMode(int mode);
  int GetPreferenceMode() const;

  // Opens (creating) the storage. 0 on success (also when already
  // initialised), else an error code. Callable again after Term.
  int Initialize(const KeyValueStorageConfig& config);
  bool IsInitialized() const;
  // The storage file in use (empty before Initialize).
  std::string FilePath() const;

  // Inserts or replaces the value.
  bool UpdateStr(const std::string& key, const std::string& section, const std::string& value);
  // A missing key gives true and an empty value; false on a storage error or
  // when not initialised.
  bool GetStr(const std::string& key, const std::string& section, std::string& value);
  // Removing a missing key is a success.
  bool DeleteData(const std::string& key, const std::string& section);
  // Every key of the section with its value.
  bool GetSectionStr(const std::string& section, std::map<std::string, std::string>& values);

  // ---- asynchronous forms (see the file comment) ----
  // Records config.runner_name as the runner of the asynchronous work, then
  // runs Initialize there.
  bool InitializeAsync(const KeyValueStorageConfig& config, InitDone done, uint64_t callerKey = 0);
  bool UpdateStrAsync(const std::string& key, const std::string& section, std::string value, WriteDone done,
                      uint64_t callerKey = 0);
  // A write whose value is made when it runs (a read-modify-write of the key).
  // Coalesced like the plain one: an update replaced by a newer one never runs.
  bool UpdateStrWithAsync(const std::string& key, const std::string& section, ValueUpdate update, WriteDone done,
                          uint64_t callerKey = 0);
  bool GetStrAsync(const std::string& key, const std::string& section, ReadDone done, uint64_t callerKey = 0);
  bool DeleteDataAsync(const std::string& key, const std::string& section, WriteDone done, uint64_t callerKey = 0);
  bool GetSectionStrAsync(const std::string& section, SectionDone done, uint64_t callerKey = 0);

  // Closes the storage, after the asynchronous work queued before the call has
  // run (not to be called on the storage's own runner).
  void Term();

 private:
  class Impl;
  struct PendingWrite;

  bool QueueWrite(const std::string& key, const std::string& section, ValueUpdate update, bool readsCurrent,
                  WriteDone done, uint64_t callerKey);
  // A later write of the key starts a write of its own (the next call on the
  // key must see what was queued before it).
  void EndCoalescing(const std::string& key, const std::string& section);
  void EndCoalescingSection(const std::string& section);
  bool Apply(const std::string& key, const std::string& section, const ValueUpdate& update, bool readsCurrent);
  bool Post(const char* what, std::function<void()> body, std::function<void()> reply, uint64_t callerKey);

  mutable std::mutex mutex_;
  std::unique_ptr<Impl> impl_;
  int mode_ = kKvModeDefault;

  // Guards the members below.
  std::mutex async_mutex_;
  std::string runner_;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<PendingWrite>> open_writes_;
  // The key every task of this storage carries.
  const uint64_t task_key_;
};

}  // namespace QMDB
