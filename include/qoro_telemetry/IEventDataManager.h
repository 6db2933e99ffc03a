#pragma once
// The local event store as the rest of the module and the host see it: the records that cross
// threads or carry results, the host's listener, the accessor the diagnostic data viewer reads
// through and the persister the upload batching writes through.

#include <cstdint>
#include <vector>

#include "Hmx/CStringT.h"

namespace ns_qoro_telemetry {

class IMonitorLogItem;

// One stored item. Queries on the item table fill id, name, type, time and erowid; the payload
// is filled only where a payload is asked for.
struct ZEventItem_s {
  Hmx::CStringT<char> id;
  Hmx::CStringT<char> name;
  int64_t time = 0;  // ms since the Unix epoch, when stored
  Hmx::CStringT<char> type;
  Hmx::CStringT<char> payload;
  int64_t erowid = 0;
  int32_t result = 0;
};

// What the viewer asks for.
struct EventFilterInfo_s {
  uint32_t page = 0;          // 1 restarts from the newest item
  uint32_t count = 0;         // items wanted
  Hmx::CStringT<char> type;   // empty: any type
  int64_t startTime = 0;      // ms; below 1: open
  int64_t endTime = 0;        // ms, exclusive; below 1: open
  Hmx::CStringT<char> keyword;  // empty: none
};

struct EventPageResult_s {
  std::vector<ZEventItem_s> items;
  uint32_t page = 0;
  uint32_t count = 0;
  Hmx::CStringT<char> requestId;
  int32_t result = 0;
};

struct EventItemResult_s {
  ZEventItem_s item;  // id: the requested id; payload: its stored payload
  int32_t result = 0;
};

// Result codes of an export.
enum EventExportResultCode : int32_t {
  kEventExportWritten = 0,
  kEventExportCancelled = -1,
  kEventExportNothing = -2,
  kEventExportFileFailed = -3,
};

struct EventExportResult_s {
  Hmx::CStringT<char> requestId;
  Hmx::CStringT<char> filePath;
  int32_t result = 0;  // EventExportResultCode
};

// The host's receiver of results. Results are delivered from task replies (on the runner of the
// thread that asked, the main runner for the host) and, for stores, from the main runner. The
// result pointers are valid for the duration of the call only.
class IEventDataListener {
 public:
  virtual ~IEventDataListener() = default;
  virtual void OnEventStored() = 0;
  virtual void OnEventContent(const Hmx::CStringT<char>& requestId, EventItemResult_s* result) = 0;
  virtual void OnEventList(EventPageResult_s* result) = 0;
  virtual void OnEventExported(EventExportResult_s* result) = 0;
  // Called once when the event store is destroyed; no call follows it.
  virtual void OnEventDataManagerDestroyed() = 0;
};

// Read side, for the diagnostic data viewer. Every query returns at once with a fresh request id
// (empty when the store is disabled or nothing could be posted); its result reaches the listener
// later, carrying the same id.
class IEventDataAccessor {
 public:
  virtual void SetEventDataListener(IEventDataListener* listener) = 0;
  // Newest-first page of items, optionally of one type; page 1 restarts from the newest item.
  virtual Hmx::CStringT<char> getEventList(unsigned page, unsigned count, const Hmx::CStringT<char>& type) = 0;
  // Page by filter (type, time window, keyword).
  virtual Hmx::CStringT<char> getEventList(const EventFilterInfo_s& filter) = 0;
  // Writes the selection as a JSON array of payloads to directory + "/" + request id + ".json".
  virtual Hmx::CStringT<char> exportEventList(const EventFilterInfo_s& filter,
                                              const Hmx::CStringT<char>& directory) = 0;
  virtual void cancelExportEventList(const Hmx::CStringT<char>& requestId) = 0;
  // One item's payload.
  virtual Hmx::CStringT<char> getEventContent(const Hmx::CStringT<char>& id) = 0;
  // Kept for the host's slot layout; does nothing.
  virtual void ReservedAccessorSlot() = 0;
  // The stored event types, else the built-in list; synchronous.
  virtual std::vector<Hmx::CStringT<char>> getEventTypeList() = 0;
  virtual void StoreMonitorLogItem(IMonitorLogItem* item) = 0;
  virtual ~IEventDataAccessor() = default;
};

// Write side, for the upload batching (main runner): takes what it needs from the items at once
// and stores them later on the io runner.
class IEventDataPersister {
 public:
  virtual ~IEventDataPersister() = default;
  virtual void StoreMonitorLogItem(IMonitorLogItem* item) = 0;
  // The items of one batch, in batch order. The event store shares each item's payload text
  // instead of copying it, stores the batch in one io task and notifies its listener once per
  // item from one main-runner task. This version hands the items over one by one.
  virtual void StoreMonitorLogItems(const std::vector<IMonitorLogItem*>& items) {
    for (IMonitorLogItem* item : items) StoreMonitorLogItem(item);
  }
};

}  // namespace ns_qoro_telemetry
