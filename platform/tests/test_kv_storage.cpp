// QMDB::KeyValueStorage on real files: persistence, sections, errors, the
// default data directory and two writers on one file.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "QMDB/KeyValueStorage.h"

namespace {

class KvStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qmdb_kv_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    config_.name = "scenario_shm";
    config_.runner_name = "scenario_key_value_persistence_runner";
    config_.file_path = dir_ + "/scenario_shm.kvdb";
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static int Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  }

  std::string dir_;
  QMDB::KeyValueStorageConfig config_;
};

TEST_F(KvStorageTest, ValuesPersistAcrossTermAndAcrossObjects) {
  {
    QMDB::KeyValueStorage kv;
    ASSERT_TRUE(kv.SetPreferenceMode(QMDB::kKvModeMultiProcess));
    ASSERT_EQ(kv.Initialize(config_), 0);
    EXPECT_FALSE(kv.SetPreferenceMode(0)) << "the mode is fixed once initialised";
    EXPECT_EQ(kv.GetPreferenceMode(), QMDB::kKvModeMultiProcess);
    EXPECT_EQ(kv.Initialize(config_), 0) << "a second Initialize keeps the open storage";
    ASSERT_TRUE(kv.UpdateStr("SCENARIO1", "SCENARIO_SECTION", "{\"a\":1}"));
    ASSERT_TRUE(kv.UpdateStr("SCENARIO1", "SCENARIO_SECTION", "{\"a\":2}"));
    ASSERT_TRUE(kv.UpdateStr("SCENARIO1", "OTHER", "other's value"));
    kv.Term();
    std::string value = "stale";
    EXPECT_FALSE(kv.GetStr("SCENARIO1", "SCENARIO_SECTION", value));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(kv.UpdateStr("k", "s", "v"));
    EXPECT_FALSE(kv.DeleteData("k", "s"));
    ASSERT_EQ(kv.Initialize(config_), 0) << "callable again after Term";
    ASSERT_TRUE(kv.GetStr("SCENARIO1", "SCENARIO_SECTION", value));
    EXPECT_EQ(value, "{\"a\":2}");
  }
  QMDB::KeyValueStorage kv;
  ASSERT_EQ(kv.Initialize(config_), 0);
  std::string value;
  ASSERT_TRUE(kv.GetStr("SCENARIO1", "OTHER", value));
  EXPECT_EQ(value, "other's value");

  value = "stale";
  EXPECT_TRUE(kv.GetStr("missing", "SCENARIO_SECTION", value)) << "a missing key is no error";
  EXPECT_EQ(value, "");
  EXPECT_TRUE(kv.DeleteData("missing", "SCENARIO_SECTION"));
  ASSERT_TRUE(kv.DeleteData("SCENARIO1", "SCENARIO_SECTION"));
  ASSERT_TRUE(kv.GetStr("SCENARIO1", "SCENARIO_SECTION", value));
  EXPECT_EQ(value, "");
  ASSERT_TRUE(kv.GetStr("SCENARIO1", "OTHER", value));
  EXPECT_EQ(value, "other's value") << "a delete touches its own section only";
  EXPECT_EQ(Mode(config_.file_path), 0600);
}

TEST_F(KvStorageTest, RejectsUnsafeNamesAndReportsUnusableFiles) {
  for (const char* name : {"", "../escape", "a/b", ".hidden", "semi;colon", "sp ace"}) {
    QMDB::KeyValueStorage kv;
    QMDB::KeyValueStorageConfig config = config_;
    config.name = name;
    config.file_path.clear();
    EXPECT_EQ(kv.Initialize(config), QMDB::kKvErrorInvalidConfig) << name;
    EXPECT_FALSE(kv.IsInitialized());
  }
  {
    std::ofstream garbage(config_.file_path, std::ios::binary);
    garbage << std::string(4096, 'g');
  }
  QMDB::KeyValueStorage kv;
  EXPECT_EQ(kv.Initialize(config_), SQLITE_NOTADB);
  EXPECT_FALSE(kv.IsInitialized());
  std::string value;
  EXPECT_FALSE(kv.GetStr("k", "s", value));
}

TEST_F(KvStorageTest, StorageErrorMakesGetFalse) {
  QMDB::KeyValueStorage kv;
  ASSERT_EQ(kv.Initialize(config_), 0);
  ASSERT_TRUE(kv.UpdateStr("k", "s", "v"));
  // Another writer breaks the file's schema underneath the storage.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(config_.file_path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "DROP TABLE kv_data", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  std::string value = "stale";
  EXPECT_FALSE(kv.GetStr("k", "s", value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(kv.UpdateStr("k", "s", "v"));
}

TEST_F(KvStorageTest, EmptyPathUsesTheDefaultDataDirectory) {
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  const std::string saved = old_xdg ? old_xdg : "";
  const std::string xdg = dir_ + "/xdg";
  ASSERT_EQ(setenv("XDG_DATA_HOME", xdg.c_str(), 1), 0);
  EXPECT_EQ(QMDB::DefaultDataDirectory(), xdg + "/qoro");

  QMDB::KeyValueStorageConfig config = config_;
  config.file_path.clear();
  QMDB::KeyValueStorage kv;
  ASSERT_EQ(kv.Initialize(config), 0);
  EXPECT_EQ(kv.FilePath(), xdg + "/qoro/scenario_shm.kvdb");
  EXPECT_TRUE(kv.UpdateStr("k", "s", "v"));
  EXPECT_EQ(Mode(xdg + "/qoro"), 0700);
  EXPECT_EQ(Mode(kv.FilePath()), 0600);
  kv.Term();

  // A relative XDG_DATA_HOME is not to be used: fall back to the home folder.
  ASSERT_EQ(setenv("XDG_DATA_HOME", "relative/dir", 1), 0);
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') {
    EXPECT_EQ(QMDB::DefaultDataDirectory(), std::string(home) + "/.local/share/qoro");
  }

  if (old_xdg) setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
}

// Two storages on one file stand for two processes of the client: each sees
// the other's writes at once, and concurrent writers wait for each other
// instead of failing.
TEST_F(KvStorageTest, TwoWritersShareOneFile) {
  QMDB::KeyValueStorage a;
  QMDB::KeyValueStorage b;
  a.SetPreferenceMode(QMDB::kKvModeMultiProcess);
  b.SetPreferenceMode(QMDB::kKvModeMultiProcess);
  ASSERT_EQ(a.Initialize(config_), 0);
  ASSERT_EQ(b.Initialize(config_), 0);
  ASSERT_TRUE(a.UpdateStr("SCENARIOx", "SCENARIO_SECTION", "short"));
  std::string value;
  ASSERT_TRUE(b.GetStr("SCENARIOx", "SCENARIO_SECTION", value));
  EXPECT_EQ(value, "short");
  ASSERT_TRUE(b.UpdateStr("SCENARIOx", "SCENARIO_SECTION", "a longer value"));
  ASSERT_TRUE(a.GetStr("SCENARIOx", "SCENARIO_SECTION", value));
  EXPECT_EQ(value, "a longer value");

  constexpr int kWrites = 100;
  auto writer = [](QMDB::KeyValueStorage* kv, const std::string& prefix, int* failures) {
    for (int i = 0; i < kWrites; ++i)
      if (!kv->UpdateStr(prefix + std::to_string(i), "S", std::string(200, 'v'))) ++*failures;
  };
  int fail_a = 0, fail_b = 0;
  std::thread ta(writer, &a, "a", &fail_a);
  std::thread tb(writer, &b, "b", &fail_b);
  ta.join();
  tb.join();
  EXPECT_EQ(fail_a + fail_b, 0);
  ASSERT_TRUE(a.GetStr("b99", "S", value));
  EXPECT_EQ(value.size(), 200u);
}

}  // namespace
