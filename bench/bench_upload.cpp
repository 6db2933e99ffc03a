// The upload pipeline: AddLogItem of a typical item (an interaction event with three entities)
// into a collector category's cache of 0, 500 and 2,499 items (the largest cache that still
// admits) and 2,500 (rejected at the limit); against the floor of building and writing the same
// payload documents with JsonCpp alone. Then cutting a full batch and writing its body.

#include <benchmark/benchmark.h>
#include <json/value.h>
#include <json/writer.h>

#include <memory>
#include <string>
#include <unordered_set>

#include "Hmx/HmxTime.h"
#include "MonitorLog/QoroMonitorLogItem.h"
#include "MonitorLog/QoroMonitorLogOutputStream.h"
#include "MonitorLog/QoroMonitorLogService.h"
#include "MonitorLog/QoroMonitorLogUploadData.h"
#include "core/QoroSnowplowUtils.h"
#include "logging/logging.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // Json::FastWriter, the module's writer

using namespace ns_qoro_telemetry;

namespace {

class BenchHostDelegate final : public IQoroTelemetryHostDelegate {
 public:
  void GetCollectorInfo(ZMonitorLogCategory, CollectorInfo& info) override {
    info.endpoint = "collector.invalid";
    info.collection_toggle = 1;
  }
  void OnHostNotify(ZMonitorLogCategory, void*) override {}
};

MonitorLogItem* TypicalItem(int tag) {
  using QoroSnowplow::QoroSnowplowUtils;
  auto* item = new MonitorLogItem();
  QoroSnowplow::ISnowplowObject* event = QoroSnowplowUtils::createSpObject(QoroSnowplow::ObjectID_aco_v2_Interaction);
  // 100 event names, so 100 rate-limit keys in turn: within the limiter's tracked keys, and (with
  // the clock moving 100 ms per item) never above a key's limit.
  event->setPropertyValue("event_name", ZLogValue("join_" + std::to_string(tag % 100)));
  item->SetObject(kLogPropertyEventRecord, event);
  item->SetObjectList(kLogPropertyContexts,
                      {QoroSnowplowUtils::createSpObject(QoroSnowplow::ObjectID_aco_v2_UserEntity),
                       QoroSnowplowUtils::createSpObject(QoroSnowplow::ObjectID_aco_v2_DeviceEntity),
                       QoroSnowplowUtils::createSpObject(QoroSnowplow::ObjectID_aco_v2_ProductEntity)});
  item->SetStringProperty(kLogPropertyPlatform, "pc");
  item->SetStringProperty(kLogPropertyEvent, "ue");
  item->SetStringProperty(kLogPropertyTrackerVersion, "cpp-1.0");
  item->SetStringProperty(kLogPropertyEventId, "eid-" + std::to_string(tag));
  return item;
}

const std::unordered_set<QoroSnowplow::ObjectID> kNoIds;

void BM_AddLogItem(benchmark::State& state) {
  logging::SetMinLogLevel(3);
  Hmx::Clock::SetManual(1700000000000);
  BenchHostDelegate host;
  zMonitorLogService service;
  service.Init(nullptr, &host, nullptr, nullptr, nullptr, 4);
  const size_t cached = static_cast<size_t>(state.range(0));
  int tag = 0;
  for (size_t i = 0; i < cached; ++i) {
    service.AddLogItem(TypicalItem(tag++), 2, kNoIds);
    Hmx::Clock::AdvanceMilliseconds(100);
  }
  CQoroMonitorLogItems& cache = service.MutableUploadDataForTesting().Items();
  for (auto _ : state) {
    state.PauseTiming();
    MonitorLogItem* item = TypicalItem(tag++);
    Hmx::Clock::AdvanceMilliseconds(100);
    state.ResumeTiming();
    benchmark::DoNotOptimize(service.AddLogItem(item, 2, kNoIds));
    state.PauseTiming();
    if (cache.size() > cached) cache.DeleteTail(cache.size() - cached);
    state.ResumeTiming();
  }
  state.counters["cached"] = static_cast<double>(cache.size());
  Hmx::Clock::UseRealTime();
}
BENCHMARK(BM_AddLogItem)->Arg(0)->Arg(500)->Arg(2499)->Arg(2500)->Unit(benchmark::kMicrosecond);

Json::Value EntityJson(const char* name) {
  Json::Value data(Json::objectValue);
  data["data_collection_flag"] = 0;
  data["is_required_event"] = false;
  data["sampling_config_version"] = "0.1";
  data["sampling_rate"] = 1.0;
  data["when_collection_toggle_off_action"] = "disabled";
  Json::Value entity(Json::objectValue);
  entity["data"] = data;
  entity["schema"] = std::string("iglu:vnd.qoro.aco_v2.entities/") + name + "/jsonschema/1-0-0";
  return entity;
}

// The floor: the same item's documents (three entities in a contexts document, the event in its
// envelope, the payload_data document around them) built and written with JsonCpp alone.
void BM_PayloadFloorJsonCpp(benchmark::State& state) {
  Json::FastWriter writer;
  int tag = 0;
  for (auto _ : state) {
    Json::Value contexts(Json::objectValue);
    Json::Value& list = contexts["data"] = Json::Value(Json::arrayValue);
    list.append(EntityJson("User"));
    list.append(EntityJson("Device"));
    list.append(EntityJson("Product"));
    contexts["schema"] = "iglu:com.snowplowanalytics.snowplow/contexts/jsonschema/1-0-1";

    Json::Value eventData(Json::objectValue);
    eventData["data_collection_flag"] = 0;
    eventData["event_name"] = "join_" + std::to_string(tag);
    eventData["is_required_event"] = false;
    eventData["sampling_config_version"] = "0.1";
    eventData["sampling_rate"] = 1.0;
    eventData["when_collection_toggle_off_action"] = "disabled";
    Json::Value event(Json::objectValue);
    event["data"]["data"] = eventData;
    event["data"]["schema"] = "iglu:vnd.qoro.aco_v2/Interaction/jsonschema/1-0-0";
    event["schema"] = "iglu:com.snowplowanalytics.snowplow/unstruct_event/jsonschema/1-0-0";

    Json::Value params(Json::objectValue);
    params["co"] = writer.write(contexts);
    params["e"] = "ue";
    params["eid"] = "eid-" + std::to_string(tag++);
    params["p"] = "pc";
    params["tv"] = "cpp-1.0";
    params["ue_pr"] = writer.write(event);
    Json::Value payload(Json::objectValue);
    payload["data"].append(params);
    payload["schema"] = "iglu:com.snowplowanalytics.snowplow/payload_data/jsonschema/1-0-4";
    benchmark::DoNotOptimize(writer.write(payload));
  }
}
BENCHMARK(BM_PayloadFloorJsonCpp)->Unit(benchmark::kMicrosecond);

// Cutting a full batch (the head items within 1,000,000 bytes) from a cache of 2,500 typical items
// and writing its payload_data body.
void BM_CutBatchAndWriteBody(benchmark::State& state) {
  logging::SetMinLogLevel(3);
  CQoroMonitorLogItems cache;
  for (int i = 0; i < 2500; ++i) {
    MonitorLogItem* item = TypicalItem(i);
    item->GetPayloadJson();
    cache.Append(item);
  }
  size_t batchItems = 0;
  size_t bodyBytes = 0;
  for (auto _ : state) {
    std::vector<IMonitorLogItem*> batch;
    cache.GetToWriteNetItems(batch, /*peek=*/false);
    QoroMonitorLogOutputStream stream(4);
    stream.Write(batch);
    batchItems = batch.size();
    bodyBytes = stream.GetPayload().GetLength();
    benchmark::DoNotOptimize(stream.GetPayload().data());
    cache.SetSyncingPosition(0);
  }
  state.counters["items"] = static_cast<double>(batchItems);
  state.counters["body_bytes"] = static_cast<double>(bodyBytes);
  state.counters["us_per_item"] = benchmark::Counter(
      static_cast<double>(batchItems) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CutBatchAndWriteBody)->Unit(benchmark::kMillisecond);

}  // namespace
