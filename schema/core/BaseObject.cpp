/*
 * Implements the base record for Snowplow events: five built-in fields that can be set through
 * typed setters or by property name, queried by name and written as JSON. Output passes from
 * getJson to getJson_internal, which writes the fields into a JSON object; the event variant puts
 * that same object under "data" beside a schema URI. The helpers in the field namespace turn
 * dynamically typed numbers and lists into JSON. Setters write into the field objects directly,
 * and both the property queries and the JSON output read from there.
 */
#include "core/BaseObject.h"

#include <json/value.h>

#include <vector>

// Looked up by enum value, so the order has to follow the enum. Entry 0 is the empty text.
const char* const s_QoroSnowplowObject_when_collection_toggle_off_action_str[5] = {
    "", "masked", "unmasked", "disabled", "na"};

namespace QoroSnowplow {

const char* const kUnstructEventSchema = kUnstructEventSchemaUri;

namespace {
constexpr const char kToggleOffActionKey[] = "when_collection_toggle_off_action";
constexpr const char kSamplingConfigVersionKey[] = "sampling_config_version";
constexpr const char kSamplingRateKey[] = "sampling_rate";
constexpr const char kIsRequiredEventKey[] = "is_required_event";
constexpr const char kDataCollectionFlagKey[] = "data_collection_flag";
// The highest index of the name table, not its size: five entries counted from 0 end at 4. Adding
// an action means changing this, the table and the enum together.
constexpr int32_t kToggleOffActionCount = 4;
}  // namespace

ISnowplowObject::~ISnowplowObject() = default;
// Defaults for records that do not override these: empty texts, and aux switched on.
std::string ISnowplowObject::getAuxString() { return std::string(); }
bool ISnowplowObject::isAuxEnabled() { return true; }
std::string ISnowplowObject::get_data_type() { return std::string(); }
ISnowplowJsonSerial::~ISnowplowJsonSerial() = default;
ISnowplowCrypt::~ISnowplowCrypt() = default;

namespace field {

// The kind decides which union member is read. An unknown kind leaves the object untouched and
// returns false, so the key is missing rather than null.
bool write_number(Json::Value& object, const char* key, const _NumberValue& value) {
  switch (value.kind) {
    case _NumberValue::kInt32:
      object[key] = Json::Value(static_cast<Json::Int>(value.value.i32));
      return true;
    case _NumberValue::kInt64:
      // Kept as an integer because a double is exact only up to 2^53: 9007199254740993 would come
      // out as 9007199254740992.
      object[key] = Json::Value(static_cast<Json::Int64>(value.value.i64));
      return true;
    case _NumberValue::kDouble:
      object[key] = Json::Value(value.value.d);
      return true;
    default:
      return false;
  }
}

// Appends to whatever the array already holds. Skipped elements leave no placeholder, so a list of
// 1, a record and "a" becomes [1, "a"] and still returns true; false means only that the value is
// not a list. An empty list appends nothing, so a null array stays null.
bool write_list(Json::Value& array, const ZLogValue& value) {
  if (value.kind != ZLogValue::kList) return false;
  for (const ZLogValue& e : value.list) {
    switch (e.kind) {
      case ZLogValue::kBool:
        array.append(Json::Value(e.scalar.b));
        break;
      case ZLogValue::kDouble:
        array.append(Json::Value(e.scalar.d));
        break;
      case ZLogValue::kInt32:
        array.append(Json::Value(static_cast<Json::Int>(e.scalar.i32)));
        break;
      case ZLogValue::kInt64:
        array.append(Json::Value(static_cast<Json::Int64>(e.scalar.i64)));
        break;
      case ZLogValue::kString:
        array.append(Json::Value(e.str.c_str()));  // up to the first NUL byte
        break;
      default:
        break;  // empty values, records and nested lists are skipped
    }
  }
  return true;
}

// Walks the nesting with its own stack, so deep input cannot exhaust the call stack. The outermost
// list counts as depth 1: [[1], 2] passes with max_depth 2 and fails with 1, and with 0 every list
// fails. Records are not searched for lists inside them.
bool within_list_depth(const ZLogValue& value, size_t max_depth) {
  if (value.kind != ZLogValue::kList) return true;
  // One frame per open list: the next element to look at and the end of the list.
  struct Frame {
    // Points into the caller's lists, which must not change during the walk. For an empty list
    // both pointers are equal.
    const ZLogValue* next;
    const ZLogValue* end;
  };
  std::vector<Frame> open;
  open.push_back({value.list.data(), value.list.data() + value.list.size()});
  while (!open.empty()) {
    if (open.size() > max_depth) return false;
    Frame& top = open.back();
    while (top.next != top.end && top.next->kind != ZLogValue::kList) ++top.next;
    if (top.next == top.end) {
      open.pop_back();
      continue;
    }
    // Steps past the inner list before opening it, so the scan resumes behind it later. It has to
    // happen before push_back, which may move the frames and invalidate top; inner refers to the
    // caller's data and stays valid.
    const ZLogValue& inner = *top.next++;
    open.push_back({inner.list.data(), inner.list.data() + inner.list.size()});
  }
  return true;
}

}  // namespace field

// Binds each field to its JSON key and then applies the defaults. The schema parts start empty, so
// a bare record has no usable schema key or URI until they are filled in.
template <class I>
BaseObject<I>::BaseObject()
    : f_when_collection_toggle_off_action_(kToggleOffActionKey, false),
      f_sampling_config_version_(kSamplingConfigVersionKey, false),
      f_sampling_rate_(kSamplingRateKey, false),
      f_is_required_event_(kIsRequiredEventKey, false),
      f_data_collection_flag_(kDataCollectionFlagKey, false),
      vendor_(""),
      name_(""),
      format_(""),
      version_(""),
      int_attribute_(0) {
  // The defaults go through BaseObject's own setters (during construction no override exists).
  BaseObject::set_when_collection_toggle_off_action(e_QoroSnowplowObject_when_collection_toggle_off_action_disabled);
  BaseObject::set_sampling_config_version(std::string("0.1"));
  // The literal picks the overload: 1.0 goes to the double setter, and the 0 for the flag below to
  // the int one.
  BaseObject::set_sampling_rate(1.0);
  BaseObject::set_is_required_event(false);
  BaseObject::set_data_collection_flag(0);
}

template <class I>
BaseObject<I>::~BaseObject() = default;

// Keeps an object or null as it is, so members already in an object survive and the fields are
// merged in. Anything else, such as an array or a string, is replaced by an empty object, because
// jsoncpp does not allow access by key on it.
template <class I>
void BaseObject<I>::prepareOutput(Json::Value& out) {
  if (!out.isObject() && !out.isNull()) out = Json::Value(Json::objectValue);
}

template <class I>
bool BaseObject<I>::getJson(Json::Value& out) {
  prepareOutput(out);
  return getJson_internal(out);
}

// Like the other setters, returns the record itself so that calls can be chained.
template <class I>
ISnowplowObject* BaseObject<I>::set_when_collection_toggle_off_action(
    e_QoroSnowplowObject_when_collection_toggle_off_action value) {
  field::set_enum(f_when_collection_toggle_off_action_, value, s_QoroSnowplowObject_when_collection_toggle_off_action_str,
                  kToggleOffActionCount);
  return this;
}

// The text goes to the field directly, without the name table that the enum overload passes along.
template <class I>
ISnowplowObject* BaseObject<I>::set_when_collection_toggle_off_action(const std::string& value) {
  field::set(f_when_collection_toggle_off_action_, value);
  return this;
}

template <class I>
e_QoroSnowplowObject_when_collection_toggle_off_action BaseObject<I>::get_when_collection_toggle_off_action() {
  return static_cast<e_QoroSnowplowObject_when_collection_toggle_off_action>(f_when_collection_toggle_off_action_.number);
}

template <class I>
ISnowplowObject* BaseObject<I>::set_sampling_config_version(const std::string& value) {
  field::set(f_sampling_config_version_, value);
  return this;
}

template <class I>
const std::string& BaseObject<I>::get_sampling_config_version() {
  return f_sampling_config_version_.value;
}

// Separate overloads for double, int and long long hand the number on in its own type. With only
// double and long long, a call with an int would be ambiguous.
template <class I>
ISnowplowObject* BaseObject<I>::set_sampling_rate(double value) {
  field::set(f_sampling_rate_, value);
  return this;
}

template <class I>
ISnowplowObject* BaseObject<I>::set_sampling_rate(int value) {
  field::set(f_sampling_rate_, value);
  return this;
}

template <class I>
ISnowplowObject* BaseObject<I>::set_sampling_rate(long long value) {
  field::set(f_sampling_rate_, value);
  return this;
}

template <class I>
ISnowplowObject* BaseObject<I>::set_is_required_event(bool value) {
  field::set(f_is_required_event_, value);
  return this;
}

// getJson_internal calls this getter for the value it writes. An override therefore changes the
// JSON, but not queryPropertyValue, which reads the field itself.
template <class I>
bool BaseObject<I>::get_is_required_event() {
  return f_is_required_event_.value;
}

template <class I>
ISnowplowObject* BaseObject<I>::set_data_collection_flag(double value) {
  field::set(f_data_collection_flag_, value);
  return this;
}

template <class I>
ISnowplowObject* BaseObject<I>::set_data_collection_flag(int value) {
  field::set(f_data_collection_flag_, value);
  return this;
}

template <class I>
ISnowplowObject* BaseObject<I>::set_data_collection_flag(long long value) {
  field::set(f_data_collection_flag_, value);
  return this;
}

// Lets a caller learn which kind of value a name takes before setting it; an unknown name gives
// kPropertyNone.
template <class I>
int32_t BaseObject<I>::queryPropertyType(const std::string& name) {
  if (f_when_collection_toggle_off_action_.matches(name)) return EnumField::kType;
  if (f_sampling_config_version_.matches(name)) return StringField::kType;
  if (f_sampling_rate_.matches(name)) return NumberField::kType;
  if (f_is_required_event_.matches(name)) return BoolField::kType;
  if (f_data_collection_flag_.matches(name)) return NumberField::kType;
  return kPropertyNone;
}

// The result says whether the name is known, not whether the value was accepted: what
// set_from_value makes of it is not reported. The field is written directly, so an overridden
// setter is not called.
template <class I>
bool BaseObject<I>::setPropertyValue(const std::string& name, const ZLogValue& value) {
  if (f_when_collection_toggle_off_action_.matches(name)) {
    field::set_from_value(f_when_collection_toggle_off_action_, value);
    return true;
  }
  if (f_sampling_config_version_.matches(name)) {
    field::set_from_value(f_sampling_config_version_, value);
    return true;
  }
  if (f_sampling_rate_.matches(name)) {
    field::set_from_value(f_sampling_rate_, value);
    return true;
  }
  if (f_is_required_event_.matches(name)) {
    field::set_from_value(f_is_required_event_, value);
    return true;
  }
  if (f_data_collection_flag_.matches(name)) {
    field::set_from_value(f_data_collection_flag_, value);
    return true;
  }
  return false;
}

// False can mean an unknown name or that query_value itself returned false for the field.
template <class I>
bool BaseObject<I>::queryPropertyValue(const std::string& name, ZLogValue& out) {
  if (f_when_collection_toggle_off_action_.matches(name)) return field::query_value(f_when_collection_toggle_off_action_, out);
  if (f_sampling_config_version_.matches(name)) return field::query_value(f_sampling_config_version_, out);
  if (f_sampling_rate_.matches(name)) return field::query_value(f_sampling_rate_, out);
  if (f_is_required_event_.matches(name)) return field::query_value(f_is_required_event_, out);
  if (f_data_collection_flag_.matches(name)) return field::query_value(f_data_collection_flag_, out);
  return false;
}

// Leaves out as it came, so the caller has to look at the result and not at the list.
template <class I>
bool BaseObject<I>::queryPropertyValue(const std::string& name, std::vector<std::string>& out) {
  return false;  // no built-in property is a list
}

// Joins vendor and name with a dot. While both are empty the result is "." and not an empty
// string.
template <class I>
std::string BaseObject<I>::getSchemaKey() {
  std::string key(vendor_);
  key += '.';
  key += name_;
  return key;
}

template <class I>
std::string BaseObject<I>::getSchemaUri() {
  std::string uri("iglu:");
  uri += vendor_;
  uri += '/';
  uri += name_;
  uri += '/';
  uri += format_;
  uri += '/';
  uri += version_;
  return uri;
}

template <class I>
int32_t BaseObject<I>::getIntAttribute() {
  return int_attribute_;
}

// Null is stored as empty text, since assigning a null pointer to std::string is undefined.
template <class I>
void BaseObject<I>::setStringAttribute(const char* value) {
  string_attribute_ = value ? value : "";
}

template <class I>
const std::string& BaseObject<I>::getStringAttribute() {
  return string_attribute_;
}

// The cast to the interface comes before the conversion to void*, because the two bases may lie at
// different addresses. The caller must cast back to exactly the interface it asked for. Ownership
// does not change, and an unknown id gives null.
template <class I>
void* BaseObject<I>::query_interface(int32_t id) {
  if (id == kJsonSerialInterfaceId) return static_cast<ISnowplowJsonSerial*>(this);
  if (id == kSnowplowObjectInterfaceId) return static_cast<ISnowplowObject*>(this);
  return nullptr;
}

// The result reflects the two number fields only. A failed number does not stop the others from
// being written, so the object may be partly filled when this returns false.
template <class I>
bool BaseObject<I>::getJson_internal(Json::Value& out) {
  prepareOutput(out);
  bool ok = true;
  field::write_json(out, f_when_collection_toggle_off_action_);
  field::write_json(out, f_sampling_config_version_);
  // The write stands to the left of && so that it happens even when ok is already false.
  ok = field::write_json(out, f_sampling_rate_) && ok;
  // Written from the virtual getter, so a record that overrides it changes what is written.
  if (f_is_required_event_.has_value) out[kIsRequiredEventKey] = Json::Value(this->get_is_required_event());
  ok = field::write_json(out, f_data_collection_flag_) && ok;
  return ok;
}

template <class I>
void BaseObject<I>::initEventType_internal() {}

// Goes through getJson, so an event produces its envelope here as well. The text is written even
// when the result is false.
template <class I>
bool BaseObject<I>::writeJsonText(JsonText& out) {
  Json::Value json;
  const bool ok = getJson(json);
  out.Value(json);
  return ok;
}

template <class I>
bool BaseObject<I>::setJsonNumber_internal(Json::Value& object, const char* key, const _NumberValue& value) {
  return field::write_number(object, key, value);
}

template <class I>
bool BaseObject<I>::setJsonArray_internal(Json::Value& array, const ZLogValue& value) {
  return field::write_list(array, value);
}

template <class I>
BaseEvent<I>::~BaseEvent() = default;

// Wraps the record as "schema" and "data". Other members already in out are kept, while these two
// are overwritten.
template <class I>
bool BaseEvent<I>::getJson(Json::Value& out) {
  BaseObject<I>::prepareOutput(out);
  Json::Value data;
  // this-> is required because the base class depends on the template parameter, so an unqualified
  // name would not be looked up there.
  bool ok = this->getJson_internal(data);
  out["schema"] = kUnstructEventSchema;
  out["data"] = std::move(data);
  return ok;
}

// The member bodies live in this source file, so these lines generate the code other sources link
// against. Using the templates with another interface needs its own pair here.
template class BaseObject<ISnowplowObject>;
template class BaseEvent<ISnowplowObject>;

}  // namespace QoroSnowplow
