#include "MonitorLog/QoroMonitorLogOutputStream.h"

#include <utility>

#include "common/QoroTelemetryConstants.h"

namespace ns_qoro_telemetry {

const Hmx::CStringT<char>& IQoroMonitorLogStream::GetPayload() const { return EmptyTelemetryString(); }

QoroMonitorLogOutputStream::QoroMonitorLogOutputStream(ZMonitorLogCategory category) : category_(category) {}

QoroMonitorLogOutputStream::~QoroMonitorLogOutputStream() = default;

bool QoroMonitorLogOutputStream::Write(const std::vector<IMonitorLogItem*>& items) {
  item_count_ = static_cast<uint32_t>(items.size());
  if (!IsCollectorCategory(category_)) return true;
  // Items are made by the service as MonitorLogItem; another implementation has no tracker
  // parameters to collect.
  std::vector<MonitorLogItem*> log_items;
  log_items.reserve(items.size());
  size_t bytes = kPayloadDataHead.size() + kPayloadDataTail.size();
  for (IMonitorLogItem* item : items) {
    auto* log_item = dynamic_cast<MonitorLogItem*>(item);
    if (log_item == nullptr) continue;
    log_items.push_back(log_item);
    bytes += log_item->PayloadParams().size() + 1;
  }
  if (log_items.empty()) return true;
  // The body is spliced from the parameter objects the items rendered when they were admitted:
  // an admitted item's records and parameters do not change any more, so this is the text that
  // rendering them again would give.
  std::string body;
  body.reserve(bytes);
  body.append(kPayloadDataHead.data(), kPayloadDataHead.size());
  bool first = true;
  for (MonitorLogItem* log_item : log_items) {
    const std::string_view params = log_item->PayloadParams();
    if (params.empty()) continue;
    if (!first) body.push_back(',');
    first = false;
    body.append(params.data(), params.size());
  }
  body.append(kPayloadDataTail.data(), kPayloadDataTail.size());
  payload_ = Hmx::CStringT<char>(std::move(body));
  return true;
}

Hmx::CStringT<char> QoroMonitorLogOutputStream::TakePayload() {
  Hmx::CStringT<char> payload(std::move(payload_));
  payload_.Empty();
  return payload;
}

}  // namespace ns_qoro_telemetry
