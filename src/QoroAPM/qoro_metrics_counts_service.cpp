#include "QoroAPM/qoro_metrics_counts_service.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "Hmx/HmxSysInfo.h"
#include "QoroAPM/MetricsRecordUtils.h"
#include "application_performance_v2/application_performance_v2_MetricsFieldEntity.h"
#include "application_performance_v2/application_performance_v2_MetricsTracking.h"
#include "common/JsonCompat.h"
#include "common/QoroPolicyAppData.h"
#include "common/ThreadChecks.h"
#include "composer/QoroTelemetryComposer.h"
#include "logging/logging.h"

namespace ns_qoro_telemetry {

namespace {

bool EndsWith(const std::string& text, const char* suffix) {
  const std::string s(suffix);
  return text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}

// count + amount, held at the int64 bounds: a counter that would run past one reports the bound
// instead of wrapping round to the other sign.
int64_t SaturatingAdd(int64_t count, int64_t amount) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(count, amount, &sum)) return sum;
  return amount > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// Adds `amount` to the entry of `name`, creating it when it is missing.
void AddCount(std::vector<qoro_metrics_counts_service::CountEntry>& entries, uint32_t name, int64_t amount) {
  for (qoro_metrics_counts_service::CountEntry& entry : entries) {
    if (entry.field_name == name) {
      entry.count = SaturatingAdd(entry.count, amount);
      return;
    }
  }
  qoro_metrics_counts_service::CountEntry entry;
  entry.field_name = name;
  entry.count = amount;
  entries.push_back(std::move(entry));
}

using StoredCount = qoro_metrics_counts_service::StoredCount;

// The stored counter record: a JSON array of {"category", "payload"}, one per stored payload.
// False when the text does not parse or is null (`logPrefix`, when given, names the failure in
// the log); an element that is not an object is skipped, a member of the wrong type reads as 0 or
// as an empty payload.
bool ParseStoredRecord(const std::string& text, std::vector<StoredCount>& out, const char* logPrefix) {
  Json::Value records;
  std::string errors;
  if (!json::Parse(text, records, json::Reader::kBuilder, &errors)) {
    if (logPrefix) {
      HMX_LOG(logging::LOG_FAILURE) << logPrefix << " reader.parse Failed! error = " << errors;
    }
    return false;
  }
  if (records.isNull()) {
    if (logPrefix) {
      HMX_LOG(logging::LOG_FAILURE) << logPrefix << " jsonData is NULL!";
    }
    return false;
  }
  out.clear();
  if (!records.isArray()) return true;
  for (const Json::Value& record : records) {
    if (!record.isObject()) continue;
    const Json::Value& category = record["category"];
    const Json::Value& payload = record["payload"];
    out.push_back(StoredCount{category.isInt() ? category.asInt() : 0,
                              Hmx::CStringT<char>(payload.isString() ? payload.asString() : std::string())});
  }
  return true;
}

std::string WriteStoredRecord(const std::vector<StoredCount>& stored) {
  Json::Value records(Json::arrayValue);
  for (const StoredCount& entry : stored) {
    Json::Value record(Json::objectValue);
    record["category"] = entry.category;
    record["payload"] = entry.payload.str();
    records.append(record);
  }
  return Json::writeString(Json::StreamWriterBuilder(), records);
}

// Takes one delivered payload out of the record stored under `key`, in one step of the store
// (other processes may be adding theirs); the record goes when it is empty.
void RemoveStoredPayload(const Hmx::CStringT<char>& key, const StoredCount& delivered, const std::string& loggedKey) {
  using Update = Hmx::IQoroAppPropDataApi::Update;
  bool cleared = false;
  const bool done = AppDataUpdateString(
      key,
      [&](Hmx::CStringT<char>* current, Hmx::CStringT<char>& next) {
        std::vector<StoredCount> records;
        if (current == nullptr || !ParseStoredRecord(current->str(), records, nullptr)) return Update::kKeep;
        auto it = std::find(records.begin(), records.end(), delivered);
        if (it == records.end()) return Update::kKeep;
        records.erase(it);
        if (records.empty()) {
          cleared = true;
          return Update::kDelete;
        }
        next = Hmx::CStringT<char>(WriteStoredRecord(records));
        return Update::kWrite;
      },
      qoro_metrics_counts_service::kStoreSection);
  if (done && cleared) {
    HMX_LOG(logging::LOG_PROGRESS) << "ClearCountsEventsInDb" << " clear key = " << loggedKey;
  }
}

}  // namespace

constexpr const char qoro_metrics_counts_service::kStoreKeyPrefix[];
constexpr const char qoro_metrics_counts_service::kStoreSection[];

qoro_metrics_counts_service::~qoro_metrics_counts_service() {
  // The telemetry service may be gone by now: the records are deleted directly.
  telemetry_ = nullptr;
  DropCounters();
}

void qoro_metrics_counts_service::Init(IQoroTelemetryAPI* telemetry, IQoroTelemetryAdvanceAPI* advance,
                                       IMetricsItemRooms* rooms) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  telemetry_ = telemetry;
  advance_ = advance;
  rooms_ = rooms;
  last_send_ = Hmx::TimeTicks::Now();
  HMX_LOG(logging::LOG_PROGRESS) << "Init" << " process type =" << Hmx::GetProcessType();
}

bool qoro_metrics_counts_service::TrackingCountsMetricsEvents(uint32_t name, int64_t count,
                                                              ZMonitorLogCategory category) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (name == 0 || count == 0) {
    HMX_LOG(logging::LOG_FAILURE) << "TrackingCountsMetricsEvents" << " wrong params, count = " << count << " name = " << name;
    return false;
  }
  AddCount(counters_[static_cast<int32_t>(category)], name, count);
  return true;
}

bool qoro_metrics_counts_service::TrackingCountsMetricsEvents2(uint32_t successName, uint32_t totalName, bool success,
                                                               int64_t count, ZMonitorLogCategory category) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (successName == 0 || count == 0 || totalName == 0) {
    HMX_LOG(logging::LOG_FAILURE) << "TrackingCountsMetricsEvents2" << " wrong params, count = " << count
               << " name success = " << successName;
    return false;
  }
  // Each of the two entries is added to when it exists and created when it is missing, so that
  // neither count is lost and no field name gets a second entry.
  std::vector<CountEntry>& entries = counters_[static_cast<int32_t>(category)];
  AddCount(entries, totalName, count);
  AddCount(entries, successName, success ? count : 0);
  return true;
}

bool qoro_metrics_counts_service::AddCountsMetricsEntities(uint32_t name,
                                                           std::vector<QoroSnowplow::ISnowplowObject*> entities) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  for (auto& category : counters_) {
    for (CountEntry& entry : category.second) {
      if (entry.field_name != name) continue;
      apm::ReleaseRecords(telemetry_, entry.entities);
      entry.entities = std::move(entities);
      return true;
    }
  }
  apm::ReleaseRecords(telemetry_, entities);
  return false;
}

void qoro_metrics_counts_service::HandleCountsMetricsEvents(int mode) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (counters_.empty()) return;
  std::vector<StoredCount> composed;
  // The counters of the categories whose cache had no room for their event, for the next send.
  std::map<int32_t, std::vector<CountEntry>> kept;
  for (auto& category : counters_) {
    if (!telemetry_) {
      HMX_LOG(logging::LOG_FAILURE) << "HandleCountsMetricsEvents" << " wrong qoro_telemetry_api_ ";
      return;
    }
    const int32_t cat = category.first;
    // The event's room is reserved before anything is taken from the counters: an event the
    // cache's limits would refuse is not made, and its counters go with the next send.
    MetricsItemRoom room;
    if (mode == kModePeriodic && rooms_) {
      room = rooms_->ReserveItemRoom(static_cast<ZMonitorLogCategory>(cat));
      if (!room) {
        HMX_LOG(logging::LOG_WARNING) << "HandleCountsMetricsEvents" << " cache full, counts kept. category = " << cat;
        kept.emplace(cat, std::move(category.second));
        continue;
      }
    }
    apm::OwnedItem<IQoroTelemetryAPI> item(telemetry_, telemetry_->CreateLogItem());
    if (!item) continue;

    std::vector<QoroSnowplow::ISnowplowObject*> list;
    bool has_user = false, has_device = false, has_product = false;
    for (CountEntry& entry : category.second) {
      apm::OwnedRecord field(telemetry_, QoroSnowplow::ObjectID_application_performance_v2_MetricsFieldEntity);
      auto* view = apm::View<QoroSnowplow::IQS_MetricsField>(field.get());
      if (!view) {
        // The counter cannot be reported; its entities go with it.
        apm::ReleaseRecords(telemetry_, entry.entities);
        continue;
      }
      view->set_field_name(static_cast<e_MetricsField_field_name>(entry.field_name));
      view->set_field_value(static_cast<long long>(entry.count));
      list.push_back(field.release());
      for (QoroSnowplow::ISnowplowObject* entity : entry.entities) {
        if (!entity) continue;
        list.push_back(entity);
        const std::string key = entity->getSchemaKey();
        if (EndsWith(key, ".entities.User")) has_user = true;
        if (EndsWith(key, ".entities.Device")) has_device = true;
        if (EndsWith(key, ".entities.Product")) has_product = true;
      }
      entry.entities.clear();  // now owned through `list`
    }
    if (!has_device) {
      if (auto* r = telemetry_->createObject(QoroSnowplow::ObjectID_application_performance_v2_DeviceEntity))
        list.push_back(r);
    }
    if (!has_product) {
      if (auto* r = telemetry_->createObject(QoroSnowplow::ObjectID_application_performance_v2_ProductEntity))
        list.push_back(r);
    }
    if (!has_user) {
      if (auto* r = telemetry_->createObject(QoroSnowplow::ObjectID_application_performance_v2_UserEntity))
        list.push_back(r);
    }
    // From here on the item owns the entities (an empty list is not stored by the item).
    item->SetObjectList(kLogPropertyContexts, list);

    apm::OwnedRecord event(telemetry_, QoroSnowplow::ObjectID_application_performance_v2_MetricsTracking);
    auto* tracking = apm::View<QoroSnowplow::IQS_MetricsTracking>(event.get());
    if (!tracking) continue;
    tracking->set_metrics_name(e_MetricsTracking_metrics_name_count_event);
    tracking->set_service_name(e_MetricsTracking_service_name_client);
    tracking->set_metrics_time(static_cast<long long>(apm::NowMs()));
    item->SetObject(kLogPropertyEventRecord, event.release());

    if (mode == kModePeriodic) {
      const bool added =
          room ? room->AddLogItem(item.release(), 1)
               : telemetry_->AddLogItem(item.release(), static_cast<ZMonitorLogCategory>(cat), 1, RequiredObjectIds());
      if (!added) {
        HMX_LOG(logging::LOG_FAILURE) << "HandleCountsMetricsEvents" << " add log failed ";
      }
    } else {
      telemetry_->ComposeEntities(item.get());
      composed.push_back(StoredCount{cat, item->GetPayloadJson()});
      // The item only served to compose the payload; it is released with `item`.
    }
  }
  if (mode == kModeShutdown && !user_id_.IsEmpty()) AddStoredPayloads(composed);
  DropCounters();
  counters_ = std::move(kept);
}

void qoro_metrics_counts_service::NotifyWebLoginOK() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  TelemetryUserInfo info;
  TelemetryBaseInfoHelper::GetInstance().GetUserInfo(info);
  user_id_ = info.user_id;
  account_id_ = info.account_id;
  if (Hmx::GetProcessType() != Hmx::kProcessTypeMain) return;

  if (!user_id_.IsEmpty()) ReadStoredPayloads();

  // A copy: an answer that comes while the loop runs changes the list.
  const std::vector<StoredCount> stored = stored_->payloads;
  for (const StoredCount& entry : stored) SendStoredPayload(entry);
}

void qoro_metrics_counts_service::SendStoredPayload(const StoredCount& entry) {
  const std::vector<std::string> personal = {user_id_.str(), account_id_.str()};
  // The payload holds the composed user entity: the ids are masked in the log.
  HMX_LOG(logging::LOG_PROGRESS) << "NotifyWebLoginOK" << " log item = " << apm::Redact(entry.payload.str(), personal);
  if (!advance_) return;
  const Hmx::CStringT<char> key = StoreKey();
  const std::pair<Hmx::CStringT<char>, StoredCount> sent(key, entry);
  std::vector<std::pair<Hmx::CStringT<char>, StoredCount>>& in_flight = stored_->in_flight;
  // Sent already and waiting for the answer: a second send could deliver it twice.
  if (std::find(in_flight.begin(), in_flight.end(), sent) != in_flight.end()) return;

  const std::string hashed_key = std::string(kStoreKeyPrefix) + apm::ShortHash(user_id_.str());
  const bool keyed = !user_id_.IsEmpty();
  std::weak_ptr<StoredState> state = stored_;
  auto answered = [state, sent, hashed_key, keyed](bool delivered) {
    // Forgotten only once delivered: an undelivered payload stays stored for the next login.
    if (delivered && keyed) RemoveStoredPayload(sent.first, sent.second, hashed_key);
    std::shared_ptr<StoredState> live = state.lock();
    if (!live) return;
    auto flying = std::find(live->in_flight.begin(), live->in_flight.end(), sent);
    if (flying != live->in_flight.end()) live->in_flight.erase(flying);
    if (!delivered) return;
    auto known = std::find(live->payloads.begin(), live->payloads.end(), sent.second);
    if (known != live->payloads.end()) live->payloads.erase(known);
  };
  if (advance_->SendLogWithAnswer(entry.payload, static_cast<ZMonitorLogCategory>(entry.category), answered)) {
    in_flight.push_back(sent);
  }
}

void qoro_metrics_counts_service::ClearForShutdown() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  telemetry_ = nullptr;
  advance_ = nullptr;
  rooms_ = nullptr;
  user_id_.Empty();
  account_id_.Empty();
}

Hmx::CStringT<char> qoro_metrics_counts_service::StoreKey() const {
  return Hmx::CStringT<char>(kStoreKeyPrefix) + user_id_;
}

void qoro_metrics_counts_service::AddStoredPayloads(const std::vector<StoredCount>& added) {
  if (added.empty() || !AppDataStore()) return;
  using Update = Hmx::IQoroAppPropDataApi::Update;
  // Read and written in one step: another process of the client adding its own counters at the
  // same moment comes wholly before or after, and neither writes over the other's.
  const bool stored = AppDataUpdateString(
      StoreKey(),
      [&added](Hmx::CStringT<char>* current, Hmx::CStringT<char>& next) {
        std::vector<StoredCount> records;
        // A text that is not a readable record holds nothing that could be sent.
        if (current != nullptr) ParseStoredRecord(current->str(), records, nullptr);
        records.insert(records.end(), added.begin(), added.end());
        // In ascending category order; each category's payloads in the order they were added.
        std::stable_sort(records.begin(), records.end(),
                         [](const StoredCount& a, const StoredCount& b) { return a.category < b.category; });
        next = Hmx::CStringT<char>(WriteStoredRecord(records));
        return Update::kWrite;
      },
      kStoreSection);
  if (!stored) {
    HMX_LOG(logging::LOG_FAILURE) << "HandleCountsMetricsEvents" << " failed to store " << added.size() << " counts events";
    return;
  }
  stored_->payloads.insert(stored_->payloads.end(), added.begin(), added.end());
}

void qoro_metrics_counts_service::ReadStoredPayloads() {
  Hmx::CStringT<char> text;
  if (!AppDataReadString(StoreKey(), text, kStoreSection)) return;
  std::vector<StoredCount> records;
  if (!ParseStoredRecord(text.str(), records, "ReadCountsEventsToDb")) return;
  stored_->payloads = std::move(records);
}

void qoro_metrics_counts_service::DropCounters() {
  for (auto& category : counters_)
    for (CountEntry& entry : category.second) apm::ReleaseRecords(telemetry_, entry.entities);
  counters_.clear();
}

}  // namespace ns_qoro_telemetry
