#pragma once

// The typical log item of the module's benchmarks, as the composer leaves it: an interaction
// event with the user, device and product entities (about ten fields) and the tracker
// parameters; a 1.7 kB payload. Also the host delegates of the benchmarks and the main thread's
// CPU clock.

#include <time.h>

#include <string>
#include <utility>

#include "MonitorLog/QoroMonitorLogItem.h"
#include "qoro_telemetry/QoroMonitorLogTypes.h"
#include "ai_studio_v2/ai_studio_v2_DeviceEntity.h"
#include "ai_studio_v2/ai_studio_v2_Interaction.h"
#include "ai_studio_v2/ai_studio_v2_ProductEntity.h"
#include "ai_studio_v2/ai_studio_v2_UserEntity.h"

namespace bench_items {

// The host delegate of the benchmarks that send nothing: every category collected, towards an
// endpoint that does not resolve.
class BenchHostDelegate final : public ns_qoro_telemetry::IQoroTelemetryHostDelegate {
 public:
  void GetCollectorInfo(ns_qoro_telemetry::ZMonitorLogCategory, ns_qoro_telemetry::CollectorInfo& info) override {
    info.endpoint = "collector.invalid";
    info.collection_toggle = 1;
  }
  void OnHostNotify(ns_qoro_telemetry::ZMonitorLogCategory, void*) override {}
};

// The host delegate of the benchmarks that upload: every category collected, towards `endpoint`
// as given.
class EndpointDelegate final : public ns_qoro_telemetry::IQoroTelemetryHostDelegate {
 public:
  explicit EndpointDelegate(std::string endpoint) : endpoint_(std::move(endpoint)) {}
  void GetCollectorInfo(ns_qoro_telemetry::ZMonitorLogCategory, ns_qoro_telemetry::CollectorInfo& info) override {
    info.endpoint = endpoint_;
    info.collection_toggle = 1;
    info.scheme_flag = 1;
  }
  void OnHostNotify(ns_qoro_telemetry::ZMonitorLogCategory, void*) override {}

 private:
  std::string endpoint_;
};

// CPU time of the calling thread, in seconds.
inline double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Fills `item` and returns it.
inline ns_qoro_telemetry::MonitorLogItem* FillTypicalItem(ns_qoro_telemetry::MonitorLogItem* item,
                                                          const std::string& event_name,
                                                          const std::string& event_id) {
  using namespace QoroSnowplow;
  using namespace ns_qoro_telemetry;
  auto* event = QoroSnowplow_Create_ai_studio_v2_Interaction();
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

  auto* event_record = dynamic_cast<ISnowplowObject*>(event);
  event_record->setPropertyValue("event_name", ZLogValue(event_name));
  item->SetObject(kLogPropertyEventRecord, event_record);
  item->SetObjectList(kLogPropertyContexts, {dynamic_cast<ISnowplowObject*>(user), dynamic_cast<ISnowplowObject*>(device),
                                             dynamic_cast<ISnowplowObject*>(product)});
  item->SetStringProperties({
      {kLogPropertyAppId, "qoro_desktop"},
      {kLogPropertyPlatform, "pc"},
      {kLogPropertyDeviceTime, "1718000000123"},
      {kLogPropertyEvent, "ue"},
      {kLogPropertyEventId, event_id},
      {kLogPropertyTrackerVersion, "cpp-0.3.0"},
  });
  return item;
}

}  // namespace bench_items
