// The upload pipeline: AddLogItem of a typical item (an interaction event with user, device and
// product entities, about ten fields, the tracker parameters) into a collector category's cache
// of 0, 500 and 2,499 items (the largest cache that still admits) and 2,500 (rejected at the
// limit), with the allocations made per call; then cutting a full batch and writing its body.
// The JsonCpp path runs in the same binary as the reference: an item whose payload is rendered
// from a Json::Value tree and the JsonCpp writer, and a body rendered again from every item's
// records.
//
// Last, the heartbeat that cuts a full batch with the event store on (the diagnostic data viewer
// policy set): the main runner's time for the heartbeat and the main-runner tasks it leaves
// behind, the upload going to a collector on 127.0.0.1. The reference in the same run hands the
// batch to the store item by item, as the upload did before it handed over whole batches.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <unordered_set>

#include "EventDataManager/ZEventDataManager.h"
#include "Hmx/FilePath.h"
#include "Hmx/HmxAppPropData.h"
#include "Hmx/HmxTime.h"
#include "MonitorLog/QoroMonitorLogItem.h"
#include "MonitorLog/QoroMonitorLogOutputStream.h"
#include "MonitorLog/QoroMonitorLogService.h"
#include "MonitorLog/QoroMonitorLogUploadData.h"
#include "QoroTask/QoroTask.h"
#include "bench_typical_item.h"
#include "core/QoroSnowplowUtils.h"
#include "logging/logging.h"
#include "qNet/IQNetAPI.h"
#include "zpref/zpref.h"

// Every allocation of the process goes through here, so a benchmark can count the allocations
// of what it measures.
namespace {
size_t g_allocations = 0;
}  // namespace

void* operator new(size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

using namespace ns_qoro_telemetry;

namespace {

// The payload rendered the way the module did before it had a text writer: the parameters
// collected into a map (each record's JSON a Json::Value tree, written with Json::FastWriter)
// and the payload_data document written with JsonCpp.
class JsonCppRenderedItem final : public MonitorLogItem {
 public:
  const Hmx::CStringT<char>& GetPayloadJson() override {
    if (payload_.IsEmpty()) {
      std::vector<TrackerParamMap> maps(1);
      CollectTrackerParams(maps.front());
      payload_ = Hmx::CStringT<char>(WritePayloadData(maps));
    }
    return payload_;
  }

 private:
  Hmx::CStringT<char> payload_;
};

// A typical item as the composer leaves it; `tag` varies the event name (100 names, so 100
// rate-limit keys in turn: within the limiter's tracked keys and, with the clock moving 100 ms
// per item, never above a key's limit) and the event id.
MonitorLogItem* TypicalItem(int tag, bool jsoncpp = false) {
  MonitorLogItem* item = jsoncpp ? new JsonCppRenderedItem() : new MonitorLogItem();
  return bench_items::FillTypicalItem(item, "join_" + std::to_string(tag % 100),
                                      "6f1c2a7e-0b3d-4c55-9e1a-" + std::to_string(100000000000 + tag));
}

const std::unordered_set<QoroSnowplow::ObjectID> kNoIds;

// Admission of one item into a cache of state.range(0) items; state.range(1) = 1 renders the
// payload the JsonCpp way.
void BM_AddLogItem(benchmark::State& state) {
  logging::SetMinLogLevel(3);
  Hmx::Clock::SetManual(1700000000000);
  bench_items::BenchHostDelegate host;
  zMonitorLogService service;
  service.Init(nullptr, &host, nullptr, nullptr, nullptr, 4);
  const size_t cached = static_cast<size_t>(state.range(0));
  const bool jsoncpp = state.range(1) != 0;
  int tag = 0;
  for (size_t i = 0; i < cached; ++i) {
    service.AddLogItem(TypicalItem(tag++, jsoncpp), 2, kNoIds);
    Hmx::Clock::AdvanceMilliseconds(100);
  }
  CQoroMonitorLogItems& cache = service.MutableUploadDataForTesting().Items();
  size_t allocations = 0;
  size_t payload_bytes = 0;
  // Only the call is timed (pausing the benchmark's own timers costs more than the call).
  for (auto _ : state) {
    MonitorLogItem* item = TypicalItem(tag++, jsoncpp);
    Hmx::Clock::AdvanceMilliseconds(100);
    const size_t before = g_allocations;
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(service.AddLogItem(item, 2, kNoIds));
    const auto end = std::chrono::steady_clock::now();
    allocations += g_allocations - before;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (cache.size() > cached) {
      payload_bytes = cache.at(cache.size() - 1)->GetPayloadJson().GetLength();
      cache.DeleteTail(cache.size() - cached);
    }
  }
  state.counters["cached"] = static_cast<double>(cache.size());
  state.counters["allocs"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.counters["payload_bytes"] = static_cast<double>(payload_bytes);
  Hmx::Clock::UseRealTime();
}
BENCHMARK(BM_AddLogItem)
    ->ArgNames({"cached", "jsoncpp"})
    ->ArgsProduct({{0, 500, 2499, 2500}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Cutting a full batch (the head items within 1,000,000 bytes) from a cache of 2,500 typical items
// and writing its payload_data body; state.range(0) = 1 renders the body again from the items'
// records with JsonCpp, as the stream did before it spliced the rendered payloads.
void BM_CutBatchAndWriteBody(benchmark::State& state) {
  logging::SetMinLogLevel(3);
  const bool jsoncpp = state.range(0) != 0;
  CQoroMonitorLogItems cache;
  for (int i = 0; i < 2500; ++i) {
    std::unique_ptr<MonitorLogItem> item(TypicalItem(i));
    item->GetPayloadJson();
    cache.Append(std::move(item));
  }
  size_t batchItems = 0;
  size_t bodyBytes = 0;
  for (auto _ : state) {
    std::vector<IMonitorLogItem*> batch;
    cache.GetToWriteNetItems(batch, /*peek=*/false);
    if (jsoncpp) {
      std::vector<TrackerParamMap> maps;
      maps.reserve(batch.size());
      for (IMonitorLogItem* item : batch) {
        maps.emplace_back();
        static_cast<MonitorLogItem*>(item)->CollectTrackerParams(maps.back());
      }
      const std::string body = WritePayloadData(maps);
      bodyBytes = body.size();
      benchmark::DoNotOptimize(body.data());
    } else {
      QoroMonitorLogOutputStream stream(4);
      stream.Write(batch);
      bodyBytes = stream.GetPayload().GetLength();
      benchmark::DoNotOptimize(stream.GetPayload().data());
    }
    batchItems = batch.size();
    cache.SetSyncingPosition(0);
  }
  state.counters["items"] = static_cast<double>(batchItems);
  state.counters["body_bytes"] = static_cast<double>(bodyBytes);
  state.counters["us_per_item"] = benchmark::Counter(
      static_cast<double>(batchItems) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CutBatchAndWriteBody)->ArgName("jsoncpp")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- the heartbeat that cuts a batch, with the event store on ----

// A collector on 127.0.0.1 that answers every upload with "ok".
class OkCollector {
 public:
  OkCollector() {
    server_.Post(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~OkCollector() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  std::string Endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

class NotificationCounter final : public IEventDataListener {
 public:
  void OnEventStored() override { ++stored; }
  void OnEventContent(const Hmx::CStringT<char>&, EventItemResult_s*) override {}
  void OnEventList(EventPageResult_s*) override {}
  void OnEventExported(EventExportResult_s*) override {}
  void OnEventDataManagerDestroyed() override {}
  int64_t stored = 0;
};

// The event store seen through the persister's one-item operation only: the batch goes to the
// store item by item (two tasks and one notification task per item), the reference path.
class ItemByItemPersister final : public IEventDataPersister {
 public:
  explicit ItemByItemPersister(IEventDataPersister* store) : store_(store) {}
  void StoreMonitorLogItem(IMonitorLogItem* item) override { store_->StoreMonitorLogItem(item); }

 private:
  IEventDataPersister* store_;
};

// The event store with the viewer policy on, its file in a fresh temporary directory.
class ViewerStore {
 public:
  ViewerStore() {
    char dirTemplate[] = "/tmp/bench_viewer_store_XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) return;
    dir_ = dirTemplate;
    Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, dir_);
    Hmx::SetAppPropDataPath(dir_ + "/appdata.db");
    zpref::SetPolicyBool(EventDataManager::kViewerPolicyId, true);
    store_.SetEventDataListener(&listener_);
    QoroTask::IQMTManager* tasks = QoroTask::GetQMTManager();
    EventDataManager* store = &store_;
    tasks->PostTask(QoroTask::kIoThreadRunner,
                    QoroTask::CreateQoroTask(QoroTask::TaskAttr("bench:init", EventDataManager::kTaskKey, 1000),
                                             [store] { store->Initialize(); }));
    Settle();
  }
  ~ViewerStore() {
    Settle();
    store_.SetEventDataListener(nullptr);
    if (dir_.empty()) return;
    const std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir_.c_str());
  }
  bool ok() const { return store_.IsInitialized(); }
  EventDataManager& store() { return store_; }
  int64_t stored() const { return listener_.stored; }
  // Lets the io runner finish, then runs the main runner's tasks.
  static void Settle() {
    QoroTask::IQMTManager* tasks = QoroTask::GetQMTManager();
    tasks->WaitForIdle(QoroTask::kIoThreadRunner, std::chrono::minutes(1));
    tasks->RunUntilIdle();
  }

 private:
  std::string dir_;
  NotificationCounter listener_;
  EventDataManager store_;
};

// The batch hand-over (item_by_item 0) and the item-by-item reference (1), 20 timed iterations
// each: every iteration builds or settles a full batch, which is not timed.
void BatchAgainstItemByItem(benchmark::internal::Benchmark* b) {
  b->ArgName("item_by_item")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
}

// The heartbeats of category 4 that cut a full batch (the head of a cache of 2,500 typical
// items, about 545 of them) and hand it to the network module and the event store: the beat
// that cuts, writes and sends, and the next one, which hands the cut to the store. Timed: both
// beats and the main-runner tasks queued when each returns; "longest_beat_ms" is the longer of
// the two, averaged. Between iterations (not timed) the upload is answered and settled, the store
// catches up and the cache is filled again. The time is wall time on the main runner;
// "main_cpu_ms" is the main runner's own CPU time for the same span, which a busy machine
// disturbs less.
// state.range(0) = 1 hands the batch over item by item (the reference).
void BM_HeartbeatCutsBatchWithStore(benchmark::State& state) {
  const bool itemByItem = state.range(0) != 0;
  logging::SetMinLogLevel(3);
  QoroTask::IQMTManager* tasks = QoroTask::GetQMTManager();
  Hmx::Clock::SetManual(1700000000000);
  size_t batchItems = 0;
  {
    ViewerStore viewer;
    if (!viewer.ok()) {
      state.SkipWithError("the event store did not open");
      Hmx::Clock::UseRealTime();
      return;
    }
    EventDataManager& store = viewer.store();
    OkCollector collector;
    bench_items::EndpointDelegate host(collector.Endpoint());
    std::unique_ptr<qNet::IQNetAPI> net = qNet::CreateQNetAPI(qNet::QNetConfig());
    ItemByItemPersister reference(&store);
    zMonitorLogService service;
    service.Init(net.get(), &host, nullptr, itemByItem ? static_cast<IEventDataPersister*>(&reference) : &store,
                 nullptr, 4);
    CQoroMonitorLogItems& cache = service.MutableUploadDataForTesting().Items();
    int tag = 0;
    const auto fill = [&] {
      while (cache.size() < 2500) {
        service.AddLogItem(TypicalItem(tag++), 2, kNoIds);
        Hmx::Clock::AdvanceMilliseconds(100);
      }
      Hmx::Clock::AdvanceMilliseconds(31000);
    };
    // Waits for the answer, lets the next heartbeat settle it and the store finish its work.
    const auto settle = [&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (net->PendingRequestCount() != 0 && std::chrono::steady_clock::now() < deadline)
        tasks->RunOne(std::chrono::milliseconds(5));
      tasks->RunUntilIdle();
      Hmx::Clock::AdvanceMilliseconds(1000);
      service.HeartBeat(Hmx::TimeTicks::Now());
      tasks->WaitForIdle(QoroTask::kIoThreadRunner, std::chrono::minutes(1));
      tasks->RunUntilIdle();
    };
    fill();
    double mainCpu = 0;
    double longestBeats = 0;
    for (auto _ : state) {
      const size_t before = cache.size();
      const double cpuStart = bench_items::ThreadCpuSeconds();
      const auto start = std::chrono::steady_clock::now();
      service.HeartBeat(Hmx::TimeTicks::Now());  // cuts, writes and sends
      tasks->RunUntilIdle();
      const auto cut = std::chrono::steady_clock::now();
      service.HeartBeat(Hmx::TimeTicks::Now());  // hands the cut to the event store
      tasks->RunUntilIdle();
      const auto end = std::chrono::steady_clock::now();
      mainCpu += bench_items::ThreadCpuSeconds() - cpuStart;
      longestBeats += std::chrono::duration<double>(std::max(cut - start, end - cut)).count();
      state.SetIterationTime(std::chrono::duration<double>(end - start).count());
      settle();
      if (cache.size() >= before) {
        state.SkipWithError("no batch was cut and settled");
        break;
      }
      batchItems = before - cache.size();
      fill();
    }
    state.counters["items"] = static_cast<double>(batchItems);
    state.counters["main_cpu_ms"] = mainCpu * 1e3 / static_cast<double>(state.iterations());
    state.counters["longest_beat_ms"] = longestBeats * 1e3 / static_cast<double>(state.iterations());
    state.counters["stored"] = static_cast<double>(viewer.stored());
  }
  Hmx::Clock::UseRealTime();
}
BENCHMARK(BM_HeartbeatCutsBatchWithStore)->Apply(BatchAgainstItemByItem);

// The hand-over alone: a full batch of fresh typical items (580, payloads rendered and names
// read as at admission) given to the event store, and the main-runner tasks that leaves, per
// item. state.range(0) = 1 hands the items over one by one (the reference).
void BM_StoreHandOff(benchmark::State& state) {
  const bool itemByItem = state.range(0) != 0;
  logging::SetMinLogLevel(3);
  QoroTask::IQMTManager* tasks = QoroTask::GetQMTManager();
  ViewerStore viewer;
  if (!viewer.ok()) {
    state.SkipWithError("the event store did not open");
    return;
  }
  constexpr size_t kBatchItems = 580;  // a full batch of typical items
  int tag = 0;
  double mainCpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<MonitorLogItem>> items;
    std::vector<IMonitorLogItem*> batch;
    for (size_t i = 0; i < kBatchItems; ++i) {
      items.emplace_back(TypicalItem(tag++));
      items.back()->GetPayloadJson();
      items.back()->GetRateLimitKey();  // fills the name caches, as admission does
      items.back()->GetProductType();
      batch.push_back(items.back().get());
    }
    state.ResumeTiming();
    const double cpuStart = bench_items::ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (itemByItem) {
      for (IMonitorLogItem* item : batch) viewer.store().StoreMonitorLogItem(item);
    } else {
      viewer.store().StoreMonitorLogItems(batch);
    }
    tasks->RunUntilIdle();
    const auto end = std::chrono::steady_clock::now();
    mainCpu += bench_items::ThreadCpuSeconds() - cpuStart;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    ViewerStore::Settle();
  }
  const double n = static_cast<double>(kBatchItems);
  state.counters["items"] = n;
  state.counters["us_per_item"] = benchmark::Counter(n * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["main_cpu_us_per_item"] = mainCpu * 1e6 / (n * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_StoreHandOff)->Apply(BatchAgainstItemByItem);

}  // namespace
