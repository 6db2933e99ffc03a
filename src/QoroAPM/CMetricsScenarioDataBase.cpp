#include "QoroAPM/CMetricsScenarioDataBase.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "QoroAPM/CMetricsScenarioService.h"
#include "QoroAPM/MetricsRecordUtils.h"
#include "QoroTask/QoroTask.h"
#include "common/JsonCompat.h"
#include "common/ThreadChecks.h"
#include "logging/logging.h"

namespace ns_qoro_telemetry {

constexpr const char CMetricsScenarioDataBase::kStorageName[];
constexpr const char CMetricsScenarioDataBase::kSection[];
constexpr const char CMetricsScenarioDataBase::kKeyPrefix[];

namespace {

int32_t IntMember(const Json::Value& object, const char* key) {
  if (!json::IsMemberWithValidFormat(object, key)) return 0;
  const Json::Value& v = object[key];
  return v.isInt() ? v.asInt() : 0;
}

int64_t Int64Member(const Json::Value& object, const char* key) {
  if (!json::IsMemberWithValidFormat(object, key)) return 0;
  const Json::Value& v = object[key];
  return v.isInt64() ? v.asInt64() : 0;
}

// A stored step's "step_time", when it is a date a clock could have read. A step time that is
// missing, not an integer (null included) or out of range is none: read as 0 it would be taken
// for 1970, and every difference with it would be decades. `why` tells which, for the log.
bool StepTime(const Json::Value& step, int64_t* ms, std::string* why) {
  if (!json::IsMemberWithValidFormat(step, "step_time")) {
    *why = "step_time missing";
    return false;
  }
  const Json::Value& v = step["step_time"];
  if (!v.isInt64()) {
    *why = "step_time is not an integer: " + json::WriteEx(v);
    return false;
  }
  *ms = v.asInt64();
  if (!IsPlausibleStepTime(*ms)) {
    *why = "step_time out of range: " + std::to_string(*ms);
    return false;
  }
  return true;
}

}  // namespace

CMetricsScenarioDataBase::CMetricsScenarioDataBase() = default;

std::string CMetricsScenarioDataBase::RecordKey(const Hmx::CStringT<char>& sessionId) {
  return std::string(kKeyPrefix) + sessionId.str();
}

QMDB::KeyValueStorageConfig CMetricsScenarioDataBase::StorageConfig() {
  QMDB::KeyValueStorageConfig config;
  config.name = kStorageName;
  config.runner_name = QoroTask::kScenarioKeyValueRunner;
  config.file_path = std::string();
  config.create_if_missing = true;
  config.read_only = 0;
  config.use_wal = 1;
  config.exclusive = 0;
  config.synchronous = 1;
  config.page_size = 4096;
  config.busy_timeout_ms = 1000;
  config.tag = 39;
  return config;
}

bool CMetricsScenarioDataBase::Init() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (initialised_ || initialising_) return true;
  if (failed_attempts_ > kMaxFailedInits) return false;
  storage_.SetPreferenceMode(QMDB::kKvModeMultiProcess);
  initialising_ = storage_.InitializeAsync(StorageConfig(), [this](int code) { OnInitialized(code); },
                                           GetUniqueKeyId());
  if (!initialising_) {
    // No runner to open it on: as good as a failed opening.
    OnInitialized(QMDB::kKvErrorInvalidConfig);
    return false;
  }
  return true;
}

void CMetricsScenarioDataBase::OnInitialized(int code) {
  initialising_ = false;
  if (code != 0) {
    ++failed_attempts_;
    HMX_LOG(logging::LOG_FAILURE) << "Init" << " kv storage initialize failed. error code = " << code;
    return;
  }
  HMX_LOG(logging::LOG_PROGRESS) << "Init" << " Init data base success. ";
  // Closed meanwhile: the next access opens it again.
  initialised_ = storage_.IsInitialized();
}

std::string CMetricsScenarioDataBase::BuildRecord(const MetricsScenarioBasicInfo& info,
                                                  const std::vector<MetricsScenarioStepInfo>& steps) {
  if (info.scenario_name == 0) return std::string();
  Json::Value record(Json::objectValue);
  record["scenario_name"] = info.scenario_name;
  record["scenario_location"] = info.scenario_location;
  record["service_name"] = info.service_name;
  record["log_category"] = info.log_category;
  Json::Value details(Json::arrayValue);
  for (const MetricsScenarioStepInfo& step : steps) {
    Json::Value s(Json::objectValue);
    s["module_name"] = step.module_name;
    s["step_name"] = step.step_name;
    s["sub_step"] = step.sub_step;
    s["step_type"] = step.step_type;
    s["step_time"] = Json::Int64(step.step_time);
    s["sequence"] = Json::Int64(step.sequence);
    s["time_cost"] = Json::Int64(step.time_cost);
    details.append(s);
  }
  record["step_details"] = details;
  return Json::writeString(Json::StreamWriterBuilder(), record);
}

namespace {

// What one write found and did on the storage's runner, read on the main runner afterwards.
struct WriteOutcome {
  uint64_t generation = 0;
  uint64_t sequence = 0;   // the scenario's writes, counted
  bool ran = false;        // this write's update ran (it was not replaced by a newer one)
  bool changed = false;    // another writer's record was found: nothing was written
  bool nothing = false;    // no record to write (no scenario name)
  std::string stored;      // that record
  std::shared_ptr<const std::string> written;
  size_t steps = 0;
};

}  // namespace

void CMetricsScenarioDataBase::RecordSteps(CMetricsScenarioService& scenario, bool first) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (!scenario.need_persist_) return;
  if (!Init()) {
    HMX_LOG(logging::LOG_FAILURE) << " init data base failed.";
    return;
  }
  if (first) last_recorded_ = scenario.basic_info_;
  const Hmx::CStringT<char>& session_id = scenario.basic_info_.session_id;
  if (session_id.IsEmpty()) return;
  const std::string key = RecordKey(session_id);
  std::shared_ptr<ScenarioRecordState>& state = scenario.RecordState();

  // The steps go to the runner as they are now; the JSON is built there, and only by the
  // newest of the writes that are still queued.
  auto outcome = std::make_shared<WriteOutcome>();
  outcome->generation = state->generation;
  outcome->sequence = ++state->posted_writes;
  QMDB::KeyValueStorage::ValueUpdate update =
      [info = scenario.basic_info_, steps = scenario.steps_, runner = state->runner, taken_over = state->taken_over,
       outcome](const std::string& current, std::string& value) {
        QORO_DCHECK_ON_RUNNER(QoroTask::kScenarioKeyValueRunner);
        outcome->ran = true;
        outcome->steps = steps.size();
        // The latest write's record in the file: it was stored. Otherwise it failed (a full disk,
        // say) and the file still holds the record written before it, which is this scenario's
        // own as well; or another writer changed the record since.
        if (!runner->attempted.empty() && current == runner->attempted) runner->written = std::move(runner->attempted);
        runner->attempted.clear();
        if (!current.empty() && current != runner->written && current != *taken_over) {
          outcome->changed = true;
          outcome->stored = current;
          return false;
        }
        // Without a scenario name there is nothing to write; the stored record was still
        // compared, as before every step.
        value = BuildRecord(info, steps);
        if (value.empty()) {
          outcome->nothing = true;
          return false;
        }
        runner->attempted = value;
        outcome->written = std::make_shared<const std::string>(value);
        return true;
      };
  std::weak_ptr<ScenarioRecordState> weak = state;
  storage_.UpdateStrWithAsync(
      key, kSection, std::move(update),
      [this, weak, outcome, key](bool ok) {
        std::shared_ptr<ScenarioRecordState> state = weak.lock();
        // A write made before the steps were taken over, or for a scenario that is gone or
        // reset, has nothing to say.
        if (!state || outcome->generation != state->generation) return;
        if (!outcome->ran) {
          // Replaced by a newer write, which reports; or, for the newest, the storage failed
          // before the record was made.
          if (!ok && outcome->sequence == state->posted_writes)
            HMX_LOG(logging::LOG_FAILURE) << "RecordSteps" << " write events failed, key = " << key;
          return;
        }
        if (outcome->changed) {
          GetRecordJsonData(*state->scenario, outcome->stored);
          return;
        }
        if (outcome->nothing) {
          state->compared_steps = outcome->steps;
          return;
        }
        // A failed write leaves the stored record and what is known of it as they were: its steps
        // stay in memory, and the next write stores them with the later ones.
        if (ok) {
          HMX_LOG(logging::LOG_PROGRESS) << "RecordSteps" << " write events, key = " << key;
          state->compared_steps = outcome->steps;
          state->last_record = outcome->written;
          last_recorded_ = state->scenario->basic_info_;
        } else {
          HMX_LOG(logging::LOG_FAILURE) << "RecordSteps" << " write events failed, key = " << key;
        }
      },
      GetUniqueKeyId());
}

void CMetricsScenarioDataBase::GetRecordJsonData(CMetricsScenarioService& scenario, const std::string& stored) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (!scenario.need_persist_) return;
  AdoptStored(scenario, stored);
  RecordSteps(scenario, false);
}

void CMetricsScenarioDataBase::AdoptStored(CMetricsScenarioService& scenario, const std::string& stored) {
  std::shared_ptr<ScenarioRecordState>& state = scenario.RecordState();
  // As when every step compared before it was added: the stored steps replace the compared
  // ones, and the steps added since follow them.
  const size_t keep_from = std::min(state->compared_steps, scenario.steps_.size());
  // Taken over (or, when it does not parse, about to be replaced): in either case the next
  // write may replace it, and results of the writes made before are stale.
  state->taken_over = std::make_shared<const std::string>(stored);
  ++state->generation;
  size_t taken = 0;
  if (TakeOver(scenario, scenario.basic_info_.session_id, stored, keep_from, &taken)) state->compared_steps = taken;
}

bool CMetricsScenarioDataBase::ReadBeforeEnd(CMetricsScenarioService& scenario, std::function<void()> ended) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (!scenario.need_persist_ || scenario.basic_info_.session_id.IsEmpty()) return false;
  if (!Init()) {
    HMX_LOG(logging::LOG_FAILURE) << " init data base failed.";
    return false;
  }
  std::shared_ptr<ScenarioRecordState>& state = scenario.RecordState();
  const std::string key = RecordKey(scenario.basic_info_.session_id);
  std::weak_ptr<ScenarioRecordState> weak = state;
  // The read is queued behind the scenario's writes: when it answers, their answers (and any
  // take-over they caused) have been handled, so the record is compared with what this scenario
  // wrote or took over last.
  const bool queued = storage_.GetStrAsync(
      key, kSection,
      [this, weak, key](bool ok, const std::string& value) {
        std::shared_ptr<ScenarioRecordState> state = weak.lock();
        ending_.erase(std::remove_if(ending_.begin(), ending_.end(),
                                     [&state](const std::weak_ptr<ScenarioRecordState>& e) {
                                       return e.expired() || e.lock() == state;
                                     }),
                      ending_.end());
        if (!state || !state->ending) return;
        std::function<void()> ended = std::move(state->ending);
        state->ending = nullptr;
        if (!ok) {
          HMX_LOG(logging::LOG_FAILURE) << "GetRecordJsonData" << " read events failed, key = " << key;
        } else if (!value.empty() && value != *state->last_record && value != *state->taken_over) {
          // Another writer changed the record since this scenario's last write (a missing record
          // is not taken).
          AdoptStored(*state->scenario, value);
        }
        ended();
      },
      GetUniqueKeyId());
  if (!queued) return false;
  state->ending = std::move(ended);
  ending_.push_back(weak);
  return true;
}

void CMetricsScenarioDataBase::FinishPendingEnds() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  std::vector<std::weak_ptr<ScenarioRecordState>> ending;
  ending.swap(ending_);
  for (const std::weak_ptr<ScenarioRecordState>& weak : ending) {
    std::shared_ptr<ScenarioRecordState> state = weak.lock();
    if (!state || !state->ending) continue;
    std::function<void()> ended = std::move(state->ending);
    state->ending = nullptr;
    HMX_LOG(logging::LOG_WARNING) << "GetRecordJsonData" << " store closing, ending with the steps in memory, key = "
               << RecordKey(state->scenario->basic_info_.session_id);
    ended();
  }
}

void CMetricsScenarioDataBase::GetAllRecordSteps(CMetricsScenarioService& scenario, const Hmx::CStringT<char>& key) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (!Init()) {
    HMX_LOG(logging::LOG_FAILURE) << " init data base failed.";
    return;
  }
  if (key.IsEmpty()) return;
  const std::string record_key = RecordKey(key);
  std::weak_ptr<ScenarioRecordState> weak = scenario.RecordState();
  storage_.GetStrAsync(
      record_key, kSection,
      [this, weak, key, record_key](bool ok, const std::string& value) {
        std::shared_ptr<ScenarioRecordState> state = weak.lock();
        if (!state) return;
        if (!ok) {
          HMX_LOG(logging::LOG_FAILURE) << "GetAllRecordSteps" << " read events failed, key = " << record_key;
          return;
        }
        if (value.empty()) {
          HMX_LOG(logging::LOG_WARNING) << "GetAllRecordSteps" << " output is empty";
          return;
        }
        CMetricsScenarioService& scenario = *state->scenario;
        size_t taken = 0;
        if (!TakeOver(scenario, key, value, scenario.steps_.size(), &taken)) return;
        state->taken_over = std::make_shared<const std::string>(value);
        state->compared_steps = taken;
        ++state->generation;
      },
      GetUniqueKeyId());
}

bool CMetricsScenarioDataBase::TakeOver(CMetricsScenarioService& scenario, const Hmx::CStringT<char>& key,
                                        const std::string& value, size_t keepFrom, size_t* stored) {
  // ParseJsonToStepInfo. A record that does not parse, or is no object, is not taken: the
  // scenario keeps the steps it has, and its next write replaces the unreadable record.
  Json::Value record;
  std::string errors;
  if (!json::Parse(value, record, json::Reader::kBuilder, &errors)) {
    HMX_LOG(logging::LOG_FAILURE) << "ParseJsonToStepInfo" << " reader.parse Failed! error = " << errors;
    return false;
  }
  if (!record.isObject()) {  // null, or a document that holds no scenario record
    HMX_LOG(logging::LOG_FAILURE) << "ParseJsonToStepInfo" << " jsonData is NULL!";
    return false;
  }

  MetricsScenarioBasicInfo info;
  info.scenario_name = IntMember(record, "scenario_name");
  info.scenario_location = IntMember(record, "scenario_location");
  info.service_name = IntMember(record, "service_name");
  info.log_category = IntMember(record, "log_category");
  info.session_id = key;
  std::vector<MetricsScenarioStepInfo> steps;
  if (json::IsMemberWithValidFormat(record, "step_details") && record["step_details"].isArray()) {
    for (const Json::Value& s : record["step_details"]) {
      MetricsScenarioStepInfo step;
      step.module_name = IntMember(s, "module_name");
      step.step_name = IntMember(s, "step_name");
      step.sub_step = IntMember(s, "sub_step");
      step.step_type = IntMember(s, "step_type");
      std::string why;
      if (!StepTime(s, &step.step_time, &why)) {
        HMX_LOG(logging::LOG_FAILURE) << "ParseJsonToStepInfo" << " " << why;
        return false;
      }
      step.sequence = static_cast<int32_t>(Int64Member(s, "sequence"));
      step.time_cost = Int64Member(s, "time_cost");
      steps.push_back(step);
    }
  }
  // A stored step that is one of this process's own keeps its monotonic reading, so that its
  // cost is still measured in real time.
  std::vector<bool> matched(scenario.steps_.size(), false);
  for (MetricsScenarioStepInfo& step : steps) {
    for (size_t i = 0; i < keepFrom && i < scenario.steps_.size(); ++i) {
      const MetricsScenarioStepInfo& own = scenario.steps_[i];
      if (matched[i] || own.ticks.is_null() || own.step_time != step.step_time || own.step_name != step.step_name ||
          own.sub_step != step.sub_step || own.module_name != step.module_name || own.step_type != step.step_type)
        continue;
      matched[i] = true;
      step.ticks = own.ticks;
      break;
    }
  }
  *stored = steps.size();
  // The scenario's own steps that the stored record lacks follow the stored ones, numbered on.
  for (size_t i = keepFrom; i < scenario.steps_.size(); ++i) {
    MetricsScenarioStepInfo step = scenario.steps_[i];
    step.sequence = static_cast<int32_t>(steps.size() + 1);
    steps.push_back(step);
  }

  last_recorded_ = info;
  scenario.basic_info_ = info;
  scenario.steps_ = std::move(steps);
  scenario.m_sequenceNumber = static_cast<uint32_t>(scenario.steps_.size());
  scenario.need_persist_ = true;
  if (std::find(scenario.keys_.begin(), scenario.keys_.end(), key) == scenario.keys_.end())
    scenario.keys_.push_back(key);
  if (!scenario.steps_.empty()) {
    const MetricsScenarioStepInfo& first = scenario.steps_.front();
    scenario.start_time_ = Hmx::Time::FromMilliseconds(first.step_time);
    if (!first.ticks.is_null()) {
      scenario.start_ticks_ = first.ticks;
    } else {
      // Begun elsewhere: only its date is known. It has been open for the time since that date
      // (none when the clock went back since), bounded so that the reading stays in range; a
      // day is beyond any scenario's life.
      constexpr int64_t kLongestAgeMs = 24LL * 3600 * 1000;
      const int64_t age = std::min(apm::ElapsedMs(apm::NowMs(), first.step_time), kLongestAgeMs);
      scenario.start_ticks_ = Hmx::TimeTicks::Now() - Hmx::TimeDelta::FromMilliseconds(age);
    }
  }
  return true;
}

void CMetricsScenarioDataBase::DeleteOnReset(const Hmx::CStringT<char>& sessionId) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (!sessionId.IsEmpty() && Init()) storage_.DeleteDataAsync(RecordKey(sessionId), kSection, nullptr);
  initialised_ = false;
  failed_attempts_ = 0;
  last_recorded_ = MetricsScenarioBasicInfo();
  last_recorded_.log_category = 0;
}

void CMetricsScenarioDataBase::PruneExpired(int64_t nowMs, int64_t maxAgeMs) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (initialised_ || initialising_) return;
  // Only an existing file is opened: with none there is nothing to prune. An access meanwhile
  // queues an opening of its own, which creates the file.
  QMDB::KeyValueStorageConfig config = StorageConfig();
  config.create_if_missing = false;
  storage_.SetPreferenceMode(QMDB::kKvModeMultiProcess);
  const bool queued = storage_.InitializeAsync(
      config,
      [this](int code) {
        if (code == 0) initialised_ = storage_.IsInitialized();
      },
      GetUniqueKeyId());
  if (!queued) return;
  storage_.GetSectionStrAsync(
      kSection,
      [this, nowMs, maxAgeMs](bool ok, const std::map<std::string, std::string>& records) {
        if (!ok) return;
        size_t deleted = 0;
        for (const auto& record : records) {
          if (record.first.compare(0, sizeof(kKeyPrefix) - 1, kKeyPrefix) != 0) continue;
          // The age of a scenario counts from its begin step; a record without a readable one
          // (or with a date no clock could have read) cannot be continued and counts as old. A
          // begin after now means the clock went back since: a little is no time passed (a
          // running writer whose clock went back keeps its record), but a begin further ahead
          // than a scenario lives was written while the clock was wrong, and no process can
          // continue it.
          Json::Value doc;
          bool readable = false;
          int64_t begin_ms = 0;
          if (json::Parse(record.second, doc, json::Reader::kBuilder) && doc.isObject()) {
            const Json::Value& details = doc["step_details"];
            std::string why;
            if (details.isArray() && !details.empty()) readable = StepTime(details[0], &begin_ms, &why);
          }
          if (readable && apm::ElapsedMs(nowMs, begin_ms) < maxAgeMs && apm::ElapsedMs(begin_ms, nowMs) < maxAgeMs)
            continue;
          storage_.DeleteDataAsync(record.first, kSection, nullptr);
          ++deleted;
        }
        if (deleted > 0) HMX_LOG(logging::LOG_PROGRESS) << "PruneExpired" << " delete expired scenarios, count = " << deleted;
      },
      GetUniqueKeyId());
}

void CMetricsScenarioDataBase::Close() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  // Before the storage closes: an end that goes on deletes its record.
  FinishPendingEnds();
  storage_.Term();
  DropQueued();
  initialised_ = false;
}

void CMetricsScenarioDataBase::DropQueued() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (QoroTask::IQMTManager* tasks = QoroTask::GetQMTManager()) tasks->DropKey(GetUniqueKeyId(), false);
  ending_.clear();
  // An opening whose answer was dropped counts as done: the next access asks the storage again
  // (which answers at once when it is open).
  initialising_ = false;
  initialised_ = initialised_ && storage_.IsInitialized();
}

CMetricsScenarioDataBase& ScenarioStore() {
  static CMetricsScenarioDataBase store;
  return store;
}

}  // namespace ns_qoro_telemetry
