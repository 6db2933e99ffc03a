#pragma once

// The typical content of a log item in the service and upload tests.

#include <string>

#include "MonitorLog/QoroMonitorLogItem.h"
#include "core/QoroSnowplowUtils.h"
#include "qoro_telemetry/QoroMonitorLogTypes.h"

namespace test_support {

// Gives `item` an interaction event named "join_<tag>" with user, device and product entities.
inline void SetInteraction(ns_qoro_telemetry::MonitorLogItem* item, const std::string& tag) {
  using QoroSnowplow::QoroSnowplowUtils;
  QoroSnowplow::ISnowplowObject* event = QoroSnowplowUtils::createSpObject(QoroSnowplow::ObjectID_aco_v2_Interaction);
  event->setPropertyValue("event_name", ZLogValue("join_" + tag));
  item->SetObject(ns_qoro_telemetry::kLogPropertyEventRecord, event);
  item->SetObjectList(ns_qoro_telemetry::kLogPropertyContexts,
                      {QoroSnowplowUtils::createSpObject(QoroSnowplow::ObjectID_aco_v2_UserEntity),
                       QoroSnowplowUtils::createSpObject(QoroSnowplow::ObjectID_aco_v2_DeviceEntity),
                       QoroSnowplowUtils::createSpObject(QoroSnowplow::ObjectID_aco_v2_ProductEntity)});
}

}  // namespace test_support
