#include "QoroAPM/CMetricsScenarioDataBase.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <memory>

#include "QoroAPM/CMetricsScenarioService.h"
#include "QoroTask/QoroTask.h"
#include "common/JsonCompat.h"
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

}  // namespace

CMetricsScenarioDataBase::CMetricsScenarioDataBase() = default;

std::string CMetricsScenarioDataBase::RecordKey(const Hmx::CStringT<char>& sessionId) {
  return std::string(kKeyPrefix) + sessionId.str();
}

bool CMetricsScenarioDataBase::Init() {
  if (initialised_) return true;
  if (failed_attempts_ > kMaxFailedInits) return false;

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
  storage_.SetPreferenceMode(QMDB::kKvModeMultiProcess);
  const int code = storage_.Initialize(config);
  if (code != 0) {
    ++failed_attempts_;
    HMX_LOG(4) << "Init" << " kv storage initialize failed. error code = " << code;
    return false;
  }
  HMX_LOG(2) << "Init" << " Init data base success. ";
  initialised_ = true;
  return true;
}

std::string CMetricsScenarioDataBase::BuildRecord(const CMetricsScenarioService& scenario) {
  const MetricsScenarioBasicInfo& info = scenario.basic_info_;
  if (info.scenario_name == 0) return std::string();
  Json::Value record(Json::objectValue);
  record["scenario_name"] = info.scenario_name;
  record["scenario_location"] = info.scenario_location;
  record["service_name"] = info.service_name;
  record["log_category"] = info.log_category;
  Json::Value details(Json::arrayValue);
  for (const MetricsScenarioStepInfo& step : scenario.steps_) {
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

void CMetricsScenarioDataBase::RecordSteps(CMetricsScenarioService& scenario, bool first) {
  if (!scenario.need_persist_) return;
  if (!Init()) {
    HMX_LOG(4) << " init data base failed.";
    return;
  }
  if (first) last_recorded_ = scenario.basic_info_;
  const Hmx::CStringT<char>& session_id = scenario.basic_info_.session_id;
  if (session_id.IsEmpty()) return;
  const std::string key = RecordKey(session_id);
  const std::string value = BuildRecord(scenario);
  if (value.empty()) return;
  if (storage_.UpdateStr(key, kSection, value)) {
    HMX_LOG(2) << "RecordSteps" << " write events, key = " << key;
    scenario.last_record_ = value;
    last_recorded_ = scenario.basic_info_;
  } else {
    HMX_LOG(4) << "RecordSteps" << " write events failed, key = " << key;
  }
}

void CMetricsScenarioDataBase::GetRecordJsonData(CMetricsScenarioService& scenario) {
  if (!scenario.need_persist_) return;
  const Hmx::CStringT<char> session_id = scenario.basic_info_.session_id;
  if (scenario.last_record_.IsEmpty()) {
    GetAllRecordSteps(scenario, session_id);
    return;
  }
  // Another scenario's reset may have closed the session of the storage: open it again.
  if (session_id.IsEmpty() || !Init()) return;
  const std::string key = RecordKey(session_id);
  std::string value;
  if (!storage_.GetStr(key, kSection, value)) {
    HMX_LOG(4) << "GetRecordJsonData" << " read events failed, key = " << key;
    return;
  }
  // Compared by content: another writer's record of the same length still counts as a change.
  if (!value.empty() && value != scenario.last_record_.str()) GetAllRecordSteps(scenario, session_id);
}

void CMetricsScenarioDataBase::GetAllRecordSteps(CMetricsScenarioService& scenario, const Hmx::CStringT<char>& key) {
  if (!Init()) {
    HMX_LOG(4) << " init data base failed.";
    return;
  }
  if (!initialised_ || key.IsEmpty()) return;
  const std::string record_key = RecordKey(key);
  std::string value;
  if (!storage_.GetStr(record_key, kSection, value)) {
    HMX_LOG(4) << "GetAllRecordSteps" << " read events failed, key = " << record_key;
    return;
  }
  if (value.empty()) {
    HMX_LOG(3) << "GetAllRecordSteps" << " output is empty";
    return;
  }

  // ParseJsonToStepInfo. A record that does not parse, or is no object, is not taken: the
  // scenario keeps the steps it has, and its next write replaces the unreadable record.
  Json::Value record;
  std::string errors;
  if (!json::Parse(value, record, json::Reader::kBuilder, &errors)) {
    HMX_LOG(4) << "ParseJsonToStepInfo" << " reader.parse Failed! error = " << errors;
    return;
  }
  if (!record.isObject()) {  // null, or a document that holds no scenario record
    HMX_LOG(4) << "ParseJsonToStepInfo" << " jsonData is NULL!";
    return;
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
      step.step_time = Int64Member(s, "step_time");
      step.sequence = static_cast<int32_t>(Int64Member(s, "sequence"));
      step.time_cost = Int64Member(s, "time_cost");
      steps.push_back(step);
    }
  }

  last_recorded_ = info;
  scenario.basic_info_ = info;
  scenario.steps_ = std::move(steps);
  scenario.m_sequenceNumber = static_cast<uint32_t>(scenario.steps_.size());
  scenario.need_persist_ = true;
  if (std::find(scenario.keys_.begin(), scenario.keys_.end(), key) == scenario.keys_.end())
    scenario.keys_.push_back(key);
  if (!scenario.steps_.empty()) scenario.start_time_ = Hmx::Time::FromMilliseconds(scenario.steps_.front().step_time);
}

void CMetricsScenarioDataBase::DeleteOnReset(const Hmx::CStringT<char>& sessionId) {
  if (!sessionId.IsEmpty() && (initialised_ || Init())) storage_.DeleteData(RecordKey(sessionId), kSection);
  initialised_ = false;
  failed_attempts_ = 0;
  last_recorded_ = MetricsScenarioBasicInfo();
  last_recorded_.log_category = 0;
}

void CMetricsScenarioDataBase::Close() {
  storage_.Term();
  initialised_ = false;
}

}  // namespace ns_qoro_telemetry
