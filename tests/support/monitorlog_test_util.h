#pragma once

// Helpers of the monitor-log tests: records that report their destruction, a typical composed
// item, JSON parsing and the check of a payload against the public Snowplow schemas.

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <memory>
#include <string>

#include "MonitorLog/QoroMonitorLogItem.h"
#include "ai_studio_v2/ai_studio_v2_DeviceEntity.h"
#include "ai_studio_v2/ai_studio_v2_Interaction.h"
#include "ai_studio_v2/ai_studio_v2_ProductEntity.h"
#include "ai_studio_v2/ai_studio_v2_UserEntity.h"
#include "core/QoroSnowplowUtils.h"
#include "iglu_validation.h"

namespace monitorlog_test {

// A real interaction event that sets *destroyed when it dies and, when `schema_key` is given,
// answers that schema key instead of its own.
class TrackedInteraction : public QoroSnowplow::ai_studio_v2_Interaction {
 public:
  explicit TrackedInteraction(bool* destroyed, std::string schema_key = std::string())
      : destroyed_(destroyed), schema_key_(std::move(schema_key)) {}
  ~TrackedInteraction() override {
    if (destroyed_) *destroyed_ = true;
  }
  std::string getSchemaKey() override {
    return schema_key_.empty() ? QoroSnowplow::ai_studio_v2_Interaction::getSchemaKey() : schema_key_;
  }

 private:
  bool* destroyed_;
  std::string schema_key_;
};

inline Json::Value ParseJson(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &v, &errors)) << errors << "\n" << text;
  return v;
}

inline Json::Value RecordJson(QoroSnowplow::ISnowplowObject* record) {
  Json::Value out;
  QoroSnowplow::QoroSnowplowUtils::queryJsonSerialObject(record)->getJson(out);
  return out;
}

// A typical item as the composer leaves it: an interaction event, the user, device and product
// entities and the tracker parameters.
struct ComposedItem {
  std::unique_ptr<ns_qoro_telemetry::MonitorLogItem> item;
  QoroSnowplow::ISnowplowObject* event = nullptr;      // owned by the item
  QoroSnowplow::ISnowplowObject* user = nullptr;       // owned by the item
  QoroSnowplow::ISnowplowObject* device = nullptr;     // owned by the item
  QoroSnowplow::ISnowplowObject* product = nullptr;    // owned by the item
};

inline ComposedItem MakeComposedItem(const std::string& event_id = "6f1c2a7e-0b3d-4c55-9e1a-2b7f0c9d4e11") {
  using namespace QoroSnowplow;
  ComposedItem c;
  c.item.reset(new ns_qoro_telemetry::MonitorLogItem);

  auto* event = QoroSnowplow_Create_ai_studio_v2_Interaction();
  event->set_event_name(e_Interaction_event_name_join);
  event->set_event_type(e_Interaction_event_type_click);
  event->set_feature_name(e_Interaction_feature_name_share);
  c.event = dynamic_cast<ISnowplowObject*>(event);

  auto* user = QoroSnowplow_Create_ai_studio_v2_UserEntity();
  user->set_user_id("u-1001");
  user->set_account_id("a-77");
  c.user = dynamic_cast<ISnowplowObject*>(user);

  auto* device = QoroSnowplow_Create_ai_studio_v2_DeviceEntity();
  device->set_os_name("mac");
  device->set_device_model("MacBookPro18,3");
  device->set_device_id("dev-42");
  device->set_os_version("14.4.1");
  c.device = dynamic_cast<ISnowplowObject*>(device);

  auto* product = QoroSnowplow_Create_ai_studio_v2_ProductEntity();
  product->set_client_version("6.1.0.1234");
  product->set_cluster_db_name("cluster-a");
  c.product = dynamic_cast<ISnowplowObject*>(product);

  c.item->SetObject(ns_qoro_telemetry::kLogPropertyEventRecord, c.event);
  c.item->SetObjectList(ns_qoro_telemetry::kLogPropertyContexts, {c.user, c.device, c.product});
  c.item->SetStringProperties({
      {ns_qoro_telemetry::kLogPropertyAppId, "qoro_desktop"},
      {ns_qoro_telemetry::kLogPropertyPlatform, "pc"},
      {ns_qoro_telemetry::kLogPropertyDeviceTime, "1718000000123"},
      {ns_qoro_telemetry::kLogPropertyEvent, "ue"},
      {ns_qoro_telemetry::kLogPropertyEventId, event_id},
      {ns_qoro_telemetry::kLogPropertyTrackerVersion, "cpp-0.3.0"},
  });
  return c;
}

using test_support::IgluResult;

// Validates a payload_data text (and the events and contexts inside it) with the Python
// validator. `report` receives the validator's output.
inline IgluResult ValidatePayloadWithIglu(const std::string& payload, std::string* report) {
  return test_support::RunIgluValidator("python/validate_payload.py", payload, report);
}

}  // namespace monitorlog_test
