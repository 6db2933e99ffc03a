// Direct metrics events: the two tracking calls, the performance report and the rate-limit
// report with its strategy mapping, its context text and its loop guard; the manager's
// registration as the rate-limit delegate.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "RateLimitFramework/RateLimitFramework.h"
#include "metrics_test_util.h"

using namespace metrics_test;
using ns_qoro_telemetry::IPerfFieldStatistics;
using ns_qoro_telemetry::IPerfsInfoData;

namespace {

// GetMax and GetMin return pointers into the object itself, so they are valid only while the
// shared_ptr from GetFieldStatistics is held. A null minimum means that the statistic is left out,
// not that it is zero.
class Stats : public IPerfFieldStatistics {
 public:
  Stats(int64_t min, int64_t max, bool has_min) : min_(min), max_(max), has_min_(has_min) {}
  const int64_t* GetMax() override { return &max_; }
  const int64_t* GetMin() override { return has_min_ ? &min_ : nullptr; }
  // 2.5 and 0.25 are exact in binary, so they appear in JSON text just as written and can be
  // compared as strings.
  double GetAverage() override { return 2.5; }
  double GetVariance() override { return 0.25; }

 private:
  int64_t min_, max_;
  bool has_min_;
};

// Statistics for every field; the GPU (field 2) reports no minimum, field 16 nothing at all.
class PerfData : public IPerfsInfoData {
 public:
  std::shared_ptr<IPerfFieldStatistics> GetFieldStatistics(int64_t id) override {
    asked.push_back(id);
    if (id == 16) return nullptr;
    // Values are derived from the id so that each one shows which field it came from: field 4
    // gives a minimum of 4 and a maximum of 40.
    return std::make_shared<Stats>(id, id * 10, id != 2);
  }
  std::vector<int64_t> asked;
};

using DirectEventsTest = MetricsFixture;

TEST_F(DirectEventsTest, RateLimitReportMapsTheStrategyAndWritesTheContext) {
  // Indexed by strategy. A null entry means that the report goes out without a limit_type:
  // strategy 2 has no name, and 6 lies past the last one mapped. Strategies 0 and 5 share the same
  // name.
  const char* expected[] = {"http_request", "recapcha", nullptr, "db_operation", "telemetry", "http_request", nullptr};
  for (uint32_t strategy = 0; strategy <= 6; ++strategy) {
    SCOPED_TRACE(strategy);
    telemetry.items.clear();
    mgr->onRateLimitTriggered(strategy, "vnd.qoro.chat_v2.ChatInteract/send", {{"limit", "10"}, {"count", "11"}});
    ASSERT_EQ(1u, telemetry.items.size());
    EXPECT_EQ(3u, telemetry.items[0].category);
    EXPECT_EQ(0, telemetry.items[0].priority);
    IMonitorLogItem* item = telemetry.items[0].item.get();
    EXPECT_EQ((std::vector<std::string>{"vnd.qoro.application_performance_v2.entities.Device",
                                        "vnd.qoro.application_performance_v2.entities.Product",
                                        "vnd.qoro.application_performance_v2.entities.RateLimit"}),
              ContextKeys(item));
    const Json::Value limit = ContextData(item, ".entities.RateLimit")[0];
    if (expected[strategy])
      EXPECT_EQ(expected[strategy], limit["limit_type"].asString());
    else
      EXPECT_FALSE(limit.isMember("limit_type"));
    EXPECT_EQ("vnd.qoro.chat_v2.ChatInteract/send", limit["limit_key"].asString());
    // Each pair is written as key:value with a closing semicolon, the last one included. The pairs
    // come out in key order, so count precedes limit although limit was passed first.
    EXPECT_EQ("count:11;limit:10;", limit["limit_context"].asString());
    const Json::Value event = EventData(item);
    EXPECT_EQ("rate_limit", event["metrics_name"].asString());
    EXPECT_EQ("jt_app", event["module_name"].asString());
    EXPECT_EQ("client", event["service_name"].asString());
    EXPECT_EQ(kStartMs, event["metrics_time"].asInt64());
  }
  telemetry.items.clear();
  mgr->onRateLimitTriggered(4, "k", {});
  ASSERT_EQ(1u, telemetry.items.size());
  const Json::Value limit = ContextData(telemetry.items[0].item.get(), ".entities.RateLimit")[0];
  // An empty context is written as an explicit null, unlike limit_type, which is left out
  // altogether. Both checks are needed because reading an absent member of a const Json::Value
  // also yields null.
  EXPECT_TRUE(limit.isMember("limit_context"));
  EXPECT_TRUE(limit["limit_context"].isNull());
}

// The report is itself an event with this key. If hitting its own limit were reported, each report
// could set off the next. The key is compared without regard to case.
TEST_F(DirectEventsTest, TheReportAboutItsOwnKeyIsNotSent) {
  for (const char* key : {"vnd.qoro.application_performance_v2.MetricsTracking/rate_limit",
                          "VND.QORO.Application_Performance_V2.MetricsTracking/RATE_LIMIT"}) {
    mgr->onRateLimitTriggered(4, key, {});
  }
  EXPECT_TRUE(telemetry.items.empty());
  EXPECT_EQ(telemetry.items_created, telemetry.items_released);
  // The whole key has to match: with a further /x it is an ordinary key and is reported.
  mgr->onRateLimitTriggered(4, "vnd.qoro.application_performance_v2.MetricsTracking/rate_limit/x", {});
  EXPECT_EQ(1u, telemetry.items.size());
}

TEST_F(DirectEventsTest, TheManagerIsTheRateLimitDelegateWhileStarted) {
  RateLimitFramework::RateLimitDelegateManager* delegates = RateLimitFramework::GetRateLimitDelegateMgr();
  ASSERT_NE(nullptr, delegates);
  // The call goes through the framework and not to the manager directly, so it shows that starting
  // the service registered the delegate. Strategy 3 arrives unchanged, as db_operation confirms.
  EXPECT_TRUE(delegates->notify("apm_delegate", 3, "some/key", {{"count", "2"}}));
  ASSERT_EQ(1u, telemetry.items.size());
  EXPECT_EQ("db_operation",
            ContextData(telemetry.items[0].item.get(), ".entities.RateLimit")[0]["limit_type"].asString());
  mgr->UnInitService();
  // Shut-down has to remove the registration, or the framework would go on calling a manager that
  // has stopped.
  EXPECT_FALSE(delegates->hasDelegate("apm_delegate"));
}

TEST_F(DirectEventsTest, TrackingEventsCarryTheCallersNamesAndEntities) {
  ns_qoro_telemetry::MetricsTrackingV2Params_t v2;
  v2.category = 101;
  v2.metrics_name = 9;   // thread_freeze
  v2.module_name = 6;    // hmxlib
  v2.service_name = 4;   // chat
  v2.sub_metrics_name = 4;
  ISnowplowObject* freeze = telemetry.createObject(QoroSnowplow::ObjectID_application_performance_v2_ThreadFreezeEntity);
  // metrics_time is still unset in this call, so the event gets the clock's present time; the
  // second call sets 1234, which is passed on as it is.
  EXPECT_TRUE(mgr->TrackingMetricsV2Events(v2, {freeze}));
  v2.metrics_time = 1234;
  EXPECT_TRUE(mgr->TrackingMetricsV2Events(v2, {}));
  ASSERT_EQ(2u, telemetry.items.size());
  EXPECT_EQ(101u, telemetry.items[0].category);
  EXPECT_EQ(1, telemetry.items[0].priority);
  const Json::Value first = EventData(telemetry.items[0].item.get());
  EXPECT_EQ("thread_freeze", first["metrics_name"].asString());
  EXPECT_EQ("hmxlib", first["module_name"].asString());
  EXPECT_EQ("http_thread", first["sub_metrics_name"].asString());
  EXPECT_EQ(kStartMs, first["metrics_time"].asInt64()) << "0 stands for now";
  EXPECT_EQ(1234, EventData(telemetry.items[1].item.get())["metrics_time"].asInt64());
  // Pointers are compared: the item carries the very object that was handed over, and no default
  // entities are added to the caller's list.
  EXPECT_EQ(std::vector<ISnowplowObject*>{freeze}, ContextsOf(telemetry.items[0].item.get()));

  ns_qoro_telemetry::MetricsTrackingParams_t v1;
  v1.metrics_name = 3;
  v1.module_name = 2;
  v1.service_name = 1;
  // Here the category is an argument of the call and not a field of the parameters. With no time
  // other than 0 given, the event again carries the present time.
  EXPECT_TRUE(mgr->TrackingMetricsEvents(v1, {}, 0, 4));
  ASSERT_EQ(3u, telemetry.items.size());
  EXPECT_EQ(4u, telemetry.items[2].category);
  // This call writes the schema without the _v2 suffix, so the two tracking calls are not
  // interchangeable for whoever reads the events.
  EXPECT_EQ("iglu:vnd.qoro.application_performance/MetricsTracking/jsonschema/1-1-7",
            RecordJson(EventOf(telemetry.items[2].item.get()))["data"]["schema"].asString());
  EXPECT_EQ(kStartMs, EventData(telemetry.items[2].item.get())["metrics_time"].asInt64());
}

TEST_F(DirectEventsTest, WithoutTheTelemetryServiceOrARecordNothingIsSentAndNothingLeaks) {
  // This manager never had InitService called, so it has no telemetry service to send through and
  // each call returns false.
  ns_qoro_telemetry::CApplicationMetricsServiceMgr fresh;
  EXPECT_FALSE(fresh.TrackingMetricsEvents({}, {}, 0, 3));
  EXPECT_TRUE(logging::RecentLogContains("TrackingMetricsEvents wrong api", 4));
  EXPECT_FALSE(fresh.TrackingLogTraceEvents(1, 2, "x"));
  EXPECT_TRUE(logging::RecentLogContains("TrackingLogTraceEvents disabled!", 4));
  EXPECT_FALSE(fresh.TrackingReservedEvents());

  // From here on the event record cannot be created, so the three reports below all have to give
  // up partway and release what they had already made.
  telemetry.fail_ids.insert(QoroSnowplow::ObjectID_application_performance_v2_MetricsTracking);
  // Handing the entity over passes ownership even when the call fails, so the test does not
  // release it.
  ISnowplowObject* entity = telemetry.createObject(QoroSnowplow::ObjectID_application_performance_v2_UserEntity);
  EXPECT_FALSE(mgr->TrackingMetricsV2Events({}, {entity}));
  PerfData perf;
  EXPECT_FALSE(mgr->TrackingPerfsInfoEvents({0, 12, &perf}));
  mgr->onRateLimitTriggered(0, "k", {});
  EXPECT_TRUE(telemetry.items.empty());
  // Records held by a released item go with it; the leak check proper is the ASan build.
  EXPECT_EQ(telemetry.items_created, telemetry.items_released);
}

TEST_F(DirectEventsTest, PerformanceReportSendsOneEntityPerStatisticAndLogsTheRecord) {
  // A missing data source is refused before anything is sent.
  EXPECT_FALSE(mgr->TrackingPerfsInfoEvents({0, 12, nullptr}));
  EXPECT_TRUE(logging::RecentLogContains("TrackingPerfsInfoEvents perf_data is null", 4));

  PerfData perf;
  EXPECT_TRUE(mgr->TrackingPerfsInfoEvents({10, 12, &perf}));
  ASSERT_EQ(1u, telemetry.items.size());
  EXPECT_EQ(4u, telemetry.items[0].category);
  EXPECT_EQ(0, telemetry.items[0].priority);
  IMonitorLogItem* item = telemetry.items[0].item.get();
  std::vector<std::string> fields;
  for (const Json::Value& d : ContextData(item, ".entities.MetricsField"))
    fields.push_back(d["field_name"].asString() + "/" + d["agg_type"].asString() + "=" + d["field_value"].toStyledString());
  // Fields 1, 2, 4 and 8 give four statistics each, less the GPU minimum: 4 * 4 - 1 = 15 entries.
  // Field 16 returned null and adds none. Within a field the order is max, min, average, variance.
  const std::vector<std::string> expected = {
      "system_cpu_usage/max=10\n",     "system_cpu_usage/min=1\n",
      "system_cpu_usage/average=2.5\n", "system_cpu_usage/variance=0.25\n",
      "system_gpu_usage/max=20\n",     "system_gpu_usage/average=2.5\n",
      "system_gpu_usage/variance=0.25\n", "system_memory_usage/max=40\n",
      "system_memory_usage/min=4\n",   "system_memory_usage/average=2.5\n",
      "system_memory_usage/variance=0.25\n", "process_cpu_usage/max=80\n",
      "process_cpu_usage/min=8\n",     "process_cpu_usage/average=2.5\n",
      "process_cpu_usage/variance=0.25\n"};
  EXPECT_EQ(expected, fields);
  // Three entities that are not metrics fields go with the fifteen, 18 in all.
  EXPECT_EQ(3u + expected.size(), ContextsOf(item).size());
  const Json::Value event = EventData(item);
  EXPECT_EQ("usage_info", event["metrics_name"].asString());
  EXPECT_EQ("usage_info_in_meeting", event["sub_metrics_name"].asString());

  // The log shows the event record; the item's payload was not rendered ahead of composition.
  EXPECT_TRUE(logging::RecentLogContains("TrackingPerfsInfoEvents payload ={\"data\":{\"data\":", 2));
  EXPECT_TRUE(logging::RecentLogContains("TrackingPerfsInfoEvents send telemetry success.", 2));
  // The property is set only after the report was logged, yet it must appear in the payload. Had
  // logging rendered and kept the payload text, "ue" would be missing from it.
  static_cast<MonitorLogItem*>(item)->SetStringProperties({{ns_qoro_telemetry::kLogPropertyEvent, "ue"}});
  EXPECT_NE(std::string::npos, item->GetPayloadJson().str().find("\"e\":\"ue\""));
}

// A NaN or infinite average or variance is left out with a warning, and the rest of the report is
// sent: every field_value that goes out is a number that reads back from the payload's text.
TEST_F(DirectEventsTest, PerformanceStatisticsThatAreNotFiniteAreLeftOut) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Maximum and minimum are fixed and valid, so a case can only lose its average or its variance.
  class OddStats : public IPerfFieldStatistics {
   public:
    OddStats(double average, double variance) : average_(average), variance_(variance) {}
    const int64_t* GetMax() override { return &max_; }
    const int64_t* GetMin() override { return &min_; }
    double GetAverage() override { return average_; }
    double GetVariance() override { return variance_; }

   private:
    int64_t min_ = 1, max_ = 9;
    double average_, variance_;
  };
  // Statistics for the system CPU (field 1) only.
  class OnePerfField : public IPerfsInfoData {
   public:
    OnePerfField(double average, double variance) : average_(average), variance_(variance) {}
    std::shared_ptr<IPerfFieldStatistics> GetFieldStatistics(int64_t id) override {
      return id == 1 ? std::make_shared<OddStats>(average_, variance_) : nullptr;
    }

   private:
    double average_, variance_;
  };
  struct Case {
    const char* what;
    double average, variance;
    std::vector<std::string> sent;  // agg_type of the metrics-field entities, in order
  };
  // The last case shows that only finiteness decides: the lowest double and 1e-300 are extreme but
  // finite, and both are sent.
  const Case cases[] = {
      {"NaN average", kNaN, 0.25, {"max", "min", "variance"}},
      {"infinite average", kInf, 0.25, {"max", "min", "variance"}},
      {"negative infinite average", -kInf, 0.25, {"max", "min", "variance"}},
      {"NaN variance", 2.5, kNaN, {"max", "min", "average"}},
      {"infinite variance", 2.5, kInf, {"max", "min", "average"}},
      {"negative infinite variance", 2.5, -kInf, {"max", "min", "average"}},
      {"neither finite", kNaN, -kInf, {"max", "min"}},
      {"finite values far out are kept", std::numeric_limits<double>::lowest(), 1e-300,
       {"max", "min", "average", "variance"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    telemetry.items.clear();
    // Otherwise a warning left by an earlier case would still be found, and the last case, which
    // expects none, would fail.
    logging::ClearRecentLogLines();
    OnePerfField perf(c.average, c.variance);
    EXPECT_TRUE(mgr->TrackingPerfsInfoEvents({10, 12, &perf}));
    ASSERT_EQ(1u, telemetry.items.size());
    auto* item = static_cast<MonitorLogItem*>(telemetry.items[0].item.get());
    // Four statistics are offered in each case, so a shorter list means that at least one was left
    // out and the warning is due.
    const bool skipped = c.sent.size() < 4;
    EXPECT_EQ(skipped, logging::RecentLogContains("TrackingPerfsInfoEvents statistic is not finite, skipped.", 3));
    EXPECT_EQ("usage_info", EventData(item)["metrics_name"].asString());

    // The entities as the payload's text holds them, read back by JsonCpp.
    item->SetStringProperties({{ns_qoro_telemetry::kLogPropertyEvent, "ue"}});
    Json::Value payload, contexts;
    // JSON has no notation for NaN or infinity, so reading the text back shows what a receiver
    // would get. The contexts are themselves JSON text in the string member co, which is why a
    // second parse follows.
    ASSERT_TRUE(ns_qoro_telemetry::json::Parse(item->GetPayloadJson().str(), payload));
    ASSERT_TRUE(ns_qoro_telemetry::json::Parse(payload["data"][0]["co"].asString(), contexts));
    std::vector<std::string> sent;
    for (const Json::Value& entity : contexts["data"]) {
      const Json::Value& data = entity["data"];
      // Only metrics-field entities have an agg_type; the others in the list are passed over.
      if (!data.isMember("agg_type")) continue;
      EXPECT_EQ("system_cpu_usage", data["field_name"].asString());
      EXPECT_TRUE(data["field_value"].isNumeric()) << data.toStyledString();
      sent.push_back(data["agg_type"].asString());
    }
    // The order is compared as well, so leaving out one statistic must not disturb the sequence of
    // the rest.
    EXPECT_EQ(c.sent, sent);
  }
}

}  // namespace
