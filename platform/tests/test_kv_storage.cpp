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

#include "Hmx/HmxThread.h"
#include "QMDB/KeyValueStorage.h"
#include "QoroTask/QoroTask.h"
#include "runner_gate.h"

namespace {

// Gives each test its own folder and a config that points into it, so no storage file is shared
// between tests. Tests that need the default location clear file_path in a copy.
class KvStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qmdb_kv_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    config_.name = "scenario_shm";
    // The asynchronous calls queue their work on the runner of this name, which has to exist in
    // the test program; the synchronous calls in these tests do not wait on it.
    config_.runner_name = "scenario_key_value_persistence_runner";
    config_.file_path = dir_ + "/scenario_shm.kvdb";
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Returns the permission bits, or -1 if the file cannot be examined, so a missing file cannot
  // pass for one with the expected mode.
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
    // The mode has to be chosen before Initialize, which fixes it for as long as the storage is
    // open.
    ASSERT_TRUE(kv.SetPreferenceMode(QMDB::kKvModeMultiProcess));
    ASSERT_EQ(kv.Initialize(config_), 0);
    EXPECT_FALSE(kv.SetPreferenceMode(0)) << "the mode is fixed once initialised";
    EXPECT_EQ(kv.GetPreferenceMode(), QMDB::kKvModeMultiProcess);
    EXPECT_EQ(kv.Initialize(config_), 0) << "a second Initialize keeps the open storage";
    ASSERT_TRUE(kv.UpdateStr("SCENARIO1", "SCENARIO_SECTION", "{\"a\":1}"));
    // The same key and section replace the earlier value, while the same key in another section is
    // a separate entry. The apostrophe in that entry would break an SQL statement put together
    // from raw text.
    ASSERT_TRUE(kv.UpdateStr("SCENARIO1", "SCENARIO_SECTION", "{\"a\":2}"));
    ASSERT_TRUE(kv.UpdateStr("SCENARIO1", "OTHER", "other's value"));
    kv.Term();
    std::string value = "stale";
    // A closed storage fails the read and still empties the output, so a caller that ignores the
    // result does not go on with an old value.
    EXPECT_FALSE(kv.GetStr("SCENARIO1", "SCENARIO_SECTION", value));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(kv.UpdateStr("k", "s", "v"));
    EXPECT_FALSE(kv.DeleteData("k", "s"));
    ASSERT_EQ(kv.Initialize(config_), 0) << "callable again after Term";
    ASSERT_TRUE(kv.GetStr("SCENARIO1", "SCENARIO_SECTION", value));
    EXPECT_EQ(value, "{\"a\":2}");
  }
  // The first object is gone by now, so whatever this one reads has to come from the file.
  QMDB::KeyValueStorage kv;
  ASSERT_EQ(kv.Initialize(config_), 0);
  std::string value;
  ASSERT_TRUE(kv.GetStr("SCENARIO1", "OTHER", value));
  EXPECT_EQ(value, "other's value");

  value = "stale";
  // The return value tells whether the storage worked, not whether the key exists: a missing key
  // gives true with an empty value.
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
    // With no path given the file name is built from the config's name, so a name such as
    // "../escape" would otherwise lead out of the data folder.
    config.file_path.clear();
    EXPECT_EQ(kv.Initialize(config), QMDB::kKvErrorInvalidConfig) << name;
    EXPECT_FALSE(kv.IsInitialized());
  }
  {
    // The block closes the stream, which puts the bytes on disk before the storage opens the file.
    // They do not begin with an SQLite header.
    std::ofstream garbage(config_.file_path, std::ios::binary);
    garbage << std::string(4096, 'g');
  }
  QMDB::KeyValueStorage kv;
  // SQLite's own error code is passed on unchanged, and the storage stays closed after the failed
  // start.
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
  // The drop is committed through a second connection, so the storage finds out at its next
  // statement that its table is gone.
  ASSERT_EQ(sqlite3_exec(other, "DROP TABLE kv_data", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  std::string value = "stale";
  // Compare the missing key, which gives true: here the query itself fails, so the result is
  // false, with the output emptied in both cases.
  EXPECT_FALSE(kv.GetStr("k", "s", value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(kv.UpdateStr("k", "s", "v"));
}

TEST_F(KvStorageTest, EmptyPathUsesTheDefaultDataDirectory) {
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  // The text is copied because setenv may invalidate the pointer that getenv returned; after this
  // the pointer serves just to tell whether the variable was set.
  const std::string saved = old_xdg ? old_xdg : "";
  const std::string xdg = dir_ + "/xdg";
  ASSERT_EQ(setenv("XDG_DATA_HOME", xdg.c_str(), 1), 0);
  EXPECT_EQ(QMDB::DefaultDataDirectory(), xdg + "/qoro");

  QMDB::KeyValueStorageConfig config = config_;
  // Clearing the path selects the default location, where the file is called after the config's
  // name with ".kvdb" added.
  config.file_path.clear();
  QMDB::KeyValueStorage kv;
  ASSERT_EQ(kv.Initialize(config), 0);
  EXPECT_EQ(kv.FilePath(), xdg + "/qoro/scenario_shm.kvdb");
  EXPECT_TRUE(kv.UpdateStr("k", "s", "v"));
  // Neither the xdg folder nor qoro inside it existed before, so Initialize has to create both
  // levels and keep the inner one private.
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
  // A writer waits for the other's write up to the busy timeout: on a busy machine the other may
  // be kept off the CPU for a while in the middle of its write, so the wait gets a generous bound.
  QMDB::KeyValueStorageConfig config = config_;
  config.busy_timeout_ms = 30000;
  QMDB::KeyValueStorage a;
  QMDB::KeyValueStorage b;
  a.SetPreferenceMode(QMDB::kKvModeMultiProcess);
  b.SetPreferenceMode(QMDB::kKvModeMultiProcess);
  ASSERT_EQ(a.Initialize(config), 0);
  ASSERT_EQ(b.Initialize(config), 0);
  ASSERT_TRUE(a.UpdateStr("SCENARIOx", "SCENARIO_SECTION", "short"));
  std::string value;
  // The read goes through the other object right after the write, so a value cached in b or held
  // back in a would show here.
  ASSERT_TRUE(b.GetStr("SCENARIOx", "SCENARIO_SECTION", value));
  EXPECT_EQ(value, "short");
  ASSERT_TRUE(b.UpdateStr("SCENARIOx", "SCENARIO_SECTION", "a longer value"));
  ASSERT_TRUE(a.GetStr("SCENARIOx", "SCENARIO_SECTION", value));
  EXPECT_EQ(value, "a longer value");

  constexpr int kWrites = 100;
  // Nothing is captured: kWrites is a compile-time constant, and each thread gets its own failure
  // counter, so the counters need no lock.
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
  // Key b99 is the last one the other storage wrote, with a prefix of its own so that the two
  // threads do not overwrite each other.
  ASSERT_TRUE(a.GetStr("b99", "S", value));
  EXPECT_EQ(value.size(), 200u);
}

// ---------------- the asynchronous form ----------------

constexpr const char* kRunner = "scenario_key_value_persistence_runner";

// Runs the storage runner's work and then the results on the main runner until both are idle.
void Settle() {
  QoroTask::IQMTManager* tasks = QoroTask::GetQMTManager();
  do {
    // The runner must finish first, because its work is what posts the results. A result may in
    // turn queue more work, so the loop ends after a round in which the main runner had nothing to
    // run.
    ASSERT_TRUE(tasks->WaitForIdle(kRunner, std::chrono::seconds(30)));
  } while (tasks->RunUntilIdle() > 0);
}

using test_support::RunnerGate;

TEST_F(KvStorageTest, AsynchronousCallsRunOnTheRunnerAndAnswerOnTheMainRunner) {
  QMDB::KeyValueStorage kv;
  int init_code = -1;
  bool written = false, read = false, deleted = false, listed = false;
  bool answers_on_main = true;
  std::string value;
  std::map<std::string, std::string> section;
  {
    // Holds the runner until the end of this block, so that the calls pile up in the queue and the
    // checks inside see a state where none of them has run.
    RunnerGate gate(kRunner);
    ASSERT_TRUE(gate.posted());
    // The callbacks refer to local variables of the test, which therefore have to live until
    // Settle has delivered the results.
    ASSERT_TRUE(kv.InitializeAsync(config_, [&](int code) {
      init_code = code;
      answers_on_main = answers_on_main && Hmx::HmxIsMainThread();
    }));
    // Accepted although the storage is not open yet: the initialisation queued before it will have
    // run by the time this write gets its turn.
    ASSERT_TRUE(kv.UpdateStrAsync("k", "S", "v1", [&](bool ok) { written = ok; }));
    ASSERT_TRUE(kv.GetStrAsync("k", "S", [&](bool ok, const std::string& v) {
      read = ok;
      value = v;
    }));
    ASSERT_TRUE(kv.UpdateStrAsync("k2", "S", "v2", nullptr));
    ASSERT_TRUE(kv.GetSectionStrAsync("S", [&](bool ok, const std::map<std::string, std::string>& v) {
      listed = ok;
      section = v;
    }));
    ASSERT_TRUE(kv.DeleteDataAsync("k", "S", [&](bool ok) { deleted = ok; }));
    EXPECT_FALSE(kv.IsInitialized()) << "nothing ran on the calling thread";
    // Six calls were queued: initialise, two updates, a read, a section listing and a delete. The
    // bound is a minimum, so other work waiting on the runner does no harm.
    EXPECT_GE(QoroTask::GetQMTManager()->PendingCount(kRunner), 6u);
  }
  EXPECT_EQ(-1, init_code) << "results wait for the main runner";
  Settle();
  EXPECT_EQ(0, init_code);
  EXPECT_TRUE(answers_on_main);
  EXPECT_TRUE(written && read && listed && deleted);
  EXPECT_EQ("v1", value) << "in call order";
  // The listing was queued before the delete, so it still contains k, while the direct read
  // further down no longer finds it.
  EXPECT_EQ((std::map<std::string, std::string>{{"k", "v1"}, {"k2", "v2"}}), section);
  std::string now = "stale";
  EXPECT_TRUE(kv.GetStr("k", "S", now));
  EXPECT_EQ("", now);
}

TEST_F(KvStorageTest, QueuedWritesOfOneKeyAreCoalescedUpToTheNextOtherCall) {
  QMDB::KeyValueStorage kv;
  ASSERT_EQ(0, kv.Initialize(config_));
  std::vector<std::string> made;  // updates that ran, in order (on the runner only)
  std::vector<std::string> seen;  // the value each one found
  std::vector<int> results;
  // Each write records its own value and the one it found, which reveals the updates that really
  // ran; v is captured by value because the call returns long before that.
  auto write = [&](const std::string& v) {
    return kv.UpdateStrWithAsync(
        "k", "S",
        [&made, &seen, v](const std::string& current, std::string& out) {
          made.push_back(v);
          seen.push_back(current);
          out = v;
          return true;
        },
        [&results](bool ok) { results.push_back(ok ? 1 : 0); });
  };
  std::string read_back;
  {
    // Without the gate the runner could start on "a" before "b" was queued, and the number of
    // merged writes would depend on timing.
    RunnerGate gate(kRunner);
    ASSERT_TRUE(gate.posted());
    ASSERT_TRUE(write("a"));
    ASSERT_TRUE(write("b"));
    ASSERT_TRUE(write("c"));
    // The read splits the writes into two runs. If "d" or "e" were merged across it, the read
    // would see a value that was queued after it.
    ASSERT_TRUE(kv.GetStrAsync("k", "S", [&](bool, const std::string& v) { read_back = v; }));
    ASSERT_TRUE(write("d"));
    ASSERT_TRUE(kv.UpdateStrAsync("other", "S", "x", nullptr));  // another key does not end it
    ASSERT_TRUE(write("e"));
  }
  Settle();
  EXPECT_EQ((std::vector<std::string>{"c", "e"}), made) << "one write per run of writes, with the newest value";
  // The first run stores "c" into an empty entry, and the second finds "c", not "d": a replaced
  // update is not executed at all.
  EXPECT_EQ((std::vector<std::string>{"", "c"}), seen);
  EXPECT_EQ("c", read_back);
  EXPECT_EQ((std::vector<int>{1, 1, 1, 1, 1}), results) << "every write reports the write that carried it";
  std::string value;
  EXPECT_TRUE(kv.GetStr("k", "S", value));
  EXPECT_EQ("e", value);
}

TEST_F(KvStorageTest, AnUpdateThatDeclinesWritesNothingAndTermWaitsForQueuedWork) {
  {
    QMDB::KeyValueStorage kv;
    ASSERT_EQ(0, kv.Initialize(config_));
    ASSERT_TRUE(kv.UpdateStr("k", "S", "kept"));
    bool result = true;
    // The stored value is "kept", so the function returns false, which means that nothing is
    // written and the callback reports false.
    ASSERT_TRUE(kv.UpdateStrWithAsync(
        "k", "S", [](const std::string& current, std::string&) { return current != "kept"; },
        [&](bool ok) { result = ok; }));
    Settle();
    EXPECT_FALSE(result);
    std::string value;
    EXPECT_TRUE(kv.GetStr("k", "S", value));
    EXPECT_EQ("kept", value);

    // Twenty different keys are used so that no write can replace another; each one has to reach
    // the file by itself.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(kv.UpdateStrAsync("k" + std::to_string(i), "S", "queued", nullptr));
    kv.Term();  // then closed: the queued writes reached the file first
    EXPECT_FALSE(kv.IsInitialized());
  }
  QMDB::KeyValueStorage reader;
  ASSERT_EQ(0, reader.Initialize(config_));
  std::map<std::string, std::string> values;
  ASSERT_TRUE(reader.GetSectionStr("S", values));
  // The keys k0 to k19 and the earlier k make 21, counted through a new object so that they come
  // from the file.
  EXPECT_EQ(21u, values.size());
  QoroTask::GetQMTManager()->RunUntilIdle();  // the results of the closed storage's writes are dropped
}

TEST_F(KvStorageTest, WithoutARunnerNothingIsQueued) {
  QMDB::KeyValueStorage kv;
  // The runner's name arrives with the config, so before any initialisation there is no queue to
  // put the write in, and the call reports that at once.
  EXPECT_FALSE(kv.UpdateStrAsync("k", "S", "v", nullptr)) << "no runner known before an initialisation";
  QMDB::KeyValueStorageConfig config = config_;
  config.runner_name = "no.such.runner";
  bool called = false;
  EXPECT_FALSE(kv.InitializeAsync(config, [&](int) { called = true; }));
  // Gives a wrongly queued callback the chance to run; without this step the check below would
  // pass even if one were waiting.
  QoroTask::GetQMTManager()->RunUntilIdle();
  EXPECT_FALSE(called);
}

}  // namespace
