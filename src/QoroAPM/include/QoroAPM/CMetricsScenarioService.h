#pragma once

// One open scenario: a multi-step flow of the client (joining a meeting, for instance) tracked
// under a session id from a begin step through intermediate steps to an end step. At the end
// every recorded step becomes one MetricsScenario event; the events are queued in the
// monitor-log service of the scenario's category in manual-send mode and flushed together.
// Persisted scenarios write their steps to the scenario store after every step (the writing
// itself runs on the store's runner), and their end waits for the store's answer.
//
// Used on "main.thread.runner" only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Hmx/CStringT.h"
#include "Hmx/HmxTime.h"
#include "QoroAPM/CMetricsScenarioDataBase.h"
#include "core/ISnowplowObject.h"
#include "qoro_telemetry/IApplicationMetricsService.h"

namespace ns_qoro_telemetry {

class IQoroTelemetryAPI;
class IMonitorLogItem;

class CMetricsScenarioService {
 public:
  struct StepTiming {
    Hmx::CStringT<char> name;  // short step name
    int64_t begin = 0;
    int64_t end = 0;
  };

  // scenario_name of the join-meeting scenario, the one that builds a step summary.
  static constexpr int32_t kScenarioJoinMeeting = 3;

  // The store defaults to the module's one.
  explicit CMetricsScenarioService(CMetricsScenarioDataBase* store = nullptr);
  ~CMetricsScenarioService() = default;
  CMetricsScenarioService(const CMetricsScenarioService&) = delete;
  CMetricsScenarioService& operator=(const CMetricsScenarioService&) = delete;

  // A step is valid when module_name, step_name, sub_step and step_type are all non-zero.
  static bool IsValidStep(const ScenarioStepParams_t& params);

  void AddBeginStepMetricsEvent(const ScenarioStepParams_t& params);
  bool AddSubStepMetricsEvent(const ScenarioStepParams_t& params);
  // Adds the end step, at the time of the call, sends the scenario's events and then runs
  // `ended`. A persisted scenario first takes over the steps another writer stored since its
  // last write: its record is read on the store's runner, and the events are sent and `ended`
  // runs on the main runner when the store answers (or, when the store closes first, with the
  // steps in memory); false is returned then. True: all of it was done before returning.
  bool AddEndStepMetricsEvent(const ScenarioStepParams_t& params, std::function<void()> ended = nullptr);
  // Sends every recorded step as one event, when the number of steps is even and non-zero.
  void TriggerToSendScenarioEvents();
  void AddSecondaryKey(const Hmx::CStringT<char>& key);
  void Reset();

  // The short name of a join-meeting step ("jt_trigger" for 7 ... "activity_create" for 24).
  static Hmx::CStringT<char> ConvertEnumToString(int32_t stepName);
  // The telemetry service, looked up through the host's service registry.
  static IQoroTelemetryAPI* LookupTelemetry();

  bool HasKey(const Hmx::CStringT<char>& key) const;
  const Hmx::CStringT<char>& SessionId() const { return basic_info_.session_id; }
  // Gives a scenario without a session id a fresh one (as its first key).
  void EnsureSessionId();
  void ClearSessionId() { basic_info_.session_id.Empty(); }
  const MetricsScenarioBasicInfo& BasicInfo() const { return basic_info_; }
  const std::vector<Hmx::CStringT<char>>& Keys() const { return keys_; }
  const std::vector<MetricsScenarioStepInfo>& Steps() const { return steps_; }
  uint32_t SequenceNumber() const { return m_sequenceNumber; }
  // The date of the begin step (of the first stored step after a take-over).
  Hmx::Time StartTime() const { return start_time_; }
  // The real time since the begin step, on the monotonic clock.
  Hmx::TimeDelta ElapsedSinceStart(Hmx::TimeTicks now) const { return now - start_ticks_; }
  bool NeedPersist() const { return need_persist_; }
  // The JSON last written to the scenario store ("" before the first write's result).
  const std::string& LastRecord() const;
  // The scenario's side of its stored record (made on first use; a reset starts a new one).
  std::shared_ptr<ScenarioRecordState>& RecordState();
  const Hmx::CStringT<char>& Summary() const { return summary_; }
  const std::vector<StepTiming>& StepTimings() const { return step_timings_; }

 private:
  friend class CMetricsScenarioDataBase;

  void NewSessionId();
  // Sends the events of the ended scenario, whose end step is the last.
  void SendEndStep();
  void UpdateStepTiming(const MetricsScenarioStepInfo& step);
  void ComposeBasicEntity(std::vector<QoroSnowplow::ISnowplowObject*>& entities);
  void ComposeQoroSpaceEntity(std::vector<QoroSnowplow::ISnowplowObject*>& entities);
  // The step_cost of an ending sub-step (sub_step 3), pairing it with its begin; records the
  // begin of a beginning one. Called for every step in step order.
  int64_t PairSubStep(const MetricsScenarioStepInfo& step);
  void ComposeMetricsScenarioInfo(IMonitorLogItem* item, const MetricsScenarioStepInfo& step, int64_t cost);
  void BuildSummary();

  CMetricsScenarioDataBase* store_;
  MetricsScenarioBasicInfo basic_info_;
  std::vector<Hmx::CStringT<char>> keys_;
  std::vector<MetricsScenarioStepInfo> steps_;
  uint32_t m_sequenceNumber = 0;
  // Begin times of the sub-steps still open while the events are composed, per step name, the
  // most recent last: an end pairs with the most recent earlier begin of its step.
  std::map<int32_t, std::vector<MetricsScenarioStepInfo>> begin_times_;
  Hmx::Time start_time_;
  // The begin on the monotonic clock; for a scenario taken over from the store, now less the
  // time since its first stored step's date.
  Hmx::TimeTicks start_ticks_;
  std::shared_ptr<ScenarioRecordState> record_state_;
  bool need_persist_ = false;
  Hmx::CStringT<char> meeting_id_;
  int64_t meeting_number_ = 0;
  std::vector<StepTiming> step_timings_;
  Hmx::CStringT<char> summary_;
};

}  // namespace ns_qoro_telemetry
