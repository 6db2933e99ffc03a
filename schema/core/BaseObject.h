#pragma once

#include <json/value.h>

#include <string>
#include <vector>

#include "core/ISnowplowObject.h"
#include "core/JsonText.h"
#include "core/SnowplowField.h"
#include "core/ZLogValue.h"

namespace QoroSnowplow {

// The entity base of every record: the five built-in properties, the schema identity, generic
// property access by name and the JSON entry. ISnowplowJsonSerial is the primary base, so the
// JSON view of a record is the record's own start address.
template <class I>
class QOROSNOWPLOW_EXPORT BaseObject : public virtual I, public ISnowplowJsonSerial {
 public:
  BaseObject();
  ~BaseObject() override;
  BaseObject(const BaseObject&) = delete;
  BaseObject& operator=(const BaseObject&) = delete;

  // ISnowplowJsonSerial. For an entity: {"schema": URI, "data": {...}}.
  bool getJson(Json::Value& out) override;

  ISnowplowObject* set_when_collection_toggle_off_action(
      e_QoroSnowplowObject_when_collection_toggle_off_action value) override;
  ISnowplowObject* set_when_collection_toggle_off_action(const std::string& value) override;
  e_QoroSnowplowObject_when_collection_toggle_off_action get_when_collection_toggle_off_action() override;
  ISnowplowObject* set_sampling_config_version(const std::string& value) override;
  const std::string& get_sampling_config_version() override;
  ISnowplowObject* set_sampling_rate(double value) override;
  ISnowplowObject* set_sampling_rate(int value) override;
  ISnowplowObject* set_sampling_rate(long long value) override;
  ISnowplowObject* set_is_required_event(bool value) override;
  bool get_is_required_event() override;
  ISnowplowObject* set_data_collection_flag(double value) override;
  ISnowplowObject* set_data_collection_flag(int value) override;
  ISnowplowObject* set_data_collection_flag(long long value) override;

  int32_t queryPropertyType(const std::string& name) override;
  bool setPropertyValue(const std::string& name, const ZLogValue& value) override;
  bool queryPropertyValue(const std::string& name, ZLogValue& out) override;
  bool queryPropertyValue(const std::string& name, std::vector<std::string>& out) override;

  std::string getSchemaKey() override;
  std::string getSchemaUri() override;
  int32_t getIntAttribute() override;
  void setStringAttribute(const char* value) override;
  virtual const std::string& getStringAttribute();
  void* query_interface(int32_t id) override;
  // Writes the built-in properties that have a value into `out`; record classes extend it.
  virtual bool getJson_internal(Json::Value& out);
  // Sets the schema identity; every record class overrides it.
  virtual void initEventType_internal();
  // Appends the record's JSON to `out` as text: byte for byte Json::FastWriter's text of what
  // getJson gives (without the line feed after the document), with getJson's result. Every
  // record class writes it straight from its fields; this fallback goes through getJson.
  virtual bool writeJsonText(JsonText& out);

  // The JSON writers every layer uses.
  static bool setJsonNumber_internal(Json::Value& object, const char* key, const _NumberValue& value);
  static bool setJsonArray_internal(Json::Value& array, const ZLogValue& value);

 protected:
  // Used by getJson and getJson_internal of every layer: resets a non-object output so that
  // member access cannot throw.
  static void prepareOutput(Json::Value& out);

  EnumField f_when_collection_toggle_off_action_;
  StringField f_sampling_config_version_;
  NumberField f_sampling_rate_;
  BoolField f_is_required_event_;
  NumberField f_data_collection_flag_;

  const char* vendor_;
  const char* name_;
  const char* format_;
  const char* version_;

  int32_t int_attribute_;
  std::string string_attribute_;
};

// The event base: wraps the record's JSON in the unstructured-event envelope.
template <class I>
class QOROSNOWPLOW_EXPORT BaseEvent : public BaseObject<I> {
 public:
  BaseEvent() = default;
  ~BaseEvent() override;
  // {"schema": "iglu:com.snowplowanalytics.snowplow/unstruct_event/jsonschema/1-0-0",
  //  "data": {"schema": URI, "data": {...}}}
  bool getJson(Json::Value& out) override;
};

extern template class BaseObject<ISnowplowObject>;
extern template class BaseEvent<ISnowplowObject>;

// The URI of the unstructured-event envelope.
constexpr char kUnstructEventSchemaUri[] = "iglu:com.snowplowanalytics.snowplow/unstruct_event/jsonschema/1-0-0";
QOROSNOWPLOW_EXPORT extern const char* const kUnstructEventSchema;

}  // namespace QoroSnowplow
