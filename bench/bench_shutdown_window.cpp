// The shut-down window: a start resends the events its previous run persisted, one send without
// a job per event (as the host does), half to category 3 and half to category 4; the shut-down
// notice comes while all of them are out (the collector on 127.0.0.1 holds its answers), then the
// collector answers every one "ok" at once. Measured: the main runner's busy time and its longest
// task (the task manager's statistics) from the release until every answer is in and the runner
// is idle, against one persist of the share as the notice stored it, timed in the same iteration
// (PersistCachedLogItems of one category: it reads the stored text and writes it whole again).
// "busy_per_persist" and "longest_per_persist" are the ratios, "cpu_per_persist" and
// "longest_cpu_per_persist" the same in CPU time; "left_in_share" counts the
// delivered events still stored when the runner is idle (0: every delivered event left the share).
// state.range(0): the number of sends out at the notice. BM_LateSendsAfterTheNotice: the sends
// asked for after the notice (see there).

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Hmx/FilePath.h"
#include "Hmx/HmxAppPropData.h"
#include "Hmx/HmxTime.h"
#include "MonitorLog/QoroMonitorLogData.h"
#include "MonitorLog/QoroMonitorLogItem.h"
#include "QoroTask/QoroTask.h"
#include "QoroTelemetry/QoroTelemetry.h"
#include "bench_typical_item.h"
#include "common/QoroPolicyAppData.h"
#include "logging/logging.h"
#include "qNet/IQNetAPI.h"
#include "qoro_telemetry/IMonitorLogService.h"
#include "qoro_telemetry/ITelemetryBaseInfoProvider.h"

using namespace ns_qoro_telemetry;

namespace {

const char kUserId[] = "bench-user-0001";

// A collector on 127.0.0.1 that holds every request until Release, then answers "ok", each
// answer at once (TCP_NODELAY): a flood of answers as fast as loopback carries them.
class HeldCollector {
 public:
  HeldCollector() {
    server_.set_tcp_nodelay(true);
    server_.Post(".*", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++received_;
      cv_.notify_all();
      cv_.wait(lock, [this] { return released_ || stopping_; });
      res.set_content("ok", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~HeldCollector() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      cv_.notify_all();
    }
    server_.stop();
    thread_.join();
  }
  std::string Endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void Hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = false;
    received_ = 0;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }
  bool WaitForRequests(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return received_ >= n; });
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  size_t received_ = 0;
  bool released_ = false;
  bool stopping_ = false;
};

class UserProvider final : public ITelemetryBaseInfoProvider {
 public:
  void FillDeviceInfo(TelemetryDeviceCache& cache) override { cache.device_id = "bench-device-0001"; }
  Hmx::CStringT<char> GetClusterName(bool) override { return "bench-cluster"; }
  Hmx::CStringT<char> GetWebDomain(bool, int) override { return "https://bench.qoro.example"; }
  void GetUserInfo(TelemetryUserInfo& out) override { out.user_id = kUserId; }
};

// An app-data file of its own in a fresh temporary directory.
class AppDataFolder {
 public:
  AppDataFolder() {
    char folder[] = "/tmp/bench_shutdown_window_XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    Hmx::SetAppPropDataPath(folder_ + "/appdata.db");
  }
  ~AppDataFolder() {
    Hmx::CloseAppPropData();
    if (folder_.empty()) return;
    for (const char* name : {"/appdata.db", "/appdata.db-wal", "/appdata.db-shm"}) std::remove((folder_ + name).c_str());
    rmdir(folder_.c_str());
  }

 private:
  std::string folder_;
};

size_t StoredEntries() {
  MonitorLogItemDataList list;
  ReadPersistedLogItems(PersistedLogItemsKey(kUserId), list);
  return list.items.size();
}

void BM_SettleAnswersAfterTheNotice(benchmark::State& state) {
  logging::SetMinLogLevel(3);
  const size_t sends = static_cast<size_t>(state.range(0));
  QoroTask::IQMTManager* tasks = QoroTask::GetQMTManager();
  AppDataFolder folder;
  HeldCollector collector;
  bench_items::EndpointDelegate host(collector.Endpoint());
  UserProvider provider;
  std::unique_ptr<qNet::IQNetAPI> net = qNet::CreateQNetAPI(qNet::QNetConfig());

  // The persisted payloads of the previous run: one typical event each.
  std::vector<Hmx::CStringT<char>> payloads;
  for (size_t i = 0; i < sends; ++i) {
    std::unique_ptr<MonitorLogItem> item(bench_items::FillTypicalItem(
        new MonitorLogItem(), "join_" + std::to_string(i % 100), "6f1c2a7e-0b3d-4c55-9e1a-" + std::to_string(100000000000 + i)));
    payloads.push_back(item->GetPayloadJson());
  }

  double persist_s = 0, busy_s = 0, longest_s = 0, left = 0;
  double persist_cpu_s = 0, busy_cpu_s = 0, longest_cpu_s = 0;
  for (auto _ : state) {
    auto service = std::make_unique<COBQoroTelemetry>();
    service->Init(&host, nullptr, &provider, net.get());
    collector.Hold();
    for (size_t i = 0; i < sends; ++i) service->SendLog(payloads[i], i % 2 == 0 ? 3 : 4);
    if (!collector.WaitForRequests(1)) {
      state.SkipWithError("the collector got no request");
      break;
    }
    service->NotifyBeforeTerm();

    // One persist of the share, as the notice stored it.
    const double persist_cpu_start = bench_items::ThreadCpuSeconds();
    const auto persist_start = std::chrono::steady_clock::now();
    service->PersistCachedLogItems(3);
    persist_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - persist_start).count();
    persist_cpu_s += bench_items::ThreadCpuSeconds() - persist_cpu_start;

    tasks->SetTaskStats(QoroTask::kMainThreadRunner, true);
    const double cpu_start = bench_items::ThreadCpuSeconds();
    collector.Release();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (net->PendingRequestCount() != 0 && std::chrono::steady_clock::now() < deadline)
      tasks->RunOne(std::chrono::milliseconds(5));
    tasks->RunUntilIdle();
    busy_cpu_s += bench_items::ThreadCpuSeconds() - cpu_start;
    QoroTask::TaskStats stats;
    tasks->GetTaskStats(QoroTask::kMainThreadRunner, stats);
    tasks->SetTaskStats(QoroTask::kMainThreadRunner, false);
    const double busy = std::chrono::duration<double>(stats.total).count();
    busy_s += busy;
    longest_s += std::chrono::duration<double>(stats.longest).count();
    longest_cpu_s += std::chrono::duration<double>(stats.longest_cpu).count();
    state.SetIterationTime(busy);
    state.SetLabel("longest task posted from " + stats.longest_name);
    left += static_cast<double>(StoredEntries());

    service.reset();
    AppDataDelete(PersistedLogItemsKey(kUserId), kPersistedLogItemsApplication);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["answers"] = static_cast<double>(sends);
  state.counters["persist_ms"] = persist_s * 1e3 / n;
  state.counters["busy_ms"] = busy_s * 1e3 / n;
  state.counters["longest_ms"] = longest_s * 1e3 / n;
  state.counters["busy_per_persist"] = persist_s > 0 ? busy_s / persist_s : 0;
  state.counters["longest_per_persist"] = persist_s > 0 ? longest_s / persist_s : 0;
  state.counters["left_in_share"] = left / n;
  // The same on the CPU, which a busy machine disturbs less: the main thread's CPU time from the
  // release until the runner is idle (its waits for the next answer take none).
  state.counters["cpu_per_persist"] = persist_cpu_s > 0 ? busy_cpu_s / persist_cpu_s : 0;
  state.counters["longest_cpu_per_persist"] = persist_cpu_s > 0 ? longest_cpu_s / persist_cpu_s : 0;
}
// Sends without a job asked for after the notice, with both caches full (2,500 events each, all
// in the share the notice stored): 50 SendLog calls, one after the other on the main runner,
// against one persist of the share timed in the same iteration. "late_per_persist" is the 50
// calls' time over one persist; each call keeps its payload for the next start in the list of late
// sends, a list of its own beside the share.
void BM_LateSendsAfterTheNotice(benchmark::State& state) {
  logging::SetMinLogLevel(3);
  constexpr int kCached = 2500;
  constexpr int kLate = 50;
  AppDataFolder folder;
  bench_items::EndpointDelegate host("http://127.0.0.1:9");
  UserProvider provider;
  std::unique_ptr<qNet::IQNetAPI> net = qNet::CreateQNetAPI(qNet::QNetConfig());
  std::vector<Hmx::CStringT<char>> late;
  for (int i = 0; i < kLate; ++i) {
    std::unique_ptr<MonitorLogItem> item(bench_items::FillTypicalItem(
        new MonitorLogItem(), "late_" + std::to_string(i), "7a2d3b8f-1c4e-4d66-8f2b-" + std::to_string(200000000000 + i)));
    late.push_back(item->GetPayloadJson());
  }
  double persist_s = 0, late_s = 0, longest_s = 0;
  for (auto _ : state) {
    auto service = std::make_unique<COBQoroTelemetry>();
    service->Init(&host, nullptr, &provider, net.get());
    for (ZMonitorLogCategory category : {3u, 4u}) {
      for (int i = 0; i < kCached; ++i) {
        service->AddLogItem(bench_items::FillTypicalItem(new MonitorLogItem(), "join_" + std::to_string(i % 100),
                                                         "6f1c2a7e-0b3d-4c55-9e1a-" +
                                                             std::to_string(100000000000 + category * 10000 + i)),
                            category, 2, {});
      }
    }
    service->NotifyBeforeTerm();
    const auto persist_start = std::chrono::steady_clock::now();
    service->PersistCachedLogItems(3);
    persist_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - persist_start).count();

    IMonitorLogService* categories[] = {service->GetMonitorLogService(3), service->GetMonitorLogService(4)};
    double longest = 0;
    const auto late_start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLate; ++i) {
      const auto call_start = std::chrono::steady_clock::now();
      if (!categories[i % 2]->SendLog(late[static_cast<size_t>(i)], i % 2 == 0 ? 3 : 4)) {
        state.SkipWithError("a send after the notice was refused");
        break;
      }
      longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - call_start).count());
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - late_start).count();
    late_s += took;
    longest_s += longest;
    state.SetIterationTime(took);
    service.reset();
    AppDataDelete(PersistedLogItemsKey(kUserId), kPersistedLogItemsApplication);
    AppDataDelete(PersistedLogItemsKey(kUserId), kPersistedLateLogItemsApplication);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["persist_ms"] = persist_s * 1e3 / n;
  state.counters["late_sends_ms"] = late_s * 1e3 / n;
  state.counters["longest_send_ms"] = longest_s * 1e3 / n;
  state.counters["late_per_persist"] = persist_s > 0 ? late_s / persist_s : 0;
}
BENCHMARK(BM_LateSendsAfterTheNotice)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SettleAnswersAfterTheNotice)
    ->ArgName("answers")
    ->Arg(600)
    ->Arg(2000)
    ->Arg(5000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
