#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/QoroSnowplowExport.h"

namespace Json {
class Value;
}

class ZLogValue;

// Values of the built-in property "when_collection_toggle_off_action". 0 clears the property;
// any value outside 1..4 clears it too.
enum e_QoroSnowplowObject_when_collection_toggle_off_action : int32_t {
  e_QoroSnowplowObject_when_collection_toggle_off_action_unset = 0,
  e_QoroSnowplowObject_when_collection_toggle_off_action_masked = 1,
  e_QoroSnowplowObject_when_collection_toggle_off_action_unmasked = 2,
  e_QoroSnowplowObject_when_collection_toggle_off_action_disabled = 3,
  e_QoroSnowplowObject_when_collection_toggle_off_action_na = 4,
};

QOROSNOWPLOW_EXPORT extern const char* const s_QoroSnowplowObject_when_collection_toggle_off_action_str[5];

namespace QoroSnowplow {

// A number together with the width it was given in.
struct _NumberValue {
  enum Kind : int32_t { kNone = 0, kInt32 = 1, kInt64 = 2, kDouble = 3 };
  union {
    int32_t i32;
    int64_t i64;
    double d;
  } value;
  int32_t kind;

  _NumberValue() : kind(kNone) { value.i64 = 0; }
  static _NumberValue Int32(int32_t v) {
    _NumberValue n;
    n.value.i32 = v;
    n.kind = kInt32;
    return n;
  }
  static _NumberValue Int64(int64_t v) {
    _NumberValue n;
    n.value.i64 = v;
    n.kind = kInt64;
    return n;
  }
  static _NumberValue Double(double v) {
    _NumberValue n;
    n.value.d = v;
    n.kind = kDouble;
    return n;
  }
};

// Property type codes answered by queryPropertyType.
enum PropertyType : int32_t {
  kPropertyNone = 0,
  kPropertyString = 1,  // strings and enums
  kPropertyNumber = 2,  // numbers and integers
  kPropertyBool = 3,
  kPropertyList = 4,
};

// query_interface ids shared by every record.
constexpr int32_t kJsonSerialInterfaceId = -2;
constexpr int32_t kSnowplowObjectInterfaceId = -1;

// The root interface of every analytics record. The operation order is the interface's layout.
class QOROSNOWPLOW_EXPORT ISnowplowObject {
 public:
  virtual ~ISnowplowObject();

  virtual ISnowplowObject* set_when_collection_toggle_off_action(
      e_QoroSnowplowObject_when_collection_toggle_off_action value) = 0;
  virtual ISnowplowObject* set_when_collection_toggle_off_action(const std::string& value) = 0;
  virtual e_QoroSnowplowObject_when_collection_toggle_off_action get_when_collection_toggle_off_action() = 0;
  virtual ISnowplowObject* set_sampling_config_version(const std::string& value) = 0;
  virtual const std::string& get_sampling_config_version() = 0;
  virtual ISnowplowObject* set_sampling_rate(double value) = 0;
  virtual ISnowplowObject* set_sampling_rate(int value) = 0;
  virtual ISnowplowObject* set_sampling_rate(long long value) = 0;
  virtual ISnowplowObject* set_is_required_event(bool value) = 0;
  virtual bool get_is_required_event() = 0;
  virtual ISnowplowObject* set_data_collection_flag(double value) = 0;
  virtual ISnowplowObject* set_data_collection_flag(int value) = 0;
  virtual ISnowplowObject* set_data_collection_flag(long long value) = 0;

  virtual int32_t queryPropertyType(const std::string& name) = 0;
  virtual bool queryPropertyValue(const std::string& name, ZLogValue& out) = 0;
  virtual bool setPropertyValue(const std::string& name, const ZLogValue& value) = 0;
  virtual bool queryPropertyValue(const std::string& name, std::vector<std::string>& out) = 0;

  virtual std::string getSchemaKey() = 0;
  virtual std::string getSchemaUri() = 0;
  virtual int32_t getIntAttribute() = 0;
  virtual void setStringAttribute(const char* value) = 0;
  virtual std::string getAuxString();
  virtual bool isAuxEnabled();
  virtual void* query_interface(int32_t id) = 0;
  virtual std::string get_data_type();
};

// The JSON view of a record, obtained with query_interface(-2).
class QOROSNOWPLOW_EXPORT ISnowplowJsonSerial {
 public:
  virtual ~ISnowplowJsonSerial();
  // Fills `out` with the record's self-describing JSON. False when a number or list property
  // could not be written; everything else is written all the same.
  virtual bool getJson(Json::Value& out) = 0;
};

// Declared for the host; the module stores the pointer and never calls through it.
class QOROSNOWPLOW_EXPORT ISnowplowCrypt {
 public:
  virtual ~ISnowplowCrypt();
};

}  // namespace QoroSnowplow
