#pragma once
// Helpers of the event-store tests: a temporary folder, a small log item with an event name, a
// recording listener, pumping of the runners, quick bulk fixtures, and faults made for real (a
// child process to kill, a full disk through a file-size limit, a damaged page).

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EventDataManager/ZEventDataBase.h"
#include "QMDB/Database.h"
#include "QMDB/Statement.h"
#include "QMDB/Transaction.h"
#include "QoroTask/QoroTask.h"
#include "child_process.h"
#include "file_size_limit.h"
#include "event_store_test_item.h"
#include "logging/logging.h"
#include "runner_gate.h"
#include "qoro_telemetry/IEventDataManager.h"
#include "temp_dir.h"

namespace eventstore_test {

using Hmx::CStringT;
using ns_qoro_telemetry::ZEventItem_s;

// A folder /tmp/eventstore_test_XXXXXX, removed with everything in it at the end of the scope.
class TempDir : public test_support::TempDir {
 public:
  TempDir() : test_support::TempDir("eventstore_test") {}
};

inline bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// How many of the recent log lines contain needle.
inline int CountLogLines(const std::string& needle) {
  int n = 0;
  for (const auto& record : logging::RecentLogLines())
    if (record.text.find(needle) != std::string::npos) ++n;
  return n;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// A payload_data-like document naming the event, padded to about `size` bytes.
inline std::string MakePayload(const std::string& eventName, int64_t n, size_t size = 0) {
  std::string payload = "{\"schema\":\"iglu:com.snowplowanalytics.snowplow/payload_data/jsonschema/1-0-4\","
                        "\"data\":[{\"e\":\"ue\",\"eid\":\"eid-" +
                        std::to_string(n) + "\",\"event\":\"" + eventName + "\",\"pad\":\"";
  while (payload.size() + 4 < size) payload += "x";
  return payload + "\"}]}";
}

// Records what the store delivers.
class RecordingListener final : public ns_qoro_telemetry::IEventDataListener {
 public:
  void OnEventStored() override { ++stored; }
  void OnEventContent(const CStringT<char>& requestId, ns_qoro_telemetry::EventItemResult_s* result) override {
    content_ids.push_back(requestId);
    contents.push_back(*result);
  }
  void OnEventList(ns_qoro_telemetry::EventPageResult_s* result) override { pages.push_back(*result); }
  void OnEventExported(ns_qoro_telemetry::EventExportResult_s* result) override { exports.push_back(*result); }
  void OnEventDataManagerDestroyed() override { ++destroyed; }

  int stored = 0;
  int destroyed = 0;
  std::vector<CStringT<char>> content_ids;
  std::vector<ns_qoro_telemetry::EventItemResult_s> contents;
  std::vector<ns_qoro_telemetry::EventPageResult_s> pages;
  std::vector<ns_qoro_telemetry::EventExportResult_s> exports;
};

// Lets the io runner finish what is queued, then runs the replies on the main runner.
inline void Settle() {
  QoroTask::IQMTManager* manager = QoroTask::GetQMTManager();
  ASSERT_NE(manager, nullptr);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(manager->WaitForIdle(QoroTask::kIoThreadRunner, std::chrono::seconds(60)));
    manager->RunUntilIdle();
  }
}

// Holds "io.thread.runner" from construction (once its task runs there) until destruction, so
// that what a test posts meanwhile stays queued.
class IoGate {
 public:
  IoGate() : gate_(QoroTask::kIoThreadRunner) { gate_.WaitUntilRunning(); }

 private:
  test_support::RunnerGate gate_;
};

// Adds items quickly (one transaction) through the store's own tables: item i (0-based) gets
// name names[i % names.size()], type types[i % types.size()], time firstTime + i and a payload
// of about payloadSize bytes. Returns false on any failure.
inline bool BulkInsert(ns_qoro_telemetry::EventDataBase& db, int count, const std::vector<std::string>& names,
                       const std::vector<std::string>& types, int64_t firstTime, size_t payloadSize = 0,
                       std::vector<ZEventItem_s>* stored = nullptr) {
  QMDB::Transaction tx(db.database());
  if (!tx.Begin()) return false;
  for (int i = 0; i < count; ++i) {
    ZEventItem_s item;
    item.id = "id-" + std::to_string(firstTime) + "-" + std::to_string(i);
    item.name = names[i % names.size()];
    item.type = types[i % types.size()];
    item.time = firstTime + i;
    item.payload = MakePayload(item.name.str(), i, payloadSize);
    if (!db.item_table().Insert(item)) return false;
    item.erowid = db.item_table().LastInsertRowId();
    if (!db.item_table().InsertTypeIfAbsent(item.type)) return false;
    if (!db.payload_table().Insert(item.erowid, item.id, item.payload)) return false;
    if (!db.fts_table().AddRowIndex(item.erowid, item.payload.str())) return false;
    if (stored) {
      item.payload.Empty();
      stored->push_back(item);
    }
  }
  return tx.Commit();
}

// ---- child processes ----

// Set in a child started by SpawnSelf: the value handed to it.
inline const char* ChildArgument() { return std::getenv("QORO_EVENTSTORE_CHILD"); }

// Starts this test program again as a child process that runs only the current test, with
// `argument` as ChildArgument() and `inheritedFd` (when >= 0) left open for it. -1 on failure.
inline pid_t SpawnSelf(const std::string& argument, int inheritedFd = -1) {
  return test_support::SpawnThisTest("QORO_EVENTSTORE_CHILD", argument, inheritedFd);
}

using test_support::WaitForChild;

// Runs the current test again in a child process (see SpawnSelf) and expects it to pass.
inline void RunThisTestInChild(const std::string& argument = "1") {
  const pid_t pid = SpawnSelf(argument);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitForChild(pid), 0) << "the child run of this test failed (its output is above)";
}

// ---- a full disk ----

using test_support::FileSizeLimit;

// Skips the current test, saying why, when no full disk can be made here.
#define EVENTSTORE_SKIP_WITHOUT_FILE_SIZE_LIMIT()                                  \
  do {                                                                            \
    std::string why_;                                                             \
    if (!::eventstore_test::FileSizeLimit::Usable(&why_))                         \
      GTEST_SKIP() << "no full disk can be made here (" << why_ << "): skipped";  \
  } while (0)

// ---- damage ----

// The numbers of the leaf pages of `table` in the closed file at path, ascending.
inline std::vector<int64_t> LeafPagesOf(const std::string& path, const std::string& table) {
  std::vector<int64_t> pages;
  QMDB::Database db;
  if (!db.Open(path)) return pages;
  QMDB::Statement s =
      db.GetUniqueStatement("SELECT pageno FROM dbstat WHERE name = ? AND pagetype = 'leaf' ORDER BY pageno");
  if (!s.BindString(0, table)) return pages;
  while (s.Step()) pages.push_back(s.ColumnInt64(0));
  return pages;
}

// Writes garbage over the header of page `page` (4,096-byte pages) of the closed file.
inline bool DamagePage(const std::string& path, int64_t page) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::string garbage(16, '\xff');
  const bool ok = ::pwrite(fd, garbage.data(), garbage.size(), (page - 1) * 4096) ==
                  static_cast<ssize_t>(garbage.size());
  ::close(fd);
  return ok;
}

}  // namespace eventstore_test
