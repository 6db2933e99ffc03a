// The scenario operations of the metrics manager. They are called on "main.thread.runner",
// where the heartbeat expires scenarios, and neither hop nor lock.

#include "QoroAPM/CApplicationMetricsServiceMgr.h"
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
  if (sessionId.IsEmpty() || otherKey.IsEmpty()) {
    HMX_LOG(2) << "BindSessionIdWithOtherKey" << " invalid params";
    return false;
  }
  for (const auto& scenario : scenarios_) {
    if (!scenario) continue;
    scenario->EnsureSessionId();
    if (scenario->SessionId() != sessionId) continue;
    scenario->AddSecondaryKey(otherKey);
    return true;
  }
  HMX_LOG(2) << "BindSessionIdWithOtherKey" << " session id is invalid";
  return false;
}

bool CApplicationMetricsServiceMgr::StartMetricsScenario(Hmx::CStringT<char>& sessionId,
                                                         const ScenarioStepParams_t& params) {
  if (!sessionId.IsEmpty()) {
    HMX_LOG(4) << "StartMetricsScenario" << " session_id is not empty";
    return false;
  }
  if (!CMetricsScenarioService::IsValidStep(params) || params.scenario_name == 0 || params.service_name == 0 ||
      params.log_category == 0 || params.step_type != 1) {
    HMX_LOG(4) << "StartMetricsScenario" << " step_info is not a valid beginning info";
    return false;
  }
  auto scenario = std::make_shared<CMetricsScenarioService>();
  scenarios_.push_back(scenario);
  sessionId = scenario->SessionId();
  HMX_LOG(2) << "StartMetricsScenario" << " add new scenario servicce, session id = " << sessionId.str();
  scenario->AddBeginStepMetricsEvent(params);
  return true;
}

bool CApplicationMetricsServiceMgr::AddStepInfoBySessionID(const Hmx::CStringT<char>& key,
                                                           const ScenarioStepParams_t& params) {
  if (!CMetricsScenarioService::IsValidStep(params)) {
    HMX_LOG(4) << "AddStepInfoBySessionID" << " step_info is not a valid step info";
    return false;
  }
  if (key.IsEmpty()) {
    HMX_LOG(4) << "AddStepInfoBySessionID" << " session id is empty";
    return false;
  }
  std::shared_ptr<CMetricsScenarioService> scenario = FindScenario(key);
  if (!scenario) {
    HMX_LOG(4) << "AddStepInfoBySessionID" << " AddSubStepMetricsEvent failed";
    return false;
  }
  HMX_LOG(2) << "AddStepInfoBySessionID" << " add step_info , session id = " << key.str();
  return scenario->AddSubStepMetricsEvent(params);
}

bool CApplicationMetricsServiceMgr::EndMetricsScenario(const Hmx::CStringT<char>& key,
                                                       const ScenarioStepParams_t& params) {
  if (!CMetricsScenarioService::IsValidStep(params) || (params.step_type != 2 && params.step_type != 5)) {
    HMX_LOG(4) << "EndMetricsScenario" << " step_info is not a valid ending info";
    return false;
  }
  if (key.IsEmpty()) {
    HMX_LOG(4) << "EndMetricsScenario" << " session id is empty";
    return false;
  }
  for (auto it = scenarios_.begin(); it != scenarios_.end(); ++it) {
    // Held by a local reference: the list entry is erased below.
    std::shared_ptr<CMetricsScenarioService> scenario = *it;
    if (!scenario || !scenario->HasKey(key)) continue;
    HMX_LOG(2) << "EndMetricsScenario" << " add end event , session id = " << key.str();
    if (scenario->SequenceNumber() == 0) {
      HMX_LOG(4) << "AddEndStepMetricsEvent" << " m_sequenceNumber is 0";
      continue;
    }
    scenario->AddEndStepMetricsEvent(params);
    // The summary is that of the last ended join-meeting scenario: other scenarios leave it.
    const bool join_meeting = scenario->BasicInfo().scenario_name == CMetricsScenarioService::kScenarioJoinMeeting;
    scenario->Reset();
    if (join_meeting) meeting_mxr_log_ = scenario->Summary();
    HMX_LOG(2) << "EndMetricsScenario" << " meeting_mxr_log_ = " << meeting_mxr_log_.str();
    scenarios_.erase(it);
    return true;
  }
  return false;
}

bool CApplicationMetricsServiceMgr::IsSecondaryKeyBound(const Hmx::CStringT<char>& key) {
  if (key.IsEmpty()) return false;
  return FindScenario(key) != nullptr;
}

}  // namespace ns_qoro_telemetry
