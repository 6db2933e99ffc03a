#pragma once

// The application-performance metrics interface that host components obtain from the module by
// the class id "qorous.class.iQoroAPMAPI": counters, timing histograms, multi-step scenarios,
// performance samples and ready-made metrics events. Integer results are 0 or 1.
//
// Records handed over in an entity vector are created by the caller through the telemetry
// service; every operation that takes such a vector takes the records over in every case: they
// end up in a log item or are released.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Hmx/CStringT.h"
#include "core/ISnowplowObject.h"
#include "mixins/MetricsField.h"
#include "qoro_telemetry/QoroMonitorLogTypes.h"

namespace ns_qoro_telemetry {

// The host's class id of IApplicationMetricsService.
constexpr const char kApplicationMetricsServiceClassId[] = "qorous.class.iQoroAPMAPI";

// One scenario step as the host reports it.
struct ScenarioStepParams_t {
  uint32_t need_persist = 0;       // non-zero: the steps go to the scenario store (begin step only)
  uint32_t scenario_name = 0;      // MetricsScenario scenario_name (3 "join_meeting")
  uint32_t scenario_location = 0;  // 0 leaves it unset
  uint32_t service_name = 0;
  uint32_t log_category = 0;       // ZMonitorLogCategory of the scenario's events
  uint32_t module_name = 0;
  uint32_t step_name = 0;
  uint32_t sub_step = 0;           // 2 "step_begin", 3 "step_end"
  uint32_t step_type = 0;          // 1 "event_begin", 2 "event_end", 5 "exception"
  int64_t time_cost = 0;           // the caller's own measurement in ms; 0 for none
  int64_t reserved = 0;            // not read
  std::string meeting_id;
  int64_t meeting_number = 0;
};

// Parameters of a histogram, copied at begin.
struct HistogramTrackingParams_t {
  int64_t value = 0;                  // the first sample
  std::vector<int64_t> bounds;        // bucket upper bounds, in any order
  std::vector<uint64_t> percentiles;  // 0..100 each; empty means 50, 90 and 95
  uint32_t service_name = 0;
  uint32_t metrics_name = 0;
  uint32_t module_name = 0;
  uint32_t histogram_evnet_type = 0;
};

// A first-generation metrics-tracking event (application_performance_MetricsTracking enums).
struct MetricsTrackingParams_t {
  uint32_t metrics_name = 0;
  uint32_t module_name = 0;
  uint32_t service_name = 0;
  uint32_t sub_metrics_name = 0;
};

// A second-generation metrics-tracking event (MetricsTracking enums).
struct MetricsTrackingV2Params_t {
  uint32_t category = 0;       // ZMonitorLogCategory of the item
  uint32_t metrics_name = 0;
  int64_t metrics_time = 0;    // ms since the Unix epoch; 0 stands for now
  uint32_t module_name = 0;
  uint32_t service_name = 0;
  uint32_t sub_metrics_name = 0;
};

// Statistics of one performance field, implemented by the host.
class IPerfFieldStatistics {
 public:
  virtual ~IPerfFieldStatistics() = default;
  // Null when there is no value.
  virtual const int64_t* GetMax() = 0;
  virtual const int64_t* GetMin() = 0;
  virtual double GetAverage() = 0;
  virtual double GetVariance() = 0;
};

// The host's performance statistics. Only GetFieldStatistics is called by the module; the four
// operations ahead of it keep the host's slot layout.
class IPerfsInfoData {
 public:
  virtual ~IPerfsInfoData() = default;
  virtual void ReservedPerfSlot1() {}
  virtual void ReservedPerfSlot2() {}
  virtual void ReservedPerfSlot3() {}
  virtual void ReservedPerfSlot4() {}
  // Field ids: 1 system CPU, 2 system GPU, 4 system memory, 8 process CPU, 16 process memory.
  // An empty pointer when the field has no statistics.
  virtual std::shared_ptr<IPerfFieldStatistics> GetFieldStatistics(int64_t fieldId) = 0;
};

// A performance report (MetricsTracking enums).
struct PerfsInfoParams_t {
  uint32_t sub_metrics_name = 0;
  uint32_t service_name = 0;
  IPerfsInfoData* perf_data = nullptr;  // required, not owned
};

using SnowplowObjectList = std::vector<QoroSnowplow::ISnowplowObject*>;

class IApplicationMetricsService {
 public:
  virtual ~IApplicationMetricsService() = default;

  // A first-generation metrics-tracking event; `reserved` is not read.
  virtual bool TrackingMetricsEvents(const MetricsTrackingParams_t& params, SnowplowObjectList entities,
                                     int reserved, ZMonitorLogCategory category) = 0;
  virtual bool TrackingMetricsV2Events(const MetricsTrackingV2Params_t& params, SnowplowObjectList entities) = 0;

  // Counters, keyed by category and field name; sent every two hours and kept over shut-down.
  // Attaches entities to the first counter of that field name; false (entities released) when
  // there is none.
  virtual bool AddCountsMetricsEntities(e_MetricsField_field_name name, const SnowplowObjectList& entities) = 0;
  virtual bool TrackingCountsMetricsEvents(e_MetricsField_field_name name, long long count,
                                           ZMonitorLogCategory category) = 0;
  // Counts an attempt under `totalName` and, when `success`, a success under `successName`.
  virtual bool TrackingCountsMetricsEvents2(e_MetricsField_field_name successName,
                                            e_MetricsField_field_name totalName, bool success, long long count,
                                            ZMonitorLogCategory category) = 0;

  // Scenarios. They run on "main.thread.runner" and neither hop nor lock.
  virtual bool BindSessionIdWithOtherKey(const Hmx::CStringT<char>& sessionId, const Hmx::CStringT<char>& otherKey) = 0;
  // `sessionId` must be empty; it receives the new scenario's id.
  virtual bool StartMetricsScenario(Hmx::CStringT<char>& sessionId, const ScenarioStepParams_t& params) = 0;
  virtual bool AddStepInfoBySessionID(const Hmx::CStringT<char>& key, const ScenarioStepParams_t& params) = 0;
  virtual bool EndMetricsScenario(const Hmx::CStringT<char>& key, const ScenarioStepParams_t& params) = 0;
  virtual void ScenarioReserved() = 0;
  virtual bool IsSecondaryKeyBound(const Hmx::CStringT<char>& key) = 0;
  // Step summary of the last ended join-meeting scenario.
  virtual Hmx::CStringT<char>& GetMeetingMxrLog() = 0;

  // Histograms. `trackingId` receives a new id at begin; `category` is not read (histograms
  // always go to category 3).
  virtual bool TrackingHistogramBeginEvents(std::string& trackingId, const HistogramTrackingParams_t& params,
                                            SnowplowObjectList entities, ZMonitorLogCategory category) = 0;
  // 0 when the value was recorded, 1 otherwise. Callable from any thread.
  virtual int AddHistogramValue(const std::string& trackingId, long long value) = 0;
  // 0 when the histogram was sent or the end was queued, 1 otherwise.
  virtual int TrackingHistogramEndEvents(const std::string& trackingId) = 0;

  // The host's notice that the user has logged in (on "main.thread.runner").
  virtual void NotifyWebLoginOK() = 0;

  // Log-trace events are disabled: always false; the arguments are not read.
  virtual bool TrackingLogTraceEvents(uint32_t logName, uint32_t logLevel, const std::string& message) = 0;
  // Always false.
  virtual bool TrackingReservedEvents() = 0;
  virtual bool TrackingPerfsInfoEvents(const PerfsInfoParams_t& params) = 0;

  // The rate-limit callback (the manager is also the rate-limit delegate "apm_delegate").
  virtual void onRateLimitTriggered(uint32_t strategyType, const std::string& limitKey,
                                    const std::map<std::string, std::string>& context) = 0;
};

}  // namespace ns_qoro_telemetry
