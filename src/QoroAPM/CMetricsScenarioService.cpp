/*
 * Collects the steps of one telemetry scenario and turns them into log items once its end step
 * arrives. The begin step sets the names and starts the numbering, sub-steps are refused until
 * then, and both hand the scenario to the store after adding to steps_. The end step first lets
 * the store read the record back, and then the steps are walked in recorded order, one log item
 * each, with every sub-step end matched to an earlier begin to get its cost. A join-meeting
 * scenario also gets a text summary of its step times. Reset drops the steps and starts over under
 * a new session id, which serves both as the record's key and as the scenario id in the events.
 */
#include "QoroAPM/CMetricsScenarioService.h"

#include <json/value.h>

#include <algorithm>
#include <string>

#include "Hmx/HmxGUID.h"
#include "Hmx/HmxMessageQueue.h"
#include "Hmx/HmxPolicy.h"
#include "Hmx/HmxSysInfo.h"
#include "QoroAPM/CApplicationMetricsServiceMgr.h"
#include "QoroAPM/MetricsRecordUtils.h"
#include "application_performance_v2/application_performance_v2_MeetingEntity.h"
#include "application_performance_v2/application_performance_v2_MetricsScenario.h"
#include "application_performance_v2/application_performance_v2_QoroSpacesEntity.h"
#include "common/QoroTelemetryConstants.h"
#include "logging/logging.h"
#include "qm_service_hub/ServiceHub.h"
#include "qoro_telemetry/IMonitorLogService.h"
#include "qoro_telemetry/IQoroTelemetryAPI.h"

namespace ns_qoro_telemetry {

namespace {

constexpr const char kTelemetryModuleId[] = "sys.Ombrell.module.QoroTelemetry";
constexpr const char kTelemetryClassId[] = "qorous.class.iQorotelemetryAPI";
constexpr const char kPairedRoomService[] = "qy-service";
constexpr const char kPairedRoomRequest[] = "is-paired";
// Host policy: how meetings are joined where a room is at hand (0..3).
constexpr int kJoinMethodPolicyId = 100;

// Values of sub_step. PairSubStep stores a step with the first and takes one back for the second;
// a step with another value gets no cost.
constexpr int32_t kSubStepBegin = 2;
constexpr int32_t kSubStepEnd = 3;
// A value of step_type, not of sub_step: in a join-meeting scenario it selects the steps that
// carry the QoroSpaces entity.
constexpr int32_t kStepTypeEventBegin = 1;

// The step `params` names, as step number `sequence`.
// A step of this process, at the date `stepTime` and the monotonic reading `ticks`.
MetricsScenarioStepInfo StepOf(const ScenarioStepParams_t& params, int64_t timeCost, int64_t stepTime,
                               Hmx::TimeTicks ticks, uint32_t sequence) {
  // Both clocks are kept because they serve different ends: step_time is a date that can be stored
  // and sent, while ticks can only be compared with readings taken in the same process.
  MetricsScenarioStepInfo step;
  step.module_name = static_cast<int32_t>(params.module_name);
  step.step_name = static_cast<int32_t>(params.step_name);
  step.sub_step = static_cast<int32_t>(params.sub_step);
  step.step_type = static_cast<int32_t>(params.step_type);
  step.time_cost = timeCost;
  step.step_time = stepTime;
  step.sequence = static_cast<int32_t>(sequence);
  step.ticks = ticks;
  return step;
}

}  // namespace

// Without a store of its own the scenario uses the module's shared one. The session id is made
// here, so a first begin step that needs no reset already has one.
CMetricsScenarioService::CMetricsScenarioService(CMetricsScenarioDataBase* store)
    : store_(store ? store : &ScenarioStore()) {
  NewSessionId();
}

// Zero counts as not set, and one zero among the four fields is enough to fail. The scenario's own
// names are not looked at.
bool CMetricsScenarioService::IsValidStep(const ScenarioStepParams_t& params) {
  return params.module_name != 0 && params.step_name != 0 && params.sub_step != 0 && params.step_type != 0;
}

// The scenario's own id goes to the front of keys_, while AddSecondaryKey appends, so the newest
// own id stays first.
void CMetricsScenarioService::NewSessionId() {
  basic_info_.session_id = Hmx::HmxGUID().GetStr();
  keys_.insert(keys_.begin(), basic_info_.session_id);
}

// Does nothing while an id is held: replacing it would separate the scenario from the record
// stored under the old id.
void CMetricsScenarioService::EnsureSessionId() {
  if (basic_info_.session_id.IsEmpty()) NewSessionId();
}

// Unlike RecordState, this does not create the state; with none there it refers to a static empty
// string, so the reference is valid either way. Do not keep the reference across Reset, which
// gives up this object's hold on the state.
const std::string& CMetricsScenarioService::LastRecord() const {
  static const std::string kNone;
  return record_state_ ? *record_state_->last_record : kNone;
}

// Made on first use and tied to this scenario by the pointer passed in. After Reset the next call
// makes a new state, while a holder of the old shared pointer still has the old one.
std::shared_ptr<ScenarioRecordState>& CMetricsScenarioService::RecordState() {
  if (!record_state_) record_state_ = std::make_shared<ScenarioRecordState>(this);
  return record_state_;
}

bool CMetricsScenarioService::HasKey(const Hmx::CStringT<char>& key) const {
  return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

// A key already listed, including the scenario's own id, is ignored, so keys_ holds no duplicates
// from here.
void CMetricsScenarioService::AddSecondaryKey(const Hmx::CStringT<char>& key) {
  if (HasKey(key)) return;
  keys_.push_back(key);
  HMX_LOG(logging::LOG_PROGRESS) << "AddSecondaryKey" << " session id =" << basic_info_.session_id.str() << " add second key = "
             << key.str();
}

// Starts a scenario, always as step 1. If the object is at step 4 when a second begin arrives,
// those four steps are dropped, a new session id is made and the new begin step gets number 1.
void CMetricsScenarioService::AddBeginStepMetricsEvent(const ScenarioStepParams_t& params) {
  // A scenario name equal to the current one, or steps already counted, means the object has been
  // used. Reset must run before the assignments below, since it would wipe them, and while
  // need_persist_ still holds the old scenario's value, which decides whether the old record is
  // deleted.
  if (basic_info_.scenario_name == static_cast<int32_t>(params.scenario_name) || m_sequenceNumber != 0) {
    HMX_LOG(logging::LOG_PROGRESS) << "AddBeginStepMetricsEvent" << " reset.";
    Reset();
  }
  basic_info_.scenario_name = static_cast<int32_t>(params.scenario_name);
  basic_info_.scenario_location = static_cast<int32_t>(params.scenario_location);
  basic_info_.service_name = static_cast<int32_t>(params.service_name);
  basic_info_.log_category = static_cast<int32_t>(params.log_category);
  m_sequenceNumber += 1;
  meeting_id_ = params.meeting_id;
  meeting_number_ = params.meeting_number;
  start_time_ = Hmx::Time::Now();
  start_ticks_ = Hmx::TimeTicks::Now();
  need_persist_ = params.need_persist != 0;

  // The step reuses the two readings just taken, so its times match start_time_ and start_ticks_
  // exactly.
  steps_.push_back(StepOf(params, 0, start_time_.ToMilliseconds(), start_ticks_, m_sequenceNumber));

  store_->RecordSteps(*this, true);
  HMX_LOG(logging::LOG_PROGRESS) << "AddBeginStepMetricsEvent" << " add scenario event , session id =" << basic_info_.session_id.str();
}

bool CMetricsScenarioService::AddSubStepMetricsEvent(const ScenarioStepParams_t& params) {
  // A count of 0 means no begin step since construction or the last reset. The step is dropped and
  // nothing is written.
  if (m_sequenceNumber == 0) {
    HMX_LOG(logging::LOG_FAILURE) << "AddSubStepMetricsEvent" << " m_sequenceNumber is 0";
    return false;
  }
  // Another writer's changes to the stored record are found by the write below, on the store's
  // runner; the store then takes them over (GetRecordJsonData).
  m_sequenceNumber += 1;
  steps_.push_back(StepOf(params, params.time_cost, apm::NowMs(), Hmx::TimeTicks::Now(), m_sequenceNumber));
  // Valid only until steps_ changes, so it is used up in the log line before the scenario goes to
  // the store.
  const MetricsScenarioStepInfo& step = steps_.back();
  HMX_LOG(logging::LOG_PROGRESS) << "AddSubStepMetricsEvent" << " end evnet; module_name=" << step.module_name
             << " step_name=" << step.step_name << " sub_step=" << step.sub_step << " step_type=" << step.step_type
             << " step_time=" << step.step_time << " sequence number=" << m_sequenceNumber
             << " step time cost = " << step.time_cost << " session id =" << basic_info_.session_id.str();
  store_->RecordSteps(*this, false);
  return true;
}

// Returns true when the end was handled before returning, and false when the store took it over
// and will run `finish` later. The end step is already in steps_ in both cases. `ended` runs after
// the sending attempt whether or not anything could be sent, so it does not signal a successful
// upload.
bool CMetricsScenarioService::AddEndStepMetricsEvent(const ScenarioStepParams_t& params, std::function<void()> ended) {
  m_sequenceNumber += 1;
  meeting_id_ = params.meeting_id;
  meeting_number_ = params.meeting_number;
  steps_.push_back(StepOf(params, 0, apm::NowMs(), Hmx::TimeTicks::Now(), m_sequenceNumber));

  // The store runs this only while the scenario is there and not reset.
  auto finish = [this, ended = std::move(ended)] {
    SendEndStep();
    if (ended) ended();
  };
  if (store_->ReadBeforeEnd(*this, finish)) return false;
  finish();
  return true;
}

void CMetricsScenarioService::SendEndStep() {
  // A copy: sending may clear the steps.
  const MetricsScenarioStepInfo step = steps_.empty() ? MetricsScenarioStepInfo() : steps_.back();

  TriggerToSendScenarioEvents();

  HMX_LOG(logging::LOG_PROGRESS) << "AddEndStepMetricsEvent" << " end evnet; module_name=" << step.module_name
             << " step_name=" << step.step_name << " sub_step=" << step.sub_step << " step_type=" << step.step_type
             << " sequence number=" << m_sequenceNumber << " scenario_name=" << basic_info_.scenario_name
             << " scenario_location=" << basic_info_.scenario_location
             << " session id =" << basic_info_.session_id.str();
}

// Looked up again at each use rather than cached. Null when the registry or the module is absent,
// so callers must check.
IQoroTelemetryAPI* CMetricsScenarioService::LookupTelemetry() {
  Hmx::IHmxMQService* registry = Hmx::HmxMQ_GetService();
  Hmx::IHmxMessageQueueClient* module = registry ? registry->GetModule(kTelemetryModuleId) : nullptr;
  return module ? static_cast<IQoroTelemetryAPI*>(module->QueryInterface(kTelemetryClassId)) : nullptr;
}

void CMetricsScenarioService::TriggerToSendScenarioEvents() {
  // Begins and ends should balance, so an odd count means one is absent and nothing is sent. Event
  // begin, sub-step begin, sub-step end and event end make 4 and pass; without the sub-step end
  // the 3 left are refused. An even count does not prove that each end has a begin, which
  // PairSubStep allows for.
  if (steps_.empty() || steps_.size() % 2 != 0) {
    HMX_LOG(logging::LOG_FAILURE) << "TriggerToSendScenarioEvents" << " no info to send or invalid step size, size = "
               << steps_.size();
    return;
  }
  IQoroTelemetryAPI* telemetry = LookupTelemetry();
  IMonitorLogService* service =
      telemetry ? telemetry->MakeMonitorlogService(static_cast<ZMonitorLogCategory>(basic_info_.log_category))
                : nullptr;
  if (!service) {
    HMX_LOG(logging::LOG_FAILURE) << "TriggerToSendScenarioEvents" << " log_service is null";
    return;
  }

  // Manual mode holds back the category's uploads until the events below are all queued. It is
  // ended on every way out, or the category would never upload again.
  service->EnableManualSend();
  // Also runs on the early return in the loop, so items queued before a failed CreateLogItem still
  // go out.
  apm::ScopeExit end_manual_send([service] { service->SendManualLogItem(); });

  // The steps are not cleared by sending, so begins left unmatched by an earlier pass must not be
  // paired with ends in this one.
  begin_times_.clear();
  const bool join_meeting = basic_info_.scenario_name == kScenarioJoinMeeting;
  for (const MetricsScenarioStepInfo& step : steps_) {
    apm::OwnedItem<IMonitorLogService> item(service, service->CreateLogItem());
    if (!item) return;

    const bool valid = step.module_name != 0 && step.step_name != 0 && step.sub_step != 0 && step.step_type != 0;
    // A join-meeting scenario takes timings even from steps with unset fields; others only from
    // complete ones.
    if (valid || join_meeting) UpdateStepTiming(step);

    std::vector<QoroSnowplow::ISnowplowObject*> entities;
    ComposeBasicEntity(entities);
    // Limited to event-begin steps because building this entity sends a request to the paired-room
    // service.
    if (join_meeting && step.step_type == kStepTypeEventBegin) ComposeQoroSpaceEntity(entities);
    item->SetObjectList(kLogPropertyContexts, entities);

    // PairSubStep changes begin_times_, so it must run exactly once per step and in recorded
    // order.
    ComposeMetricsScenarioInfo(item.get(), step, PairSubStep(step));
    // release() gives up the loop's ownership as the item is queued; before this point, leaving
    // the loop body frees it.
    service->AddLogItem(item.release(), 1, RequiredObjectIds());
  }

  if (join_meeting) BuildSummary();
}

// Keeps one entry per step name, in order of first appearance, which is also the order in the
// summary. A repeated begin or end overwrites the earlier time, so the latest one counts.
void CMetricsScenarioService::UpdateStepTiming(const MetricsScenarioStepInfo& step) {
  const Hmx::CStringT<char> name = ConvertEnumToString(step.step_name);
  auto it = std::find_if(step_timings_.begin(), step_timings_.end(),
                         [&name](const StepTiming& t) { return t.name == name; });
  if (it == step_timings_.end()) {
    StepTiming timing;
    timing.name = name;
    step_timings_.push_back(timing);
    // push_back may move the elements, so the iterator has to be taken afresh.
    it = step_timings_.end() - 1;
  }
  if (step.sub_step == kSubStepBegin) it->begin = step.step_time;
  if (step.sub_step == kSubStepEnd) it->end = step.step_time;
}

void CMetricsScenarioService::ComposeBasicEntity(std::vector<QoroSnowplow::ISnowplowObject*>& entities) {
  IQoroTelemetryAPI* telemetry = LookupTelemetry();
  if (!telemetry) {
    HMX_LOG(logging::LOG_FAILURE) << "ComposeBasicEntity" << " telemetry is null";
    return;
  }
  const QoroSnowplow::ObjectID basic[] = {QoroSnowplow::ObjectID_application_performance_v2_DeviceEntity,
                                          QoroSnowplow::ObjectID_application_performance_v2_ProductEntity,
                                          QoroSnowplow::ObjectID_application_performance_v2_UserEntity};
  for (QoroSnowplow::ObjectID id : basic) {
    // Each entity stands alone: one that cannot be created is left out and the rest are still
    // added.
    if (QoroSnowplow::ISnowplowObject* entity = telemetry->createObject(id)) entities.push_back(entity);
  }
  // Without a meeting id or number there is nothing to identify a meeting, so no meeting entity is
  // added.
  if (meeting_id_.IsEmpty() && meeting_number_ == 0) return;
  // Owned here until release() below, so returning on a null view does not leak the record.
  apm::OwnedRecord meeting(telemetry, QoroSnowplow::ObjectID_application_performance_v2_MeetingEntity);
  auto* view = apm::View<QoroSnowplow::IQS_MeetingV2>(meeting.get());
  if (!view) return;
  if (!meeting_id_.IsEmpty()) view->set_meeting_id(meeting_id_.str());
  if (meeting_number_ != 0) view->set_meeting_number(static_cast<long long>(meeting_number_));
  entities.push_back(meeting.release());
}

void CMetricsScenarioService::ComposeQoroSpaceEntity(std::vector<QoroSnowplow::ISnowplowObject*>& entities) {
  IQoroTelemetryAPI* telemetry = LookupTelemetry();
  if (!telemetry) {
    HMX_LOG(logging::LOG_FAILURE) << "ComposeQoroSpaceEntity" << " telemetry is null";
    return;
  }
  qm_service_hub::IServiceHubKit* kit = qm_service_hub::GetServiceHubKit();
  qm_service_hub::IServiceHub* hub = kit ? kit->GetHub() : nullptr;
  // Without the paired-room service no entity is added at all, which differs from an entity saying
  // "not paired".
  if (!hub || !hub->IsServiceAvailable(kPairedRoomService)) return;

  apm::OwnedRecord record(telemetry, QoroSnowplow::ObjectID_application_performance_v2_QoroSpacesEntity);
  auto* spaces = apm::View<QoroSnowplow::IQS_application_performance_v2_QoroSpacesEntity>(record.get());
  if (!spaces) return;
  const qm_service_hub::ServiceReply reply =
      hub->SendRequest(kPairedRoomService, kPairedRoomRequest, std::string(), std::string(), Json::Value());
  // A failed request, or a reply whose isPaired is absent or not a boolean, counts as not paired,
  // and the entity is still sent. The type checks come before asBool so that an unexpected reply
  // is never converted.
  bool paired = false;
  if (reply.result == 0 && reply.json.isObject() && reply.json.isMember("isPaired") &&
      reply.json["isPaired"].isBool())
    paired = reply.json["isPaired"].asBool();
  spaces->set_is_paired_room(paired);

  int32_t method = 0;
  // The method is set back to 0 in case the failed read changed it.
  if (!Hmx::QueryInt32PolicyValueFromMemory(kJoinMethodPolicyId, method)) method = 0;
  // The event's enum lies one above the policy value: policy 0 gives 1 and policy 3 gives 4. A
  // value outside 0..3 leaves the field unset, but the entity is still added.
  if (method >= 0 && method <= 3)
    spaces->set_join_method_type(static_cast<e_application_performance_v2_QoroSpacesEntity_join_method_type>(method + 1));
  entities.push_back(record.release());
}

// Returns the step's cost in ms, and 0 for anything but an end. Open begins form a stack per step
// name. Say one step begins at 1 s and again at 4 s, then ends at 5 s and 9 s, with no measured
// cost: the first end takes the 4 s begin and gives 1000, the second takes the 1 s begin and gives
// 8000.
int64_t CMetricsScenarioService::PairSubStep(const MetricsScenarioStepInfo& step) {
  if (step.sub_step == kSubStepBegin) {
    begin_times_[step.step_name].push_back(step);
    return 0;
  }
  if (step.sub_step != kSubStepEnd) return 0;
  // The caller's own measurement wins; otherwise the time since the most recent earlier begin
  // of that step that no end has taken yet, and 0 when there is none. The begin is used up
  // either way, so a retried or nested sub-step pairs each end with its own begin.
  MetricsScenarioStepInfo begin;
  bool begun = false;
  auto open = begin_times_.find(step.step_name);
  if (open != begin_times_.end() && !open->second.empty()) {
    // Copied out because pop_back destroys the stored element.
    begin = open->second.back();
    begun = true;
    open->second.pop_back();
  }
  if (step.time_cost != 0) return step.time_cost;
  if (!begun) return 0;
  // Both steps of this process: the real time between them. Otherwise only their dates are
  // known: their difference, but never negative, and never longer than a scenario lives (it is
  // reset once kScenarioExpiryMs have passed), so a stored date that is far off (another writer
  // whose clock was wrong) does not make a step of a minute cost hours.
  if (!begin.ticks.is_null() && !step.ticks.is_null()) return std::max<int64_t>(0, (step.ticks - begin.ticks).InMilliseconds());
  // Taking 1 off keeps the result strictly below the expiry time, however far apart the dates are.
  return std::min(apm::ElapsedMs(step.step_time, begin.step_time), CApplicationMetricsServiceMgr::kScenarioExpiryMs - 1);
}

// Fills the item's event record from the step and from the names shared by the whole scenario. On
// an early return the item has no event record, but the caller queues it all the same.
void CMetricsScenarioService::ComposeMetricsScenarioInfo(IMonitorLogItem* item, const MetricsScenarioStepInfo& step,
                                                         int64_t cost) {
  IQoroTelemetryAPI* telemetry = LookupTelemetry();
  if (!telemetry) {
    HMX_LOG(logging::LOG_FAILURE) << "ComposeMetricsScenarioInfo" << " telemetry is null";
    return;
  }
  apm::OwnedRecord record(telemetry, QoroSnowplow::ObjectID_application_performance_v2_MetricsScenario);
  auto* event = apm::View<QoroSnowplow::IQS_MetricsScenario>(record.get());
  if (!event) return;
  event->set_step_name(static_cast<e_MetricsScenario_step_name>(step.step_name));
  event->set_sub_step(static_cast<e_MetricsScenario_sub_step>(step.sub_step));
  event->set_step_time(static_cast<long long>(step.step_time));
  // Only an end carries a cost. For other steps the field stays unset, so the 0 that PairSubStep
  // returns for them is not reported as a measurement.
  if (step.sub_step == kSubStepEnd) {
    HMX_LOG(logging::LOG_PROGRESS) << "ComposeMetricsScenarioInfo" << " step cost=" << cost;
    event->set_step_cost(static_cast<long long>(cost));
  }
  event->set_step_type(static_cast<e_MetricsScenario_step_type>(step.step_type));
  event->set_scenario_name(static_cast<e_MetricsScenario_scenario_name>(basic_info_.scenario_name));
  event->set_scenario_id(basic_info_.session_id.str());
  event->set_scenario_location(static_cast<e_MetricsScenario_scenario_location>(basic_info_.scenario_location));
  event->set_step_sequence(static_cast<int>(step.sequence));
  event->set_module_name(static_cast<e_MetricsScenario_module_name>(step.module_name));
  event->set_service_name(static_cast<e_MetricsScenario_service_name>(basic_info_.service_name));
  item->SetObject(kLogPropertyEventRecord, record.release());
}

// Builds one line: zone name, offset in whole hours, then a block per step. A load_res step begun
// at 100 and ended at 250 adds "step:load_res;100;250|". The integer division drops part hours, so
// an offset of 330 minutes is written as 5.
void CMetricsScenarioService::BuildSummary() {
  Hmx::CStringT<char> summary = Hmx::GetCurrentTimeZone_DisplayName();
  summary += ",";
  summary += std::to_string(Hmx::GetTimeZoneOffsetMinutes() / 60);
  summary += ",";
  for (const StepTiming& timing : step_timings_) {
    summary += "step:";
    summary += timing.name;
    summary += ";";
    summary += std::to_string(timing.begin);
    summary += ";";
    summary += std::to_string(timing.end);
    summary += "|";
  }
  summary_ = summary;
}

Hmx::CStringT<char> CMetricsScenarioService::ConvertEnumToString(int32_t stepName) {
  static const char* const kNames[] = {"jt_trigger",      "receive_lcp",   "wait_input_meeting_number",
                                       "confj_request",   "confrs_request", "wait_input_password",
                                       "wait_user_confirm", "wait_kb_init", "connect_mxr",
                                       "wait_kb_auth",    "join_session",  "start_to_join",
                                       "init_app",        "videobox_init", "load_so",
                                       "load_res",        "meeting_setup", "activity_create"};
  // The table covers step names 7 to 24: 7 is "jt_trigger", 10 is "confj_request" and 24 is
  // "activity_create". The order of the entries is therefore fixed, and new names can only go at
  // the end. Other values give an empty string.
  constexpr int32_t kFirst = 7;
  constexpr int32_t kCount = static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0]));
  if (stepName >= kFirst && stepName < kFirst + kCount) return Hmx::CStringT<char>(kNames[stepName - kFirst]);
  HMX_LOG(logging::LOG_FAILURE) << "ConvertEnumToString" << " unknoew step";
  return Hmx::CStringT<char>();
}

void CMetricsScenarioService::Reset() {
  // Copied first, because clearing basic_info_ below wipes the id that the stored record is filed
  // under.
  const Hmx::CStringT<char> persisted_id = basic_info_.session_id;
  begin_times_.clear();
  meeting_id_.Empty();
  meeting_number_ = 0;
  steps_.clear();
  keys_.clear();
  record_state_.reset();
  m_sequenceNumber = 0;
  basic_info_ = MetricsScenarioBasicInfo();
  // The struct's own default is 3, so the category has to be set to 0 explicitly; the next begin
  // step replaces it.
  basic_info_.log_category = 0;
  // Must come before need_persist_ is cleared. A scenario that did not ask for persistence leaves
  // the store alone.
  if (need_persist_) store_->DeleteOnReset(persisted_id);
  need_persist_ = false;
  // Comes after keys_ and basic_info_ are cleared, so the new id survives and is the only key.
  NewSessionId();
}

}  // namespace ns_qoro_telemetry
