#pragma once

// One running histogram: integer samples collected under a tracking id and reported as one
// MetricsHistogram event (bucket bounds with cumulative hits, and percentiles) at every send.
//
// Threads: samples are added on any thread; everything else (Init, the sends, the shut-down
// reset) happens on "main.thread.runner". The samples have a lock of their own, so threads that
// add to different histograms never wait for each other, and a send holds it only to take the
// samples out: selecting the percentiles and composing the event run without it. The samples and the closed flag
// are QORO_GUARDED_BY that lock (checked by clang's thread-safety analysis).

#include <cstdint>
#include <vector>

#include "Hmx/HmxTime.h"
#include "QoroAPM/MetricsItemRooms.h"
#include "common/ThreadAnnotations.h"
#include "core/ZLogValue.h"
#include "qoro_telemetry/IApplicationMetricsService.h"
#include "qoro_telemetry/IQoroTelemetryAPI.h"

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
  // While the cache refuses its sends, a histogram holds at most this many samples (four times
  // what makes the heartbeat send it early); later ones are refused.
  static constexpr size_t kMaxHeldSamples = 400000;
  // Any thread. False once the histogram is closed, or when it holds kMaxHeldSamples.
  bool AddValue(int64_t value) QORO_EXCLUDES(samples_mutex_);
  // The histogram left the manager's map (ended, replaced or shut down): later adds are refused.
  void Close() QORO_EXCLUDES(samples_mutex_);
  // Sends the samples collected since the last send (nothing without samples or telemetry), in
  // `room` when it holds one. False when there was an event to send and it was not taken (the
  // samples are then gone) or there is no telemetry service; true when it was taken or there
  // were no samples.
  bool SendHistogramEvent(MetricsItemRoom room = nullptr) QORO_EXCLUDES(samples_mutex_);
  // Shut-down: the samples are dropped unsent and the service is left inert.
  void ResetForShutdown() QORO_EXCLUDES(samples_mutex_);

  // When it was last sent (or begun), on the monotonic clock; null once shut down.
  Hmx::TimeTicks LastSend() const { return last_send_; }
  void SetLastSend(Hmx::TimeTicks time) { last_send_ = time; }
  size_t SampleCount() const QORO_EXCLUDES(samples_mutex_);
  size_t SampleBytes() const { return SampleCount() * sizeof(int64_t); }
  const std::vector<int64_t>& Bounds() const { return bounds_; }
  const std::vector<uint64_t>& Percentiles() const { return percentiles_; }
  size_t PendingEntityCount() const { return entities_.size(); }

 private:
  IQoroTelemetryAPI* telemetry_ = nullptr;
  Hmx::TimeTicks last_send_;
  HistogramTrackingParams_t params_;
  // Owned until the first send hands them to its item.
  std::vector<QoroSnowplow::ISnowplowObject*> entities_;
  // The context entities as the first sent item holds them (shared by every later send).
  ZLogValue entities_value_;
  // Guards samples_ and closed_ only.
  mutable QoroLock samples_mutex_;
  std::vector<int64_t> samples_ QORO_GUARDED_BY(samples_mutex_);
  bool closed_ QORO_GUARDED_BY(samples_mutex_) = false;
  std::vector<int64_t> bounds_;
  std::vector<uint64_t> percentiles_;
};

}  // namespace ns_qoro_telemetry
