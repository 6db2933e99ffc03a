#pragma once

// The monitor-log service of one log category as host components and the metrics services use
// it (through IQoroTelemetryAPI::MakeMonitorlogService): items and records are created and
// released here, and items are handed over for upload.
//
// Items and records may be created, filled and released on any thread (each belongs to one
// thread at a time); AddLogItem may be called from any thread and re-posts itself to
// "main.thread.runner"; every other operation runs there.

#include <unordered_set>

#include "Hmx/CStringT.h"
#include "core/ISnowplowObject.h"
#include "qoro_telemetry/QoroMonitorLogTypes.h"

namespace ns_qoro_telemetry {

class IMonitorLogItem;

class IMonitorLogService {
 public:
  // A new empty item, owned by the caller until handed over or released.
  virtual IMonitorLogItem* CreateLogItem() = 0;
  // Deletes the item; null is ignored.
  virtual void ReleaseLogItem(IMonitorLogItem* item) = 0;
  virtual QoroSnowplow::ISnowplowObject* createObject(QoroSnowplow::ObjectID id) = 0;
  virtual QoroSnowplow::ISnowplowObject* createSpObject(QoroSnowplow::ObjectID id) = 0;
  // Deletes the record; null is ignored.
  virtual void ReleaseObject(QoroSnowplow::ISnowplowObject* record) = 0;
  // Takes the item in every case but one: false, with nothing released, for the very item the
  // module holds already (added before); the held item stays as it was and is sent once. False,
  // with the item released, for a null item, an item not made by CreateLogItem, and every item
  // after the host's before-term notice (on any thread). Otherwise false when the item was
  // dropped (composition, collector, telemetry policy, sampling), when its payload alone is
  // larger than an upload batch may carry (1,000,000 bytes), or when it was rejected at the cache
  // limits; true when it was cached, was a duplicate of a cached item, or was re-posted to the
  // main runner (false, with the item released, when it could not be posted, or when the cache
  // and the items already queued towards it from other threads are at the cache limits). An
  // item re-posted before the notice is admitted by the notice, before the cache is persisted.
  virtual bool AddLogItem(IMonitorLogItem* item, LogPriority priority,
                          const std::unordered_set<QoroSnowplow::ObjectID>& requiredObjectIds) = 0;
  // Sends a ready payload to the category's collector, outside the batching. A payload that is
  // not delivered (not submitted, or answered with a failure) goes back into the upload cache.
  virtual bool SendLog(const Hmx::CStringT<char>& payload, ZMonitorLogCategory category) = 0;
  // Stops the heartbeat from making new jobs until SendManualLogItem.
  virtual void EnableManualSend() = 0;
  // Settles, makes and sends jobs once, then leaves manual mode. Always true.
  virtual bool SendManualLogItem() = 0;
  // Kept for the host's slot layout; does nothing.
  virtual void ReservedServiceSlot() = 0;
  // Forwards to the host delegate's collector query; false without a host delegate.
  virtual bool QueryCollectorInfo(ZMonitorLogCategory category, CollectorInfo& info) = 0;
  // Forwards to the host delegate's second operation; false without a host delegate.
  virtual bool ForwardHostNotify(ZMonitorLogCategory category, void* data) = 0;
  // Sends every cached payload entry, then clears them.
  virtual void SendCachedLogItems() = 0;
  // Empties the cached payload entries. Always true.
  virtual bool ClearCachedLogItems() = 0;
  // Stores the payloads not uploaded yet in the app-data store (see zMonitorLogService).
  virtual void PersistCachedLogItems() = 0;

  // Declared last so that it follows the operations above in the table; services are deleted
  // through this interface by their owner.
  virtual ~IMonitorLogService() = default;
};

}  // namespace ns_qoro_telemetry
