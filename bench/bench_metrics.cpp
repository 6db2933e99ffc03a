// Application metrics as a busy client's threads use them:
// - AddHistogramValue from 1, 4 and 8 threads, all into one shared histogram and each into its
//   own, as the time per call that each thread sees;
// - the longest time one add takes, and how many adds are made per millisecond, while the main
//   runner sends a histogram of 100,001 samples, against the same adders while nothing is sent;
// - sending a histogram of 100,000 samples on the main runner, against the same send with the
//   percentiles read from the fully sorted samples;
// - a persisted scenario step at 10 and 100 steps, as main-thread CPU time (the step and the
//   handling of the store's answers), against a step that is not persisted and against writing
//   the record on the main thread itself;
// - delivering 100, 300 and 1,000 counter records kept at shut-down at the next login, every
//   send answered "ok": the main runner's busy time per record and its longest task, against
//   the same delivery with the stored record read and written again for every answer;
// - Hmx::HmxIsMainThread, unbound and bound, against the getpid() system call.

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <json/writer.h>

#include "Hmx/FilePath.h"
#include "Hmx/HmxThread.h"
#include "MonitorLog/QoroMonitorLogItem.h"
#include "QMDB/KeyValueStorage.h"
#include "QoroAPM/CApplicationMetricsServiceMgr.h"
#include "QoroAPM/MetricsRecordUtils.h"
#include "QoroAPM/qoro_metrics_counts_service.h"
#include "application_performance_v2/application_performance_v2_MetricsHistogram.h"
#include "QoroTask/QoroTask.h"
#include "common/JsonCompat.h"
#include "common/QoroPolicyAppData.h"
#include "common/QoroTelemetryConstants.h"
#include "composer/QoroTelemetryComposer.h"
#include "core/QoroSnowplowUtils.h"
#include "logging/logging.h"

using namespace ns_qoro_telemetry;

namespace {

// A telemetry service that drops what it is handed (the item and its records are destroyed).
class DroppingTelemetry : public IQoroTelemetryAPI {
 public:
  void Init(IQoroTelemetryHostDelegate*, IQoroSamplingDelegate*, ITelemetryBaseInfoProvider*, qNet::IQNetAPI*) override {}
  void Uninit() override {}
  IMonitorLogService* MakeMonitorlogService(ZMonitorLogCategory) override { return nullptr; }
  void Reserved() override {}
  bool GetBaseInfo(TelemetryBaseInfo&) override { return false; }
  IMonitorLogService* GetMonitorLogService(ZMonitorLogCategory) override { return nullptr; }
  void RegisterDelegate(IQoroTelemetryBizDelegate*) override {}
  void UnRegisterDelegate(IQoroTelemetryBizDelegate*) override {}
  IMonitorLogItem* CreateLogItem() override { return new MonitorLogItem; }
  bool ComposeEntities(IMonitorLogItem*) override { return true; }
  void ReleaseLogItem(IMonitorLogItem* item) override { delete item; }
  QoroSnowplow::ISnowplowObject* createObject(QoroSnowplow::ObjectID id) override {
    return QoroSnowplow::QoroSnowplowUtils::createObject(id);
  }
  QoroSnowplow::ISnowplowObject* createSpObject(QoroSnowplow::ObjectID id) override {
    return QoroSnowplow::QoroSnowplowUtils::createSpObject(id);
  }
  void ReleaseObject(QoroSnowplow::ISnowplowObject* record) override { delete record; }
  bool AddLogItem(IMonitorLogItem* item, ZMonitorLogCategory, LogPriority, const RequiredObjectIds&) override {
    delete item;
    return true;
  }
  void SendLog(const Hmx::CStringT<char>&, ZMonitorLogCategory) override {}
  void SendCachedLogItems(ZMonitorLogCategory) override {}
  void ClearCachedLogItems(ZMonitorLogCategory) override {}
  void PersistCachedLogItems(ZMonitorLogCategory) override {}
  uint32_t LoadPersistedLogItems(const Hmx::CStringT<char>&, std::vector<Hmx::CStringT<char>>&,
                                 std::vector<uint32_t>&) override {
    return 0;
  }
  void ClearPersistedLogItems(const Hmx::CStringT<char>&) override {}
};

HistogramTrackingParams_t Params() {
  HistogramTrackingParams_t p;
  p.bounds = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000};
  p.percentiles = {50, 90, 95, 99};
  p.service_name = 12;
  p.metrics_name = 6;
  p.module_name = 3;
  p.histogram_evnet_type = 2;
  return p;
}

// Built on first use, which is on the main thread (benchmark thread 0 runs there).
struct Env {
  Env() {
    logging::SetMinLogLevel(3);  // no progress lines in the measurements
    char folder[] = "/tmp/bench_metrics_XXXXXX";
    if (mkdtemp(folder)) Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, folder);
    mgr.InitService(&telemetry, nullptr);
  }
  DroppingTelemetry telemetry;
  CApplicationMetricsServiceMgr mgr;
};

Env& env() {
  static Env e;
  return e;
}

using Clock = std::chrono::steady_clock;

int64_t NanosSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

int64_t ThreadCpuNanos() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Histograms of the running benchmark; made by thread 0 before the threads start together.
std::vector<std::string> g_ids;

// Every thread adds to one histogram (shared) or each to its own (own). "ns_per_add" is the
// time per call as each thread sees it, averaged over the threads.
void AddHistogramValues(benchmark::State& state, bool own) {
  Env& e = env();
  if (state.thread_index() == 0) {
    g_ids.assign(static_cast<size_t>(state.threads()), std::string());
    for (int t = 0; t < state.threads(); ++t) {
      if (own || t == 0) e.mgr.TrackingHistogramBeginEvents(g_ids[t], Params(), {}, 3);
      else g_ids[t] = g_ids[0];
    }
  }
  // The threads start the loop together, after thread 0's set-up: the id is read in it.
  const std::string* id = nullptr;
  long long v = state.thread_index();
  Clock::time_point start;
  int64_t cpu_start = 0;
  for (auto _ : state) {
    if (!id) {
      id = &g_ids[static_cast<size_t>(state.thread_index())];
      start = Clock::now();
      cpu_start = ThreadCpuNanos();
    }
    benchmark::DoNotOptimize(e.mgr.AddHistogramValue(*id, v));
    v += 7;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["ns_per_add"] =
      benchmark::Counter(static_cast<double>(NanosSince(start)) / iterations, benchmark::Counter::kAvgThreads);
  // The same without the time the thread was not running (the machine is shared).
  state.counters["cpu_ns_per_add"] = benchmark::Counter(
      static_cast<double>(ThreadCpuNanos() - cpu_start) / iterations, benchmark::Counter::kAvgThreads);
  if (state.thread_index() == 0) {
    for (int t = 0; t < state.threads(); ++t) {
      if (own || t == 0) e.mgr.TrackingHistogramEndEvents(g_ids[t]);
    }
  }
}

void BM_AddHistogramValueShared(benchmark::State& state) { AddHistogramValues(state, false); }
void BM_AddHistogramValueOwn(benchmark::State& state) { AddHistogramValues(state, true); }
// Fixed iteration counts keep the sample buffers bounded (at most 64 MB).
BENCHMARK(BM_AddHistogramValueShared)->Iterations(1000000)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_AddHistogramValueShared)->Iterations(1000000)->Threads(4)->UseRealTime();
BENCHMARK(BM_AddHistogramValueOwn)->Iterations(1000000)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_AddHistogramValueOwn)->Iterations(1000000)->Threads(4)->UseRealTime();

// Four threads add to their own histograms without pause, timing every add, while the main
// thread sends a histogram of 100,001 samples (the heartbeat's size trigger), or, for
// reference, while nothing is sent. "max_add_stall_us": the longest single add.
void AddStallWhileSending(benchmark::State& state, bool send) {
  Env& e = env();
  constexpr int kAdders = 4;
  std::vector<std::string> own(kAdders);
  for (std::string& id : own) e.mgr.TrackingHistogramBeginEvents(id, Params(), {}, 3);
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<long long> dist(0, 20000);
  int64_t max_stall_ns = 0;
  int64_t total_adds = 0, window_ns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string big;
    e.mgr.TrackingHistogramBeginEvents(big, Params(), {}, 3);
    for (int i = 0; i < 100000; ++i) e.mgr.AddHistogramValue(big, dist(rng));
    std::atomic<bool> stop{false};
    std::atomic<bool> measuring{false};
    std::atomic<int> started{0};
    std::vector<int64_t> stall(kAdders, 0);
    std::atomic<int64_t> adds{0};
    std::vector<std::thread> adders;
    for (int t = 0; t < kAdders; ++t) {
      adders.emplace_back([&, t] {
        ++started;
        long long v = t;
        while (!stop.load(std::memory_order_relaxed)) {
          const Clock::time_point before = Clock::now();
          e.mgr.AddHistogramValue(own[static_cast<size_t>(t)], v++);
          if (!measuring.load(std::memory_order_relaxed)) continue;
          stall[static_cast<size_t>(t)] = std::max(stall[static_cast<size_t>(t)], NanosSince(before));
          adds.fetch_add(1, std::memory_order_relaxed);
        }
      });
    }
    while (started.load() < kAdders) std::this_thread::yield();
    state.ResumeTiming();
    const Clock::time_point window = Clock::now();
    measuring = true;
    if (send) {
      e.mgr.HeartBeatDuties(Hmx::TimeTicks::Now());  // 800,008 bytes: sent at once
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(6));
    }
    measuring = false;
    window_ns += NanosSince(window);
    state.PauseTiming();
    stop = true;
    total_adds += adds.load();
    for (std::thread& t : adders) t.join();
    for (int64_t ns : stall) max_stall_ns = std::max(max_stall_ns, ns);
    e.mgr.TrackingHistogramEndEvents(big);
    for (const std::string& id : own) {  // keeps the adders' buffers small
      e.mgr.TrackingHistogramEndEvents(id);
    }
    for (std::string& id : own) e.mgr.TrackingHistogramBeginEvents(id, Params(), {}, 3);
    state.ResumeTiming();
  }
  for (const std::string& id : own) e.mgr.TrackingHistogramEndEvents(id);
  state.counters["max_add_stall_us"] = static_cast<double>(max_stall_ns) / 1000.0;
  // Adds made per millisecond of the window: they go on at the same rate while a send runs.
  state.counters["adds_per_ms"] = window_ns > 0 ? static_cast<double>(total_adds) * 1e6 / window_ns : 0.0;
}
void BM_AddStallWhileSending100001Samples(benchmark::State& state) { AddStallWhileSending(state, true); }
void BM_AddStallWhileNothingIsSent(benchmark::State& state) { AddStallWhileSending(state, false); }
BENCHMARK(BM_AddStallWhileSending100001Samples)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddStallWhileNothingIsSent)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SendHistogramOf100000Samples(benchmark::State& state) {
  Env& e = env();
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<long long> dist(0, 20000);
  std::vector<long long> samples(100000);
  for (auto& s : samples) s = dist(rng);
  for (auto _ : state) {
    state.PauseTiming();
    std::string id;
    HistogramTrackingParams_t p = Params();
    p.value = samples[0];
    e.mgr.TrackingHistogramBeginEvents(id, p, {}, 3);
    for (size_t i = 1; i < samples.size(); ++i) e.mgr.AddHistogramValue(id, samples[i]);
    state.ResumeTiming();
    benchmark::DoNotOptimize(e.mgr.TrackingHistogramEndEvents(id));
  }
}
BENCHMARK(BM_SendHistogramOf100000Samples)->Unit(benchmark::kMillisecond);

// The reference: a first send of a histogram as it was made by sorting all samples for the
// percentiles, on the calling thread; the same item, record and entities as the module's send.
void SortedHistogramSend(IQoroTelemetryAPI* telemetry, const HistogramTrackingParams_t& params,
                         std::vector<QoroSnowplow::ISnowplowObject*>& entities, std::vector<int64_t> bounds,
                         std::vector<int64_t>& samples) {
  apm::OwnedItem<IQoroTelemetryAPI> item(telemetry, telemetry->CreateLogItem());
  apm::OwnedRecord event(telemetry, QoroSnowplow::ObjectID_application_performance_v2_MetricsHistogram);
  auto* histogram = apm::View<QoroSnowplow::IQS_MetricsHistogram>(event.get());
  histogram->set_service_name(static_cast<e_MetricsHistogram_service_name>(params.service_name));
  histogram->set_metrics_name(static_cast<e_MetricsHistogram_metrics_name>(params.metrics_name));
  histogram->set_module_name(static_cast<e_MetricsHistogram_module_name>(params.module_name));
  histogram->set_histogram_evnet_type(
      static_cast<e_MetricsHistogram_histogram_evnet_type>(params.histogram_evnet_type));
  item->SetObject(kLogPropertyEventRecord, event.release());
  item->SetObjectList(kLogPropertyContexts, entities);
  entities.clear();
  benchmark::DoNotOptimize(item->GetProperty(kLogPropertyContexts));
  histogram->set_metrics_time(static_cast<long long>(apm::NowMs()));

  std::sort(bounds.begin(), bounds.end());
  for (int64_t bound : bounds) histogram->append_histogram_field(static_cast<long long>(bound));
  std::vector<int64_t> counts(bounds.size() + 1, 0);
  for (int64_t sample : samples) {
    auto it = std::lower_bound(bounds.begin(), bounds.end(), sample);
    if (it != bounds.end()) ++counts[static_cast<size_t>(it - bounds.begin())];
  }
  for (size_t i = 0; i + 1 < counts.size(); ++i) counts[i + 1] += counts[i];
  counts.back() = static_cast<int64_t>(samples.size());
  for (int64_t count : counts) histogram->append_histogram_hit_field(static_cast<long long>(count));

  for (uint64_t p : params.percentiles) histogram->append_percentile_field(static_cast<long long>(p));
  std::sort(samples.begin(), samples.end());
  const uint64_t last = static_cast<uint64_t>(samples.size()) - 1;
  for (uint64_t p : params.percentiles) {
    const uint64_t index = p >= 100 ? last : (last * p) / 100;
    histogram->append_percentile_value(static_cast<long long>(samples[index]));
  }
  telemetry->AddLogItem(item.release(), kMonitorLogCategoryMainProcess, 0, RequiredObjectIds());
}

void BM_SendHistogramOf100000SamplesSortedReference(benchmark::State& state) {
  Env& e = env();
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<long long> dist(0, 20000);
  std::vector<int64_t> samples(100000);
  for (auto& s : samples) s = dist(rng);
  const HistogramTrackingParams_t p = Params();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<int64_t> taken = samples;
    std::vector<QoroSnowplow::ISnowplowObject*> entities;
    for (QoroSnowplow::ObjectID id : {QoroSnowplow::ObjectID_application_performance_v2_DeviceEntity,
                                      QoroSnowplow::ObjectID_application_performance_v2_ProductEntity,
                                      QoroSnowplow::ObjectID_application_performance_v2_UserEntity})
      entities.push_back(e.telemetry.createObject(id));
    state.ResumeTiming();
    SortedHistogramSend(&e.telemetry, p, entities, p.bounds, taken);
  }
}
BENCHMARK(BM_SendHistogramOf100000SamplesSortedReference)->Unit(benchmark::kMillisecond);

ScenarioStepParams_t Step(uint32_t stepName, bool persist) {
  ScenarioStepParams_t p;
  p.need_persist = persist ? 1 : 0;
  p.scenario_name = 3;
  p.scenario_location = 2;
  p.service_name = 1;
  p.log_category = 101;
  p.module_name = 3;
  p.step_name = stepName;
  p.sub_step = 2;
  p.step_type = stepName == 7 ? 1 : 3;
  return p;
}

// Lets the store's runner finish and the main runner take the answers.
void Settle() {
  QoroTask::IQMTManager* tasks = QoroTask::GetQMTManager();
  do {
    tasks->WaitForIdle(QoroTask::kScenarioKeyValueRunner, std::chrono::seconds(10));
  } while (tasks->RunUntilIdle() > 0);
}

// Steps of a scenario that holds `steps` to `steps` + 9 steps. Each iteration is one step plus
// the main runner taking whatever answers of the store have arrived; the time is the main
// thread's CPU time (the store's runner works beside it). A fresh scenario is filled to
// `steps` steps outside the measurement every ten steps.
void ScenarioSteps(benchmark::State& state, bool persist) {
  Env& e = env();
  const int steps = static_cast<int>(state.range(0));
  QoroTask::IQMTManager* tasks = QoroTask::GetQMTManager();
  Hmx::CStringT<char> id;
  int in_scenario = 0;
  auto refill = [&] {
    if (!id.IsEmpty()) {
      Settle();
      ScenarioStepParams_t end = Step(7, persist);
      end.sub_step = 3;
      end.step_type = 2;
      e.mgr.EndMetricsScenario(id, end);
      Settle();
    }
    id = Hmx::CStringT<char>();
    e.mgr.StartMetricsScenario(id, Step(7, persist));
    for (int i = 1; i < steps; ++i) e.mgr.AddStepInfoBySessionID(id, Step(8 + (i % 10), persist));
    Settle();
    in_scenario = 0;
  };
  refill();
  for (auto _ : state) {
    if (in_scenario == 10) {
      state.PauseTiming();
      refill();
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(e.mgr.AddStepInfoBySessionID(id, Step(9, persist)));
    tasks->RunUntilIdle();
    ++in_scenario;
  }
  Settle();
}
void BM_PersistedScenarioStep(benchmark::State& state) { ScenarioSteps(state, true); }
void BM_ScenarioStepNotPersisted(benchmark::State& state) { ScenarioSteps(state, false); }
BENCHMARK(BM_PersistedScenarioStep)->Arg(10)->Arg(100);
BENCHMARK(BM_ScenarioStepNotPersisted)->Arg(10)->Arg(100);

// The reference: the record of a scenario of that many steps built and written on the calling
// thread (what a persisted step cost the main runner when the store worked there).
void BM_RecordWrittenOnTheCallingThread(benchmark::State& state) {
  Env& e = env();
  (void)e;
  QMDB::KeyValueStorage storage;
  QMDB::KeyValueStorageConfig config;
  config.name = "bench_reference_shm";
  storage.SetPreferenceMode(QMDB::kKvModeMultiProcess);
  if (storage.Initialize(config) != 0) {
    state.SkipWithError("no storage");
    return;
  }
  Json::Value record(Json::objectValue);
  record["scenario_name"] = 3;
  record["scenario_location"] = 2;
  record["service_name"] = 1;
  record["log_category"] = 101;
  Json::Value details(Json::arrayValue);
  for (int64_t i = 0; i < state.range(0); ++i) {
    Json::Value s(Json::objectValue);
    s["module_name"] = 3;
    s["step_name"] = 9;
    s["sub_step"] = 2;
    s["step_type"] = 3;
    s["step_time"] = Json::Int64(1718000000000 + i);
    s["sequence"] = Json::Int64(i + 1);
    s["time_cost"] = Json::Int64(0);
    details.append(s);
  }
  for (auto _ : state) {
    record["step_details"] = details;
    const std::string value = Json::writeString(Json::StreamWriterBuilder(), record);
    std::string stored;
    storage.GetStr("SCENARIOref", "SCENARIO_SECTION", stored);
    benchmark::DoNotOptimize(storage.UpdateStr("SCENARIOref", "SCENARIO_SECTION", value));
  }
  storage.Term();
}
BENCHMARK(BM_RecordWrittenOnTheCallingThread)->Arg(10)->Arg(100);

// ---- the counters kept at shut-down, delivered at the next login ----

const char kCountsUserId[] = "bench-user-0001";

class CountsUserProvider : public ITelemetryBaseInfoProvider {
 public:
  void FillDeviceInfo(TelemetryDeviceCache&) override {}
  Hmx::CStringT<char> GetClusterName(bool) override { return ""; }
  Hmx::CStringT<char> GetWebDomain(bool, int) override { return ""; }
  void GetUserInfo(TelemetryUserInfo& out) override { out.user_id = kCountsUserId; }
};

// Answers every send "ok" with a task on the main runner, as the network module delivers a
// collector's answers.
class AnsweringAdvance : public IQoroTelemetryAdvanceAPI {
 public:
  void SetHostDelegate(IQoroTelemetryHostDelegate*) override {}
  bool SendLog(const Hmx::CStringT<char>&, ZMonitorLogCategory) override { return true; }
  bool SendLogWithAnswer(const Hmx::CStringT<char>&, ZMonitorLogCategory, SendAnswered answered) override {
    auto task = QoroTask::CreateQoroTask(QoroTask::TaskAttr("bench-answer", QoroTask::kNoKey),
                                         [answered = std::move(answered)] { answered(true); });
    return QoroTask::GetQMTManager()->PostTask(QoroTask::kMainThreadRunner, task);
  }
};

Hmx::CStringT<char> CountsKey() { return Hmx::CStringT<char>(std::string("SNOWPLOW_COUNTS") + kCountsUserId); }

// `n` stored records of about 2.6 kB each (2.6 MB at 1,000), in the stored form the earlier code
// and other processes write: a JSON array of {"category", "payload"}, by the stream writer.
std::string StoredCountsRecord(int64_t n) {
  Json::Value array(Json::arrayValue);
  for (int64_t i = 0; i < n; ++i) {
    Json::Value entry(Json::objectValue);
    entry["category"] = 3 + static_cast<int>(i % 2);
    entry["payload"] = "{\"schema\":\"iglu:com.snowplowanalytics.snowplow/payload_data/jsonschema/1-0-4\",\"data\":[{"
                       "\"e\":\"ue\",\"eid\":\"count-" + std::to_string(i) + "\",\"co\":\"" + std::string(2500, 'c') +
                       "\"}]}";
    array.append(entry);
  }
  return Json::writeString(Json::StreamWriterBuilder(), array);
}

// Main-runner figures of one delivery, from the task manager's statistics.
// The main runner's statistics since SetTaskStats switched them on, which it switches off.
QoroTask::TaskStats TakeMainRunnerStats(QoroTask::IQMTManager* tasks) {
  QoroTask::TaskStats stats;
  tasks->GetTaskStats(QoroTask::kMainThreadRunner, stats);
  tasks->SetTaskStats(QoroTask::kMainThreadRunner, false);
  return stats;
}

void ReportMainRunner(benchmark::State& state, const std::vector<QoroTask::TaskStats>& runs) {
  double busy = 0, longest = 0;
  for (const QoroTask::TaskStats& s : runs) {
    busy += std::chrono::duration<double, std::milli>(s.total).count();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(s.longest).count());
  }
  const double n = static_cast<double>(state.range(0));
  busy /= static_cast<double>(runs.size());
  state.counters["busy_ms"] = busy;
  state.counters["longest_ms"] = longest;
  state.counters["busy_us_per_record"] = busy * 1000.0 / n;
}

// A login of the main process with state.range(0) stored records, every send answered "ok"
// right away: the main runner from the login until it is idle again (the login itself is a task,
// then the answers and the store's updates). "busy_us_per_record" stays about flat when the cost
// grows linearly; "longest_ms" is the main runner's longest task.
void BM_DeliverStoredCounts(benchmark::State& state) {
  env();
  CountsUserProvider provider;
  TelemetryBaseInfoHelper::GetInstance().SetProvider(&provider);
  DroppingTelemetry telemetry;
  AnsweringAdvance advance;
  QoroTask::IQMTManager* tasks = QoroTask::GetQMTManager();
  const std::string record = StoredCountsRecord(state.range(0));
  std::vector<QoroTask::TaskStats> runs;
  for (auto _ : state) {
    state.PauseTiming();
    if (!AppDataWriteString(CountsKey(), record, qoro_metrics_counts_service::kStoreSection)) {
      state.SkipWithError("the app-data store does not write");
      break;
    }
    auto mgr = std::make_unique<CApplicationMetricsServiceMgr>();
    mgr->InitService(&telemetry, &advance);
    tasks->SetTaskStats(QoroTask::kMainThreadRunner, true);
    state.ResumeTiming();
    CApplicationMetricsServiceMgr* m = mgr.get();
    tasks->PostTask(QoroTask::kMainThreadRunner, QoroTask::CreateQoroTask(QoroTask::TaskAttr("bench-login", 0),
                                                                          [m] { m->NotifyWebLoginOK(); }));
    tasks->RunUntilIdle();
    state.PauseTiming();
    runs.push_back(TakeMainRunnerStats(tasks));
    Hmx::CStringT<char> left;
    if (AppDataReadString(CountsKey(), left, qoro_metrics_counts_service::kStoreSection)) {
      state.SkipWithError("records were left in the store");
      break;
    }
    mgr->UnInitService();
    mgr.reset();
    state.ResumeTiming();
  }
  TelemetryBaseInfoHelper::GetInstance().SetProvider(nullptr);
  if (!runs.empty()) ReportMainRunner(state, runs);
}
BENCHMARK(BM_DeliverStoredCounts)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the same delivery with the record read, one payload taken out and the record
// written again for every "ok" answer, each in one update of the store (as before).
void BM_DeliverStoredCountsOneUpdatePerAnswerReference(benchmark::State& state) {
  env();
  const std::string record = StoredCountsRecord(state.range(0));
  QoroTask::IQMTManager* tasks = QoroTask::GetQMTManager();
  using Update = Hmx::IQoroAppPropDataApi::Update;
  std::vector<QoroTask::TaskStats> runs;
  for (auto _ : state) {
    state.PauseTiming();
    AppDataWriteString(CountsKey(), record, qoro_metrics_counts_service::kStoreSection);
    Json::Value stored;
    json::Parse(record, stored);
    tasks->SetTaskStats(QoroTask::kMainThreadRunner, true);
    state.ResumeTiming();
    for (const Json::Value& entry : stored) {
      const std::string delivered = entry["payload"].asString();
      tasks->PostTask(QoroTask::kMainThreadRunner, QoroTask::CreateQoroTask(QoroTask::TaskAttr("bench-answer", 0), [delivered] {
        AppDataUpdateString(
            CountsKey(),
            [&delivered](Hmx::CStringT<char>* current, Hmx::CStringT<char>& next) {
              Json::Value records;
              if (current == nullptr || !json::Parse(current->str(), records)) return Update::kKeep;
              Json::Value kept(Json::arrayValue);
              bool found = false;
              for (const Json::Value& r : records) {
                if (!found && r["payload"].asString() == delivered) {
                  found = true;
                  continue;
                }
                kept.append(r);
              }
              if (kept.empty()) return Update::kDelete;
              next = Hmx::CStringT<char>(Json::writeString(Json::StreamWriterBuilder(), kept));
              return Update::kWrite;
            },
            qoro_metrics_counts_service::kStoreSection);
      }));
    }
    tasks->RunUntilIdle();
    state.PauseTiming();
    runs.push_back(TakeMainRunnerStats(tasks));
    state.ResumeTiming();
  }
  if (!runs.empty()) ReportMainRunner(state, runs);
}
BENCHMARK(BM_DeliverStoredCountsOneUpdatePerAnswerReference)
    ->Arg(100)
    ->Arg(300)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The main-thread test as every counter add, hop decision and AddLogItem makes it: first with
// the process's initial thread as the main thread, then bound; getpid() for reference.
void BM_HmxIsMainThread(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Hmx::HmxIsMainThread());
}
void BM_HmxIsMainThreadBound(benchmark::State& state) {
  Hmx::HmxBindMainThread();
  for (auto _ : state) benchmark::DoNotOptimize(Hmx::HmxIsMainThread());
}
void BM_GetPidSystemCall(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(::getpid());
}
BENCHMARK(BM_HmxIsMainThread);
BENCHMARK(BM_HmxIsMainThreadBound);
BENCHMARK(BM_GetPidSystemCall);

}  // namespace
