#pragma once
// Schema version bookkeeping in a "meta" table (key TEXT PRIMARY KEY, value).

#include <cstdint>
#include <string>

namespace QMDB {

class Database;

class MetaTable {
 public:
  MetaTable() = default;
  MetaTable(const MetaTable&) = delete;
  MetaTable& operator=(const MetaTable&) = delete;

  // Creates the table when missing (recording version and compatible_version)
  // or opens the existing one. False when the database is closed or on error.
  bool Init(Database* db, int version, int compatible_version);
  // Forgets the database.
  void Reset() { db_ = nullptr; }

  // 0 when unknown.
  int GetVersionNumber();
  int GetCompatibleVersionNumber();
  bool SetVersionNumber(int version);
  bool SetCompatibleVersionNumber(int version);

  bool SetValue(const char* key, const std::string& value);
  bool SetValue(const char* key, int64_t value);
  bool GetValue(const char* key, std::string* value);
  bool GetValue(const char* key, int64_t* value);
  bool DeleteKey(const char* key);

  static bool DoesTableExist(Database* db);

 private:
  bool Usable() const;
  Database* db_ = nullptr;
};

}  // namespace QMDB
