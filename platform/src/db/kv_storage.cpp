#include "QMDB/KeyValueStorage.h"

#include <unistd.h>

#include "Hmx/FilePath.h"
#include "QMDB/Database.h"
#include "QMDB/Statement.h"

namespace QMDB {

namespace {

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
    db_.set_error_callback([&last_error](int error, Statement*) { last_error = error; });
    bool ok = db_.Open(path_);
    if (ok) {
      std::string setup;
      if (!config_.use_wal) setup += "PRAGMA journal_mode=DELETE;";
      int sync = config_.synchronous < 0 ? 0 : (config_.synchronous > 2 ? 2 : config_.synchronous);
      setup += "PRAGMA synchronous=" + std::to_string(sync) + ";";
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
    return last_error != 0 ? last_error : kKvErrorInvalidConfig;
  }

  Database& db() { return db_; }
  const std::string& path() const { return path_; }

 private:
  static DatabaseOptions MakeOptions(const KeyValueStorageConfig& config) {
    DatabaseOptions options;
    options.page_size = config.page_size;
    options.busy_timeout_ms = config.busy_timeout_ms > 0 ? config.busy_timeout_ms : 0;
    options.exclusive_locking = config.exclusive != 0;
    options.cache_size = 500;
    return options;
  }

  KeyValueStorageConfig config_;
  std::string path_;
  Database db_;
};

KeyValueStorage::KeyValueStorage() = default;

KeyValueStorage::~KeyValueStorage() { Term(); }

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
  std::lock_guard<std::mutex> lock(mutex_);
  if (impl_) return 0;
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
  return s.BindString(0, section) && s.BindString(1, key) && s.Run();
}

void KeyValueStorage::Term() {
  std::lock_guard<std::mutex> lock(mutex_);
  impl_.reset();
}

}  // namespace QMDB
