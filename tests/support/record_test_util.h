#pragma once

#include <json/value.h>

#include <memory>
#include <string>

#include "core/ISnowplowObject.h"
#include "core/QoroSnowplowUtils.h"

namespace qoro_test {

// Owns a record through its root interface.
using RecordPtr = std::unique_ptr<QoroSnowplow::ISnowplowObject>;

inline RecordPtr Make(int32_t id) {
  return RecordPtr(QoroSnowplow::QoroSnowplowUtils::createObject(static_cast<QoroSnowplow::ObjectID>(id)));
}

// The full JSON of a record through its ISnowplowJsonSerial view.
inline Json::Value JsonOf(QoroSnowplow::ISnowplowObject* record, bool* ok = nullptr) {
  Json::Value out;
  bool r = QoroSnowplow::QoroSnowplowUtils::queryJsonSerialObject(record)->getJson(out);
  if (ok) *ok = r;
  return out;
}

// The property object of a record: "data" of an entity, "data"."data" of an event.
inline Json::Value DataOf(QoroSnowplow::ISnowplowObject* record, bool* ok = nullptr) {
  Json::Value out = JsonOf(record, ok);
  Json::Value inner = out["data"];
  if (inner.isObject() && inner.isMember("schema") && out["schema"].asString().find("/unstruct_event/") != std::string::npos)
    return inner["data"];
  return inner;
}

// The five built-in properties at their defaults.
inline Json::Value DefaultData() {
  Json::Value d(Json::objectValue);
  d["when_collection_toggle_off_action"] = "disabled";
  d["sampling_config_version"] = "0.1";
  d["sampling_rate"] = 1.0;
  d["is_required_event"] = false;
  d["data_collection_flag"] = 0;
  return d;
}

}  // namespace qoro_test
