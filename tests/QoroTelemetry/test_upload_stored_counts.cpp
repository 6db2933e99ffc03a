// The counters kept at shut-down, delivered at the next login of the main process to a loopback
// collector: many stored records (as earlier code and other processes stored them) arrive once
// each and leave the store in a few updates, not one per answer; what the collector refused stays
// stored, and the same payload stored twice is sent, and leaves, once per stored copy.

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Hmx/HmxAppPropData.h"
#include "Hmx/HmxMessageQueue.h"
#include "Hmx/HmxSysInfo.h"
#include "QMDB/Database.h"
#include "QMDB/Statement.h"
#include "QoroTelemetry/QoroTelemetry.h"
#include "common/JsonCompat.h"
#include "qoro_telemetry/IApplicationMetricsService.h"
#include "telemetry_service_test_support.h"
#include "upload_test_support.h"

namespace {

using namespace ns_qoro_telemetry;
using upload_test::Answer;

const char kSection[] = "QoroChat";

std::string StoreKey() { return std::string("SNOWPLOW_COUNTS") + service_test::kTestUserId; }

// A counts-event payload as the shut-down composes it, about 2.6 kB, told apart by `tag`.
std::string CountsPayload(const std::string& tag) {
  return "{\"schema\":\"iglu:com.snowplowanalytics.snowplow/payload_data/jsonschema/1-0-4\",\"data\":[{\"e\":\"ue\","
         "\"eid\":\"" + tag + "\",\"tv\":\"cpp-1.0\",\"p\":\"pc\",\"ue_pr\":\"{\\\"data\\\":{\\\"metrics_name\\\":"
         "\\\"count_event\\\"}}\",\"co\":\"" + std::string(2500, 'c') + "\",\"tag\":\"<" + tag + ">\"}]}";
}

// The tag of each payload in a body, as often as it occurs.
void CollectTags(const std::string& body, std::map<std::string, int>& tags) {
  for (size_t at = body.find("\"tag\":\"<"); at != std::string::npos; at = body.find("\"tag\":\"<", at + 1)) {
    const size_t start = at + 8;
    const size_t end = body.find('>', start);
    if (end == std::string::npos) return;
    ++tags[body.substr(start, end - start)];
  }
}

struct Stored {
  int category;
  std::string payload;
};

// The stored record as the earlier code wrote it: the JSON library's stream writer at its
// defaults.
std::string StoredForm(const std::vector<Stored>& records) {
  Json::Value array(Json::arrayValue);
  for (const Stored& r : records) {
    Json::Value entry(Json::objectValue);
    entry["category"] = r.category;
    entry["payload"] = r.payload;
    array.append(entry);
  }
  return Json::writeString(Json::StreamWriterBuilder(), array);
}

class UploadStoredCountsTest : public upload_test::UploadFixture {
 protected:
  void SetUp() override {
    UploadFixture::SetUp();
    if (HasFatalFailure()) return;
    Hmx::SetProcessType(Hmx::kProcessTypeMain);
    Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, dir_.File("data"));
    // The advanced API, which sends the counters, uses the host's network module.
    qNet::QNetConfig config;
    config.connect_timeout_ms = 30000;
    config.timeout_ms = 30000;
    ASSERT_TRUE(qNet::RegisterQNetModule(config));
    Hmx::IHmxMessageQueueClient* module = Hmx::HmxMQ_GetService()->GetModule(qNet::kQNetModuleId);
    ASSERT_NE(module, nullptr);
    host_net_ = static_cast<qNet::IQNetAPI*>(module->QueryInterface(qNet::kQNetClassId));
    ASSERT_NE(host_net_, nullptr);
    host_.endpoint = collector_.Endpoint();
    service_ = std::make_unique<COBQoroTelemetry>();
    service_->Init(&host_, nullptr, &provider_, host_net_);
    service_->NotifyAfterInit();
  }
  void TearDown() override {
    if (service_) {
      service_->NotifyBeforeTerm();
      manager_->RunUntilIdle();
      service_.reset();
    }
    qNet::UnregisterQNetModule();
    UploadFixture::TearDown();
    Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, "");
    Hmx::ClearSysInfoOverrides();
  }

  void Store(const std::vector<Stored>& records) {
    ASSERT_TRUE(Hmx::GetQoroAppPropDataApi(0)->WriteString(StoreKey(), StoredForm(records), kSection));
  }
  // What is stored under the user's key, as {category, payload}; empty when nothing is.
  std::vector<std::pair<int, std::string>> StoredRecords() {
    std::vector<std::pair<int, std::string>> out;
    Hmx::CStringT<char> text;
    if (!Hmx::GetQoroAppPropDataApi(0)->ReadString(StoreKey(), text, kSection)) return out;
    Json::Value array;
    EXPECT_TRUE(json::Parse(text.str(), array)) << text.str().substr(0, 200);
    for (const Json::Value& r : array) out.emplace_back(r["category"].asInt(), r["payload"].asString());
    std::sort(out.begin(), out.end());
    return out;
  }
  bool KeyStored() {
    Hmx::CStringT<char> text;
    return Hmx::GetQoroAppPropDataApi(0)->ReadString(StoreKey(), text, kSection);
  }

  // Counts every write of the user's counter record in the store's file, whoever makes it: a
  // trigger of the file's own adds one per row written or deleted under the key.
  void CountRecordWrites() {
    ASSERT_TRUE(watch_.Open(Hmx::GetAppPropDataPath()));
    ASSERT_TRUE(watch_.Execute(
        "CREATE TABLE counts_record_writes (n INTEGER NOT NULL);"
        "INSERT INTO counts_record_writes VALUES (0);"
        "CREATE TRIGGER counts_record_inserted AFTER INSERT ON appdata WHEN NEW.key LIKE 'SNOWPLOW_COUNTS%' "
        "BEGIN UPDATE counts_record_writes SET n = n + 1; END;"
        "CREATE TRIGGER counts_record_updated AFTER UPDATE ON appdata WHEN NEW.key LIKE 'SNOWPLOW_COUNTS%' "
        "BEGIN UPDATE counts_record_writes SET n = n + 1; END;"
        "CREATE TRIGGER counts_record_deleted AFTER DELETE ON appdata WHEN OLD.key LIKE 'SNOWPLOW_COUNTS%' "
        "BEGIN UPDATE counts_record_writes SET n = n + 1; END;"));
  }
  int64_t RecordWrites() {
    QMDB::Statement s = watch_.GetUniqueStatement("SELECT n FROM counts_record_writes");
    return s.Step() ? s.ColumnInt64(0) : -1;
  }

  // The login of the main process; returns once every send it made is answered and the main
  // runner is idle.
  void LoginAndSettle(size_t requestsBefore, size_t sends) {
    service_->MetricsServiceInterface()->NotifyWebLoginOK();
    ASSERT_TRUE(PumpUntil([&] {
      return collector_.RequestCount() >= requestsBefore + sends && host_net_->PendingRequestCount() == 0;
    }, std::chrono::seconds(120))) << collector_.RequestCount() - requestsBefore << " of " << sends << " arrived";
    manager_->RunUntilIdle();
  }

  // The tags of the requests answered "ok", each as often as it was delivered.
  std::map<std::string, int> Delivered() {
    std::map<std::string, int> tags;
    for (const upload_test::ReceivedRequest& r : collector_.Requests())
      if (r.answer == Answer::kOk) CollectTags(r.body, tags);
    return tags;
  }

  upload_test::LoopbackCollector collector_;
  upload_test::FakeHostDelegate host_;
  service_test::FakeBaseInfoProvider provider_;
  qNet::IQNetAPI* host_net_ = nullptr;
  std::unique_ptr<COBQoroTelemetry> service_;
  QMDB::Database watch_;
};

// A thousand records (2.6 MB stored) at one login: each arrives once, the store is emptied, and
// the record is written a few times, not once per answer (each write reads and rewrites all of
// it on the main runner).
TEST_F(UploadStoredCountsTest, AThousandStoredRecordsArriveOnceAndLeaveInAFewWrites) {
  constexpr int kRecords = 1000;
  std::vector<Stored> records;
  std::map<std::string, int> expected;
  for (int i = 0; i < kRecords; ++i) {
    const std::string tag = "count-" + std::to_string(i);
    records.push_back(Stored{i % 2 == 0 ? 3 : 4, CountsPayload(tag)});
    expected[tag] = 1;
  }
  Store(records);
  CountRecordWrites();

  LoginAndSettle(0, kRecords);
  EXPECT_EQ(collector_.RequestCount(), static_cast<size_t>(kRecords));
  EXPECT_EQ(Delivered(), expected) << "every stored record once";
  EXPECT_FALSE(KeyStored()) << "the store is emptied";
  // One write per batch: the batches grow with what was taken out already, so their number
  // grows with the logarithm of the records.
  EXPECT_LE(RecordWrites(), 12) << "writes of the stored record";
  EXPECT_GE(RecordWrites(), 1);

  // Nothing is sent again.
  LoginAndSettle(kRecords, 0);
  EXPECT_EQ(collector_.RequestCount(), static_cast<size_t>(kRecords));
}

// The collector refuses some sends: exactly those stay stored (in the stored form, so the next
// login sends them), every other one leaves once; the next login sends only those and empties
// the store.
TEST_F(UploadStoredCountsTest, RefusedSendsStayStoredAndDeliveredOnesLeave) {
  constexpr int kRecords = 300;
  std::vector<Stored> records;
  std::vector<std::pair<int, std::string>> refused;
  for (int i = 0; i < kRecords; ++i) {
    records.push_back(Stored{3 + i % 3, CountsPayload("count-" + std::to_string(i))});
    if (i % 7 == 2) refused.emplace_back(records.back().category, records.back().payload);
  }
  std::sort(refused.begin(), refused.end());
  Store(records);
  collector_.SetAnswerFor([](const std::string& body) {
    std::map<std::string, int> tags;
    CollectTags(body, tags);
    const int i = tags.empty() ? 0 : std::stoi(tags.begin()->first.substr(6));
    return i % 7 == 2 ? Answer::kStatus500 : Answer::kOk;
  });

  LoginAndSettle(0, kRecords);
  EXPECT_EQ(StoredRecords(), refused) << "exactly the refused ones stay stored";
  std::map<std::string, int> delivered = Delivered();
  EXPECT_EQ(delivered.size(), static_cast<size_t>(kRecords) - refused.size());
  for (const auto& tag : delivered) EXPECT_EQ(tag.second, 1) << tag.first;

  collector_.SetAnswerFor(nullptr);
  collector_.SetAnswer(Answer::kOk);
  LoginAndSettle(kRecords, refused.size());
  EXPECT_EQ(collector_.RequestCount(), static_cast<size_t>(kRecords) + refused.size()) << "only the refused ones again";
  delivered = Delivered();
  EXPECT_EQ(delivered.size(), static_cast<size_t>(kRecords));
  for (const auto& tag : delivered) EXPECT_EQ(tag.second, 1) << tag.first;
  EXPECT_FALSE(KeyStored());
}

// Two processes stored the same payload (and one of them a second one twice): each stored copy
// is sent, and each delivery takes one copy out; a refused copy stays, once.
TEST_F(UploadStoredCountsTest, APayloadStoredTwiceIsSentAndLeavesOncePerCopy) {
  const std::string a = CountsPayload("twice");
  const std::string b = CountsPayload("thrice");
  const std::string c = CountsPayload("single");
  Store({{3, a}, {3, b}, {3, a}, {4, b}, {4, c}, {4, b}});
  // The first of the three sends of "thrice" to arrive is refused.
  int thrice_seen = 0;
  collector_.SetAnswerFor([&thrice_seen](const std::string& body) {
    if (body.find("<thrice>") != std::string::npos && ++thrice_seen == 1) return Answer::kStatus500;
    return Answer::kOk;
  });

  LoginAndSettle(0, 6);
  std::map<std::string, int> sent;
  for (const upload_test::ReceivedRequest& r : collector_.Requests()) CollectTags(r.body, sent);
  EXPECT_EQ(sent, (std::map<std::string, int>{{"single", 1}, {"thrice", 3}, {"twice", 2}})) << "every copy is sent";
  const std::vector<std::pair<int, std::string>> left = StoredRecords();
  ASSERT_EQ(left.size(), 1u) << "one refused copy stays";
  EXPECT_EQ(left[0].second, b);

  collector_.SetAnswerFor(nullptr);
  LoginAndSettle(6, 1);
  EXPECT_EQ(collector_.RequestCount(), 7u);
  EXPECT_EQ(Delivered(), (std::map<std::string, int>{{"single", 1}, {"thrice", 3}, {"twice", 2}}));
  EXPECT_FALSE(KeyStored());
}

}  // namespace
