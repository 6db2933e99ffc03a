#include "MonitorLog/QoroMonitorLogOutputStream.h"

#include "common/QoroTelemetryConstants.h"

namespace ns_qoro_telemetry {

const Hmx::CStringT<char>& IQoroMonitorLogStream::GetPayload() const { return EmptyTelemetryString(); }

QoroMonitorLogOutputStream::QoroMonitorLogOutputStream(ZMonitorLogCategory category) : category_(category) {}

QoroMonitorLogOutputStream::~QoroMonitorLogOutputStream() = default;

bool QoroMonitorLogOutputStream::Write(const std::vector<IMonitorLogItem*>& items) {
  item_count_ = static_cast<uint32_t>(items.size());
  if (!IsCollectorCategory(category_)) return true;
  std::vector<TrackerParamMap> param_maps;
  param_maps.reserve(items.size());
  for (IMonitorLogItem* item : items) {
    // Items are made by the service as MonitorLogItem; another implementation has no
    // tracker parameters to collect.
    auto* log_item = dynamic_cast<MonitorLogItem*>(item);
    if (log_item == nullptr) continue;
    param_maps.emplace_back();
    log_item->CollectTrackerParams(param_maps.back());
  }
  if (param_maps.empty()) return true;
  payload_ = Hmx::CStringT<char>(WritePayloadData(param_maps));
  return true;
}

}  // namespace ns_qoro_telemetry
