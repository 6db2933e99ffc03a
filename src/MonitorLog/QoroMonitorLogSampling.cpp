/*
 * Holds the sampling settings in force and decides per event record whether it is uploaded. New
 * settings arrive from the host, from the policy text or from the app-data store; the first two
 * pass through UpdateLocalSampling_Internal, which decides whether they replace info_, while
 * stored values come in through ReadStored. Only the main process reads and writes the store, and
 * other processes follow the sampling policy. A save that could not be stored waits in unstored_
 * and a read that gave up waits in unread_, so both can be repeated later. Init must run before
 * the process-dependent methods, because it sets main_process_.
 */
#include "MonitorLog/QoroMonitorLogSampling.h"

#include <json/value.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "Hmx/HmxSysInfo.h"
#include "common/JsonCompat.h"
#include "common/QoroPolicyAppData.h"
#include "logging/logging.h"
#include "logging/memory_log.h"
#include "qNet/QNetUtils.h"

namespace ns_qoro_telemetry {

namespace {

constexpr int kMemoryLogModule = 1001;
// Fixed filter label of this file's memory-log entries.
const char* const kMemoryLogLabel = "b3f1c9d2";
// The source file's base name, used in the decision's log prefix.
const char* const kFileBaseName = "QoroMonitorLogSampling";

// Changes only the bytes A to Z, whatever the locale, so the bytes of UTF-8 text outside ASCII
// stay as they are.
std::string ToLowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Sets ok to false for a kind without a JSON form. Both integer kinds are written as 64-bit
// integers, so an int32 rule value of 5 is read back by JsonToValue as an int64 5;
// RuleValueMatches compares numbers by value, so the rule still matches the same fields.
Json::Value ValueToJson(const ZLogValue& value, bool& ok) {
  ok = true;
  switch (value.kind) {
    case ZLogValue::kBool: return Json::Value(value.scalar.b);
    case ZLogValue::kDouble: return Json::Value(value.scalar.d);
    case ZLogValue::kInt32: return Json::Value(static_cast<Json::Int64>(value.scalar.i32));
    case ZLogValue::kInt64: return Json::Value(static_cast<Json::Int64>(value.scalar.i64));
    case ZLogValue::kString: return Json::Value(value.str);
    default: ok = false; return Json::Value();
  }
}

// JSON integer to int64, real to double, string, boolean; anything else is skipped.
bool JsonToValue(const Json::Value& json, ZLogValue& out) {
  switch (json.type()) {
    case Json::intValue: out = ZLogValue::Int64(json.asInt64()); return true;
    case Json::uintValue:
      // An unsigned value above the int64 maximum, such as 9223372036854775808, would turn
      // negative in the cast below, so it is refused.
      if (json.asUInt64() > static_cast<Json::UInt64>(std::numeric_limits<Json::Int64>::max())) return false;
      out = ZLogValue::Int64(static_cast<int64_t>(json.asUInt64()));
      return true;
    case Json::realValue: out = ZLogValue::Double(json.asDouble()); return true;
    case Json::stringValue: out = ZLogValue::String(json.asString()); return true;
    case Json::booleanValue: out = ZLogValue::Bool(json.asBool()); return true;
    default: return false;
  }
}

bool IsNumber(const ZLogValue& value) {
  return value.kind == ZLogValue::kDouble || value.kind == ZLogValue::kInt32 || value.kind == ZLogValue::kInt64;
}

// Expects an integer kind: anything other than kInt32 is read through the 64-bit member, so
// callers must rule out doubles and non-numbers first.
int64_t IntegerOf(const ZLogValue& value) {
  return value.kind == ZLogValue::kInt32 ? value.scalar.i32 : value.scalar.i64;
}

// A rule value matches a field value of any numeric kind by value: integers widened to 64 bits,
// a double equal to an integer only when it is that integer exactly. Other kinds compare as
// ZLogValue equality does (same kind and value).
bool RuleValueMatches(const ZLogValue& field, const ZLogValue& rule) {
  if (!IsNumber(field) || !IsNumber(rule)) return field == rule;
  const bool fieldDouble = field.kind == ZLogValue::kDouble;
  const bool ruleDouble = rule.kind == ZLogValue::kDouble;
  if (fieldDouble && ruleDouble) return field.scalar.d == rule.scalar.d;
  if (!fieldDouble && !ruleDouble) return IntegerOf(field) == IntegerOf(rule);
  const double d = fieldDouble ? field.scalar.d : rule.scalar.d;
  const int64_t i = fieldDouble ? IntegerOf(rule) : IntegerOf(field);
  // 2^63 is exact as a double; values at or beyond it, NaN and fractions equal no int64.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  // The range test has to precede the cast, since converting a double outside the int64 range is
  // undefined behaviour. NaN fails both comparisons and is caught by the negation. A d of 3.5 is
  // refused because trunc gives 3, while 3.0 passes and equals an integer 3.
  if (!(d >= -kTwoTo63 && d < kTwoTo63) || d != std::trunc(d)) return false;
  // Compared as integers, because the reverse conversion rounds: 9007199254740993 would become
  // 9007199254740992.0 and match a field it does not equal.
  return static_cast<int64_t>(d) == i;
}

}  // namespace

QoroMonitorLogSampling::QoroMonitorLogSampling() : crypto_(qNet::GetQNetCryptoUtil()) {}

QoroMonitorLogSampling::~QoroMonitorLogSampling() = default;

void QoroMonitorLogSampling::Init(IQoroSamplingDelegate* samplingDelegate) {
  // Decides who owns the store: with false, the local reads leave the store alone and updates are
  // not saved.
  main_process_ = Hmx::GetProcessType() == Hmx::kProcessTypeMain;
  delegate_ = samplingDelegate;
  HMX_LOG(logging::LOG_PROGRESS) << "Init" << " jt process: " << main_process_;
}

// Picks a rate for the record, starting from the user rate and letting the exceptions of its event
// override it, then compares that rate with the client's bucket. The record is stamped with the
// settings version in any case, and with a rate once settings are held.
bool QoroMonitorLogSampling::SamplingDecision(QoroSnowplow::ISnowplowObject* record) {
  if (!record) return true;
  record->set_sampling_config_version(info_._sampling_version);
  // Without settings everything is uploaded, and no sampling rate is set on the record.
  if (info_._sampling_version.empty()) return true;

  float rate = info_._user_rate;
  std::string action;
  // The lookup is by lower-case name and the map keys are not converted here, so a rule has to be
  // stored under a lower-case event name to be found.
  const std::string eventName = ToLowerAscii(record->getSchemaKey());

  auto found = info_._all_exception.find(eventName);
  if (found != info_._all_exception.end()) {
    // Rules are tried in their stored order and the first one that decides ends the search, so the
    // order in the settings matters.
    for (const SamplingExceptionDetail& detail : found->second) {
      // A rule without a field covers the whole event; rules after it are not reached.
      if (detail.field_name.empty()) {
        rate = detail.rate;
        break;
      }
      ZLogValue fieldValue;
      // A record that lacks the field does not match this rule, and the next one is tried.
      if (!record->queryPropertyValue(detail.field_name, fieldValue)) continue;
      bool decided = false;
      for (const ZLogValue& candidate : detail.values) {
        if (RuleValueMatches(fieldValue, candidate)) {
          // A negative rate leaves the user rate in force, yet the match still ends the search.
          if (detail.rate >= 0.0f) rate = detail.rate;
          // The matched text goes into the log lines only and has no part in the decision.
          action = candidate.str;
          decided = true;
          break;
        }
      }
      if (decided) break;
    }
  }

  // The comparison is strict: a rate of 0.25 gives 25, so bucket 24 uploads and bucket 25 does
  // not. A rate of 0 lets nothing through even for bucket 0, and a rate of 1 covers the buckets 0
  // to 99.
  if (rate * 100.0f > static_cast<float>(info_._rate_hash)) {
    HMX_LOG(logging::LOG_PROGRESS) << "[QoroMonitorLogSampling::SamplingDecision] need upload: " << eventName << " action: " << action;
    record->set_sampling_rate(static_cast<double>(rate));
    return true;
  }

  record->set_sampling_rate(static_cast<int>(0));
  const std::string ignoreText = "need ignore: " + eventName + " action: " + action;
  HMX_LOG(logging::LOG_PROGRESS) << "[" << kFileBaseName << "::" << "SamplingDecision" << "] " << ignoreText;
  obk::WriteMemoryLog(kMemoryLogModule, 2, kMemoryLogLabel, ignoreText);
  return false;
}

// Replaces the settings in force and returns 1, or returns 0 and leaves them alone. A return of 1
// says nothing about the store: it is also given if saving was not asked for or has to be
// repeated.
int QoroMonitorLogSampling::UpdateLocalSampling_Internal(const SamplingCollectionInfo& info, bool save, bool force) {
  // Without force, an update only fills the gap while no settings are held.
  if (!force && !info_._sampling_version.empty()) return 0;
  // Refused even with force, since an empty version would mean that no settings are held and would
  // turn sampling off.
  if (info._sampling_version.empty()) return 0;
  // Other processes skip settings they already have. The main process goes on, so that a repeated
  // update can still be saved.
  if (!main_process_ && info._sampling_version == info_._sampling_version &&
      info._account_type == info_._account_type)
    return 0;

  // The exception string is not taken over from the caller; on a save it is rendered anew from the
  // fields copied here.
  info_._sampling_version = info._sampling_version;
  info_._user_rate = info._user_rate;
  info_._rate_hash = info._rate_hash;
  info_._account_type = info._account_type;
  info_._all_exception = info._all_exception;
  // Settings in force now are newer than what a read that gave up would have found.
  unread_.clear();
  HMX_LOG(logging::LOG_PROGRESS) << "UpdateLocalSampling_Internal" << " account type: " << info_._account_type
             << " user rate: " << info_._user_rate << " rate hash: " << info_._rate_hash
             << " sampling version: " << info_._sampling_version;

  if (!(save && main_process_)) return 1;

  // From now on parseExceptionInfoFromLocal returns without reading, so that an older stored
  // config cannot replace these settings.
  saved_ = true;
  info_._exception_string = SettingsToJson(info_);
  HMX_LOG(logging::LOG_FAILURE) << "[QoroMonitorLogSampling::jsonFromAllException] sampling config: " << info_._exception_string;

  if (!AppDataStore()) return 1;
  // Stored with the main runner's bounded waits: what another process's lock or a full disk keeps
  // from holding now is stored again by StorePendingSave until it holds. A later save replaces
  // what an earlier one left to store.
  unstored_ = StoredSettings{info_._sampling_version, info_._exception_string, info_._account_type};
  StorePendingSave();
  return 1;
}

// Does nothing unless a save is waiting, so it can be called repeatedly; the waiting save is
// dropped only once the whole write has succeeded.
void QoroMonitorLogSampling::StorePendingSave() {
  if (!unstored_) return;
  // The three keys in one transaction: the store holds the settings of one save, this one or the
  // one before, never the version of one with the config of another.
  using KeyValue = Hmx::IQoroAppPropDataApi::KeyValue;
  const bool stored = AppDataWriteAll({KeyValue{kSamplingVersionKey, false, unstored_->version, 0},
                                       KeyValue{kSamplingConfigKey, false, unstored_->config, 0},
                                       KeyValue{kSamplingAccountTypeKey, true, {}, unstored_->account_type}});
  if (stored) {
    unstored_.reset();
    return;
  }
  HMX_LOG(logging::LOG_WARNING) << "UpdateLocalSampling_Internal"
                                << " could not store the sampling settings yet, kept to try again";
}

// Needs the delegate to produce the policy text. If the settings cannot be encoded, the policy
// keeps its former value instead of being overwritten with an empty one.
void QoroMonitorLogSampling::PublishToPolicy(const char* logPrefix) {
  if (!delegate_) return;
  const std::string text = delegate_->Encode(info_);
  if (text.empty()) return;
  UpdatePolicyUserSetting(kPolicyCollectionSampling, text);
  HMX_LOG(logging::LOG_PROGRESS) << logPrefix << " zPolicy_CollectionSamplingUpdate" << info_._exception_string;
}

int QoroMonitorLogSampling::UpdateCollectionSampling(const SamplingCollectionInfo& info, bool save, bool force) {
  std::ostringstream text;
  text << "UpdateCollectionSampling" << " version: " << info._sampling_version
       << " exception: " << info._exception_string << " rate hash: " << info._rate_hash
       << " account type: " << info._account_type << " user rate: " << info._user_rate
       << " exception size: " << info._all_exception.size();
  HMX_LOG(logging::LOG_PROGRESS) << text.str();
  obk::WriteMemoryLog(kMemoryLogModule, 2, kMemoryLogLabel, text.str());

  const int result = UpdateLocalSampling_Internal(info, save, force);
  // Publishes info_, not the argument: after a refused update this is the text of the settings
  // that stayed in force.
  PublishToPolicy("[QoroMonitorLogSampling::updateLocalSampling]");
  return result;
}

int QoroMonitorLogSampling::UpdateLocalSamplingB64(const std::string& text, bool save, bool force) {
  if (!crypto_ || !delegate_) return 0;
  // The same condition is tested again in UpdateLocalSampling_Internal; testing it here first
  // spares decoding a text that would be refused.
  if (!force && !info_._sampling_version.empty()) {
    HMX_LOG(logging::LOG_PROGRESS) << "UpdateLocalSamplingB64" << " Will not update sampling info!";
    return 0;
  }
  SamplingCollectionInfo fresh;
  // A text the delegate cannot read leaves the fresh settings without a version, which the
  // common update refuses.
  delegate_->Decode(text, fresh, force);
  // Unlike UpdateCollectionSampling this does not publish, so settings that came from the policy
  // are not written back to it.
  return UpdateLocalSampling_Internal(fresh, save, force);
}

int QoroMonitorLogSampling::parseExceptionInfoFromLocal() {
  if (!main_process_) return 0;
  // Settings saved in this run are newer than a stored config, so they count as already loaded.
  if (saved_) return 1;
  if (!AppDataStore()) return 0;
  return ReadStored(StoredRead::kConfig);
}

// The main process reads the store first; other processes answer from the settings in force.
// Without a store the main process returns 1 and leaves out untouched. A failed or empty read
// returns 0 but still fills out with the value in force.
int QoroMonitorLogSampling::localAccountType(uint32_t& out) {
  int result = 1;
  if (main_process_) {
    if (!AppDataStore()) return 1;
    result = ReadStored(StoredRead::kAccountType);
  }
  // A negative account type wraps around here: -1 is handed out as 4294967295.
  out = static_cast<uint32_t>(info_._account_type);
  return result;
}

// Follows the same rules as localAccountType, including the untouched out if there is no store.
int QoroMonitorLogSampling::localSamplingVersion(std::string& out) {
  int result = 1;
  if (main_process_) {
    if (!AppDataStore()) return 1;
    result = ReadStored(StoredRead::kVersion);
  }
  out = info_._sampling_version;
  HMX_LOG(logging::LOG_FAILURE) << "[QoroMonitorLogSampling::localSamplingVersion] sampling version: " << info_._sampling_version;
  return result;
}

// Reads one stored setting and applies it to info_. Returns 1 if a value was found, and for the
// config only if its text could also be parsed.
int QoroMonitorLogSampling::ReadStored(StoredRead what) {
  // A save of this run that waits to be stored is newer than anything the store holds: the
  // settings in force are what a read answers, and nothing older is read over them meanwhile (the
  // save itself ended the reads kept from before it).
  if (unstored_) return 1;
  using ReadStatus = Hmx::IQoroAppPropDataApi::ReadStatus;
  Hmx::CStringT<char> text;
  int32_t number = 0;
  ReadStatus status = ReadStatus::kFailed;
  switch (what) {
    case StoredRead::kConfig: status = AppDataRead(kSamplingConfigKey, text); break;
    case StoredRead::kVersion: status = AppDataRead(kSamplingVersionKey, text); break;
    case StoredRead::kAccountType: status = AppDataRead(kSamplingAccountTypeKey, number); break;
  }
  // A read that gave up (another process's lock at the file's first open, a failed store) is not
  // an absent value: it is read again, and what it finds then takes effect.
  const bool gave_up = status == ReadStatus::kBusy || status == ReadStatus::kFailed;
  const auto pending = std::find(unread_.begin(), unread_.end(), what);
  // Each setting is listed once at most, in the order of the first failed read. A definite answer,
  // found or absent, takes it off the list again.
  if (gave_up && pending == unread_.end()) unread_.push_back(what);
  if (!gave_up && pending != unread_.end()) unread_.erase(pending);
  const bool found = status == ReadStatus::kFound;
  switch (what) {
    // A stored config also carries version, rates and account type, so applying it can replace
    // these too. An empty text counts as not found.
    case StoredRead::kConfig: return found && !text.IsEmpty() ? ApplyStoredConfig(text.str()) : 0;
    // Only a value read replaces the one in force: an empty version would turn sampling off and
    // let an unforced update through.
    case StoredRead::kVersion:
      if (found) info_._sampling_version = text.str();
      break;
    case StoredRead::kAccountType:
      if (found) info_._account_type = number;
      break;
  }
  return found ? 1 : 0;
}

int QoroMonitorLogSampling::ApplyStoredConfig(const std::string& config) {
  info_._exception_string = config;
  HMX_LOG(logging::LOG_PROGRESS) << "[QoroMonitorLogSampling::parseExceptionInfoFromLocal] sampling config: " << info_._exception_string;

  int result = 0;
  // The text is passed by reference out of the same info_ that is being filled. This works because
  // SettingsFromJson does not write _exception_string; a change there that did would alter its own
  // input.
  if (!SettingsFromJson(info_._exception_string, info_)) {
    HMX_LOG(logging::LOG_FAILURE) << "[QoroMonitorLogSampling::jsonToAllException] failed due to invalid data.";
  } else {
    result = 1;
  }
  // Runs after a failed parse as well, and then publishes the settings that remained in force.
  PublishToPolicy("[QoroMonitorLogSampling::parseExceptionInfoFromLocal]");
  return result;
}

void QoroMonitorLogSampling::ReadUnreadSettings() {
  // In the order the host asked for them, as at the start; the rest waits while the store is
  // still held.
  while (!unread_.empty()) {
    const StoredRead what = unread_.front();
    ReadStored(what);
    // A completed read removes its entry, so the same entry still in front means the read gave up
    // or a save is waiting to be stored. Returning here keeps the loop from spinning on a held
    // store.
    if (!unread_.empty() && unread_.front() == what) return;
  }
}

void QoroMonitorLogSampling::OnPolicyReady() {
  HMX_LOG(logging::LOG_PROGRESS) << "OnPolicyReady";
  if (!delegate_) {
    HMX_LOG(logging::LOG_FAILURE) << "OnPolicyReady" << " Sampling delegate not set, so policy update not supported!!!";
  }
  // The main process takes its settings from the store and the host at this point, not from the
  // policy.
  if (main_process_) return;
  Hmx::CStringT<char> text;
  if (!ReadStringPolicy(kPolicyCollectionSampling, text) || text.IsEmpty()) return;
  HMX_LOG(logging::LOG_PROGRESS) << "OnPolicyReady" << " zPolicy_CollectionSamplingUpdate sampling config: " << text;
  // Neither saved nor forced: the policy text fills in settings only if this process holds none
  // yet.
  UpdateLocalSamplingB64(text.str(), false, false);
}

void QoroMonitorLogSampling::OnPolicyUpdated(const zpref::PolicyIdSet& policyIds) {
  HMX_LOG(logging::LOG_PROGRESS) << "OnPolicyUpdated";
  if (!delegate_) {
    HMX_LOG(logging::LOG_FAILURE) << "OnPolicyUpdated" << " Sampling delegate not set, so policy update not supported!!!";
    return;
  }
  if (!policyIds.count(kPolicyCollectionSampling)) return;
  Hmx::CStringT<char> text;
  if (!ReadStringPolicy(kPolicyCollectionSampling, text) || text.IsEmpty()) return;
  HMX_LOG(logging::LOG_PROGRESS) << "OnPolicyUpdated" << " zPolicy_CollectionSamplingUpdate sampling config : " << text;
  // The main process saves but does not force, so it accepts a policy text only while it holds no
  // version. Other processes force and do not save, so they follow a change even with settings in
  // force.
  UpdateLocalSamplingB64(text.str(), main_process_, !main_process_);
}

// The scoped variants only log; the sampling policy is handled by the overloads without a scope.
void QoroMonitorLogSampling::OnPolicyReady(int) { HMX_LOG(logging::LOG_PROGRESS) << "OnPolicyReady"; }

void QoroMonitorLogSampling::OnPolicyUpdated(int, const zpref::PolicyIdSet&) { HMX_LOG(logging::LOG_PROGRESS) << "OnPolicyUpdated"; }

// Writes the form that SettingsFromJson reads, so a key changed in one has to change in the other.
// The exception string is left out, as it is itself the result of this method.
std::string QoroMonitorLogSampling::SettingsToJson(const SamplingCollectionInfo& info) {
  Json::Value root(Json::objectValue);
  root["version"] = info._sampling_version;
  // Widening a float to double is exact, so the cast back to float on reading restores the same
  // rate.
  root["user_rate"] = static_cast<double>(info._user_rate);
  root["account_type"] = info._account_type;
  root["rate_hash"] = info._rate_hash;
  Json::Value exceptions(Json::arrayValue);
  for (const auto& entry : info._all_exception) {
    Json::Value exception(Json::objectValue);
    exception["event_name"] = entry.first;
    Json::Value fields(Json::arrayValue);
    for (const SamplingExceptionDetail& detail : entry.second) {
      Json::Value field(Json::objectValue);
      field["rate"] = static_cast<double>(detail.rate);
      // A rule for the whole event has no use for values, since SamplingDecision takes its rate
      // without looking at them; a missing field_name marks such a rule when it is read back.
      if (!detail.field_name.empty()) {
        field["field_name"] = detail.field_name;
        Json::Value values(Json::arrayValue);
        for (const ZLogValue& value : detail.values) {
          bool ok = false;
          Json::Value json = ValueToJson(value, ok);
          // A value without a JSON form is dropped, and the rest of the rule is kept.
          if (ok) values.append(json);
        }
        field["values"] = values;
      }
      fields.append(field);
    }
    exception["fields"] = fields;
    exceptions.append(exception);
  }
  root["exceptions"] = exceptions;
  return json::FastWrite(root);
}

bool QoroMonitorLogSampling::SettingsFromJson(const std::string& text, SamplingCollectionInfo& info) {
  Json::Value root;
  if (!json::Parse(text, root) || !root.isObject()) return false;

  // A scalar that is absent or of the wrong type keeps the value info already had. Testing
  // isMember first also matters because the index operator of a non-const Json::Value would add
  // the missing member as null.
  if (root.isMember("version") && root["version"].isString()) info._sampling_version = root["version"].asString();
  if (root.isMember("user_rate") && root["user_rate"].isNumeric())
    info._user_rate = static_cast<float>(root["user_rate"].asDouble());
  if (root.isMember("account_type") && root["account_type"].isInt())
    info._account_type = root["account_type"].asInt();
  if (root.isMember("rate_hash") && root["rate_hash"].isInt()) info._rate_hash = root["rate_hash"].asInt();

  // The exceptions are replaced as a whole, unlike the scalars: a JSON object without them leaves
  // the map empty.
  info._all_exception.clear();
  if (!root.isMember("exceptions") || !root["exceptions"].isArray()) {
    if (!root.isMember("exceptions")) {
      HMX_LOG(logging::LOG_WARNING) << "[QoroMonitorLogSampling::jsonToAllException] no exceptions.";
    }
    return true;
  }
  for (const Json::Value& exception : root["exceptions"]) {
    // A malformed event is skipped alone, and the events around it still take effect.
    if (!exception.isObject() || !exception.isMember("event_name") || !exception["event_name"].isString() ||
        !exception.isMember("fields") || !exception["fields"].isArray())
      continue;
    const std::string name = exception["event_name"].asString();
    std::vector<SamplingExceptionDetail> details;
    for (const Json::Value& field : exception["fields"]) {
      // A rule without a numeric rate is dropped, because it would otherwise keep the default of 0
      // and hold back the events it matches.
      if (!field.isObject() || !field.isMember("rate") || !field["rate"].isNumeric()) continue;
      SamplingExceptionDetail detail;
      detail.rate = static_cast<float>(field["rate"].asDouble());
      if (field.isMember("field_name") && field["field_name"].isString())
        detail.field_name = field["field_name"].asString();
      if (field.isMember("values") && field["values"].isArray()) {
        for (const Json::Value& value : field["values"]) {
          ZLogValue converted;
          if (JsonToValue(value, converted)) detail.values.push_back(converted);
        }
      }
      details.push_back(std::move(detail));
    }
    // For a repeated event name the first entry stays and the later one is only logged. An event
    // whose rules were all dropped is still inserted with an empty list, and SamplingDecision then
    // uses the user rate for it.
    if (!info._all_exception.emplace(name, std::move(details)).second) {
      HMX_LOG(logging::LOG_FAILURE) << "[QoroMonitorLogSampling::jsonToAllException] detail insert failed :" << name;
    }
  }
  return true;
}

}  // namespace ns_qoro_telemetry
