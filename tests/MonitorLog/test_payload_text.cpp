// The payload an item renders at admission and the upload body spliced from those payloads are
// byte for byte what the JsonCpp path gives for the same items: the tracker parameters collected
// into a map and written as one payload_data document.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MonitorLog/QoroMonitorLogOutputStream.h"
#include "MonitorLog/QoroMonitorLogUploadData.h"
#include "core/QoroSnowplowUtils.h"
#include "../EventDataManager/event_store_test_item.h"
#include "logging/logging.h"
#include "tricky_strings.h"

using namespace ns_qoro_telemetry;
using QoroSnowplow::ISnowplowObject;
using QoroSnowplow::ObjectID;
using QoroSnowplow::QoroSnowplowUtils;

namespace {

// Makes items of every shape: any record of the table as the event or under another tracker id,
// context lists with null and non-record elements, tricky strings in the records and in the
// string parameters, values of kinds that have no tracker form.
class VariedItems {
 public:
  explicit VariedItems(uint64_t seed) : rng_(seed), strings_(qoro_test::TrickyStrings()) {}

  std::unique_ptr<MonitorLogItem> Make() {
    auto item = std::make_unique<MonitorLogItem>();
    if (Pick(8) != 0) item->SetObject(kLogPropertyEventRecord, Record());
    if (Pick(6) != 0) {
      std::vector<ISnowplowObject*> contexts;
      const int n = Pick(6);
      for (int i = 0; i < n; ++i) contexts.push_back(Pick(10) == 0 ? nullptr : Record());
      item->SetObjectList(Pick(5) == 0 ? kLogPropertyContextsEncoded : kLogPropertyContexts, contexts);
    }
    if (Pick(5) == 0) item->SetValueList(kLogPropertyContexts, {ZLogValue::Bool(true), ZLogValue(String())});
    const int params = Pick(12);
    for (int i = 0; i < params; ++i) {
      const int id = kLogPropertyFirstTracker + Pick(kLogPropertyLastTracker - kLogPropertyFirstTracker + 1);
      switch (Pick(6)) {
        case 0: item->SetObject(id, Record()); break;
        case 1: item->SetValueList(id, {ZLogValue::Int32(Pick(100))}); break;
        default: item->SetStringProperty(id, String()); break;
      }
    }
    item->SetStringProperty(kLogPropertyEventId, "eid-" + std::to_string(serial_++));
    item->SetStringProperty(Pick(159), String());  // a free property, never rendered
    return item;
  }

 private:
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }

  std::string String() { return strings_[static_cast<size_t>(Pick(static_cast<int>(strings_.size())))] + std::to_string(Pick(3)); }

  ISnowplowObject* Record() {
    ISnowplowObject* record = QoroSnowplowUtils::createSpObject(static_cast<ObjectID>(1 + Pick(QoroSnowplow::kObjectIDCount)));
    if (Pick(2)) record->set_sampling_config_version(String());
    if (Pick(3) == 0) record->set_when_collection_toggle_off_action(String());
    if (Pick(3) == 0) record->setPropertyValue("sampling_rate", ZLogValue::Double(Pick(2) ? -0.0 : 0.1 * Pick(1000)));
    record->setPropertyValue("event_name", ZLogValue(String()));
    return record;
  }

  std::mt19937_64 rng_;
  std::vector<std::string> strings_;
  int serial_ = 0;
};

// The JsonCpp path: the parameters collected afresh and written as one document.
std::string RenderedAgain(const std::vector<IMonitorLogItem*>& items) {
  std::vector<TrackerParamMap> maps;
  for (IMonitorLogItem* item : items) {
    auto* log_item = dynamic_cast<MonitorLogItem*>(item);
    if (log_item == nullptr) continue;
    maps.emplace_back();
    log_item->CollectTrackerParams(maps.back());
  }
  return WritePayloadData(maps);
}

TEST(PayloadText, ItemPayloadIsTheJsonCppText) {
  VariedItems make(11);
  for (int i = 0; i < 600; ++i) {
    std::unique_ptr<MonitorLogItem> item = make.Make();
    const std::string expected = RenderedAgain({item.get()});
    ASSERT_EQ(item->GetPayloadJson().str(), expected) << i;
  }
}

// A full batch (the head items within the byte budget, cut from a cache of 2,500 varied items):
// the body spliced from the items' payloads equals the body rendered again from their records.
TEST(PayloadText, FullBatchBodyIsTheJsonCppText) {
  logging::SetMinLogLevel(3);
  VariedItems make(23);
  CQoroMonitorLogItems cache;
  for (int i = 0; i < 2500; ++i) cache.Append(make.Make());
  std::vector<IMonitorLogItem*> batch;
  cache.GetToWriteNetItems(batch, /*peek=*/false);
  ASSERT_GT(batch.size(), 100u);
  ASSERT_LT(batch.size(), cache.size());  // cut by the byte budget

  QoroMonitorLogOutputStream stream(4);
  ASSERT_TRUE(stream.Write(batch));
  EXPECT_EQ(stream.GetPayload().str(), RenderedAgain(batch));
  EXPECT_GT(stream.GetPayload().GetLength(), 900000u);
}

// The body carries each item's payload as it was rendered at admission: the records are not
// rendered again, so a record changed afterwards does not reach the upload either.
TEST(PayloadText, BodyIsTheAdmittedPayload) {
  auto item = std::make_unique<MonitorLogItem>();
  ISnowplowObject* event = QoroSnowplowUtils::createSpObject(QoroSnowplow::ObjectID_ai_studio_v2_Interaction);
  event->setPropertyValue("event_name", ZLogValue(std::string("join")));
  item->SetObject(kLogPropertyEventRecord, event);
  item->SetStringProperty(kLogPropertyEvent, "ue");
  const std::string admitted = item->GetPayloadJson().str();
  event->setPropertyValue("event_name", ZLogValue(std::string("changed later")));

  QoroMonitorLogOutputStream stream(4);
  ASSERT_TRUE(stream.Write({item.get()}));
  EXPECT_EQ(stream.GetPayload().str(), admitted);
  EXPECT_EQ(stream.GetPayload().str().find("changed later"), std::string::npos);
}

// Items of another implementation add nothing, as before; a batch of only such items leaves the
// payload empty.
TEST(PayloadText, ItemsOfAnotherImplementationAreLeftOut) {
  VariedItems make(5);
  std::unique_ptr<MonitorLogItem> a = make.Make();
  std::unique_ptr<MonitorLogItem> b = make.Make();
  eventstore_test::TestItem other("join", "client", "{\"data\":[{\"e\":\"ue\"}]}");
  QoroMonitorLogOutputStream stream(3);
  ASSERT_TRUE(stream.Write({&other, a.get(), nullptr, &other, b.get()}));
  EXPECT_EQ(stream.GetItemCount(), 5u);
  EXPECT_EQ(stream.GetPayload().str(), RenderedAgain({a.get(), b.get()}));

  QoroMonitorLogOutputStream others(3);
  ASSERT_TRUE(others.Write({&other}));
  EXPECT_TRUE(others.GetPayload().IsEmpty());
}

}  // namespace
