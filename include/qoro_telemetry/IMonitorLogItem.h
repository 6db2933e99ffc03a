#pragma once

// One log item under construction: an event record, its context entities and the tracker
// parameters, held by property id. An item belongs to one thread at a time: the host component
// that fills it, then the monitor-log service it is handed to.

#include <map>
#include <memory>
#include <vector>

#include "Hmx/CStringT.h"
#include "core/ISnowplowObject.h"
#include "core/QoroSnowplowExport.h"
#include "core/ZLogValue.h"

namespace ns_qoro_telemetry {

// Property ids of a log item. Ids below 160 are free item properties (stored, never rendered);
// 161..204 are the Snowplow tracker parameters; 2000..2016 are stored and never rendered; every
// other id is rejected silently.
enum MonitorLogPropertyId : int {
  kLogPropertyRejected = 160,
  kLogPropertyFirstTracker = 161,   // "tna"
  kLogPropertyAppId = 162,          // "aid"
  kLogPropertyPlatform = 163,       // "p"
  kLogPropertyDeviceTime = 164,     // "dtm"
  kLogPropertyEvent = 168,          // "e"
  kLogPropertyEventId = 169,        // "eid"
  kLogPropertyTrackerVersion = 170, // "tv"
  kLogPropertyEventRecord = 201,    // "ue_pr": the event record
  kLogPropertyEventEncoded = 202,   // "ue_px"
  kLogPropertyContexts = 203,       // "co": the list of context entity records
  kLogPropertyContextsEncoded = 204,// "cx"
  kLogPropertyLastTracker = 204,
  kLogPropertyFirstExtra = 2000,
  kLogPropertyLastExtra = 2016,
};

// One analytics event on its way to the collector: the event record, its context entities and
// the tracker parameters, stored as generic values under property ids.
class QOROSNOWPLOW_EXPORT IMonitorLogItem {
 public:
  virtual ~IMonitorLogItem() = default;

  // True when the event-name cache is filled (the record itself is not read).
  virtual bool IsValid() = 0;
  virtual const Hmx::CStringT<char>& GetProductType() = 0;
  virtual const Hmx::CStringT<char>& GetEventName() = 0;
  virtual const Hmx::CStringT<char>& GetMetricsName() = 0;
  virtual const Hmx::CStringT<char>& GetSubMetricsName() = 0;
  virtual const Hmx::CStringT<char>& GetServiceName() = 0;
  virtual const Hmx::CStringT<char>& GetFeatureName() = 0;
  virtual const Hmx::CStringT<char>& GetSubFeatureName() = 0;
  // The event record's schema key, vendor + "." + name.
  virtual const Hmx::CStringT<char>& GetInteractName() = 0;
  virtual const Hmx::CStringT<char>& GetEventSource() = 0;
  virtual const Hmx::CStringT<char>& GetEventLocation() = 0;
  virtual const Hmx::CStringT<char>& GetEventType() = 0;
  virtual const Hmx::CStringT<char>& GetScenarioName() = 0;
  virtual const Hmx::CStringT<char>& GetLogName() = 0;
  // The payload_data document, rendered once on the first call.
  virtual const Hmx::CStringT<char>& GetPayloadJson() = 0;
  // The schema area of the event record (chat_v2 for vnd.qoro.chat_v2.ChatInteract).
  virtual const Hmx::CStringT<char>& GetSchemaName() = 0;
  // Takes ownership of `record` when the id is accepted and free; a record offered under a taken
  // id is destroyed, one offered under a rejected id stays the caller's.
  virtual void SetObject(int id, QoroSnowplow::ISnowplowObject* record) = 0;
  virtual void SetObjectList(int id, const std::vector<QoroSnowplow::ISnowplowObject*>& records) = 0;
  virtual void SetValueList(int id, const std::vector<ZLogValue>& values) = 0;
  // The stored value, or a shared empty value when the id is absent.
  virtual const ZLogValue& GetProperty(int id) = 0;
  virtual void SetStringProperties(const std::map<int, Hmx::CStringT<char>>& values) = 0;
  virtual Hmx::CStringT<char> GetRateLimitKey() = 0;
  virtual bool NeedSkipRateLimitCheck() = 0;
  // The payload (GetPayloadJson) as a text that may be kept after the item is gone and that
  // nobody changes. This version copies it; the module's own items share the text they cache.
  virtual std::shared_ptr<const Hmx::CStringT<char>> GetSharedPayloadJson() {
    return std::make_shared<const Hmx::CStringT<char>>(GetPayloadJson());
  }
};

}  // namespace ns_qoro_telemetry
