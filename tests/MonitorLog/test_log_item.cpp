// The log item: which ids it stores, that the first value stays, who owns the records, the
// names read from the event record, the rate-limit key and the tracker payload.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MonitorLog/QoroMonitorLogItem.h"
#include "application_performance_v2/application_performance_v2_MetricsTracking.h"
#include "calendar_v2/calendar_v2_LogTrace.h"
#include "common/JsonCompat.h"
#include "logging/logging.h"
#include "monitorlog_test_util.h"
#include "record_test_util.h"

using namespace ns_qoro_telemetry;
using monitorlog_test::ComposedItem;
using monitorlog_test::MakeComposedItem;
using monitorlog_test::ParseJson;
using monitorlog_test::RecordJson;
using monitorlog_test::TrackedInteraction;
using QoroSnowplow::ISnowplowObject;

namespace {

// ---- ids ----

struct IdCase {
  int id;
  bool stored;
};

class LogItemIds : public ::testing::TestWithParam<IdCase> {};

// Every setter stores under the accepted ids and silently ignores the rejected ones.
TEST_P(LogItemIds, EverySetterFollowsTheIdTable) {
  const IdCase c = GetParam();
  EXPECT_EQ(IsAcceptedLogPropertyId(c.id), c.stored);

  MonitorLogItem by_string;
  by_string.SetStringProperty(c.id, "v");
  EXPECT_EQ(by_string.GetProperty(c.id).kind, c.stored ? ZLogValue::kString : ZLogValue::kEmpty);

  MonitorLogItem by_map;
  by_map.SetStringProperties({{c.id, "v"}});
  EXPECT_EQ(by_map.PropertyCount(), c.stored ? 1u : 0u);

  MonitorLogItem by_values;
  by_values.SetValueList(c.id, {ZLogValue::Int32(1)});
  EXPECT_EQ(by_values.GetProperty(c.id).kind, c.stored ? ZLogValue::kList : ZLogValue::kEmpty);

  // A record offered under a rejected id stays the caller's; under an accepted id the item owns
  // it and destroys it with itself.
  bool destroyed = false;
  auto* record = new TrackedInteraction(&destroyed);
  {
    MonitorLogItem by_object;
    by_object.SetObject(c.id, record);
    EXPECT_EQ(by_object.GetProperty(c.id).kind, c.stored ? ZLogValue::kObject : ZLogValue::kEmpty);
  }
  EXPECT_EQ(destroyed, c.stored);
  if (!c.stored) delete record;

  bool listed_destroyed = false;
  auto* listed = new TrackedInteraction(&listed_destroyed);
  {
    MonitorLogItem by_list;
    by_list.SetObjectList(c.id, {listed});
    EXPECT_EQ(by_list.GetProperty(c.id).kind, c.stored ? ZLogValue::kList : ZLogValue::kEmpty);
  }
  EXPECT_EQ(listed_destroyed, c.stored);
  if (!c.stored) delete listed;
}

INSTANTIATE_TEST_SUITE_P(Table, LogItemIds,
                         ::testing::Values(IdCase{-1, true}, IdCase{0, true}, IdCase{159, true}, IdCase{160, false},
                                           IdCase{161, true}, IdCase{204, true}, IdCase{205, false},
                                           IdCase{1999, false}, IdCase{2000, true}, IdCase{2016, true},
                                           IdCase{2017, false}, IdCase{100000, false}));

// The tracker names sit at their ids, and only 161..204 have one.
TEST(LogItemIds, TrackerNamesByIdEdges) {
  EXPECT_STREQ(TrackerParamName(161), "tna");
  EXPECT_STREQ(TrackerParamName(169), "eid");
  EXPECT_STREQ(TrackerParamName(194), "f_gears");
  EXPECT_STREQ(TrackerParamName(200), "mac");
  EXPECT_STREQ(TrackerParamName(201), "ue_pr");
  EXPECT_STREQ(TrackerParamName(204), "cx");
  EXPECT_EQ(TrackerParamName(160), nullptr);
  EXPECT_EQ(TrackerParamName(205), nullptr);
  EXPECT_EQ(TrackerParamName(2000), nullptr);
}

// ---- first value wins, ownership ----

// A second value under a taken id is discarded, whatever its kind.
TEST(LogItemValues, FirstValueStays) {
  MonitorLogItem item;
  item.SetStringProperty(kLogPropertyEventId, "host-eid");
  item.SetStringProperty(kLogPropertyEventId, "composer-eid");
  item.SetStringProperties({{kLogPropertyEventId, "third"}});
  item.SetValueList(kLogPropertyEventId, {ZLogValue::Int32(3)});
  EXPECT_EQ(item.GetProperty(kLogPropertyEventId).kind, ZLogValue::kString);
  EXPECT_EQ(item.GetProperty(kLogPropertyEventId).str, "host-eid");

  // Empty strings never take an id.
  item.SetStringProperty(kLogPropertyAppId, "");
  item.SetStringProperty(kLogPropertyAppId, "app");
  EXPECT_EQ(item.GetProperty(kLogPropertyAppId).str, "app");

  // Absent ids answer the shared empty value.
  EXPECT_EQ(&item.GetProperty(42), &item.GetProperty(43));
  EXPECT_EQ(item.GetProperty(42).kind, ZLogValue::kEmpty);
}

// A record offered under a taken id is destroyed at once; the first stays with the item.
TEST(LogItemValues, SetObjectOnTakenIdDestroysTheNewRecord) {
  bool first_destroyed = false, second_destroyed = false, third_destroyed = false;
  auto* first = new TrackedInteraction(&first_destroyed);
  auto* second = new TrackedInteraction(&second_destroyed);
  auto* third = new TrackedInteraction(&third_destroyed);
  {
    MonitorLogItem item;
    item.SetObject(kLogPropertyEventRecord, first);
    item.SetObject(kLogPropertyEventRecord, second);
    EXPECT_TRUE(second_destroyed);
    EXPECT_FALSE(first_destroyed);
    EXPECT_EQ(item.GetProperty(kLogPropertyEventRecord).object.get(), first);

    // Records in a list offered under a taken id go the same way.
    item.SetStringProperty(kLogPropertyContexts, "taken");
    item.SetObjectList(kLogPropertyContexts, {third});
    EXPECT_TRUE(third_destroyed);
  }
  EXPECT_TRUE(first_destroyed);
}

// The same record offered twice is shared, never owned (and deleted) twice.
TEST(LogItemValues, SameRecordTwiceIsOwnedOnce) {
  bool destroyed = false;
  auto* record = new TrackedInteraction(&destroyed);
  {
    MonitorLogItem item;
    item.SetObject(kLogPropertyEventRecord, record);
    item.SetObject(kLogPropertyEventRecord, record);  // taken id, but the record is the stored one
    EXPECT_FALSE(destroyed);
    item.SetObjectList(kLogPropertyContexts, {record, record, nullptr});
    EXPECT_FALSE(destroyed);
    const ZLogValue& list = item.GetProperty(kLogPropertyContexts);
    ASSERT_EQ(list.list.size(), 3u);
    EXPECT_EQ(list.list[2].kind, ZLogValue::kObject);  // a null pointer is an empty record value
    EXPECT_EQ(list.list[2].object, nullptr);
    EXPECT_EQ(item.GetProperty(kLogPropertyEventRecord).object.use_count(), 3);
  }
  EXPECT_TRUE(destroyed);
}

// An empty vector stores nothing and leaves the id free.
TEST(LogItemValues, EmptyObjectListStoresNothing) {
  MonitorLogItem item;
  item.SetObjectList(kLogPropertyContexts, {});
  EXPECT_EQ(item.PropertyCount(), 0u);
  const ZLogValue values[] = {ZLogValue::Int32(1), ZLogValue::String("x")};
  item.SetListProperty(kLogPropertyContexts, std::begin(values), std::end(values));
  EXPECT_EQ(item.GetProperty(kLogPropertyContexts).list.size(), 2u);
}

// A list value whose elements nest lists deeper than a record takes (64 levels, the property's
// own list counted) is not stored, without being copied: one nested 100,000 levels deep would
// run the stack out. Up to the bound it is stored whole.
TEST(LogItemValues, ValuesNestedTooDeepAreNotStored) {
  struct Case {
    size_t levels;  // of the element; the property's list is one more
    bool stored;
  } cases[] = {{1, true}, {63, true}, {64, false}, {100000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    std::vector<ZLogValue> values(2);
    values[0] = ZLogValue::Int32(1);
    qoro_test::MakeNestedList(values[1], c.levels);
    MonitorLogItem item;
    item.SetValueList(kLogPropertyContexts, values);
    EXPECT_EQ(item.GetProperty(kLogPropertyContexts).kind, c.stored ? ZLogValue::kList : ZLogValue::kEmpty);
    EXPECT_EQ(item.PropertyCount(), c.stored ? 1u : 0u);
  }
}

// ---- names ----

// The name getters read the event record's fields once they have a value and keep them.
TEST(LogItemNames, ReadFromTheEventRecordAndCached) {
  MonitorLogItem item;
  EXPECT_TRUE(item.GetEventName().IsEmpty());  // no record
  EXPECT_FALSE(item.IsValid());
  EXPECT_TRUE(item.GetInteractName().IsEmpty());
  EXPECT_TRUE(item.GetSchemaName().IsEmpty());

  auto* event = QoroSnowplow_Create_ai_studio_v2_Interaction();
  item.SetObject(kLogPropertyEventRecord, dynamic_cast<ISnowplowObject*>(event));
  // IsValid looks at the cache only.
  event->set_event_name(e_Interaction_event_name_join);
  EXPECT_FALSE(item.IsValid());
  EXPECT_TRUE(item.GetFeatureName().IsEmpty());  // unset: looked up again next time
  event->set_feature_name(e_Interaction_feature_name_share);
  event->set_event_source("client");

  EXPECT_EQ(item.GetEventName(), "join");
  EXPECT_TRUE(item.IsValid());
  EXPECT_EQ(item.GetFeatureName(), "share");
  EXPECT_EQ(item.GetEventSource(), "client");
  EXPECT_TRUE(item.GetMetricsName().IsEmpty());  // no such field
  EXPECT_EQ(item.GetInteractName(), "vnd.qoro.ai_studio_v2.Interaction");
  EXPECT_EQ(item.GetSchemaName(), "ai_studio_v2");

  // A filled cache is never refreshed.
  event->set_event_name(e_Interaction_event_name_unknown);
  EXPECT_EQ(item.GetEventName(), "join");

  // Once the payload is rendered the item is settled: a field absent then stays absent, while
  // one that was never asked for before is still read.
  EXPECT_TRUE(item.GetSubFeatureName().IsEmpty());
  item.GetPayloadJson();
  EXPECT_TRUE(item.GetSubFeatureName().IsEmpty());
  event->set_sub_feature_name("after");
  event->set_event_location("after");
  EXPECT_TRUE(item.GetSubFeatureName().IsEmpty()) << "known absent after rendering";
  EXPECT_EQ(item.GetEventLocation(), "after");
}

struct SchemaKeyCase {
  const char* schema_key;
  const char* schema_name;
  bool skip_rate_limit;
};

class LogItemSchemaKey : public ::testing::TestWithParam<SchemaKeyCase> {};

// The schema area is the text between the second and third dot; performance areas are never
// rate limited.
TEST_P(LogItemSchemaKey, AreaAndRateLimitExemption) {
  const SchemaKeyCase c = GetParam();
  MonitorLogItem item;
  item.SetObject(kLogPropertyEventRecord, new TrackedInteraction(nullptr, c.schema_key));
  EXPECT_EQ(item.GetSchemaName(), c.schema_name);
  EXPECT_EQ(item.NeedSkipRateLimitCheck(), c.skip_rate_limit);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogItemSchemaKey,
    ::testing::Values(SchemaKeyCase{"vnd.qoro.chat_v2.ChatInteract", "chat_v2", false},
                      SchemaKeyCase{"vnd.qoro.application_performance_v2.MetricsTracking",
                                    "application_performance_v2", true},
                      SchemaKeyCase{"vnd.qoro.application_performance.MetricsHistogram", "application_performance", true},
                      SchemaKeyCase{"vnd.qoro.chat_perfmetrics.Perfmetrics", "chat_perfmetrics", true},
                      SchemaKeyCase{"vnd.qoro.qoro_performance.ClientPerformance", "qoro_performance", true},
                      SchemaKeyCase{"vnd.qoro.qoro_perf.ClientPerformance", "qoro_perf", false},
                      SchemaKeyCase{"vnd.qoro.Interaction", "", false},
                      SchemaKeyCase{"vnd.qoro.a.b.c", "a", false}));

// With a real performance record, and with no interact name at all.
TEST(LogItemNames, RateLimitExemptionOfRealRecordsAndMissingName) {
  MonitorLogItem perf;
  perf.SetObject(kLogPropertyEventRecord,
                 QoroSnowplow::QoroSnowplowUtils::createObject(QoroSnowplow::ObjectID_application_performance_v2_MetricsTracking));
  EXPECT_TRUE(perf.NeedSkipRateLimitCheck());

  logging::SetMinLogLevel(2);
  logging::ClearRecentLogLines();
  MonitorLogItem empty;
  EXPECT_FALSE(empty.NeedSkipRateLimitCheck());
  EXPECT_TRUE(logging::RecentLogContains("NeedSkipRateLimitCheck Interact name can not be empty!!!", 2));
}

// ---- rate-limit key ----

struct RateLimitKeyCase {
  const char* name;
  std::function<ISnowplowObject*()> event;  // null: no event record
  const char* key;
};

void PrintTo(const RateLimitKeyCase& c, std::ostream* os) { *os << c.name; }

class LogItemRateLimitKey : public ::testing::TestWithParam<RateLimitKeyCase> {};

TEST_P(LogItemRateLimitKey, Key) {
  const RateLimitKeyCase& c = GetParam();
  MonitorLogItem item;
  if (c.event) item.SetObject(kLogPropertyEventRecord, c.event());
  EXPECT_EQ(item.GetRateLimitKey(), c.key);
}

ISnowplowObject* Interaction(std::function<void(QoroSnowplow::IQS_ai_studio_v2_Interaction*)> fill) {
  auto* e = QoroSnowplow_Create_ai_studio_v2_Interaction();
  fill(e);
  return dynamic_cast<ISnowplowObject*>(e);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogItemRateLimitKey,
    ::testing::Values(
        RateLimitKeyCase{"no_record", nullptr, ""},
        RateLimitKeyCase{"event_name_type_feature",
                         [] {
                           return Interaction([](auto* e) {
                             e->set_event_name(e_Interaction_event_name_join);
                             e->set_event_type(e_Interaction_event_type_click);
                             e->set_feature_name(e_Interaction_feature_name_share);
                           });
                         },
                         "vnd.qoro.ai_studio_v2.Interaction/join/click/share"},
        RateLimitKeyCase{"event_all_parts",
                         [] {
                           return Interaction([](auto* e) {
                             e->set_event_name("join");
                             e->set_event_source("client");
                             e->set_event_location("toolbar");
                             e->set_event_type("click");
                             e->set_feature_name("share");
                             e->set_sub_feature_name("ignored_on_event_path");
                           });
                         },
                         "vnd.qoro.ai_studio_v2.Interaction/join/client/toolbar/click/share"},
        RateLimitKeyCase{"log_path",
                         [] {
                           auto* r = QoroSnowplow_Create_calendar_v2_LogTrace();
                           r->set_log_name("sync");
                           r->set_sub_feature_name("reload");
                           return dynamic_cast<ISnowplowObject*>(r);
                         },
                         "vnd.qoro.calendar_v2.LogTrace/sync/reload"},
        RateLimitKeyCase{"metrics_path",
                         [] {
                           auto* r = QoroSnowplow_Create_application_performance_v2_MetricsTracking();
                           r->set_metrics_name("launch");
                           r->set_service_name("chat");
                           return dynamic_cast<ISnowplowObject*>(r);
                         },
                         "vnd.qoro.application_performance_v2.MetricsTracking/launch/chat"},
        RateLimitKeyCase{"no_names", [] { return Interaction([](auto*) {}); }, "vnd.qoro.ai_studio_v2.Interaction"}));

// With no event, log or metrics name the key is the interact name alone, and that is logged.
TEST(LogItemRateLimitKeyLog, MissingNamesAreLogged) {
  logging::SetMinLogLevel(2);
  logging::ClearRecentLogLines();
  MonitorLogItem item;
  item.SetObject(kLogPropertyEventRecord, Interaction([](auto*) {}));
  item.GetRateLimitKey();
  EXPECT_TRUE(logging::RecentLogContains("GetRateLimitKey event/log/metrics name are empty!", 2));
}

// ---- payload ----

// The exact payload of a composed item: one data object holding the tracker parameters, the
// event as its envelope and the three entities as a contexts document.
TEST(LogItemPayload, ComposedItemPayload) {
  ComposedItem c = MakeComposedItem();
  const std::string payload = c.item->GetPayloadJson().str();
  ASSERT_FALSE(payload.empty());
  EXPECT_NE(payload.back(), '\n');  // the payload writer leaves no line feed
  EXPECT_EQ(payload.rfind("{\"data\":[{", 0), 0u) << payload;

  Json::Value params(Json::objectValue);
  params["aid"] = "qoro_desktop";
  params["p"] = "pc";
  params["dtm"] = "1718000000123";
  params["e"] = "ue";
  params["eid"] = "6f1c2a7e-0b3d-4c55-9e1a-2b7f0c9d4e11";
  params["tv"] = "cpp-0.3.0";
  params["ue_pr"] = json::FastWrite(RecordJson(c.event));
  Json::Value contexts(Json::objectValue);
  contexts["schema"] = "iglu:com.snowplowanalytics.snowplow/contexts/jsonschema/1-0-1";
  contexts["data"].append(RecordJson(c.user));
  contexts["data"].append(RecordJson(c.device));
  contexts["data"].append(RecordJson(c.product));
  params["co"] = json::FastWrite(contexts);
  Json::Value expected(Json::objectValue);
  expected["schema"] = "iglu:com.snowplowanalytics.snowplow/payload_data/jsonschema/1-0-4";
  expected["data"].append(params);

  const Json::Value actual = ParseJson(payload);
  EXPECT_EQ(actual, expected) << payload;
  // "ue_pr" and "co" keep the compact writer's line feed.
  EXPECT_EQ(actual["data"][0]["ue_pr"].asString().back(), '\n');
  EXPECT_EQ(actual["data"][0]["co"].asString().back(), '\n');
  // The event really is inside: the envelope of the interaction schema.
  const Json::Value ue = ParseJson(actual["data"][0]["ue_pr"].asString());
  EXPECT_EQ(ue["data"]["schema"].asString(), "iglu:vnd.qoro.ai_studio_v2/Interaction/jsonschema/1-0-0");
  EXPECT_EQ(ue["data"]["data"]["event_name"].asString(), "join");
}

// The composed item's payload, its event and its contexts satisfy the public schemas.
TEST(LogItemPayload, ComposedItemValidatesAgainstIglu) {
  ComposedItem c = MakeComposedItem();
  std::string report;
  switch (monitorlog_test::ValidatePayloadWithIglu(c.item->GetPayloadJson().str(), &report)) {
    case monitorlog_test::IgluResult::kSkipped:
      GTEST_SKIP() << "no Snowplow schema folder at " << QORO_IGLU_DIR;
    case monitorlog_test::IgluResult::kInvalid:
      FAIL() << report;
    case monitorlog_test::IgluResult::kValid:
      break;
  }
}

// What the payload leaves out: non-string scalars, lists outside 203/204, free and extra ids,
// and the list under 204 is rendered like 203.
TEST(LogItemPayload, OnlyTrackerStringsRecordsAndContextLists) {
  MonitorLogItem item;
  item.SetValueList(kLogPropertyEventRecord, {ZLogValue::String("x")});          // list under 201
  const ZLogValue none[1];
  item.SetListProperty(kLogPropertyFirstTracker, none, none);  // an empty list under "tna"
  item.SetStringProperty(159, "free");
  item.SetStringProperty(2000, "extra");
  item.SetStringProperty(kLogPropertyPlatform, "pc");
  item.SetObjectList(kLogPropertyContextsEncoded,
                     {QoroSnowplow::QoroSnowplowUtils::createObject(QoroSnowplow::ObjectID_ai_studio_v2_UserEntity), nullptr});
  const Json::Value doc = ParseJson(item.GetPayloadJson().str());
  ASSERT_EQ(doc["data"].size(), 1u);
  const Json::Value& params = doc["data"][0];
  EXPECT_EQ(params.getMemberNames(), (std::vector<std::string>{"cx", "p"}));
  const Json::Value cx = ParseJson(params["cx"].asString());
  EXPECT_EQ(cx["schema"].asString(), "iglu:com.snowplowanalytics.snowplow/contexts/jsonschema/1-0-1");
  EXPECT_EQ(cx["data"].size(), 1u);  // the null element is skipped
}

// Lists of scalars under tracker ids other than 203 and 204 are not rendered, and with nothing
// rendered "data" is empty. A context list without records still gives an (empty) contexts
// document.
TEST(LogItemPayload, NoParametersGiveAnEmptyDataArray) {
  MonitorLogItem item;
  item.SetValueList(kLogPropertyAppId, {ZLogValue::Bool(true)});
  item.SetValueList(kLogPropertyEventRecord, {ZLogValue::Int64(5)});
  item.SetStringProperty(150, "free");
  EXPECT_EQ(item.GetPayloadJson(),
            "{\"data\":[],\"schema\":\"iglu:com.snowplowanalytics.snowplow/payload_data/jsonschema/1-0-4\"}");

  MonitorLogItem contexts;
  contexts.SetValueList(kLogPropertyContexts, {ZLogValue::Bool(true), ZLogValue::Int64(5)});
  EXPECT_EQ(contexts.GetPayloadJson(),
            "{\"data\":[{\"co\":\"{\\\"data\\\":[],\\\"schema\\\":\\\"iglu:com.snowplowanalytics.snowplow/"
            "contexts/jsonschema/1-0-1\\\"}\\n\"}],\"schema\":\"iglu:com.snowplowanalytics.snowplow/payload_data/"
            "jsonschema/1-0-4\"}");
}

// The payload is rendered once: a parameter stored later does not reach it.
TEST(LogItemPayload, RenderedOnce) {
  ComposedItem c = MakeComposedItem();
  const std::string first = c.item->GetPayloadJson().str();
  c.item->SetStringProperty(167, "Europe/Berlin");
  EXPECT_EQ(c.item->GetPayloadJson(), first);

  std::map<Hmx::CStringT<char>, Hmx::CStringT<char>> params;
  c.item->CollectTrackerParams(params);
  EXPECT_EQ(params.count("tz"), 1u);  // collected afresh it is there
}

// The shared payload is the item's own cached text, which outlives the item; an item that
// renders its payload its own way hands out a copy of that text.
TEST(LogItemPayload, SharedPayloadIsTheCachedText) {
  ComposedItem c = MakeComposedItem();
  std::shared_ptr<const Hmx::CStringT<char>> shared = c.item->GetSharedPayloadJson();
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared.get(), &c.item->GetPayloadJson());
  EXPECT_EQ(c.item->GetSharedPayloadJson(), shared);
  const std::string text = shared->str();
  c.item.reset();
  EXPECT_EQ(shared->str(), text);

  class OwnRendering final : public MonitorLogItem {
   public:
    const Hmx::CStringT<char>& GetPayloadJson() override { return own_; }
    Hmx::CStringT<char> own_{"{\"own\":1}"};
  } own;
  EXPECT_EQ(*own.GetSharedPayloadJson(), "{\"own\":1}");
  EXPECT_NE(own.GetSharedPayloadJson().get(), &own.GetPayloadJson());
}

}  // namespace
