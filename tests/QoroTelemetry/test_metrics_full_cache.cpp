// The metrics' own events against a full upload cache of category 3 (2,500 items added through
// the module), and metric calls after the shut-down notice: a histogram end answered 0 and a
// counter answered true are delivered once (in the cache and persisted at the notice, uploaded,
// or in the counters stored at the notice); an end the cache cannot take answers 1. A second
// after-init notice after the before-term notice starts nothing: every metric call stays refused.

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "MonitorLog/QoroMonitorLogService.h"
#include "QoroAPM/CApplicationMetricsServiceMgr.h"
#include "QoroTelemetry/QoroTelemetry.h"
#include "common/QoroPolicyAppData.h"
#include "qoro_telemetry/IApplicationMetricsService.h"
#include "sanitizer_scale.h"
#include "telemetry_service_fixture.h"

namespace {

using namespace ns_qoro_telemetry;
using service_test::CountLogLines;
using service_test::FakeNetwork;
using service_test::MakeItem;

constexpr ZMonitorLogCategory kCategory = 3;
constexpr int64_t kTwoHoursAndABitMs = 7200000 + 1000;
constexpr char kHistogramSchema[] = "MetricsHistogram/jsonschema";

// ThreadSanitizer runs the threaded case smaller.
constexpr int kScale = test_support::kThreadSanitizerScale;

size_t CountMatches(const std::vector<std::string>& texts, const std::string& pattern) {
  const std::regex re(pattern);
  size_t n = 0;
  for (const std::string& text : texts)
    n += static_cast<size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
  return n;
}

// A counter's entity in a payload: its field name and value.
std::string CounterPattern(const char* field, int64_t value) {
  return std::string(field) + R"(\\",\\"field_value\\":)" + std::to_string(value) + R"(\b)";
}

class MetricsFullCacheTest : public service_test::TelemetryServiceFixture {
 protected:
  void SetUp() override {
    TelemetryServiceFixture::SetUp();
    level_ = logging::GetMinLogLevel();
  }
  void TearDown() override {
    service_.reset();
    logging::SetMinLogLevel(level_);
    TelemetryServiceFixture::TearDown();
  }

  IApplicationMetricsService* Metrics() { return service_->MetricsServiceInterface(); }

  // A fresh module started as the host starts it, with the test user logged in, on an app-data
  // store that holds nothing for the user; the collector holds every upload unanswered unless
  // told otherwise.
  void Start(FakeNetwork::Mode mode = FakeNetwork::Mode::kHold) {
    manager_->RunUntilIdle();
    service_ = std::make_unique<COBQoroTelemetry>();
    AppDataDelete(UserKey(), kPersistedLogItemsApplication);
    AppDataDelete(CountersKey(), qoro_metrics_counts_service::kStoreSection);
    net_.SetMode(mode);
    InitService();
    service_->NotifyAfterInit();
    Metrics()->NotifyWebLoginOK();
  }
  // Category 3's cache filled to `items` through the module, on the main runner.
  void Fill(int items) {
    for (int i = 0; i < items; ++i)
      ASSERT_TRUE(service_->AddLogItem(MakeItem("fill" + std::to_string(i)), kCategory, kLogPriorityMid, {})) << i;
    ASSERT_EQ(Cached(kCategory), static_cast<size_t>(items));
  }
  bool AddFiller(const std::string& tag) { return service_->AddLogItem(MakeItem(tag), kCategory, kLogPriorityMid, {}); }

  // What the notice persisted for the next start.
  std::vector<std::string> Persisted() {
    std::vector<Hmx::CStringT<char>> payloads;
    std::vector<uint32_t> categories;
    std::vector<std::string> out;
    if (service_->LoadPersistedLogItems(UserKey(), payloads, categories) == 0) return out;
    for (const Hmx::CStringT<char>& payload : payloads) out.push_back(payload.str());
    return out;
  }
  static Hmx::CStringT<char> CountersKey() {
    return Hmx::CStringT<char>(qoro_metrics_counts_service::kStoreKeyPrefix) + service_test::kTestUserId;
  }
  // The counters' payloads the notice stored for the user's next login.
  std::vector<std::string> StoredCounters() {
    std::vector<std::string> out;
    Hmx::CStringT<char> text;
    if (!AppDataReadString(CountersKey(), text, qoro_metrics_counts_service::kStoreSection)) return out;
    Json::Value records;
    Json::Reader().parse(text.str(), records);
    for (const Json::Value& record : records) out.push_back(record["payload"].asString());
    return out;
  }
  // The host's main loop until every cached item of category 3 was uploaded and answered "ok".
  void DrainCache() {
    for (int beat = 0; beat < 200 && Cached(kCategory) > 0; ++beat) {
      manager_->RunUntilIdle();
      Hmx::Clock::AdvanceMilliseconds(60000);
      service_->HeartBeat();
    }
    manager_->RunUntilIdle();
    ASSERT_EQ(Cached(kCategory), 0u) << "everything was uploaded";
  }
  // The bodies of every upload the collector received.
  std::vector<std::string> Uploaded() {
    std::vector<std::string> out;
    for (const service_test::SubmittedRequest& r : net_.Submitted()) out.push_back(r.body);
    return out;
  }

  static HistogramTrackingParams_t Params(int64_t value) {
    HistogramTrackingParams_t params;
    params.value = value;
    params.bounds = {10, 50, 100};
    return params;
  }

  int level_ = 0;
};

// Where the histogram is begun and ended, and when its end is carried out.
enum class End {
  kMain,           // begun and ended on the main runner
  kWorker,         // begun on the main runner, ended on a worker
  kMainBehindBegin  // begun on a worker, ended on the main runner while the begin is still queued
};
enum class CarriedOut { kByItsTask, kAtTheNotice };

struct HistogramCase {
  const char* name;
  int prefill;
  End end;
  CarriedOut carried;
  // The main runner adds one more item after the end's answer, before the end is carried out.
  bool addAfterTheAnswer;
  int answer;      // of TrackingHistogramEndEvents
  bool delivered;  // the histogram event is persisted at the notice
};

// A histogram end answered 0 is delivered; one answered 1 is not. The room of an end that is
// queued is reserved when it is answered: an item the main runner adds afterwards cannot take it,
// and the end is admitted when its task runs, or when the notice carries it out.
TEST_F(MetricsFullCacheTest, AHistogramEndAnsweredZeroIsDeliveredAndOneTheCacheCannotTakeAnswersOne) {
  const HistogramCase cases[] = {
      {"main runner, full cache", 2500, End::kMain, CarriedOut::kByItsTask, false, 1, false},
      {"main runner, room for one", 2499, End::kMain, CarriedOut::kByItsTask, false, 0, true},
      {"worker, full cache", 2500, End::kWorker, CarriedOut::kByItsTask, false, 1, false},
      {"worker, an add after the answer", 2499, End::kWorker, CarriedOut::kByItsTask, true, 0, true},
      {"worker, carried out at the notice, full cache", 2500, End::kWorker, CarriedOut::kAtTheNotice, false, 1, false},
      {"worker, carried out at the notice after an add", 2499, End::kWorker, CarriedOut::kAtTheNotice, true, 0, true},
      {"main runner behind a queued begin, an add after the answer", 2499, End::kMainBehindBegin,
       CarriedOut::kByItsTask, true, 0, true},
      {"main runner behind a queued begin, full cache", 2500, End::kMainBehindBegin, CarriedOut::kByItsTask, false, 1,
       false},
  };
  for (const HistogramCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    Fill(c.prefill);
    if (HasFatalFailure()) return;

    std::string id;
    if (c.end == End::kMainBehindBegin) {
      bool begun = false;
      std::thread([&] { begun = Metrics()->TrackingHistogramBeginEvents(id, Params(40), {}, kCategory); }).join();
      ASSERT_TRUE(begun);
    } else {
      ASSERT_TRUE(Metrics()->TrackingHistogramBeginEvents(id, Params(40), {}, kCategory));
      ASSERT_EQ(Metrics()->AddHistogramValue(id, 60), 0);
    }
    int answer = -1;
    if (c.end == End::kWorker) {
      std::thread([&] { answer = Metrics()->TrackingHistogramEndEvents(id); }).join();
    } else {
      answer = Metrics()->TrackingHistogramEndEvents(id);
    }
    EXPECT_EQ(answer, c.answer);
    if (c.addAfterTheAnswer) {
      EXPECT_FALSE(AddFiller("after")) << "the end's room is taken";
    }
    if (c.carried == CarriedOut::kByItsTask) manager_->RunUntilIdle();
    service_->NotifyBeforeTerm();

    const std::vector<std::string> persisted = Persisted();
    EXPECT_EQ(CountMatches(persisted, kHistogramSchema), c.delivered ? 1u : 0u);
    EXPECT_EQ(CountMatches(Uploaded(), kHistogramSchema), 0u);
    EXPECT_LE(persisted.size(), zMonitorLogService::kMaxCachedItems);
    EXPECT_EQ(Service(kCategory)->Backlog().QueuedItems(), 0u) << "no room is left reserved";
    manager_->RunUntilIdle();
    service_.reset();
  }
}

// A worker's end answered 0 before the host detaches its objects (Uninit) is delivered once: Uninit
// carries out the metric calls still queued while the category's service can still take their
// events, and a call queued after that reaches the category's service all the same. After Init
// the event is uploaded.
TEST_F(MetricsFullCacheTest, AWorkersEndAnsweredBeforeUninitIsDeliveredOnce) {
  for (const bool runFirst : {false, true}) {
    SCOPED_TRACE(runFirst ? "the end's task ran before Uninit" : "the end's task still queued at Uninit");
    Start(FakeNetwork::Mode::kAnswerOk);
    logging::ClearRecentLogLines();
    const size_t before = CountMatches(Uploaded(), kHistogramSchema);
    std::string id;
    ASSERT_TRUE(Metrics()->TrackingHistogramBeginEvents(id, Params(40), {}, kCategory));
    int answer = -1;
    std::thread([&] { answer = Metrics()->TrackingHistogramEndEvents(id); }).join();
    ASSERT_EQ(answer, 0);
    if (runFirst) manager_->RunUntilIdle();
    service_->Uninit();
    manager_->RunUntilIdle();
    EXPECT_FALSE(logging::RecentLogContains("log service is NULL"));
    InitService();
    DrainCache();
    EXPECT_EQ(CountMatches(Uploaded(), kHistogramSchema) - before, 1u);
    EXPECT_EQ(Service(kCategory)->Backlog().QueuedItems(), 0u) << "no room is left reserved";
    service_->NotifyBeforeTerm();
    manager_->RunUntilIdle();
    service_.reset();
  }
}

// The heartbeat's send of a histogram open past its interval takes its room first: against a full
// cache the samples (answered 0) stay, and they go out in the send once the cache has room, the
// histogram still running; the end then sends the samples taken since.
TEST_F(MetricsFullCacheTest, SamplesTheHeartbeatCouldNotSendToAFullCacheGoOutOnceThereIsRoom) {
  Start(FakeNetwork::Mode::kAnswerOk);
  Fill(2500);
  if (HasFatalFailure()) return;
  std::string id;
  ASSERT_TRUE(Metrics()->TrackingHistogramBeginEvents(id, Params(40), {}, kCategory));
  ASSERT_EQ(Metrics()->AddHistogramValue(id, 60), 0);
  ASSERT_EQ(Metrics()->AddHistogramValue(id, 200), 0);

  // Due, but the cache is full: nothing is sent and the samples stay.
  Hmx::Clock::AdvanceMilliseconds(kTwoHoursAndABitMs);
  service_->HeartBeat();
  manager_->RunUntilIdle();
  std::shared_ptr<CMetricsHistogramService> histogram = service_->MetricsManager().FindHistogram(id);
  ASSERT_NE(histogram, nullptr);
  EXPECT_EQ(histogram->SampleCount(), 3u);
  // Meanwhile it holds a bounded number of samples: beyond the bound a sample is refused.
  size_t taken = 3;
  while (taken < CMetricsHistogramService::kMaxHeldSamples && Metrics()->AddHistogramValue(id, 7) == 0) ++taken;
  EXPECT_EQ(taken, CMetricsHistogramService::kMaxHeldSamples);
  EXPECT_EQ(Metrics()->AddHistogramValue(id, 7), 1) << "a sample beyond the bound is refused";
  // The uploads empty the cache; a later beat sends the three samples.
  DrainCache();
  Hmx::Clock::AdvanceMilliseconds(CApplicationMetricsServiceMgr::kHistogramRoomRetryMs);
  service_->HeartBeat();
  EXPECT_EQ(histogram->SampleCount(), 0u) << "sent";
  DrainCache();
  ASSERT_EQ(Metrics()->AddHistogramValue(id, 5), 0);
  ASSERT_EQ(Metrics()->TrackingHistogramEndEvents(id), 0);
  manager_->RunUntilIdle();
  DrainCache();

  const std::vector<std::string> uploaded = Uploaded();
  EXPECT_EQ(CountMatches(uploaded, kHistogramSchema), 2u);
  // Bounds 10, 50 and 100: the heartbeat's send counts 40, 60, 200 and the samples of 7 up to the
  // bound, the end's 5.
  const size_t n = CMetricsHistogramService::kMaxHeldSamples;
  const std::string hits = std::to_string(n - 3) + "," + std::to_string(n - 2) + "," + std::to_string(n - 1) + "," +
                           std::to_string(n);
  EXPECT_EQ(CountMatches(uploaded, R"(histogram_hit_field\\":\[)" + hits + R"(\])"), 1u);
  EXPECT_EQ(CountMatches(uploaded, R"(histogram_hit_field\\":\[1,1,1,1\])"), 1u);
  service_->NotifyBeforeTerm();
  manager_->RunUntilIdle();
  service_.reset();
}

struct CountsCase {
  const char* name;
  int prefill;
  // The cache drains before the next periodic send (its uploads are answered "ok").
  bool drains;
  // The collector's collection toggle is off when the counters are sent.
  bool toggleOff;
  // How often the counters of before the refused send are uploaded, and stored at the notice.
  size_t uploaded;
  size_t stored;
};

// Counters counted before a periodic send whose item the full cache cannot take stay counted:
// the next send takes them when the cache has room, else the notice stores them for the next
// login. A send whose item is dropped for another reason (here the collection toggle) empties the
// counters as before.
TEST_F(MetricsFullCacheTest, CountersBeforeAPeriodicSendTheCacheRefusesAreDeliveredLater) {
  const CountsCase cases[] = {
      {"full cache, stored at the notice", 2500, false, false, 0, 1},
      {"full cache, the next send after the cache drained", 2500, true, false, 1, 0},
      {"collection toggle off", 0, false, true, 0, 0},
  };
  for (const CountsCase& c : cases) {
    SCOPED_TRACE(c.name);
    host_.toggle = 1;
    Start(c.drains ? FakeNetwork::Mode::kAnswerOk : FakeNetwork::Mode::kHold);
    Fill(c.prefill);
    if (HasFatalFailure()) return;
    const size_t uploadsBefore = net_.Submitted().size();

    ASSERT_TRUE(Metrics()->TrackingCountsMetricsEvents(e_MetricsField_field_name_system_cpu_usage, 4000, kCategory));
    bool counted = false;
    std::thread([&] {
      counted = Metrics()->TrackingCountsMetricsEvents(e_MetricsField_field_name_system_cpu_usage, 242, kCategory);
    }).join();
    ASSERT_TRUE(counted);
    manager_->RunUntilIdle();

    if (c.toggleOff) host_.toggle = 0;
    Hmx::Clock::AdvanceMilliseconds(kTwoHoursAndABitMs);
    service_->HeartBeat();  // the periodic send
    host_.toggle = 1;
    ASSERT_TRUE(Metrics()->TrackingCountsMetricsEvents(e_MetricsField_field_name_system_memory_usage, 7, kCategory));

    if (c.drains) {
      // The uploads go out and are answered; the next periodic send finds room, and its event
      // goes out too.
      DrainCache();
      Hmx::Clock::AdvanceMilliseconds(kTwoHoursAndABitMs);
      service_->HeartBeat();
      DrainCache();
    }
    service_->NotifyBeforeTerm();

    const std::vector<std::string> persisted = Persisted();
    const std::vector<std::string> stored = StoredCounters();
    std::vector<std::string> uploaded = Uploaded();
    uploaded.erase(uploaded.begin(), uploaded.begin() + static_cast<std::ptrdiff_t>(uploadsBefore));
    const std::string before = CounterPattern("system_cpu_usage", 4242);
    EXPECT_EQ(CountMatches(uploaded, before), c.uploaded);
    EXPECT_EQ(CountMatches(stored, before), c.stored);
    EXPECT_EQ(CountMatches(persisted, before), 0u);
    std::vector<std::string> delivered = persisted;
    delivered.insert(delivered.end(), stored.begin(), stored.end());
    delivered.insert(delivered.end(), uploaded.begin(), uploaded.end());
    EXPECT_EQ(CountMatches(delivered, CounterPattern("system_cpu_usage", 4000)), 0u);
    EXPECT_EQ(CountMatches(delivered, CounterPattern("system_memory_usage", 7)), 1u) << "counted after the send";
    EXPECT_EQ(Service(kCategory)->Backlog().QueuedItems(), 0u);
    manager_->RunUntilIdle();
    service_.reset();
  }
}

// Eight workers begin and end histograms against a cache that has room for about half of them,
// while the main runner carries the calls out; those still queued are carried out by the notice.
// Every end answered 0 is persisted once, every end answered 1 never.
TEST_F(MetricsFullCacheTest, EndsFromManyWorkersAgainstAFullCacheAreEachDeliveredOnceOrRefused) {
  constexpr int kThreads = 8;
  const int perThread = 400 / kScale;
  const int ends = kThreads * perThread;
  logging::SetMinLogLevel(3);
  Start();
  Fill(static_cast<int>(zMonitorLogService::kMaxCachedItems) - ends / 2);
  if (HasFatalFailure()) return;

  // Each histogram carries its token, "qtk<thread>_<number>z", in a database entity's name.
  const auto token = [](int thread, int n) { return "qtk" + std::to_string(thread) + "_" + std::to_string(n) + "z"; };
  std::vector<std::vector<int>> answers(kThreads);
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < perThread; ++n) {
        QoroSnowplow::ISnowplowObject* entity =
            service_->createObject(QoroSnowplow::ObjectID_application_performance_DbEventEntity);
        entity->setPropertyValue("db_name", ZLogValue(token(t, n)));
        std::string id;
        if (!Metrics()->TrackingHistogramBeginEvents(id, Params(n), {entity}, kCategory)) {
          answers[t].push_back(-1);
          continue;
        }
        answers[t].push_back(Metrics()->TrackingHistogramEndEvents(id));
      }
      ++finished;
    });
  }
  while (finished.load() < kThreads) manager_->RunPending();
  for (std::thread& thread : threads) thread.join();
  service_->NotifyBeforeTerm();

  std::map<std::string, int> arrived;
  for (const std::string& payload : Persisted()) {
    for (size_t at = payload.find("qtk"); at != std::string::npos; at = payload.find("qtk", at + 3)) {
      const size_t end = payload.find('z', at + 3);
      if (end != std::string::npos) ++arrived[payload.substr(at, end - at + 1)];
    }
  }
  size_t taken = 0, refused = 0, lost = 0, refusedArrived = 0, twice = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (int n = 0; n < perThread; ++n) {
      ASSERT_NE(answers[t][n], -1) << "every begin is taken";
      const auto it = arrived.find(token(t, n));
      const int copies = it == arrived.end() ? 0 : it->second;
      if (copies > 1) ++twice;
      if (answers[t][n] == 0) {
        ++taken;
        if (copies == 0) ++lost;
      } else {
        ++refused;
        if (copies != 0) ++refusedArrived;
      }
    }
  }
  EXPECT_EQ(lost, 0u) << "ends answered 0 that were never delivered, of " << taken;
  EXPECT_EQ(refusedArrived, 0u) << "ends answered 1 that were delivered, of " << refused;
  EXPECT_EQ(twice, 0u);
  EXPECT_GT(taken, 0u);
  EXPECT_GT(refused, 0u) << "the ends reached the cache's limit";
  EXPECT_EQ(Service(kCategory)->Backlog().QueuedItems(), 0u);
}

// One kind of metric call after a second after-init notice; true when the call was taken (true,
// or 0 where 0 means taken). `histogram` was begun before the before-term notice.
struct CallCase {
  const char* name;
  bool worker;
  std::function<bool(IApplicationMetricsService&, const std::string& histogram)> call;
};

// The before-term notice, then a second after-init notice without TermModule: the module stays
// shut down, so every metric call is refused, on the main runner and on a worker, and nothing of
// them is persisted, uploaded or stored for the next login.
TEST_F(MetricsFullCacheTest, AfterASecondAfterInitNoticeEveryMetricCallStaysRefused) {
  const auto scenarioStep = [](uint32_t subStep, uint32_t stepType) {
    ScenarioStepParams_t p;
    p.scenario_name = 3;
    p.scenario_location = 2;
    p.service_name = 1;
    p.log_category = 101;
    p.module_name = 3;
    p.step_name = 7;
    p.sub_step = subStep;
    p.step_type = stepType;
    return p;
  };
  const CallCase cases[] = {
      {"counter", false,
       [](IApplicationMetricsService& m, const std::string&) {
         return m.TrackingCountsMetricsEvents(e_MetricsField_field_name_system_cpu_usage, 4242, kCategory);
       }},
      {"counter on a worker", true,
       [](IApplicationMetricsService& m, const std::string&) {
         return m.TrackingCountsMetricsEvents(e_MetricsField_field_name_system_cpu_usage, 4242, kCategory);
       }},
      {"success counter on a worker", true,
       [](IApplicationMetricsService& m, const std::string&) {
         return m.TrackingCountsMetricsEvents2(e_MetricsField_field_name_system_cpu_usage,
                                               e_MetricsField_field_name_system_memory_usage, true, 4242, kCategory);
       }},
      {"histogram begin, value and end", false,
       [](IApplicationMetricsService& m, const std::string&) {
         std::string id;
         const bool begun = m.TrackingHistogramBeginEvents(id, Params(40), {}, kCategory);
         const bool added = m.AddHistogramValue(id, 60) == 0;
         const bool ended = m.TrackingHistogramEndEvents(id) == 0;
         return begun || added || ended;
       }},
      {"end of a histogram begun before the notice", false,
       [](IApplicationMetricsService& m, const std::string& histogram) {
         return m.TrackingHistogramEndEvents(histogram) == 0;
       }},
      {"end of a histogram begun before the notice, on a worker", true,
       [](IApplicationMetricsService& m, const std::string& histogram) {
         return m.TrackingHistogramEndEvents(histogram) == 0;
       }},
      {"scenario start and end", false,
       [&scenarioStep](IApplicationMetricsService& m, const std::string&) {
         Hmx::CStringT<char> session;
         const bool started = m.StartMetricsScenario(session, scenarioStep(2, 1));
         const bool ended = m.EndMetricsScenario(session, scenarioStep(3, 2));
         return started || ended;
       }},
      {"direct event", false,
       [](IApplicationMetricsService& m, const std::string&) {
         MetricsTrackingParams_t params;
         params.metrics_name = 1;
         params.module_name = 1;
         params.service_name = 1;
         return m.TrackingMetricsEvents(params, {}, 0, kCategory);
       }},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start(FakeNetwork::Mode::kAnswerOk);
    logging::ClearRecentLogLines();
    std::string histogram;
    ASSERT_TRUE(Metrics()->TrackingHistogramBeginEvents(histogram, Params(40), {}, kCategory));
    service_->NotifyBeforeTerm();
    const std::string persistedAtTheNotice = [this] {
      std::string all;
      for (const std::string& text : Persisted()) all += text;
      return all;
    }();

    service_->NotifyAfterInit();
    EXPECT_EQ(CountLogLines("NotifyAfterInit Shut down already."), 1u);
    EXPECT_FALSE(service_->MetricsManager().IsInitialized());
    bool taken = true;
    if (c.worker) {
      std::thread([&] { taken = c.call(*Metrics(), histogram); }).join();
    } else {
      taken = c.call(*Metrics(), histogram);
    }
    EXPECT_FALSE(taken) << "refused";

    // The host's main loop goes on past every interval, then a second before-term notice.
    for (int beat = 0; beat < 3; ++beat) {
      manager_->RunUntilIdle();
      Hmx::Clock::AdvanceMilliseconds(kTwoHoursAndABitMs);
      service_->HeartBeat();
    }
    manager_->RunUntilIdle();
    service_->NotifyBeforeTerm();
    std::string persisted;
    for (const std::string& text : Persisted()) persisted += text;
    EXPECT_EQ(persisted, persistedAtTheNotice);
    EXPECT_TRUE(net_.Submitted().empty());
    EXPECT_EQ(CountMatches(StoredCounters(), "field_value"), 0u) << "no counters were stored";
    service_.reset();
  }
}

}  // namespace
