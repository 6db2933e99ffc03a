// One typical log item: an interaction event with the user, device and product entities and the
// tracker parameters, composed and rendered to its payload JSON.

#include <benchmark/benchmark.h>

#include <memory>

#include "MonitorLog/QoroMonitorLogItem.h"
#include "bench_typical_item.h"

using namespace ns_qoro_telemetry;

namespace {

std::unique_ptr<MonitorLogItem> ComposeTypicalItem() {
  std::unique_ptr<MonitorLogItem> item(new MonitorLogItem);
  bench_items::FillTypicalItem(item.get(), "join", "6f1c2a7e-0b3d-4c55-9e1a-2b7f0c9d4e11");
  return item;
}

// Compose, key and render: what admission of one item costs the item itself. With
// state.range(0) = 1 the payload is rendered the JsonCpp way (the reference).
void BM_ComposeAndRenderItem(benchmark::State& state) {
  const bool jsoncpp = state.range(0) != 0;
  size_t bytes = 0;
  for (auto _ : state) {
    std::unique_ptr<MonitorLogItem> item = ComposeTypicalItem();
    benchmark::DoNotOptimize(item->GetRateLimitKey());
    if (jsoncpp) {
      std::vector<TrackerParamMap> maps(1);
      item->CollectTrackerParams(maps.front());
      bytes = WritePayloadData(maps).size();
    } else {
      bytes = item->GetPayloadJson().size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["payload_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeAndRenderItem)->ArgName("jsoncpp")->Arg(0)->Arg(1);

// Rendering alone, the JsonCpp way (the item's cache bypassed by collecting afresh).
void BM_RenderPayloadOnly(benchmark::State& state) {
  std::unique_ptr<MonitorLogItem> item = ComposeTypicalItem();
  for (auto _ : state) {
    std::vector<TrackerParamMap> maps(1);
    item->CollectTrackerParams(maps.front());
    benchmark::DoNotOptimize(WritePayloadData(maps));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderPayloadOnly);

// The same payload written with the records' text writer, as admission renders it now.
void BM_RenderPayloadText(benchmark::State& state) {
  std::unique_ptr<MonitorLogItem> item = ComposeTypicalItem();
  std::string payload;
  for (auto _ : state) {
    payload.assign(kPayloadDataHead.data(), kPayloadDataHead.size());
    item->WriteTrackerParams(payload);
    payload.append(kPayloadDataTail.data(), kPayloadDataTail.size());
    benchmark::DoNotOptimize(payload.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderPayloadText);

}  // namespace
