#pragma once

// The small shared vocabulary of the monitor-log pipeline: log categories and priorities, the
// collector facts the host gives per category, and the host's telemetry delegate that gives them.

#include <cstdint>

#include "Hmx/CStringT.h"

namespace ns_qoro_telemetry {

// Category of a log item. 3 and 4 are the two standard categories; 101..999 are handled like
// them (the collector categories).
using ZMonitorLogCategory = uint32_t;
// The standard category of the client's main process, and that of its other processes.
constexpr ZMonitorLogCategory kMonitorLogCategoryMainProcess = 3;
constexpr ZMonitorLogCategory kMonitorLogCategoryOtherProcess = 4;

// Upload priority of a log item; it selects the upload-policy section.
using LogPriority = int32_t;
constexpr LogPriority kLogPriorityRealtime = 1;
constexpr LogPriority kLogPriorityMid = 2;
constexpr LogPriority kLogPriorityLow = 3;

// Only the collector categories get the collection toggle, sampling, the priority override and
// the event-store hand-over.
inline bool IsCollectorCategory(ZMonitorLogCategory category) {
  return category == kMonitorLogCategoryMainProcess || category == kMonitorLogCategoryOtherProcess ||
         (category >= 101 && category <= 999);
}

// What the host telemetry delegate fills for a category. The module zeroes it before each query.
struct CollectorInfo {
  // Collector host or URL; empty means the category has no collector.
  Hmx::CStringT<char> endpoint;
  // Nonzero: collection is on.
  int32_t collection_toggle = 0;
  // Host data the module never reads.
  uint8_t reserved[16] = {};
  // Nonzero: the endpoint is used as given; zero: "https://" is put in front unless the endpoint
  // already starts with it.
  uint32_t scheme_flag = 0;
};

// The host's telemetry delegate (second argument of a monitor-log service's Init; not owned, it
// outlives the services).
class IQoroTelemetryHostDelegate {
 public:
  virtual ~IQoroTelemetryHostDelegate() = default;
  // Fills the collector facts of a category.
  virtual void GetCollectorInfo(ZMonitorLogCategory category, CollectorInfo& info) = 0;
  // A host operation that the monitor-log services only forward; the module gives it no meaning.
  virtual void OnHostNotify(ZMonitorLogCategory category, void* data) = 0;
};

}  // namespace ns_qoro_telemetry
