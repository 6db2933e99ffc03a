#pragma once

// One running histogram: integer samples collected under a tracking id and reported as one
// MetricsHistogram event (bucket bounds with cumulative hits, and percentiles) at every send.
// The manager keeps it in its histogram map and touches it only under its mutex.

#include <cstdint>
#include <vector>

#include "QoroAPM/IApplicationMetricsService.h"
#include "QoroTelemetry/IQoroTelemetryAPI.h"
#include "core/ZLogValue.h"

namespace ns_qoro_telemetry {

class CMetricsHistogramService {
 public:
  CMetricsHistogramService() = default;
  ~CMetricsHistogramService();
  CMetricsHistogramService(const CMetricsHistogramService&) = delete;
  CMetricsHistogramService& operator=(const CMetricsHistogramService&) = delete;

  // Takes the entities over in every case. False without a telemetry service.
  bool Init(IQoroTelemetryAPI* telemetry, const HistogramTrackingParams_t& params,
            std::vector<QoroSnowplow::ISnowplowObject*> entities);
  void AddValue(int64_t value) { samples_.push_back(value); }
  // Sends the samples collected since the last send (nothing without samples or telemetry).
  void SendHistogramEvent();
  // Shut-down: the samples are dropped unsent and the service is left inert.
  void ResetForShutdown();

  int64_t LastSendMs() const { return last_send_ms_; }
  void SetLastSendMs(int64_t ms) { last_send_ms_ = ms; }
  size_t SampleCount() const { return samples_.size(); }
  size_t SampleBytes() const { return samples_.size() * sizeof(int64_t); }
  const std::vector<int64_t>& Bounds() const { return bounds_; }
  const std::vector<uint64_t>& Percentiles() const { return percentiles_; }
  size_t PendingEntityCount() const { return entities_.size(); }

 private:
  IQoroTelemetryAPI* telemetry_ = nullptr;
  int64_t last_send_ms_ = 0;
  HistogramTrackingParams_t params_;
  // Owned until the first send hands them to its item.
  std::vector<QoroSnowplow::ISnowplowObject*> entities_;
  // The context entities as the first sent item holds them (shared by every later send).
  ZLogValue entities_value_;
  std::vector<int64_t> samples_;
  std::vector<int64_t> bounds_;
  std::vector<uint64_t> percentiles_;
};

}  // namespace ns_qoro_telemetry
