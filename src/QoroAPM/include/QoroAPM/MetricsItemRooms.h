#pragma once

// Room for the metrics' own items in the upload caches, taken before a metric call is answered.
//
// A metric call whose item is made later (a histogram end a worker queued, a periodic counters
// send) answers before the cache could refuse the item. It therefore reserves the item's room in
// the category's cache first: with no room the call is refused (or the counters stay for a later
// send), and an item admitted with its room is never refused at the cache's limits. The telemetry
// service, which owns the caches, implements both interfaces; the metrics see only these.

#include <memory>

#include "qoro_telemetry/IMonitorLogItem.h"
#include "qoro_telemetry/QoroMonitorLogTypes.h"

namespace ns_qoro_telemetry {

// The room of one item in one category's cache, counted against the cache's limits until its
// item is admitted. Destroyed unused, it is given back. Any thread; AddLogItem on the main runner.
class IMetricsItemRoom {
 public:
  virtual ~IMetricsItemRoom() = default;
  // AddLogItem of `item` to the room's category, in this room: it is not refused at the cache's
  // limits, but it is dropped (false) as any item is (composition, collection toggle, policy,
  // sampling; a duplicate answers true), and refused once the module is shut down. Hands the item
  // over in every case; the room is used up either way.
  virtual bool AddLogItem(IMonitorLogItem* item, LogPriority priority) = 0;
};

using MetricsItemRoom = std::unique_ptr<IMetricsItemRoom>;

class IMetricsItemRooms {
 public:
  virtual ~IMetricsItemRooms() = default;
  // Any thread. Room for one item in the cache of `category` (0: the process's own), or null when
  // the cache, with the items queued towards it, is at its limits (logged).
  virtual MetricsItemRoom ReserveItemRoom(ZMonitorLogCategory category) = 0;
};

}  // namespace ns_qoro_telemetry
