/*
 * Passes the advanced API's calls on to the job engine this object owns; both sends return the
 * engine's result unchanged, and both depend on the host delegate having been set first.
 */
#include "QoroTelemetry/QoroTelemetryAdvance.h"

#include <utility>

namespace ns_qoro_telemetry {

void COBQoroTelemetryAdvance::SetHostDelegate(IQoroTelemetryHostDelegate* hostDelegate) {
  engine_.Init(nullptr, hostDelegate, 0);
}

bool COBQoroTelemetryAdvance::SendLog(const Hmx::CStringT<char>& payload, ZMonitorLogCategory category) {
  return engine_.SendLog(payload, category, nullptr);
}

bool COBQoroTelemetryAdvance::SendLogWithAnswer(const Hmx::CStringT<char>& payload, ZMonitorLogCategory category,
                                                SendAnswered answered) {
  return engine_.SendLogWithAnswer(payload, category, std::move(answered));
}

}  // namespace ns_qoro_telemetry
