#pragma once

// The module's application-performance metrics service. Host components reach it through
// IApplicationMetricsService (class id "qorous.class.iQoroAPMAPI"); the telemetry service starts
// it (InitService), runs its heartbeat duties and stops it (UnInitService). It owns the counters,
// one histogram service per running histogram and one scenario service per open scenario, and
// builds the direct metrics events and the rate-limit report itself.
//
// Threads: all state belongs to "main.thread.runner". The counter calls and the histogram begin
// and end calls re-post themselves there; AddHistogramValue runs on the caller's thread: it
// finds the histogram under the mutex, which guards the histogram map only, and adds under the
// histogram's own lock; sends run outside the map's lock. The scenario calls and the login
// notice are made on the main runner, and debug builds check it (common/ThreadChecks.h). The
// map is QORO_GUARDED_BY the mutex (checked by clang's thread-safety analysis).

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Hmx/CStringT.h"
#include "QoroAPM/CMetricsHistogramService.h"
#include "QoroAPM/CMetricsScenarioService.h"
#include "QoroAPM/MetricsItemRooms.h"
#include "QoroAPM/MetricsRecordUtils.h"
#include "QoroAPM/PendingMetricCalls.h"
#include "QoroAPM/qoro_metrics_counts_service.h"
#include "RateLimitFramework/RateLimitFramework.h"
#include "common/IBaseUniKeyHelper.h"
#include "common/ThreadAnnotations.h"
#include "qoro_telemetry/IApplicationMetricsService.h"
#include "qoro_telemetry/IQoroTelemetryAPI.h"

namespace ns_qoro_telemetry {

class CApplicationMetricsServiceMgr : public IApplicationMetricsService,
                                      public RateLimitFramework::IRateLimitDelegate,
                                      public IBaseUniKeyHelper<CApplicationMetricsServiceMgr> {
 public:
  // Arguments of a counter call on its way to the main runner.
  struct CountsEventItems_s {
    uint32_t name = 0;         // e_MetricsField_field_name
    uint32_t second_name = 0;  // the total field name of TrackingCountsMetricsEvents2
    bool flag = false;
    int64_t count = 0;
    uint32_t category = kMonitorLogCategoryMainProcess;
    apm::EntityHandOver entities;
  };
  // Arguments of a histogram begin or end on its way to the main runner.
  struct EventItems_s {
    std::string tracking_id;
    HistogramTrackingParams_t params;
    apm::EntityHandOver entities;
  };

  // Heartbeat intervals.
  static constexpr int64_t kHistogramSendIntervalMs = 7200000;
  static constexpr size_t kHistogramMaxSampleBytes = 800001;
  // A heartbeat's histogram send that found no room in the cache is tried again this much later.
  static constexpr int64_t kHistogramRoomRetryMs = 1000;
  static constexpr int64_t kScenarioExpiryMs = 600001;
  static constexpr int64_t kCountsSendIntervalMs = 7200000;

  CApplicationMetricsServiceMgr();
  ~CApplicationMetricsServiceMgr() override;
  CApplicationMetricsServiceMgr(const CApplicationMetricsServiceMgr&) = delete;
  CApplicationMetricsServiceMgr& operator=(const CApplicationMetricsServiceMgr&) = delete;

  // ---- driven by the telemetry service ----
  // `rooms`: where a histogram end and the periodic counters send reserve their event's room in
  // the cache before they answer or send (see IMetricsItemRooms); without it they hand their
  // events over unreserved.
  void InitService(IQoroTelemetryAPI* telemetry, IQoroTelemetryAdvanceAPI* advance,
                   IMetricsItemRooms* rooms = nullptr);
  bool IsInitialized() const { return initialised_.load(); }
  void UnInitService() QORO_EXCLUDES(mutex_);
  // Carries out the calls other threads made before now (queued for the main runner), in their
  // order: the host is about to detach the objects their events need (Uninit). Main runner.
  void CarryOutQueuedCalls();
  // Histogram auto-send, scenario expiry and the periodic counter send; nothing unless
  // initialised.
  void HeartBeatDuties(Hmx::TimeTicks now) QORO_EXCLUDES(mutex_);
  // Stores what an earlier store of the counters left unstored (another process held the store,
  // a full disk): the counters kept at shut-down, and the delivered ones still to be taken out;
  // also after UnInitService, until it holds. Main runner.
  void StorePendingWork();

  // ---- IApplicationMetricsService ----
  bool TrackingMetricsEvents(const MetricsTrackingParams_t& params, SnowplowObjectList entities, int reserved,
                             ZMonitorLogCategory category) override;
  bool TrackingMetricsV2Events(const MetricsTrackingV2Params_t& params, SnowplowObjectList entities) override;
  bool AddCountsMetricsEntities(e_MetricsField_field_name name, const SnowplowObjectList& entities) override;
  bool TrackingCountsMetricsEvents(e_MetricsField_field_name name, long long count,
                                   ZMonitorLogCategory category) override;
  bool TrackingCountsMetricsEvents2(e_MetricsField_field_name successName, e_MetricsField_field_name totalName,
                                    bool success, long long count, ZMonitorLogCategory category) override;
  bool BindSessionIdWithOtherKey(const Hmx::CStringT<char>& sessionId, const Hmx::CStringT<char>& otherKey) override;
  bool StartMetricsScenario(Hmx::CStringT<char>& sessionId, const ScenarioStepParams_t& params) override;
  bool AddStepInfoBySessionID(const Hmx::CStringT<char>& key, const ScenarioStepParams_t& params) override;
  bool EndMetricsScenario(const Hmx::CStringT<char>& key, const ScenarioStepParams_t& params) override;
  void ScenarioReserved() override {}
  bool IsSecondaryKeyBound(const Hmx::CStringT<char>& key) override;
  Hmx::CStringT<char>& GetMeetingMxrLog() override { return meeting_mxr_log_; }
  bool TrackingHistogramBeginEvents(std::string& trackingId, const HistogramTrackingParams_t& params,
                                    SnowplowObjectList entities, ZMonitorLogCategory category) override;
  int AddHistogramValue(const std::string& trackingId, long long value) override QORO_EXCLUDES(mutex_);
  int TrackingHistogramEndEvents(const std::string& trackingId) override;
  void NotifyWebLoginOK() override;
  bool TrackingLogTraceEvents(uint32_t logName, uint32_t logLevel, const std::string& message) override;
  bool TrackingReservedEvents() override { return false; }
  bool TrackingPerfsInfoEvents(const PerfsInfoParams_t& params) override;
  // Also the RateLimitFramework::IRateLimitDelegate callback of "apm_delegate".
  void onRateLimitTriggered(uint32_t strategyType, const std::string& limitKey,
                            const std::map<std::string, std::string>& context) override;

  // ---- inspection ----
  IQoroTelemetryAPI* Telemetry() const { return telemetry_.load(); }
  qoro_metrics_counts_service& Counts() { return counts_; }
  const std::vector<std::shared_ptr<CMetricsScenarioService>>& Scenarios() const { return scenarios_; }
  std::shared_ptr<CMetricsScenarioService> FindScenario(const Hmx::CStringT<char>& key) const;
  // The running histogram of that id, or null.
  std::shared_ptr<CMetricsHistogramService> FindHistogram(const std::string& trackingId) QORO_EXCLUDES(mutex_);
  size_t HistogramCount() QORO_EXCLUDES(mutex_);

 private:
  // Main-runner parts of the hopping operations.
  bool BeginHistogramOnMain(const std::string& trackingId, const HistogramTrackingParams_t& params,
                            std::vector<QoroSnowplow::ISnowplowObject*> entities, const char* logName);
  enum class EndResult { kUnknown, kSent, kRefused };
  // Takes the histogram out of the map and sends it, in `room` when it holds one (used up then).
  // kUnknown, with `room` left as it was, when the map does not hold the id; kRefused when the
  // event was not taken.
  EndResult EndHistogramOnMain(const std::string& trackingId, const char* logName, MetricsItemRoom& room);
  bool PostCounts(CountsEventItems_s&& items, int operation, int line);
  // Queues `call` for the main runner (see PendingMetricCalls); false when refused.
  bool PostCall(PendingMetricCalls::Call call, int line);
  // True (with `caller`'s refusal logged) once the shut-down has passed: every metric call is
  // refused from then on.
  bool RefusedAfterShutDown(const char* caller) const;
  // The rest of EndMetricsScenario once the scenario's events are sent (`endCall`: which end
  // call it was, counted).
  void OnScenarioEnded(const std::weak_ptr<CMetricsScenarioService>& ended, uint64_t endCall);
  // Empties the histogram map (under the mutex) and closes every histogram that was in it.
  std::map<std::string, std::shared_ptr<CMetricsHistogramService>> TakeHistograms() QORO_EXCLUDES(mutex_);
  static uint64_t NextSerial();

  // Tells this manager apart from earlier ones at the same address (AddHistogramValue's
  // per-thread memory of the last histogram).
  const uint64_t serial_ = NextSerial();

  std::vector<std::shared_ptr<CMetricsScenarioService>> scenarios_;
  // Ended scenarios whose events wait for the scenario store's answer (persisted ones).
  std::vector<std::shared_ptr<CMetricsScenarioService>> ending_;
  // EndMetricsScenario calls that ended a scenario, and the one whose summary is kept.
  uint64_t end_calls_ = 0;
  uint64_t summary_end_call_ = 0;
  // Read by the direct events and the rate-limit callback on any thread; written on the main
  // runner by InitService and UnInitService.
  std::atomic<IQoroTelemetryAPI*> telemetry_{nullptr};
  IQoroTelemetryAdvanceAPI* advance_ = nullptr;
  // Read by the histogram ends of any thread; written like telemetry_.
  std::atomic<IMetricsItemRooms*> rooms_{nullptr};
  // Main runner: no heartbeat sends a histogram before this (the cache had no room).
  Hmx::TimeTicks histogram_room_retry_;
  std::atomic<bool> initialised_{false};
  std::map<std::string, std::shared_ptr<CMetricsHistogramService>> histograms_ QORO_GUARDED_BY(mutex_);
  qoro_metrics_counts_service counts_;
  Hmx::CStringT<char> meeting_mxr_log_;
  // Guards the histogram map: finds, inserts and erasures only.
  QoroRecursiveLock mutex_;
  // The calls of other threads still on their way to the main runner; closed by UnInitService.
  PendingMetricCalls pending_calls_;
  // Whether "apm_delegate" names this manager in the host's registry.
  bool delegate_registered_ = false;
};

}  // namespace ns_qoro_telemetry
