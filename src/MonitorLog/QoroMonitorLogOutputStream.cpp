#include "MonitorLog/QoroMonitorLogOutputStream.h"

#include "common/QoroTelemetryConstants.h"

namespace ns_qoro_telemetry {

const Hmx::CStringT<char>& IQoroMonitorLogStream::GetPayload() const { return EmptyTelemetryString(); }

QoroMonitorLogOutputStream::QoroMonitorLogOutputStream(ZMonitorLogCategory category) : category_(category) {}

QoroMonitorLogOutputStream::~QoroMonitorLogOutputStream() = default;

bool QoroMonitorLogOutputStream::Write(const std::vector<IMonitorLogItem*>& items) {
  item_count_ = static_cast<uint32_t>(items.size());
  if (!IsCollectorCategory(category_)) return true;
  param_maps_.clear();
  param_maps_.reserve(items.size());
  for (IMonitorLogItem* item : items) {
    // Items are made by the service as MonitorLogItem; another implementation has no
    // tracker parameters to collect.
    auto* log_item = dynamic_cast<MonitorLogItem*>(item);
    if (log_item == nullptr) continue;
    param_maps_.emplace_back();
    log_item->CollectTrackerParams(param_maps_.back());
  }
  if (param_maps_.empty()) return true;
  payload_ = Hmx::CStringT<char>(WritePayloadData(param_maps_));
  param_maps_.clear();
  return true;
}

}  // namespace ns_qoro_telemetry
