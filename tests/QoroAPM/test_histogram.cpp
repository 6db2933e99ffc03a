// Histograms: the bucket, hit and percentile computation (and the sent event against the one
// computed from the fully sorted samples), the heartbeat's age and size triggers at their
// thresholds, the hop of begin and end to the main runner, and shut-down.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>

#include "application_performance_v2/application_performance_v2_MetricsHistogram.h"
#include "metrics_test_util.h"

using namespace metrics_test;
using ns_qoro_telemetry::HistogramTrackingParams_t;

namespace {

// The value `first` is itself the opening sample, so a histogram begun with it holds one sample
// before any is added. Leaving `percentiles` empty makes the event report 50, 90 and 95. Bounds
// may come in any order, since the event lists them ascending.
HistogramTrackingParams_t Params(int64_t first, std::vector<int64_t> bounds, std::vector<uint64_t> percentiles = {}) {
  HistogramTrackingParams_t p;
  p.value = first;
  p.bounds = std::move(bounds);
  p.percentiles = std::move(percentiles);
  p.service_name = 12;         // client
  p.metrics_name = 6;          // web_request
  p.module_name = 3;           // jt_app
  p.histogram_evnet_type = 2;  // request_time_cost
  return p;
}

// jsoncpp's equality compares the value type as well as the number, so the elements are built as
// signed 64-bit integers. The same number held as an unsigned value would compare unequal.
Json::Value Array(std::initializer_list<int64_t> values) {
  Json::Value a(Json::arrayValue);
  for (int64_t v : values) a.append(Json::Int64(v));
  return a;
}

class HistogramTest : public MetricsFixture {
 protected:
  // The check is an EXPECT because a gtest ASSERT cannot be used in a function that returns a
  // value. A failed begin therefore still returns whatever id holds, and the test goes on with it.
  std::string Begin(const HistogramTrackingParams_t& p, std::vector<ISnowplowObject*> entities = {}) {
    std::string id;
    EXPECT_TRUE(mgr->TrackingHistogramBeginEvents(id, p, entities, 4));
    return id;
  }
};

// The samples are 40 from the begin, then 5, 60 and 200, sorted 5, 40, 60, 200. Hits are
// cumulative: one sample is not above 10, two are not above 50, three are not above 100, and the
// last entry is the total, 4. Percentile indexes are 3*50/100 = 1, 3*90/100 = 2 and 3*95/100 = 2,
// which read 40, 60 and 60.
TEST_F(HistogramTest, WorkedExampleGivesBucketsHitsAndPercentiles) {
  ISnowplowObject* own = telemetry.createObject(QoroSnowplow::ObjectID_application_performance_v2_RequestScheduleEntity);
  const std::string id = Begin(Params(40, {100, 10, 50}), {own});
  ASSERT_FALSE(id.empty());
  for (int64_t v : {5, 60, 200}) EXPECT_EQ(0, mgr->AddHistogramValue(id, v));
  EXPECT_EQ(0, mgr->TrackingHistogramEndEvents(id));

  ASSERT_EQ(1u, telemetry.items.size());
  const Captured& c = telemetry.items[0];
  EXPECT_EQ(3u, c.category);  // whatever the begin named
  EXPECT_EQ(0, c.priority);
  const Json::Value data = EventData(c.item.get());
  EXPECT_EQ(Array({10, 50, 100}), data["histogram_field"]);
  EXPECT_EQ(Array({1, 2, 3, 4}), data["histogram_hit_field"]);
  EXPECT_EQ(Array({50, 90, 95}), data["percentile_field"]);
  EXPECT_EQ(Array({40, 60, 60}), data["percentile_value"]);
  EXPECT_EQ("client", data["service_name"].asString());
  EXPECT_EQ("request_time_cost", data["histogram_evnet_type"].asString());
  EXPECT_EQ(kStartMs, data["metrics_time"].asInt64());

  // The caller's entity first, then the empty device, product and user entities.
  EXPECT_EQ((std::vector<std::string>{"vnd.qoro.application_performance_v2.entities.RequestSchedule",
                                      "vnd.qoro.application_performance_v2.entities.Device",
                                      "vnd.qoro.application_performance_v2.entities.Product",
                                      "vnd.qoro.application_performance_v2.entities.User"}),
            ContextKeys(c.item.get()));
  // The end removes the histogram from the manager, so its id is unknown afterwards and a later
  // sample is answered 1 instead of 0.
  EXPECT_EQ(0u, mgr->HistogramCount());
  EXPECT_EQ(1, mgr->AddHistogramValue(id, 1)) << "ended histograms take no more samples";
}

// Each row runs a full begin, add and end on the same manager. The rows pin the integer rounding
// of the percentile index, the clamp at 100 and the inclusive comparison with a bound.
TEST_F(HistogramTest, BoundsAndPercentileEdgeCases) {
  struct Case {
    const char* what;
    HistogramTrackingParams_t params;
    std::vector<int64_t> more;
    Json::Value hits;  // null: no bucket keys at all
    Json::Value values;
  };
  // In the first row the samples sort to 3, 7, 9 and index 2*50/100 = 1 gives 7. In the last they
  // sort to -5, 10, 20, 21: the sample equal to 10 counts as a hit of bound 10, so the hits are 2,
  // 3 and the total 4, and index 3*50/100 = 1 gives 10.
  const Case cases[] = {
      {"no bounds: percentiles only", Params(7, {}, {50}), {3, 9}, Json::Value(), Array({7})},
      {"one sample: every percentile is that sample", Params(42, {10}, {0, 50, 90, 100}), {}, Array({0, 1}),
       Array({42, 42, 42, 42})},
      {"percentile above 100 clamps to the largest sample", Params(1, {}, {0, 101, UINT64_MAX}), {2, 3},
       Json::Value(), Array({1, 3, 3})},
      {"bounds met exactly and samples below all bounds", Params(10, {10, 20}, {50}), {20, 21, -5},
       Array({2, 3, 4}), Array({10})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The captured items outlive a row, so without this the count of one below would fail from the
    // second row on.
    telemetry.items.clear();
    const std::string id = Begin(k.params);
    for (int64_t v : k.more) mgr->AddHistogramValue(id, v);
    mgr->TrackingHistogramEndEvents(id);
    ASSERT_EQ(1u, telemetry.items.size());
    const Json::Value data = EventData(telemetry.items[0].item.get());
    // Absence is tested with isMember because reading a missing key from a const Json::Value gives
    // null, which would look the same as a key that is present with a null value.
    if (k.hits.isNull()) {
      EXPECT_FALSE(data.isMember("histogram_field"));
      EXPECT_FALSE(data.isMember("histogram_hit_field"));
    } else {
      EXPECT_EQ(k.hits, data["histogram_hit_field"]);
    }
    EXPECT_EQ(k.values, data["percentile_value"]);
  }
}

// The event a send of these samples at send_ms makes, computed from the fully sorted samples:
// hits as the number of samples not above each bound, and each percentile's value at index
// ((n - 1) * p) / 100 of the sorted samples (the largest for 100 and above).
Json::Value SortedEventJson(const HistogramTrackingParams_t& params, std::vector<int64_t> samples,
                            int64_t send_ms) {
  // The record owns the object and must outlive every use of `histogram`, which is only an
  // interface of it. The JSON is taken before the function returns and destroys the record.
  std::unique_ptr<ISnowplowObject> record(QoroSnowplow::QoroSnowplowUtils::createObject(
      QoroSnowplow::ObjectID_application_performance_v2_MetricsHistogram));
  auto* histogram = static_cast<QoroSnowplow::IQS_MetricsHistogram*>(
      record->query_interface(QoroSnowplow::IQS_MetricsHistogram::kInterfaceId));
  histogram->set_service_name(static_cast<e_MetricsHistogram_service_name>(params.service_name));
  histogram->set_metrics_name(static_cast<e_MetricsHistogram_metrics_name>(params.metrics_name));
  histogram->set_module_name(static_cast<e_MetricsHistogram_module_name>(params.module_name));
  histogram->set_histogram_evnet_type(
      static_cast<e_MetricsHistogram_histogram_evnet_type>(params.histogram_evnet_type));
  histogram->set_metrics_time(static_cast<long long>(send_ms));

  // The samples arrive by value, so sorting them leaves the caller's list in its original order,
  // where the first element is still the begin's value.
  std::sort(samples.begin(), samples.end());
  // Repeated bounds are kept, each with its own hit entry. Bounds 9, 5, 1, 5, 9, 9 become 1, 5, 5,
  // 9, 9, 9, and eleven samples with three 1s, four 5s and four 9s give hits 3, 7, 7, 11, 11, 11
  // and the total 11.
  std::vector<int64_t> bounds = params.bounds;
  std::sort(bounds.begin(), bounds.end());
  // Without bounds neither key is written, not even the total, so the event carries percentiles
  // only.
  if (!bounds.empty()) {
    for (int64_t b : bounds) histogram->append_histogram_field(static_cast<long long>(b));
    for (int64_t b : bounds)
      histogram->append_histogram_hit_field(
          static_cast<long long>(std::upper_bound(samples.begin(), samples.end(), b) - samples.begin()));
    histogram->append_histogram_hit_field(static_cast<long long>(samples.size()));
  }
  const std::vector<uint64_t> percentiles =
      params.percentiles.empty() ? std::vector<uint64_t>{50, 90, 95} : params.percentiles;
  // This needs at least one sample: with none the unsigned subtraction would wrap to the largest
  // value and index far outside the vector. The begin's value guarantees one.
  const uint64_t last = samples.size() - 1;
  for (uint64_t p : percentiles) histogram->append_percentile_field(static_cast<long long>(p));
  // Testing p against 100 first keeps last * p from overflowing for a value such as UINT64_MAX.
  // With 100,000 samples the 99th percentile reads index 99999*99/100 = 98999. Percentiles keep
  // the caller's order and repeats.
  for (uint64_t p : percentiles)
    histogram->append_percentile_value(static_cast<long long>(samples[p >= 100 ? last : last * p / 100]));
  return RecordJson(record.get());
}

// Compares the manager's result with a plain full sort over inputs that strain a selection method:
// ties, equal values, extremes, descending order and a distant outlier. The entire event is
// compared, so names, time and the order of the arrays count too.
TEST_F(HistogramTest, SentEventEqualsTheOneFromTheSortedSamples) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // The fixed seed makes each run of a build draw the same samples, so a failure can be repeated.
  std::mt19937_64 rng(20240610);
  auto random = [&rng](size_t n, int64_t low, int64_t high) {
    std::uniform_int_distribution<int64_t> dist(low, high);
    std::vector<int64_t> out(n);
    for (int64_t& v : out) v = dist(rng);
    return out;
  };
  const std::vector<int64_t> web_bounds = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000};
  // Deliberately unsorted, with 50 twice and values above 100, so that a computation which sorts
  // or merges the percentiles internally must still answer in the requested order.
  const std::vector<uint64_t> many = {0, 1, 25, 50, 50, 75, 90, 95, 99, 100, 101, 10, UINT64_MAX};

  struct Case {
    const char* what;
    std::vector<int64_t> samples;  // the first is the begin's value
    std::vector<int64_t> bounds;
    std::vector<uint64_t> percentiles;
  };
  std::vector<Case> cases = {
      {"one sample", {42}, {10, 100}, many},
      {"two samples", {9, -3}, {0}, many},
      {"ties, and bounds repeated and unordered", {5, 5, 5, 1, 1, 9, 9, 9, 9, 5, 1}, {9, 5, 1, 5, 9, 9}, many},
      {"all equal", std::vector<int64_t>(100000, 7), {7}, many},
      {"negative and extreme values", {kMin, kMax, -1, 0, 1, kMin, kMax, -1000}, {kMin, -1, 0, kMax}, many},
      {"100,000 random", random(100000, 0, 20000), web_bounds, {}},
      {"100,000 random, many percentiles", random(100000, 0, 20000), web_bounds, many},
      {"100,000 over the whole int64 range", random(100000, kMin, kMax), {kMin, -5, 0, 5, kMax}, many},
      {"100,000 of ten values", random(100000, -5, 4), {-5, 0, 4}, many},
      {"100,000 close together and one far away", random(99999, 0, 1000), web_bounds, many},
  };
  // Completes the outlier row to 100,000 samples, so that row has to be the last in the list above
  // and the ramp may be added only after this line. Only percentiles of 100 and more reach the
  // outlier, at index 99999.
  cases.back().samples.push_back(1000000000000000);
  {
    std::vector<int64_t> ramp(100000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int64_t>(ramp.size() - i);
    cases.push_back({"100,000 descending", ramp, web_bounds, many});
  }

  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    telemetry.items.clear();
    const HistogramTrackingParams_t params = Params(k.samples[0], k.bounds, k.percentiles);
    const std::string id = Begin(params);
    // Starts at 1 because the begin already delivered the first sample; starting at 0 would count
    // it twice.
    for (size_t i = 1; i < k.samples.size(); ++i) ASSERT_EQ(0, mgr->AddHistogramValue(id, k.samples[i]));
    ASSERT_EQ(0, mgr->TrackingHistogramEndEvents(id));
    ASSERT_EQ(1u, telemetry.items.size());
    // The clock does not move in this test, so the send time is still kStartMs.
    EXPECT_EQ(SortedEventJson(params, k.samples, kStartMs), RecordJson(EventOf(telemetry.items[0].item.get())));
  }
}

// The age trigger is strict: 7,200,000 ms is not yet due, one more millisecond is. A send empties
// the samples and restarts the period, but the histogram stays open under the same id.
TEST_F(HistogramTest, HeartBeatSendsAfterMoreThanTwoHoursAndKeepsTheHistogramOpen) {
  const std::string id = Begin(Params(5, {10}));
  Advance(7200000);
  HeartBeat();
  EXPECT_TRUE(telemetry.items.empty()) << "exactly two hours is not yet due";
  Advance(1);
  HeartBeat();
  ASSERT_EQ(1u, telemetry.items.size());

  // Still open: the next period collects afresh and is sent two hours later.
  EXPECT_EQ(0, mgr->AddHistogramValue(id, 8));
  HeartBeat();
  EXPECT_EQ(1u, telemetry.items.size());
  Advance(7200001);
  HeartBeat();
  ASSERT_EQ(2u, telemetry.items.size());
  // All three percentiles are 8, so the begin's 5 went out with the first send and was not carried
  // into the second period.
  EXPECT_EQ(Array({8, 8, 8}), EventData(telemetry.items[1].item.get())["percentile_value"]);

  // Both sends refer to the same entity records.
  EXPECT_EQ(ContextsOf(telemetry.items[0].item.get()), ContextsOf(telemetry.items[1].item.get()));
  EXPECT_EQ(3u, ContextsOf(telemetry.items[1].item.get()).size());

  // A heartbeat without samples sends nothing; the end with no samples sends nothing either.
  Advance(7200001);
  HeartBeat();
  // An end without samples still succeeds with 0, unlike an end whose event could not be made,
  // which answers 1.
  EXPECT_EQ(0, mgr->TrackingHistogramEndEvents(id));
  EXPECT_EQ(2u, telemetry.items.size());
}

// A sample counts as 8 bytes. The begin's 0 and the 99,999 added values make exactly 800,000
// bytes, which is not over the limit; the next sample makes 800,008. The clock never advances, so
// only the size can trigger this send.
TEST_F(HistogramTest, HeartBeatSendsFromTheSampleThatPassesEightHundredThousandBytes) {
  const std::string id = Begin(Params(0, {}, {50}));
  for (int i = 1; i < 100000; ++i) mgr->AddHistogramValue(id, i);  // 100,000 samples, 800,000 bytes
  HeartBeat();
  EXPECT_TRUE(telemetry.items.empty());
  mgr->AddHistogramValue(id, 100000);  // 100,001 samples
  HeartBeat();
  ASSERT_EQ(1u, telemetry.items.size());
  // The samples are 0 to 100,000, so index 100000*50/100 = 50000 holds the value 50000.
  EXPECT_EQ(50000, EventData(telemetry.items[0].item.get())["percentile_value"][0].asInt64());
  EXPECT_EQ(0u, mgr->FindHistogram(id)->SampleCount());
}

// Stopping the service does not flush: the two samples are lost, and the old id is answered 1 from
// then on.
TEST_F(HistogramTest, ShutDownDropsSamplesUnsent) {
  const std::string id = Begin(Params(1, {10}));
  mgr->AddHistogramValue(id, 2);
  mgr->UnInitService();
  EXPECT_TRUE(telemetry.items.empty());
  EXPECT_EQ(1, mgr->AddHistogramValue(id, 3));
  EXPECT_EQ(1, mgr->TrackingHistogramEndEvents(id));
  // The never-sent entities are released with the histogram.
  EXPECT_EQ(telemetry.objects_created, telemetry.objects_released);
}

TEST_F(HistogramTest, NothingWorksBeforeInitialisation) {
  ns_qoro_telemetry::CApplicationMetricsServiceMgr fresh;
  std::string id;
  EXPECT_FALSE(fresh.TrackingHistogramBeginEvents(id, Params(1, {}), {}, 3));
  EXPECT_EQ(1, fresh.AddHistogramValue("x", 1));
  EXPECT_EQ(1, fresh.TrackingHistogramEndEvents("x"));
  // The tick is 100,000,000 ms ahead, well beyond the two-hour age, so a histogram wrongly
  // registered by the refused begin would be due here.
  fresh.HeartBeatDuties(Ticks() + Hmx::TimeDelta::FromMilliseconds(100000000));
  EXPECT_TRUE(telemetry.items.empty());
}

// The worker gets its id at once, but the histogram exists only when the main runner reaches the
// queued begin. The end, though called on the main runner, has to queue as well; run directly, it
// would find no histogram and the sample 30 would never be sent.
TEST_F(HistogramTest, BeginOnAWorkerIsQueuedAndAnEndOnTheMainRunnerFollowsIt) {
  std::string id;
  int add_result = -1;
  std::thread worker([&] {
    EXPECT_TRUE(mgr->TrackingHistogramBeginEvents(id, Params(30, {}, {50}), {}, 3));
    add_result = mgr->AddHistogramValue(id, 31);
  });
  // The join must precede the reads of `id` and `add_result`, which the worker writes through
  // references without a lock.
  worker.join();
  EXPECT_EQ(1, add_result) << "the begin is still queued";
  EXPECT_EQ(0, mgr->TrackingHistogramEndEvents(id)) << "queued behind the begin";
  EXPECT_TRUE(telemetry.items.empty());
  Pump();
  ASSERT_EQ(1u, telemetry.items.size());
  // The worker's 31 was refused while the begin was queued, so only the begin's 30 is in the
  // event.
  EXPECT_EQ(Array({30}), EventData(telemetry.items[0].item.get())["percentile_value"]);
  EXPECT_EQ(0u, mgr->HistogramCount());
}

// Failing to create the event record does not keep the histogram for another try: the end answers
// 1 and still removes it. Equal item counters show that any log item made on the way was released.
TEST_F(HistogramTest, AFailedRecordCreationDiscardsTheSamplesAndLeaksNothing) {
  const std::string id = Begin(Params(1, {5}));
  telemetry.fail_ids.insert(QoroSnowplow::ObjectID_application_performance_v2_MetricsHistogram);
  EXPECT_EQ(1, mgr->TrackingHistogramEndEvents(id)) << "nothing was sent";
  EXPECT_TRUE(telemetry.items.empty());
  EXPECT_EQ(telemetry.items_created, telemetry.items_released);
  EXPECT_EQ(0u, mgr->HistogramCount());
}

TEST_F(HistogramTest, ExactEventJsonIsAValidSnowplowEvent) {
  const std::string id = Begin(Params(40, {100, 10, 50}));
  for (int64_t v : {5, 60, 200}) mgr->AddHistogramValue(id, v);
  mgr->TrackingHistogramEndEvents(id);
  ASSERT_EQ(1u, telemetry.items.size());
  IMonitorLogItem* item = telemetry.items[0].item.get();
  const Json::Value event = RecordJson(EventOf(item));
  // jsoncpp keeps object members sorted by name, which makes a comparison of the full text stable.
  // The numbers are those of the worked example, and the time is the fixture's start time.
  EXPECT_EQ(
      "{\"data\":{\"data\":{\"data_collection_flag\":0,\"histogram_evnet_type\":\"request_time_cost\","
      "\"histogram_field\":[10,50,100],\"histogram_hit_field\":[1,2,3,4],\"is_required_event\":false,"
      "\"metrics_name\":\"web_request\",\"metrics_time\":1718000000000,\"module_name\":\"jt_app\","
      "\"percentile_field\":[50,90,95],\"percentile_value\":[40,60,60],\"sampling_config_version\":\"0.1\","
      "\"sampling_rate\":1.0,\"service_name\":\"client\",\"when_collection_toggle_off_action\":\"disabled\"},"
      "\"schema\":\"iglu:vnd.qoro.application_performance_v2/MetricsHistogram/jsonschema/1-2-0\"},"
      "\"schema\":\"iglu:com.snowplowanalytics.snowplow/unstruct_event/jsonschema/1-0-0\"}",
      ns_qoro_telemetry::json::WriteEx(event));

  const std::vector<Json::Value> entities = ContextsJson(item);
  std::string report;
  const IgluResult result = ValidateWithIglu(event, entities, &report);
  // The skip comes after the exact text comparison, so that check counts even where the schemas
  // are not installed.
  if (result == IgluResult::kSkipped) GTEST_SKIP() << "no Snowplow schema folder at " << QORO_IGLU_DIR;
  EXPECT_EQ(IgluResult::kValid, result) << report;
}

}  // namespace
