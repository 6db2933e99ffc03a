// One typical log item: an interaction event with the user, device and product entities and the
// tracker parameters, composed and rendered to its payload JSON.

#include <benchmark/benchmark.h>

#include <memory>

#include "MonitorLog/QoroMonitorLogItem.h"
#include "ai_studio_v2/ai_studio_v2_DeviceEntity.h"
#include "ai_studio_v2/ai_studio_v2_Interaction.h"
#include "ai_studio_v2/ai_studio_v2_ProductEntity.h"
#include "ai_studio_v2/ai_studio_v2_UserEntity.h"

using namespace ns_qoro_telemetry;
using QoroSnowplow::ISnowplowObject;

namespace {

std::unique_ptr<MonitorLogItem> ComposeTypicalItem() {
  std::unique_ptr<MonitorLogItem> item(new MonitorLogItem);
  auto* event = QoroSnowplow_Create_ai_studio_v2_Interaction();
  event->set_event_name(e_Interaction_event_name_join);
  event->set_event_type(e_Interaction_event_type_click);
  event->set_feature_name(e_Interaction_feature_name_share);
  auto* user = QoroSnowplow_Create_ai_studio_v2_UserEntity();
  user->set_user_id("u-1001");
  user->set_account_id("a-77");
  auto* device = QoroSnowplow_Create_ai_studio_v2_DeviceEntity();
  device->set_os_name("mac");
  device->set_device_model("MacBookPro18,3");
  device->set_device_id("dev-42");
  device->set_os_version("14.4.1");
  auto* product = QoroSnowplow_Create_ai_studio_v2_ProductEntity();
  product->set_client_version("6.1.0.1234");
  product->set_cluster_db_name("cluster-a");

  item->SetObject(kLogPropertyEventRecord, dynamic_cast<ISnowplowObject*>(event));
  item->SetObjectList(kLogPropertyContexts, {dynamic_cast<ISnowplowObject*>(user), dynamic_cast<ISnowplowObject*>(device),
                                             dynamic_cast<ISnowplowObject*>(product)});
  item->SetStringProperties({
      {kLogPropertyAppId, "qoro_desktop"},
      {kLogPropertyPlatform, "pc"},
      {kLogPropertyDeviceTime, "1718000000123"},
      {kLogPropertyEvent, "ue"},
      {kLogPropertyEventId, "6f1c2a7e-0b3d-4c55-9e1a-2b7f0c9d4e11"},
      {kLogPropertyTrackerVersion, "cpp-0.3.0"},
  });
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
