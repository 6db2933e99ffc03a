/*
 * Holds a telemetry item's properties by numeric id and renders them as a Snowplow payload_data
 * JSON document. Setters check the id and hand the value to Store, where the first value for an id
 * wins; records sit in shared_ptrs so that one raw pointer does not end up with two owners. Named
 * getters read fields from the event record and cache them, and the rate limit key is built from
 * these. GetPayloadJson renders the tracker id range once and keeps the text, so properties must
 * be set before it is first called.
 */
#include "MonitorLog/QoroMonitorLogItem.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/JsonCompat.h"
#include "common/QoroTelemetryConstants.h"
#include "core/BaseObject.h"
#include "core/JsonText.h"
#include "core/SnowplowField.h"
#include "core/QoroSnowplowUtils.h"
#include "logging/logging.h"

namespace ns_qoro_telemetry {

// ReadPayloadData accepts a document only when its schema equals this string, and kPayloadDataTail
// repeats the same text, so a version change has to touch both.
const char kPayloadDataSchema[] = "iglu:com.snowplowanalytics.snowplow/payload_data/jsonschema/1-0-4";
const char kContextsSchema[] = "iglu:com.snowplowanalytics.snowplow/contexts/jsonschema/1-0-1";
// Head and tail frame one parameter object, with "data" ahead of "schema" as in JsonCpp's sorted
// member order. PayloadParams cuts the object out again by the lengths of these two strings, so
// GetPayloadJson has to write exactly them.
const std::string_view kPayloadDataHead = "{\"data\":[";
const std::string_view kPayloadDataTail =
    "],\"schema\":\"iglu:com.snowplowanalytics.snowplow/payload_data/jsonschema/1-0-4\"}";

namespace {

// Tracker parameter names of ids 161..204, in id order.
const char* const kTrackerParamNames[] = {
    "tna",    "aid",     "p",       "dtm",   "stm",   "ttm",   "tz",     "e",     "eid",  "tv",   "duid",
    "nuid",   "tnuid",   "uid",     "vid",   "sid",   "ip",    "res",    "url",   "ua",   "page", "refr",
    "fp",     "ctype",   "cookie",  "lang",  "f_pdf", "f_qt",  "f_realp", "f_wma", "f_dir", "f_fla", "f_java",
    "f_gears", "f_ag",   "cd",      "ds",    "cs",    "vp",    "mac",    "ue_pr", "ue_px", "co",   "cx",
};
static_assert(sizeof(kTrackerParamNames) / sizeof(kTrackerParamNames[0]) ==
                  kLogPropertyLastTracker - kLogPropertyFirstTracker + 1,
              "one name per tracker parameter id");

// Event areas whose items are never rate limited: the performance and metrics events.
const char* const kRateLimitExemptAreas[] = {
    "application_performance",
    "application_performance_v2",
    "chat_perfmetrics",
    "qoro_performance",
};

// The record's JSON through its serial view; false when the record has no such view. A failed
// serialisation still yields what the record wrote.
bool RecordJson(QoroSnowplow::ISnowplowObject* record, Json::Value& out) {
  // RecordValue stores a null record as an object value with an empty pointer, so null can arrive
  // here from a property or a list element.
  if (record == nullptr) return false;
  QoroSnowplow::ISnowplowJsonSerial* serial = QoroSnowplow::QoroSnowplowUtils::queryJsonSerialObject(record);
  if (serial == nullptr) return false;
  serial->getJson(out);
  return true;
}

// The record's JSON as text: straight from the record's fields for the module's records, through
// its JSON view and the JsonCpp value for any other implementation.
void WriteRecordText(QoroSnowplow::ISnowplowJsonSerial* serial, QoroSnowplow::JsonText& text) {
  // The cast goes sideways from the serial interface to the record base and gives null when the
  // object does not derive from it. Both routes have to yield the same JSON, since the payload
  // text is meant to match what CollectTrackerParams produces.
  auto* record = dynamic_cast<QoroSnowplow::BaseObject<QoroSnowplow::ISnowplowObject>*>(serial);
  if (record != nullptr) {
    record->writeJsonText(text);
    return;
  }
  Json::Value json;
  serial->getJson(json);
  text.Value(json);
}

constexpr int kTrackerParamCount = kLogPropertyLastTracker - kLogPropertyFirstTracker + 1;

// The tracker parameter ids in ascending byte order of their names: the order of the members
// of a parameter object.
struct TrackerParamOrder {
  // Sorts once so that rendering needs no map. "aid", id 162, comes first, and "p" comes before
  // "page" because strcmp puts a prefix ahead of the longer name.
  TrackerParamOrder() {
    for (int i = 0; i < kTrackerParamCount; ++i) ids[i] = kLogPropertyFirstTracker + i;
    std::sort(ids, ids + kTrackerParamCount,
              [](int a, int b) { return std::strcmp(TrackerParamName(a), TrackerParamName(b)) < 0; });
    // Runs after the sort because lengths[i] belongs to the name of ids[i], not to the i-th id.
    for (int i = 0; i < kTrackerParamCount; ++i) lengths[i] = std::strlen(TrackerParamName(ids[i]));
  }
  int ids[kTrackerParamCount];
  size_t lengths[kTrackerParamCount];
};

const TrackerParamOrder& ParamsInNameOrder() {
  // Built on the first call and shared from then on; the language makes this initialisation happen
  // once even when threads race to it.
  static const TrackerParamOrder order;
  return order;
}

// An empty value adds no parameter, so a name present in the map has text. A name that is already
// there gets the new value.
void SetTrackerParam(TrackerParamMap& out, int id, std::string&& value) {
  const char* name = TrackerParamName(id);
  if (name == nullptr || value.empty()) return;
  out[Hmx::CStringT<char>(name)] = Hmx::CStringT<char>(std::move(value));
}

}  // namespace

// Accepts ids below the rejected mark, the tracker range and the extra range. Setters test this
// before taking a record, since a refused id must leave ownership with the caller.
bool IsAcceptedLogPropertyId(int id) {
  if (id < kLogPropertyRejected) return true;
  if (id >= kLogPropertyFirstTracker && id <= kLogPropertyLastTracker) return true;
  return id >= kLogPropertyFirstExtra && id <= kLogPropertyLastExtra;
}

// Returns null outside the tracker range, which also keeps the table index within bounds.
const char* TrackerParamName(int id) {
  if (id < kLogPropertyFirstTracker || id > kLogPropertyLastTracker) return nullptr;
  return kTrackerParamNames[id - kLogPropertyFirstTracker];
}

std::string WritePayloadData(const std::vector<TrackerParamMap>& maps) {
  Json::Value doc(Json::objectValue);
  Json::Value& data = doc["data"] = Json::Value(Json::arrayValue);
  for (const TrackerParamMap& params : maps) {
    // An empty map leaves no entry, so the data array can be shorter than the input: three maps
    // with one empty give two entries.
    if (params.empty()) continue;
    Json::Value entry(Json::objectValue);
    for (const auto& param : params) entry[param.first.str()] = param.second.str();
    data.append(std::move(entry));
  }
  doc["schema"] = kPayloadDataSchema;
  return json::WriteEx(doc);
}

// Accepts just the expected schema, an array of objects and string values; one bad entry fails the
// whole read. On failure the output is empty, whatever it held before.
bool ReadPayloadData(const std::string& text, std::vector<TrackerParamMap>& out) {
  out.clear();
  Json::Value doc;
  if (!json::Parse(text, doc) || !doc.isObject() || doc["schema"] != kPayloadDataSchema) return false;
  const Json::Value& data = doc["data"];
  if (!data.isArray()) return false;
  // Entries are gathered in a local vector and moved out at the end, so a failure halfway through
  // does not hand over part of the data.
  std::vector<TrackerParamMap> maps;
  for (const Json::Value& entry : data) {
    if (!entry.isObject()) return false;
    TrackerParamMap params;
    for (auto it = entry.begin(); it != entry.end(); ++it) {
      if (!it->isString()) return false;
      params[Hmx::CStringT<char>(it.name())] = Hmx::CStringT<char>(it->asString());
    }
    maps.push_back(std::move(params));
  }
  out = std::move(maps);
  return true;
}

// Turns parameter names back into ids and stores the values as strings. An unknown name gives null
// and frees the half-built item; otherwise the caller owns the result. Empty values are dropped by
// SetStringProperty.
MonitorLogItem* MonitorLogItem::FromTrackerParams(const TrackerParamMap& params) {
  auto item = std::make_unique<MonitorLogItem>();
  for (const auto& param : params) {
    // Searches the names in id order; running past the last id means that the name is unknown.
    int id = kLogPropertyFirstTracker;
    while (id <= kLogPropertyLastTracker && param.first != TrackerParamName(id)) ++id;
    if (id > kLogPropertyLastTracker) return nullptr;
    item->SetStringProperty(id, param.second);
  }
  return item.release();
}

MonitorLogItem::MonitorLogItem() = default;

MonitorLogItem::~MonitorLogItem() = default;

void MonitorLogItem::Store(int id, ZLogValue&& value) {
  // emplace never overwrites; when the id is taken the node is dropped with its value, which
  // releases a record it held.
  properties_.emplace(id, std::move(value));
}

namespace {

// The owner of `record` among `values` (and the elements of their lists), or null.
const std::shared_ptr<QoroSnowplow::ISnowplowObject>* FindOwner(const std::vector<ZLogValue>& values,
                                                                 const QoroSnowplow::ISnowplowObject* record) {
  for (const ZLogValue& value : values) {
    if (value.kind == ZLogValue::kObject && value.object.get() == record) return &value.object;
  }
  return nullptr;
}

}  // namespace

// Finds an existing owner before adopting the raw pointer, because two separate shared_ptr groups
// on one record would delete it twice. `pending` is the list still being built, which properties_
// does not hold yet. For records a, b, a the first a is adopted and the last one finds it in
// `pending` and shares it.
ZLogValue MonitorLogItem::RecordValue(QoroSnowplow::ISnowplowObject* record,
                                      const std::vector<ZLogValue>* pending) const {
  ZLogValue value;
  value.kind = ZLogValue::kObject;
  // Null becomes an object value without a record, not an empty value.
  if (record == nullptr) return value;
  const std::shared_ptr<QoroSnowplow::ISnowplowObject>* owner = pending ? FindOwner(*pending, record) : nullptr;
  // Stops at the first owner found, and does not run at all when `pending` already supplied one.
  for (auto it = properties_.begin(); owner == nullptr && it != properties_.end(); ++it) {
    const ZLogValue& held = it->second;
    if (held.kind == ZLogValue::kObject && held.object.get() == record) {
      owner = &held.object;
    } else if (held.kind == ZLogValue::kList) {
      owner = FindOwner(held.list, record);
    }
  }
  if (owner != nullptr) {
    value.object = *owner;
  } else {
    // Nobody holds the record yet, so the item takes ownership here and the caller must not delete
    // it.
    value.object.reset(record);
  }
  return value;
}

// For an accepted id ownership passes to the item even when the id is already taken; Store then
// drops the new value, and the record goes with it unless another property shares it.
void MonitorLogItem::SetObject(int id, QoroSnowplow::ISnowplowObject* record) {
  if (!IsAcceptedLogPropertyId(id)) return;  // the caller keeps the record
  Store(id, RecordValue(record));
}

void MonitorLogItem::SetObjectList(int id, const std::vector<QoroSnowplow::ISnowplowObject*>& records) {
  // On either early return the caller keeps its records. An empty list does not occupy the id, so
  // a later list can still be stored under it.
  if (!IsAcceptedLogPropertyId(id) || records.empty()) return;
  ZLogValue value = ZLogValue::List();
  value.list.reserve(records.size());
  // A record listed twice, or already held by the item, is shared, never owned twice.
  for (QoroSnowplow::ISnowplowObject* record : records) value.list.push_back(RecordValue(record, &value.list));
  Store(id, std::move(value));
}

// The limit is one less than the maximum because the list that will hold the element uses up one
// level itself.
bool IsStorableListElement(const ZLogValue& element) {
  return QoroSnowplow::field::within_list_depth(element, QoroSnowplow::field::kMaxListValueDepth - 1);
}

void MonitorLogItem::SetValueList(int id, const std::vector<ZLogValue>& values) {
  SetListProperty(id, values.begin(), values.end());
}

void MonitorLogItem::SetStringProperty(int id, const Hmx::CStringT<char>& value) {
  // An empty string must not reach Store: it would occupy the id and block a later value that has
  // text.
  if (value.IsEmpty() || !IsAcceptedLogPropertyId(id)) return;
  Store(id, ZLogValue(value.str()));
}

void MonitorLogItem::SetStringProperties(const std::map<int, Hmx::CStringT<char>>& values) {
  for (const auto& entry : values) SetStringProperty(entry.first, entry.second);
}

// Returns a reference, not a copy: either the stored value or the shared empty one when the id is
// not set.
const ZLogValue& MonitorLogItem::GetProperty(int id) {
  auto it = properties_.find(id);
  return it == properties_.end() ? EmptyLogValue() : it->second;
}

// The pointer is borrowed; the item stays the owner. Null means that the property is not set, is
// not an object or holds no record.
QoroSnowplow::ISnowplowObject* MonitorLogItem::EventRecord() const {
  auto it = properties_.find(kLogPropertyEventRecord);
  if (it == properties_.end() || it->second.kind != ZLogValue::kObject) return nullptr;
  return it->second.object.get();
}

// Looks the field up in the event record until a non-empty value is found, then serves it from
// `cache`. Before the payload is rendered an empty result is not remembered, as the event record
// may still be added. `bit` marks the field as absent, so two fields must not share one.
const Hmx::CStringT<char>& MonitorLogItem::CachedField(Hmx::CStringT<char>& cache, uint32_t bit, const char* field) {
  if (!cache.IsEmpty() || (absent_fields_ & bit) != 0) return cache;
  QoroSnowplow::ISnowplowObject* record = EventRecord();
  if (record == nullptr) return cache;
  ZLogValue value;
  if (record->queryPropertyValue(field, value)) cache = Hmx::CStringT<char>(value.str);
  // Once the payload is rendered the item is not changed any more: a field it lacks then stays
  // absent, and is not looked up in the record again at every call.
  if (cache.IsEmpty() && payload_) absent_fields_ |= bit;
  return cache;
}

bool MonitorLogItem::IsValid() { return !event_name_.IsEmpty(); }

// Each getter here pairs its own cache with its own bit, 0 to 11. A new field needs the next free
// bit of the 32-bit mask, or its absence would hide another field.
const Hmx::CStringT<char>& MonitorLogItem::GetProductType() { return CachedField(product_type_, 1u << 0, "product_type"); }
const Hmx::CStringT<char>& MonitorLogItem::GetEventName() { return CachedField(event_name_, 1u << 1, "event_name"); }
const Hmx::CStringT<char>& MonitorLogItem::GetMetricsName() { return CachedField(metrics_name_, 1u << 2, "metrics_name"); }
const Hmx::CStringT<char>& MonitorLogItem::GetSubMetricsName() {
  return CachedField(sub_metrics_name_, 1u << 3, "sub_metrics_name");
}
const Hmx::CStringT<char>& MonitorLogItem::GetServiceName() { return CachedField(service_name_, 1u << 4, "service_name"); }
const Hmx::CStringT<char>& MonitorLogItem::GetFeatureName() { return CachedField(feature_name_, 1u << 5, "feature_name"); }
const Hmx::CStringT<char>& MonitorLogItem::GetSubFeatureName() {
  return CachedField(sub_feature_name_, 1u << 6, "sub_feature_name");
}
const Hmx::CStringT<char>& MonitorLogItem::GetEventSource() { return CachedField(event_source_, 1u << 7, "event_source"); }
const Hmx::CStringT<char>& MonitorLogItem::GetEventLocation() {
  return CachedField(event_location_, 1u << 8, "event_location");
}
const Hmx::CStringT<char>& MonitorLogItem::GetEventType() { return CachedField(event_type_, 1u << 9, "event_type"); }
const Hmx::CStringT<char>& MonitorLogItem::GetScenarioName() { return CachedField(scenario_name_, 1u << 10, "scenario_name"); }
const Hmx::CStringT<char>& MonitorLogItem::GetLogName() { return CachedField(log_name_, 1u << 11, "log_name"); }

const Hmx::CStringT<char>& MonitorLogItem::GetInteractName() {
  if (!interact_name_.IsEmpty()) return interact_name_;
  QoroSnowplow::ISnowplowObject* record = EventRecord();
  // An empty key is not remembered and is asked for again on the next call.
  if (record != nullptr) interact_name_ = Hmx::CStringT<char>(record->getSchemaKey());
  return interact_name_;
}

// Worked out again on each call. For "vnd.qoro.chat.open" the dots are at 3, 8 and 13, so the area
// is the 4 characters from position 9, "chat". A key with fewer than three dots leaves the name as
// it was.
const Hmx::CStringT<char>& MonitorLogItem::GetSchemaName() {
  QoroSnowplow::ISnowplowObject* record = EventRecord();
  if (record == nullptr) return schema_name_;
  // The area sits between the second and the third dot: vnd.qoro.<area>.<name>.
  const std::string key = record->getSchemaKey();
  const size_t first = key.find('.');
  if (first == std::string::npos) return schema_name_;
  const size_t second = key.find('.', first + 1);
  if (second == std::string::npos) return schema_name_;
  const size_t third = key.find('.', second + 1);
  if (third == std::string::npos) return schema_name_;
  schema_name_ = Hmx::CStringT<char>(key.substr(second + 1, third - second - 1));
  return schema_name_;
}

// Joins the schema key and the identifying fields with slashes. The first non-empty name among
// event, log and metrics picks which fields follow; with none of them the schema key stands alone.
// Without an event record or schema key the result is empty.
Hmx::CStringT<char> MonitorLogItem::GetRateLimitKey() {
  if (EventRecord() == nullptr || GetInteractName().IsEmpty()) return Hmx::CStringT<char>();
  Hmx::CStringT<char> key = GetInteractName();
  // Empty parts add no slash: key "k", event "click", no source or location and type "tap" give
  // "k/click/tap".
  auto append = [&key](const Hmx::CStringT<char>& part) {
    if (part.IsEmpty()) return;
    key += '/';
    key += part;
  };
  if (!GetEventName().IsEmpty()) {
    append(GetEventName());
    append(GetEventSource());
    append(GetEventLocation());
    append(GetEventType());
    append(GetFeatureName());
  } else if (!GetLogName().IsEmpty()) {
    append(GetLogName());
    append(GetFeatureName());
    append(GetSubFeatureName());
    append(GetEventSource());
    append(GetEventLocation());
  } else if (!GetMetricsName().IsEmpty()) {
    append(GetMetricsName());
    append(GetSubMetricsName());
    append(GetServiceName());
  } else {
    HMX_LOG(logging::LOG_PROGRESS) << "GetRateLimitKey" << " event/log/metrics name are empty!";
  }
  return key;
}

// An item without a schema key is not exempt and stays subject to the check.
bool MonitorLogItem::NeedSkipRateLimitCheck() {
  const Hmx::CStringT<char>& name = GetInteractName();
  if (name.IsEmpty()) {
    HMX_LOG(logging::LOG_PROGRESS) << "NeedSkipRateLimitCheck" << " Interact name can not be empty!!!";
    return false;
  }
  HMX_LOG(logging::LOG_PROGRESS) << "NeedSkipRateLimitCheck" << " interact name is " << name;
  for (const char* area : kRateLimitExemptAreas) {
    // The area may appear anywhere in the key, so a longer name that contains it is exempt too.
    if (name.str().find(area) != std::string::npos) return true;
  }
  return false;
}

// Adds to `out` without clearing it. The ordered map lets the scan start at the first tracker id
// and stop after the last. WriteTrackerParams makes the same choices in text form, so a change to
// one has to be repeated in the other.
void MonitorLogItem::CollectTrackerParams(TrackerParamMap& out) const {
  for (auto it = properties_.lower_bound(kLogPropertyFirstTracker);
       it != properties_.end() && it->first <= kLogPropertyLastTracker; ++it) {
    const int id = it->first;
    const ZLogValue& value = it->second;
    switch (value.kind) {
      case ZLogValue::kObject: {
        Json::Value doc;
        // A record without a JSON view gives no parameter at all, rather than an empty one.
        if (!RecordJson(value.object.get(), doc)) break;
        SetTrackerParam(out, id, json::FastWrite(doc));
        break;
      }
      case ZLogValue::kString:
        SetTrackerParam(out, id, std::string(value.str));
        break;
      case ZLogValue::kList: {
        // Lists have a tracker form only under the two contexts ids.
        if (id != kLogPropertyContexts && id != kLogPropertyContextsEncoded) break;
        Json::Value doc(Json::objectValue);
        doc["schema"] = kContextsSchema;
        Json::Value& data = doc["data"] = Json::Value(Json::arrayValue);
        for (const ZLogValue& element : value.list) {
          // Non-record elements are passed over. If nothing remains, the contexts document is
          // still written, with an empty data array.
          if (element.kind != ZLogValue::kObject) continue;
          Json::Value entity;
          if (RecordJson(element.object.get(), entity)) data.append(std::move(entity));
        }
        SetTrackerParam(out, id, json::FastWrite(doc));
        break;
      }
      default:
        break;  // bools, numbers and empty values have no tracker form
    }
  }
}

void MonitorLogItem::WriteTrackerParams(std::string& out) const {
  // What CollectTrackerParams puts into the map, in the map's order: a record's JSON as
  // Json::FastWriter::write gives it (line feed included), escaped once as the parameter's
  // string; the same for a contexts document.
  const ZLogValue* by_id[kTrackerParamCount] = {};
  for (auto it = properties_.lower_bound(kLogPropertyFirstTracker);
       it != properties_.end() && it->first <= kLogPropertyLastTracker; ++it) {
    by_id[it->first - kLogPropertyFirstTracker] = &it->second;
  }
  QoroSnowplow::JsonText text(out);
  QoroSnowplow::JsonMembers params(text);
  const TrackerParamOrder& order = ParamsInNameOrder();
  for (int i = 0; i < kTrackerParamCount; ++i) {
    const int id = order.ids[i];
    const ZLogValue* value = by_id[id - kLogPropertyFirstTracker];
    if (value == nullptr) continue;
    const char* name = TrackerParamName(id);
    switch (value->kind) {
      case ZLogValue::kObject: {
        QoroSnowplow::ISnowplowJsonSerial* serial =
            QoroSnowplow::QoroSnowplowUtils::queryJsonSerialObject(value->object.get());
        // The check comes before Key, because a key once written would need a value.
        if (serial == nullptr) break;
        params.Key(name, order.lengths[i]);
        // What is written up to EndNested becomes the content of a JSON string, so the record's
        // quotes are escaped there.
        text.BeginNested();
        WriteRecordText(serial, text);
        text.LineFeed();
        text.EndNested();
        break;
      }
      case ZLogValue::kString:
        if (value->str.empty()) break;
        params.Key(name, order.lengths[i]).String(value->str.data(), value->str.size());
        break;
      case ZLogValue::kList: {
        if (id != kLogPropertyContexts && id != kLogPropertyContextsEncoded) break;
        params.Key(name, order.lengths[i]);
        text.BeginNested();
        text.BeginSelfDescribing();
        text.Char('[');
        // Tracks elements actually written, not loop steps; a skipped leading element would
        // otherwise leave a comma right after the bracket.
        bool first = true;
        for (const ZLogValue& element : value->list) {
          if (element.kind != ZLogValue::kObject) continue;
          QoroSnowplow::ISnowplowJsonSerial* serial =
              QoroSnowplow::QoroSnowplowUtils::queryJsonSerialObject(element.object.get());
          if (serial == nullptr) continue;
          if (!first) text.Char(',');
          first = false;
          WriteRecordText(serial, text);
        }
        text.Char(']');
        // sizeof counts the terminating zero, hence the minus one.
        text.EndSelfDescribing(kContextsSchema, sizeof(kContextsSchema) - 1);
        text.LineFeed();
        text.EndNested();
        break;
      }
      default:
        break;  // bools, numbers and empty values have no tracker form
    }
  }
  // With no parameter written there is no object to close. The payload then has an empty data
  // array, just as WritePayloadData leaves out an empty map.
  if (!params.empty()) text.Char('}');
}

const Hmx::CStringT<char>& MonitorLogItem::GetPayloadJson() {
  // Later calls return the same text, so a property stored after the first call does not reach the
  // payload.
  if (payload_) return *payload_;
  // Rendered into a buffer kept for the next item, then copied once at its exact size.
  thread_local std::string scratch;
  // assign replaces the text of the previous item but normally keeps the buffer's capacity, which
  // saves allocations on this thread.
  scratch.assign(kPayloadDataHead.data(), kPayloadDataHead.size());
  WriteTrackerParams(scratch);
  scratch.append(kPayloadDataTail.data(), kPayloadDataTail.size());
  payload_ = std::make_shared<const Hmx::CStringT<char>>(scratch);
  return *payload_;
}

std::shared_ptr<const Hmx::CStringT<char>> MonitorLogItem::GetSharedPayloadJson() {
  // This call has to come first, since it is what fills payload_. Comparing addresses then tells
  // whether the returned text is the cached one.
  const Hmx::CStringT<char>& payload = GetPayloadJson();
  // A subclass that renders its payload its own way has no shared cache: its text is copied.
  if (payload_ && &payload == payload_.get()) return payload_;
  return IMonitorLogItem::GetSharedPayloadJson();
}

// Returns the parameter object without its frame: the head is 9 characters, so the view starts at
// offset 9. An item without parameters gives an empty view. It is a view, not a copy, and must not
// outlive the cached payload.
std::string_view MonitorLogItem::PayloadParams() {
  // GetPayloadJson is the only writer of the cache, and it always puts this frame around the
  // parameter object.
  const std::string_view payload(GetPayloadJson().str());
  return payload.substr(kPayloadDataHead.size(),
                        payload.size() - kPayloadDataHead.size() - kPayloadDataTail.size());
}

}  // namespace ns_qoro_telemetry
