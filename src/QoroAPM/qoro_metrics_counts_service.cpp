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
#include "common/IBaseUniKeyHelper.h"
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

// Delivered payloads are taken out of the stored record once at least this many wait and they
// are at least as many as the login took out already (or when the last answer is in): few
// updates of the record, and a process ended in between sends at most about half of what was
// delivered again.
constexpr size_t kMinRemovalBatch = 8;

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

  // What an earlier update could not take out goes first, so that the record read is current.
  StorePendingRemovals();
  if (!user_id_.IsEmpty()) ReadStoredPayloads();

  DropDelivered(*stored_);
  // A copy: the sends must not see the list change under them.
  const std::vector<StoredCount> stored = stored_->payloads;
  const Hmx::CStringT<char> key = StoreKey();
  if (!user_id_.IsEmpty()) {
    auto record = removals_->records.find(key);
    if (record != removals_->records.end() && record->second.answers_out == 0) record->second.taken_out = 0;
  }
  // Each stored copy is out once: as many copies of a payload are sent as are stored, less those
  // still waiting for their answer.
  CountedPayloads out;
  auto flying = stored_->in_flight.find(key);
  if (flying != stored_->in_flight.end()) out = flying->second;
  for (const StoredCount& entry : stored) {
    auto waiting = out.find(entry);
    if (waiting != out.end() && waiting->second > 0) {
      --waiting->second;
      continue;
    }
    SendStoredPayload(entry);
  }
}

void qoro_metrics_counts_service::SendStoredPayload(const StoredCount& entry) {
  const std::vector<std::string> personal = {user_id_.str(), account_id_.str()};
  // The payload holds the composed user entity: the ids are masked in the log.
  HMX_LOG(logging::LOG_PROGRESS) << "NotifyWebLoginOK" << " log item = " << apm::Redact(entry.payload.str(), personal);
  if (!advance_) return;
  const Hmx::CStringT<char> key = StoreKey();
  const bool keyed = !user_id_.IsEmpty();
  std::weak_ptr<StoredState> state = stored_;
  std::shared_ptr<StoreRemovals> removals = removals_;
  auto answered = [state, removals, key, entry, keyed](bool delivered) {
    OnAnswer(state, removals, key, entry, keyed, delivered);
  };
  if (!advance_->SendLogWithAnswer(entry.payload, static_cast<ZMonitorLogCategory>(entry.category), answered)) return;
  ++stored_->in_flight[key][entry];
  if (keyed) {
    PendingRemovals& record = removals_->records[key];
    if (record.logged_key.empty()) record.logged_key = std::string(kStoreKeyPrefix) + apm::ShortHash(user_id_.str());
    ++record.answers_out;
  }
}

void qoro_metrics_counts_service::OnAnswer(const std::weak_ptr<StoredState>& state,
                                           const std::shared_ptr<StoreRemovals>& removals,
                                           const Hmx::CStringT<char>& key, const StoredCount& sent, bool keyed,
                                           bool delivered) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (std::shared_ptr<StoredState> live = state.lock()) {
    auto flying = live->in_flight.find(key);
    if (flying != live->in_flight.end()) {
      auto copy = flying->second.find(sent);
      if (copy != flying->second.end() && --copy->second == 0) flying->second.erase(copy);
      if (flying->second.empty()) live->in_flight.erase(flying);
    }
    if (delivered) {
      // Forgotten only once delivered: an undelivered payload stays for the next login. The list
      // is compacted once the delivered payloads are half of it, so each answer costs about the
      // same however long the list is.
      ++live->delivered[sent];
      ++live->delivered_count;
      if (live->delivered_count * 2 >= live->payloads.size()) DropDelivered(*live);
    }
  }
  if (!keyed) return;

  auto found = removals->records.find(key);
  if (found == removals->records.end()) return;
  PendingRemovals& record = found->second;
  if (record.answers_out > 0) --record.answers_out;
  if (delivered) {
    ++record.delivered[sent];
    ++record.count;
  }
  if (record.count == 0 || removals->update_posted) return;
  // An update after a failed one waits until twice as many wait (or the last answer), so that a
  // store that keeps failing is not read once per answer.
  const bool batch = record.count >= kMinRemovalBatch && record.count >= record.taken_out &&
                     (record.failed_at == 0 || record.count >= 2 * record.failed_at);
  if (record.answers_out != 0 && !batch) return;
  // Behind the answers already queued on the main runner, so that one update takes them all. The
  // task carries the owner's key, not the counters service's: the service may be gone, and the
  // update must still be made (the module's end makes what is still waiting itself).
  std::shared_ptr<StoreRemovals> keep = removals;
  removals->update_posted =
      PostTaskWithContext(QoroTask::kMainThreadRunner, MakeTaskAttr(__FILE__, __LINE__, removals->task_key),
                          [keep] {
                            keep->update_posted = false;
                            TakeOutDelivered(*keep);
                          },
                          nullptr);
  // Without a task manager the update is made now.
  if (!removals->update_posted) TakeOutDelivered(*removals);
}

void qoro_metrics_counts_service::DetachFromOwner() {
  removals_->update_posted = false;
  removals_->task_key = QoroTask::kNoKey;
  TakeOutDelivered(*removals_);
}

void qoro_metrics_counts_service::StorePendingRemovals() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  TakeOutDelivered(*removals_);
}

void qoro_metrics_counts_service::TakeOutDelivered(StoreRemovals& removals) {
  using Update = Hmx::IQoroAppPropDataApi::Update;
  for (auto it = removals.records.begin(); it != removals.records.end();) {
    PendingRemovals& record = it->second;
    if (record.count > 0) {
      size_t taken = 0;
      size_t left = 0;
      // Takes one stored copy out per delivery, in one pass over the record, in one step of the
      // store (other processes may be adding theirs); the record goes when it is empty.
      const bool done = AppDataUpdateString(
          it->first,
          [&](Hmx::CStringT<char>* current, Hmx::CStringT<char>& next) {
            std::vector<StoredCount> records;
            if (current == nullptr || !ParseStoredRecord(current->str(), records, nullptr)) return Update::kKeep;
            const size_t stored = records.size();
            std::vector<StoredCount> kept = Without(std::move(records), record.delivered);
            taken = stored - kept.size();
            left = kept.size();
            if (taken == 0) return Update::kKeep;
            if (kept.empty()) return Update::kDelete;
            next = Hmx::CStringT<char>(WriteStoredRecord(kept));
            return Update::kWrite;
          },
          kStoreSection);
      if (done) {
        HMX_LOG(logging::LOG_PROGRESS) << "ClearCountsEventsInDb" << " took out " << taken << " of " << record.count
                                       << " delivered, " << left << " stay, key = " << record.logged_key;
        if (taken > 0 && left == 0) {
          HMX_LOG(logging::LOG_PROGRESS) << "ClearCountsEventsInDb" << " clear key = " << record.logged_key;
        }
        // What was not found is no longer stored (another process took it out, or the record
        // was replaced): nothing to wait for.
        record.taken_out += taken;
        record.delivered.clear();
        record.count = 0;
        record.failed_at = 0;
      } else {
        HMX_LOG(logging::LOG_FAILURE) << "ClearCountsEventsInDb" << " failed to take out " << record.count
                                      << " delivered, kept for the next update, key = " << record.logged_key;
        record.failed_at = record.count;
      }
    }
    if (record.count == 0 && record.answers_out == 0) {
      it = removals.records.erase(it);
    } else {
      ++it;
    }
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
  // Kept until they are stored: a store that fails (another process holding the file past the
  // wait, a full disk) is tried again by StoreUnstoredPayloads, from the heartbeat and at the
  // module's end.
  unstored_.push_back(UnstoredPayloads{StoreKey(), added});
  StoreUnstoredPayloads();
}

void qoro_metrics_counts_service::StoreUnstoredPayloads() {
  while (!unstored_.empty() && AppDataStore()) {
    const UnstoredPayloads& pending = unstored_.front();
    const std::vector<StoredCount>& added = pending.payloads;
    using Update = Hmx::IQoroAppPropDataApi::Update;
    // Read and written in one step: another process of the client adding its own counters at
    // the same moment comes wholly before or after, and neither writes over the other's.
    const bool stored = AppDataUpdateString(
        pending.key,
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
      HMX_LOG(logging::LOG_WARNING) << "HandleCountsMetricsEvents" << " failed to store " << added.size()
                                    << " counts events, kept to store again";
      return;
    }
    stored_->payloads.insert(stored_->payloads.end(), added.begin(), added.end());
    unstored_.erase(unstored_.begin());
  }
}

void qoro_metrics_counts_service::ReadStoredPayloads() {
  const Hmx::CStringT<char> key = StoreKey();
  Hmx::CStringT<char> text;
  if (!AppDataReadString(key, text, kStoreSection)) return;
  std::vector<StoredCount> records;
  if (!ParseStoredRecord(text.str(), records, "ReadCountsEventsToDb")) return;
  // The delivered copies that an update could not take out yet are not there to be sent.
  auto record = removals_->records.find(key);
  if (record != removals_->records.end() && record->second.count > 0) {
    records = Without(std::move(records), record->second.delivered);
  }
  stored_->payloads = std::move(records);
  stored_->delivered.clear();
  stored_->delivered_count = 0;
}

std::vector<StoredCount> qoro_metrics_counts_service::StoredPayloads() const {
  return Without(stored_->payloads, stored_->delivered);
}

void qoro_metrics_counts_service::DropDelivered(StoredState& state) {
  if (state.delivered_count == 0) return;
  state.payloads = Without(std::move(state.payloads), state.delivered);
  state.delivered.clear();
  state.delivered_count = 0;
}

std::vector<StoredCount> qoro_metrics_counts_service::Without(std::vector<StoredCount> list, CountedPayloads copies) {
  std::vector<StoredCount> kept;
  kept.reserve(list.size());
  for (StoredCount& entry : list) {
    auto found = copies.find(entry);
    if (found != copies.end() && found->second > 0) {
      --found->second;
      continue;
    }
    kept.push_back(std::move(entry));
  }
  return kept;
}

size_t qoro_metrics_counts_service::StoredCountHash::operator()(const StoredCount& stored) const {
  return std::hash<std::string>()(stored.payload.str()) * 31 + static_cast<size_t>(stored.category);
}

void qoro_metrics_counts_service::DropCounters() {
  for (auto& category : counters_)
    for (CountEntry& entry : category.second) apm::ReleaseRecords(telemetry_, entry.entities);
  counters_.clear();
}

}  // namespace ns_qoro_telemetry
