#pragma once

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <cstddef>
#include <memory>
#include <string>

#include "core/ISnowplowObject.h"
#include "core/QoroSnowplowUtils.h"
#include "core/ZLogValue.h"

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

// The schema of the unstructured-event envelope around every event (written out here, so that
// the tests do not take the module's own constant on trust).
constexpr char kUnstruct[] = "iglu:com.snowplowanalytics.snowplow/unstruct_event/jsonschema/1-0-0";

// Parses a JSON text written in a test; a malformed text fails the test.
inline Json::Value Parse(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &v, &errors)) << errors << text;
  return v;
}

// The data object expected: the five defaults plus `extra` (a JSON object text).
inline Json::Value Expected(const std::string& extra) {
  Json::Value d = DefaultData();
  Json::Value e = Parse(extra);
  for (const auto& k : e.getMemberNames()) d[k] = e[k];
  return d;
}

// The whole JSON expected of a record with schema `uri` whose data is the defaults plus `extra`:
// an entity's own self-describing JSON, or an event's inside the unstructured-event envelope.
inline Json::Value Expected(const std::string& uri, const std::string& extra) {
  Json::Value own(Json::objectValue);
  own["schema"] = uri;
  own["data"] = Expected(extra);
  if (uri.find(".entities/") != std::string::npos) return own;
  Json::Value env(Json::objectValue);
  env["schema"] = kUnstruct;
  env["data"] = own;
  return env;
}

// A record's own schema URI: the inner one of an event, the outer one of an entity.
inline std::string OwnSchema(QoroSnowplow::ISnowplowObject* rec) {
  Json::Value j = JsonOf(rec);
  if (j["schema"].asString() == kUnstruct) return j["data"]["schema"].asString();
  return j["schema"].asString();
}

// The same, for a record the caller says is an event (its envelope is checked) or an entity.
inline std::string OwnSchema(QoroSnowplow::ISnowplowObject* rec, bool event) {
  Json::Value j = JsonOf(rec);
  if (event) {
    EXPECT_EQ(j["schema"].asString(), kUnstruct);
    return j["data"]["schema"].asString();
  }
  return j["schema"].asString();
}

template <class C>
C* As(QoroSnowplow::ISnowplowObject* o) {
  return dynamic_cast<C*>(o);
}

// The pointer query_interface should give: the record seen as the view V.
template <class C, class V>
void* ViewOf(QoroSnowplow::ISnowplowObject* o) {
  return static_cast<V*>(As<C>(o));
}

// Makes `top` a list nested `levels` deep (a list is one level) around one int32, built in place:
// copying such a value would itself recurse once per level.
inline void MakeNestedList(ZLogValue& top, size_t levels) {
  top = ZLogValue::List();
  ZLogValue* at = &top;
  for (size_t i = 1; i < levels; ++i) {
    at->list.emplace_back();
    at = &at->list.back();
    at->kind = ZLogValue::kList;
  }
  at->list.push_back(ZLogValue::Int32(7));
}

}  // namespace qoro_test
