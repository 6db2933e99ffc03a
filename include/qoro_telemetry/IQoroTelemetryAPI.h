#pragma once

// The telemetry service's public interfaces: what host components reach through the class ids
// "qorous.class.iQorotelemetryAPI" and "qorous.class.iQorotelemetryAdvanceAPI".

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

#include "Hmx/CStringT.h"
#include "QoroSnowplowObjectID.h"
#include "core/ISnowplowObject.h"
#include "qoro_telemetry/IMonitorLogItem.h"
#include "qoro_telemetry/QoroMonitorLogTypes.h"

namespace qNet {
class IQNetAPI;
}

namespace ns_qoro_telemetry {

class IMonitorLogService;
class IQoroSamplingDelegate;
class ITelemetryBaseInfoProvider;
class IQoroTelemetryBizDelegate;
struct TelemetryBaseInfo;

// The required object ids of an item: entity kinds the composer must add (see the composer).
using RequiredObjectIds = std::unordered_set<QoroSnowplow::ObjectID>;

class IQoroTelemetryAPI {
 public:
  virtual ~IQoroTelemetryAPI() = default;

  virtual void Init(IQoroTelemetryHostDelegate* hostDelegate, IQoroSamplingDelegate* samplingDelegate,
                    ITelemetryBaseInfoProvider* baseInfoProvider, qNet::IQNetAPI* networkApi) = 0;
  virtual void Uninit() = 0;
  // The category's monitor-log service, made on first use; null before Init. Category 0 is the
  // process's own standard category.
  virtual IMonitorLogService* MakeMonitorlogService(ZMonitorLogCategory category) = 0;
  virtual void Reserved() = 0;
  virtual bool GetBaseInfo(TelemetryBaseInfo& info) = 0;
  virtual IMonitorLogService* GetMonitorLogService(ZMonitorLogCategory category) = 0;
  virtual void RegisterDelegate(IQoroTelemetryBizDelegate* delegate) = 0;
  virtual void UnRegisterDelegate(IQoroTelemetryBizDelegate* delegate) = 0;
  // A new empty item, owned by the caller until handed to AddLogItem or released.
  virtual IMonitorLogItem* CreateLogItem() = 0;
  virtual bool ComposeEntities(IMonitorLogItem* item) = 0;
  virtual void ReleaseLogItem(IMonitorLogItem* item) = 0;
  virtual QoroSnowplow::ISnowplowObject* createObject(QoroSnowplow::ObjectID id) = 0;
  virtual QoroSnowplow::ISnowplowObject* createSpObject(QoroSnowplow::ObjectID id) = 0;
  virtual void ReleaseObject(QoroSnowplow::ISnowplowObject* record) = 0;
  // Callable from any thread (re-posted to the main runner); answers as the category's
  // IMonitorLogService::AddLogItem does, and hands the item over in the same cases. A worker's
  // add is also refused (false, released) while no service can take it: before Init and after
  // Uninit.
  virtual bool AddLogItem(IMonitorLogItem* item, ZMonitorLogCategory category, LogPriority priority,
                          const RequiredObjectIds& requiredObjectIds) = 0;
  virtual void SendLog(const Hmx::CStringT<char>& payload, ZMonitorLogCategory category) = 0;
  virtual void SendCachedLogItems(ZMonitorLogCategory category) = 0;
  virtual void ClearCachedLogItems(ZMonitorLogCategory category) = 0;
  virtual void PersistCachedLogItems(ZMonitorLogCategory category) = 0;
  virtual uint32_t LoadPersistedLogItems(const Hmx::CStringT<char>& key, std::vector<Hmx::CStringT<char>>& payloads,
                                         std::vector<uint32_t>& categories) = 0;
  virtual void ClearPersistedLogItems(const Hmx::CStringT<char>& key) = 0;
};

// Direct sending of ready payloads, without batching.
class IQoroTelemetryAdvanceAPI {
 public:
  virtual ~IQoroTelemetryAdvanceAPI() = default;
  virtual void SetHostDelegate(IQoroTelemetryHostDelegate* hostDelegate) = 0;
  virtual bool SendLog(const Hmx::CStringT<char>& payload, ZMonitorLogCategory category) = 0;
  // Called on the main runner with the collector's answer to one send: true for "ok".
  using SendAnswered = std::function<void(bool delivered)>;
  // SendLog, and `answered` learns the collector's answer once it is in. False when nothing was
  // submitted; `answered` is then never called, nor when the module ends before the answer.
  virtual bool SendLogWithAnswer(const Hmx::CStringT<char>& payload, ZMonitorLogCategory category,
                                 SendAnswered answered) = 0;
};

}  // namespace ns_qoro_telemetry
