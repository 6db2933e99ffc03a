#pragma once
// Helpers of the event-store tests: a temporary folder, a small log item with an event name, a
// recording listener, pumping of the runners, and quick bulk fixtures.

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EventDataManager/IEventDataManager.h"
#include "EventDataManager/ZEventDataBase.h"
#include "QMDB/Database.h"
#include "QMDB/Transaction.h"
#include "QoroTask/QoroTask.h"
#include "event_store_test_item.h"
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

// Holds the io runner busy until Release, so that tasks can be queued behind it.
class IoGate {
 public:
  IoGate() {
    auto task = QoroTask::CreateQoroTask(QoroTask::TaskAttr("eventstore_test:gate", QoroTask::kNoKey), [this] {
      std::unique_lock<std::mutex> lock(mu_);
      running_ = true;
      cv_.notify_all();
      cv_.wait(lock, [this] { return open_; });
    });
    QoroTask::GetQMTManager()->PostTask(QoroTask::kIoThreadRunner, task);
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return running_; });
  }
  ~IoGate() { Release(); }
  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool running_ = false;
  bool open_ = false;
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

}  // namespace eventstore_test
