// The upload stream: one payload_data document for a batch, one object per item in batch
// order, exactly as each item renders itself.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MonitorLog/QoroMonitorLogOutputStream.h"
#include "monitorlog_test_util.h"

using namespace ns_qoro_telemetry;
using monitorlog_test::ComposedItem;
using monitorlog_test::MakeComposedItem;
using monitorlog_test::ParseJson;

namespace {

// Three items: three objects in batch order, each the item's own parameter object; a null
// pointer counts but adds nothing.
TEST(OutputStream, BatchInOrder) {
  std::vector<ComposedItem> items;
  for (const char* eid : {"e-1", "e-2", "e-3"}) items.push_back(MakeComposedItem(eid));
  QoroMonitorLogOutputStream stream(4);
  EXPECT_TRUE(stream.Write({items[0].item.get(), nullptr, items[1].item.get(), items[2].item.get()}));
  EXPECT_EQ(stream.GetItemCount(), 4u);

  const std::string payload = stream.GetPayload().str();
  ASSERT_FALSE(payload.empty());
  EXPECT_NE(payload.back(), '\n');
  const Json::Value doc = ParseJson(payload);
  EXPECT_EQ(doc["schema"].asString(), "iglu:com.snowplowanalytics.snowplow/payload_data/jsonschema/1-0-4");
  ASSERT_EQ(doc["data"].size(), 3u);
  for (Json::ArrayIndex i = 0; i < 3; ++i) {
    EXPECT_EQ(doc["data"][i], ParseJson(items[i].item->GetPayloadJson().str())["data"][0]) << i;
  }
  EXPECT_EQ(doc["data"][2]["eid"].asString(), "e-3");

  std::string report;
  if (monitorlog_test::ValidatePayloadWithIglu(payload, &report) == monitorlog_test::IgluResult::kInvalid) {
    ADD_FAILURE() << report;
  }
}

struct CategoryCase {
  ZMonitorLogCategory category;
  bool written;
};

class OutputStreamCategory : public ::testing::TestWithParam<CategoryCase> {};

// Only the collector categories (3, 4, 101..999) are written; the others leave the payload
// empty and still answer true.
TEST_P(OutputStreamCategory, Written) {
  const CategoryCase c = GetParam();
  ComposedItem item = MakeComposedItem();
  QoroMonitorLogOutputStream stream(c.category);
  EXPECT_TRUE(stream.Write({item.item.get()}));
  EXPECT_EQ(stream.GetItemCount(), 1u);
  EXPECT_EQ(!stream.GetPayload().IsEmpty(), c.written);
}

INSTANTIATE_TEST_SUITE_P(Table, OutputStreamCategory,
                         ::testing::Values(CategoryCase{0, false}, CategoryCase{3, true}, CategoryCase{4, true},
                                           CategoryCase{7, false}, CategoryCase{100, false}, CategoryCase{101, true},
                                           CategoryCase{999, true}, CategoryCase{1000, false}));

// Items without tracker parameters add no object: the document's "data" is empty. A batch of
// only null pointers leaves the payload empty.
TEST(OutputStream, ItemsWithoutParameters) {
  MonitorLogItem a, b;
  a.SetStringProperty(5, "free property only");
  QoroMonitorLogOutputStream stream(3);
  EXPECT_TRUE(stream.Write({&a, &b}));
  EXPECT_EQ(stream.GetPayload(),
            "{\"data\":[],\"schema\":\"iglu:com.snowplowanalytics.snowplow/payload_data/jsonschema/1-0-4\"}");

  QoroMonitorLogOutputStream nulls(3);
  EXPECT_TRUE(nulls.Write({nullptr, nullptr}));
  EXPECT_EQ(nulls.GetItemCount(), 2u);
  EXPECT_TRUE(nulls.GetPayload().IsEmpty());

  // The base stream writes nothing.
  IQoroMonitorLogStream base;
  EXPECT_FALSE(base.Write({&a}));
  EXPECT_TRUE(base.GetPayload().IsEmpty());
}

}  // namespace
