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
// All calls are synchronous and serialised by the storage's own lock; the
// configured runner name is kept for the caller's bookkeeping only.

#include <cstdint>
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
  // Runner the caller uses for the storage's work (recorded only).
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
  KeyValueStorage();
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

  // Closes the storage.
  void Term();

 private:
  class Impl;
  mutable std::mutex mutex_;
  std::unique_ptr<Impl> impl_;
  int mode_ = kKvModeDefault;
};

}  // namespace QMDB
