// The scenario operations of the metrics manager. They are called on "main.thread.runner",
// where the heartbeat expires scenarios, and neither hop nor lock. The end of a persisted
// scenario goes on there when the scenario store has read its stored record. After the shut-down
// every one of them is refused: no scenario could be sent any more.

#include "QoroAPM/CApplicationMetricsServiceMgr.h"

#include <algorithm>

#include "common/ThreadChecks.h"
#include "logging/logging.h"

namespace ns_qoro_telemetry {

std::shared_ptr<CMetricsScenarioService> CApplicationMetricsServiceMgr::FindScenario(
    const Hmx::CStringT<char>& key) const {
  for (const auto& scenario : scenarios_) {
    if (scenario && scenario->HasKey(key)) return scenario;
  }
  return nullptr;
}

bool CApplicationMetricsServiceMgr::BindSessionIdWithOtherKey(const Hmx::CStringT<char>& sessionId,
                                                              const Hmx::CStringT<char>& otherKey) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (RefusedAfterShutDown("BindSessionIdWithOtherKey")) return false;
  if (sessionId.IsEmpty() || otherKey.IsEmpty()) {
    HMX_LOG(logging::LOG_PROGRESS) << "BindSessionIdWithOtherKey" << " invalid params";
    return false;
  }
  for (const auto& scenario : scenarios_) {
    if (!scenario) continue;
    scenario->EnsureSessionId();
    if (scenario->SessionId() != sessionId) continue;
    scenario->AddSecondaryKey(otherKey);
    return true;
  }
  HMX_LOG(logging::LOG_PROGRESS) << "BindSessionIdWithOtherKey" << " session id is invalid";
  return false;
}

bool CApplicationMetricsServiceMgr::StartMetricsScenario(Hmx::CStringT<char>& sessionId,
                                                         const ScenarioStepParams_t& params) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (RefusedAfterShutDown("StartMetricsScenario")) return false;
  if (!sessionId.IsEmpty()) {
    HMX_LOG(logging::LOG_FAILURE) << "StartMetricsScenario" << " session_id is not empty";
    return false;
  }
  if (!CMetricsScenarioService::IsValidStep(params) || params.scenario_name == 0 || params.service_name == 0 ||
      params.log_category == 0 || params.step_type != 1) {
    HMX_LOG(logging::LOG_FAILURE) << "StartMetricsScenario" << " step_info is not a valid beginning info";
    return false;
  }
  auto scenario = std::make_shared<CMetricsScenarioService>();
  scenarios_.push_back(scenario);
  sessionId = scenario->SessionId();
  HMX_LOG(logging::LOG_PROGRESS) << "StartMetricsScenario" << " add new scenario servicce, session id = " << sessionId.str();
  scenario->AddBeginStepMetricsEvent(params);
  return true;
}

bool CApplicationMetricsServiceMgr::AddStepInfoBySessionID(const Hmx::CStringT<char>& key,
                                                           const ScenarioStepParams_t& params) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (RefusedAfterShutDown("AddStepInfoBySessionID")) return false;
  if (!CMetricsScenarioService::IsValidStep(params)) {
    HMX_LOG(logging::LOG_FAILURE) << "AddStepInfoBySessionID" << " step_info is not a valid step info";
    return false;
  }
  if (key.IsEmpty()) {
    HMX_LOG(logging::LOG_FAILURE) << "AddStepInfoBySessionID" << " session id is empty";
    return false;
  }
  std::shared_ptr<CMetricsScenarioService> scenario = FindScenario(key);
  if (!scenario) {
    HMX_LOG(logging::LOG_FAILURE) << "AddStepInfoBySessionID" << " AddSubStepMetricsEvent failed";
    return false;
  }
  HMX_LOG(logging::LOG_PROGRESS) << "AddStepInfoBySessionID" << " add step_info , session id = " << key.str();
  return scenario->AddSubStepMetricsEvent(params);
}

bool CApplicationMetricsServiceMgr::EndMetricsScenario(const Hmx::CStringT<char>& key,
                                                       const ScenarioStepParams_t& params) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (RefusedAfterShutDown("EndMetricsScenario")) return false;
  if (!CMetricsScenarioService::IsValidStep(params) || (params.step_type != 2 && params.step_type != 5)) {
    HMX_LOG(logging::LOG_FAILURE) << "EndMetricsScenario" << " step_info is not a valid ending info";
    return false;
  }
  if (key.IsEmpty()) {
    HMX_LOG(logging::LOG_FAILURE) << "EndMetricsScenario" << " session id is empty";
    return false;
  }
  for (auto it = scenarios_.begin(); it != scenarios_.end(); ++it) {
    std::shared_ptr<CMetricsScenarioService> scenario = *it;
    if (!scenario || !scenario->HasKey(key)) continue;
    HMX_LOG(logging::LOG_PROGRESS) << "EndMetricsScenario" << " add end event , session id = " << key.str();
    if (scenario->SequenceNumber() == 0) {
      HMX_LOG(logging::LOG_FAILURE) << "AddEndStepMetricsEvent" << " m_sequenceNumber is 0";
      continue;
    }
    // Ended for every later call from here, also while a persisted scenario's events wait for
    // the store: the manager keeps it aside until then.
    scenarios_.erase(it);
    ending_.push_back(scenario);
    const uint64_t end_call = ++end_calls_;
    std::weak_ptr<CMetricsScenarioService> weak = scenario;
    scenario->AddEndStepMetricsEvent(params, [this, weak, end_call] { OnScenarioEnded(weak, end_call); });
    return true;
  }
  return false;
}

void CApplicationMetricsServiceMgr::OnScenarioEnded(const std::weak_ptr<CMetricsScenarioService>& ended,
                                                    uint64_t endCall) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  std::shared_ptr<CMetricsScenarioService> scenario = ended.lock();
  if (!scenario) return;
  const bool join_meeting = scenario->BasicInfo().scenario_name == CMetricsScenarioService::kScenarioJoinMeeting;
  scenario->Reset();
  // The summary is that of the last ended join-meeting scenario, in the order of the end calls:
  // an end that waited for the store leaves the summary of a later one. Other scenarios leave it.
  if (join_meeting && endCall > summary_end_call_) {
    meeting_mxr_log_ = scenario->Summary();
    summary_end_call_ = endCall;
  }
  HMX_LOG(logging::LOG_PROGRESS) << "EndMetricsScenario" << " meeting_mxr_log_ = " << meeting_mxr_log_.str();
  ending_.erase(std::remove(ending_.begin(), ending_.end(), scenario), ending_.end());
}

bool CApplicationMetricsServiceMgr::IsSecondaryKeyBound(const Hmx::CStringT<char>& key) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (key.IsEmpty()) return false;
  return FindScenario(key) != nullptr;
}

}  // namespace ns_qoro_telemetry
