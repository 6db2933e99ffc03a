#pragma once

#include <json/value.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Hmx/CStringT.h"
#include "qoro_telemetry/IMonitorLogItem.h"

namespace ns_qoro_telemetry {

// Tracker parameter name -> value, in ascending byte order of the names.
using TrackerParamMap = std::map<Hmx::CStringT<char>, Hmx::CStringT<char>>;

// Schemas of the tracker payload and of the context list inside it.
extern const char kPayloadDataSchema[];  // "iglu:com.snowplowanalytics.snowplow/payload_data/jsonschema/1-0-4"
extern const char kContextsSchema[];     // "iglu:com.snowplowanalytics.snowplow/contexts/jsonschema/1-0-1"

// True when a log item stores values under `id` (below 160, 161..204 and 2000..2016).
bool IsAcceptedLogPropertyId(int id);

// The tracker parameter name of a property id ("tna" for 161 ... "cx" for 204), or null for an
// id without one.
const char* TrackerParamName(int id);

// Whether `element` may be an element of a list property: it nests lists no deeper than a record
// takes by name (64 levels, the property's own list counted). Copying a value recurses once per
// level, so a value nested many thousands of levels deep is not taken.
bool IsStorableListElement(const ZLogValue& element);

// The compact payload_data text of a list of parameter maps: "data" holds one object per
// non-empty map, in list order; no trailing line feed.
std::string WritePayloadData(const std::vector<TrackerParamMap>& maps);

// The reverse of WritePayloadData: one map per element of "data". False (and `out` left
// empty) unless the text is a payload_data document whose events hold only tracker
// parameters with string values.
bool ReadPayloadData(const std::string& text, std::vector<TrackerParamMap>& out);

// The frame of a payload_data text around the parameter objects of its "data" array.
extern const std::string_view kPayloadDataHead;  // {"data":[
extern const std::string_view kPayloadDataTail;  // ],"schema":"iglu:.../payload_data/jsonschema/1-0-4"}

// One analytics event on its way to the collector. The property table never replaces a value:
// the first value stored under an id stays. Records enter the table with shared ownership and
// are destroyed with the item unless another holder shares them.
//
// Used by one thread at a time; the getters fill caches and take no lock.
class MonitorLogItem : public IMonitorLogItem {
 public:
  MonitorLogItem();
  ~MonitorLogItem() override;
  MonitorLogItem(const MonitorLogItem&) = delete;
  MonitorLogItem& operator=(const MonitorLogItem&) = delete;

  bool IsValid() override;
  const Hmx::CStringT<char>& GetProductType() override;
  const Hmx::CStringT<char>& GetEventName() override;
  const Hmx::CStringT<char>& GetMetricsName() override;
  const Hmx::CStringT<char>& GetSubMetricsName() override;
  const Hmx::CStringT<char>& GetServiceName() override;
  const Hmx::CStringT<char>& GetFeatureName() override;
  const Hmx::CStringT<char>& GetSubFeatureName() override;
  const Hmx::CStringT<char>& GetInteractName() override;
  const Hmx::CStringT<char>& GetEventSource() override;
  const Hmx::CStringT<char>& GetEventLocation() override;
  const Hmx::CStringT<char>& GetEventType() override;
  const Hmx::CStringT<char>& GetScenarioName() override;
  const Hmx::CStringT<char>& GetLogName() override;
  // Rendered on the first call and never refreshed: later property changes do not reach it.
  const Hmx::CStringT<char>& GetPayloadJson() override;
  // The cached payload itself (rendered now if it was not yet), shared with the caller.
  std::shared_ptr<const Hmx::CStringT<char>> GetSharedPayloadJson() override;
  const Hmx::CStringT<char>& GetSchemaName() override;
  void SetObject(int id, QoroSnowplow::ISnowplowObject* record) override;
  void SetObjectList(int id, const std::vector<QoroSnowplow::ISnowplowObject*>& records) override;
  void SetValueList(int id, const std::vector<ZLogValue>& values) override;
  const ZLogValue& GetProperty(int id) override;
  void SetStringProperties(const std::map<int, Hmx::CStringT<char>>& values) override;
  Hmx::CStringT<char> GetRateLimitKey() override;
  bool NeedSkipRateLimitCheck() override;

  // Ignored for an empty value or a rejected id.
  void SetStringProperty(int id, const Hmx::CStringT<char>& value);
  // Stores a list value holding a copy of [first, last); nothing when an element nests too deep
  // (IsStorableListElement).
  template <typename It>
  void SetListProperty(int id, It first, It last) {
    if (!IsAcceptedLogPropertyId(id)) return;
    for (It it = first; it != last; ++it)
      if (!IsStorableListElement(*it)) return;
    ZLogValue value = ZLogValue::List();
    value.list.assign(first, last);
    Store(id, std::move(value));
  }

  // Fills `out` with the item's tracker parameters (ids 161..204 with a non-empty value): record
  // values as their JSON, strings as they are, the context lists under 203 and 204 as a
  // contexts document. Other kinds are left out.
  void CollectTrackerParams(TrackerParamMap& out) const;

  // An item that carries exactly these tracker parameters, as string properties (the event of
  // a ready payload taken back into a cache); null when a name is not a tracker parameter.
  static MonitorLogItem* FromTrackerParams(const TrackerParamMap& params);

  // The same parameters as one JSON object written straight into `out`, exactly as
  // WritePayloadData writes the map CollectTrackerParams fills; nothing when the item has no
  // tracker parameter. The records write their own JSON into the parameter's string, escaped
  // on the way, with no Json::Value in between.
  void WriteTrackerParams(std::string& out) const;

  // The parameter object inside the payload (GetPayloadJson, rendered now if it was not yet):
  // the text an upload body holds for this item. Empty for an item without tracker parameters.
  std::string_view PayloadParams();

  // Marks the item as handed to the module (AddLogItem), from any thread: false when it was
  // handed over before, that is when the module holds it already (it keeps it until it
  // releases it, and a released item is gone).
  bool MarkHandedOver() { return !handed_over_.exchange(true, std::memory_order_acq_rel); }

  // Number of stored properties (ids of every accepted range).
  size_t PropertyCount() const { return properties_.size(); }
  const std::map<int, ZLogValue>& Properties() const { return properties_; }

 private:
  // Inserts `value` under `id` unless the id is taken; a discarded value releases its record.
  void Store(int id, ZLogValue&& value);
  // A record value for `record`, sharing ownership with a value of this item that already
  // holds the same record (so one record is never owned twice).
  // `pending` is a list being built that is searched as well.
  ZLogValue RecordValue(QoroSnowplow::ISnowplowObject* record, const std::vector<ZLogValue>* pending = nullptr) const;
  QoroSnowplow::ISnowplowObject* EventRecord() const;
  // The event record's text field `field`, cached in `cache`; `bit` is the field's bit in
  // absent_fields_.
  const Hmx::CStringT<char>& CachedField(Hmx::CStringT<char>& cache, uint32_t bit, const char* field);

  std::map<int, ZLogValue> properties_;
  Hmx::CStringT<char> product_type_;
  Hmx::CStringT<char> event_name_;
  Hmx::CStringT<char> metrics_name_;
  Hmx::CStringT<char> sub_metrics_name_;
  Hmx::CStringT<char> service_name_;
  Hmx::CStringT<char> feature_name_;
  Hmx::CStringT<char> sub_feature_name_;
  Hmx::CStringT<char> interact_name_;
  Hmx::CStringT<char> event_source_;
  Hmx::CStringT<char> event_location_;
  Hmx::CStringT<char> event_type_;
  Hmx::CStringT<char> scenario_name_;
  Hmx::CStringT<char> log_name_;
  // The cached fields found absent after the payload was rendered (one bit each).
  uint32_t absent_fields_ = 0;
  // Immutable once rendered: the event store keeps it for the items it stores.
  std::shared_ptr<const Hmx::CStringT<char>> payload_;
  Hmx::CStringT<char> schema_name_;
  std::atomic<bool> handed_over_{false};
};

}  // namespace ns_qoro_telemetry
