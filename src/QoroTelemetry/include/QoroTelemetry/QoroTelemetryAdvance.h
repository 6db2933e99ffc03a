#pragma once

// The advanced API: sends ready payloads to a category's collector at once, outside the
// batching, through an upload job engine of its own.

#include "MonitorLog/QoroMonitorLogJobEngine.h"
#include "qoro_telemetry/IQoroTelemetryAPI.h"

namespace ns_qoro_telemetry {

class COBQoroTelemetryAdvance : public IQoroTelemetryAdvanceAPI {
 public:
  COBQoroTelemetryAdvance() = default;
  ~COBQoroTelemetryAdvance() override = default;
  COBQoroTelemetryAdvance(const COBQoroTelemetryAdvance&) = delete;
  COBQoroTelemetryAdvance& operator=(const COBQoroTelemetryAdvance&) = delete;

  // Sets the job engine up with this host delegate (null detaches it); the engine looks the
  // host's network module up itself.
  void SetHostDelegate(IQoroTelemetryHostDelegate* hostDelegate) override;
  // False when nothing was submitted (no host delegate, no network module, no endpoint).
  bool SendLog(const Hmx::CStringT<char>& payload, ZMonitorLogCategory category) override;
  bool SendLogWithAnswer(const Hmx::CStringT<char>& payload, ZMonitorLogCategory category,
                         SendAnswered answered) override;

  const zMonitorLogJobEngine& JobEngine() const { return engine_; }

 private:
  zMonitorLogJobEngine engine_;
};

}  // namespace ns_qoro_telemetry
