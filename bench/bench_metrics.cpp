// Histograms of the metrics manager: adding one sample (uncontended and from four threads at
// once, all into one histogram), and sending a histogram of 100,000 samples (sort, buckets,
// percentiles, the event record and its hand-over).

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MonitorLog/QoroMonitorLogItem.h"
#include "QoroAPM/CApplicationMetricsServiceMgr.h"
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

// Built on first use, which is on the main thread (the uncontended benchmark runs first).
struct Env {
  Env() {
    logging::SetMinLogLevel(3);  // no progress lines in the measurements
    mgr.InitService(&telemetry, nullptr);
    mgr.TrackingHistogramBeginEvents(id, Params(), {}, 3);
  }
  DroppingTelemetry telemetry;
  CApplicationMetricsServiceMgr mgr;
  std::string id;
};

Env& env() {
  static Env e;
  return e;
}

void BM_AddHistogramValue(benchmark::State& state) {
  Env& e = env();
  long long v = state.thread_index();
  for (auto _ : state) {
    benchmark::DoNotOptimize(e.mgr.AddHistogramValue(e.id, v));
    v += 7;
  }
}
// Fixed iteration counts keep the sample buffer bounded (at most 64 MB).
BENCHMARK(BM_AddHistogramValue)->Iterations(2000000);
BENCHMARK(BM_AddHistogramValue)->Threads(4)->Iterations(2000000)->UseRealTime();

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

}  // namespace
