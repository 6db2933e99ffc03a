#include "QoroTelemetry/QoroTelemetryAdvance.h"

namespace ns_qoro_telemetry {

void COBQoroTelemetryAdvance::SetHostDelegate(IQoroTelemetryHostDelegate* hostDelegate) {
  engine_.Init(nullptr, hostDelegate, 0);
}

bool COBQoroTelemetryAdvance::SendLog(const Hmx::CStringT<char>& payload, ZMonitorLogCategory category) {
  return engine_.SendLog(payload, category, nullptr);
}

}  // namespace ns_qoro_telemetry
