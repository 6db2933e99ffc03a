#include "QoroAPM/CApplicationMetricsServiceMgr.h"

#include <json/value.h>

#include <strings.h>

#include <cmath>

#include "Hmx/HmxThread.h"
#include "QoroTask/QoroTask.h"
#include "application_performance/application_performance_MetricsTracking.h"
#include "application_performance_v2/application_performance_v2_MetricsFieldEntity.h"
#include "application_performance_v2/application_performance_v2_MetricsTracking.h"
#include "application_performance_v2/application_performance_v2_RateLimitEntity.h"
#include "common/JsonCompat.h"
#include "common/ThreadChecks.h"
#include "core/QoroSnowplowUtils.h"
#include "common/QoroTelemetryConstants.h"
#include "logging/logging.h"

namespace ns_qoro_telemetry {

namespace {

enum CountsOperation { kOpAddEntities, kOpCount, kOpCount2 };

// Rate-limit strategy type -> RateLimitEntity limit_type (0 leaves it unset).
int32_t LimitTypeOfStrategy(uint32_t strategyType) {
  switch (strategyType) {
    case 0: return 4;  // http_request
    case 1: return 2;  // recapcha
    case 3: return 3;  // db_operation
    case 4: return 1;  // telemetry
    case 5: return 4;  // http_request
    default: return 0;
  }
}

// A direct event: `fill` sets the fields of a new record `id` (seen as Record), which goes with
// the entities as one item to AddLogItem. The entities are released when anything is missing.
template <typename Record, typename Fill>
bool SendTrackingEvent(IQoroTelemetryAPI* telemetry, const char* caller, QoroSnowplow::ObjectID id,
                       SnowplowObjectList& entities, ZMonitorLogCategory category, Fill fill) {
  if (!telemetry) {
    HMX_LOG(logging::LOG_FAILURE) << caller << " wrong api";
    apm::ReleaseRecords(nullptr, entities);
    return false;
  }
  apm::OwnedItem<IQoroTelemetryAPI> item(telemetry, telemetry->CreateLogItem());
  if (!item) {
    apm::ReleaseRecords(telemetry, entities);
    return false;
  }
  apm::OwnedRecord record(telemetry, id);
  auto* event = apm::View<Record>(record.get());
  if (!event) {
    apm::ReleaseRecords(telemetry, entities);
    return false;
  }
  fill(*event);
  item->SetObject(kLogPropertyEventRecord, record.release());
  item->SetObjectList(kLogPropertyContexts, entities);
  return telemetry->AddLogItem(item.release(), category, 1, RequiredObjectIds());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle

CApplicationMetricsServiceMgr::CApplicationMetricsServiceMgr() { HMX_LOG(logging::LOG_PROGRESS) << "CApplicationMetricsServiceMgr"; }

CApplicationMetricsServiceMgr::~CApplicationMetricsServiceMgr() {
  initialised_ = false;
  // The registry must never call a manager that is gone.
  if (delegate_registered_) {
    if (RateLimitFramework::RateLimitDelegateManager* delegates = RateLimitFramework::GetRateLimitDelegateMgr())
      delegates->removeDelegate(RateLimitApmDelegateName());
    delegate_registered_ = false;
  }
  scenarios_.clear();
  // The host's services may be gone already: an end still waiting for the store is dropped.
  for (const auto& scenario : ending_)
    HMX_LOG(logging::LOG_FAILURE) << "EndMetricsScenario" << " dropped at shutdown, session id = " << scenario->SessionId().str();
  ending_.clear();
  TakeHistograms();
  // The counters' store updates posted with the manager's key go with it: what they were to take
  // out is taken out now, and an answer that still comes posts its update without a key.
  counts_.DetachFromOwner();
  // The store outlives the manager, its only user: what is still queued for it is dropped too,
  // so that none of the module's code runs once the module is gone.
  ScenarioStore().DropQueued();
  HMX_LOG(logging::LOG_PROGRESS) << "~CApplicationMetricsServiceMgr";
}

void CApplicationMetricsServiceMgr::InitService(IQoroTelemetryAPI* telemetry, IQoroTelemetryAdvanceAPI* advance,
                                                IMetricsItemRooms* rooms) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  HMX_LOG(logging::LOG_PROGRESS) << "InitService";
  telemetry_ = telemetry;
  advance_ = advance;
  rooms_ = rooms;
  if (RateLimitFramework::RateLimitDelegateManager* delegates = RateLimitFramework::GetRateLimitDelegateMgr()) {
    delegate_registered_ =
        delegates->addDelegate(RateLimitApmDelegateName(), static_cast<RateLimitFramework::IRateLimitDelegate*>(this));
  }
  counts_.Init(telemetry, advance, rooms);
  counts_.SetTaskKey(GetUniqueKeyId());
  // A manager started anew after a shut-down takes calls again.
  pending_calls_.Open();
  // What survived from sessions that ended without their stop sequence goes now: no scenario of
  // theirs can be continued, and a stored scenario older than this would have been reset.
  ScenarioStore().PruneExpired(apm::NowMs(), kScenarioExpiryMs);
  initialised_ = true;
}

void CApplicationMetricsServiceMgr::UnInitService() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (!initialised_) return;
  HMX_LOG(logging::LOG_PROGRESS) << "UnInitService";
  // The calls other threads made before now are carried out first, in their order: a counter
  // is counted before the counters are stored, a histogram's end sends it before the running
  // histograms are dropped. Every later call is refused.
  pending_calls_.RunAllAndClose();
  initialised_ = false;

  counts_.HandleCountsMetricsEvents(qoro_metrics_counts_service::kModeShutdown);
  counts_.ClearForShutdown();

  if (RateLimitFramework::RateLimitDelegateManager* delegates = RateLimitFramework::GetRateLimitDelegateMgr())
    delegates->removeDelegate(RateLimitApmDelegateName());
  delegate_registered_ = false;

  // Ends still waiting for the store's answer send what they have, before the store closes.
  ScenarioStore().FinishPendingEnds();
  ending_.clear();
  for (const auto& scenario : scenarios_) {
    if (!scenario) continue;
    scenario->Reset();
    scenario->ClearSessionId();
  }
  scenarios_.clear();

  ScenarioStore().Close();

  // Collected samples are dropped unsent.
  for (auto& entry : TakeHistograms()) {
    if (entry.second) entry.second->ResetForShutdown();
  }

  telemetry_ = nullptr;
  advance_ = nullptr;
  rooms_ = nullptr;
}

void CApplicationMetricsServiceMgr::CarryOutQueuedCalls() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  pending_calls_.RunAll();
}

void CApplicationMetricsServiceMgr::HeartBeatDuties(Hmx::TimeTicks now) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (!initialised_) return;

  // The due histograms are picked under the map's lock and sent after it is released, so that
  // no thread waits for a send to find its histogram.
  std::vector<std::pair<std::string, std::shared_ptr<CMetricsHistogramService>>> due;
  {
    QoroRecursiveAutoLock lock(mutex_);
    for (const auto& entry : histograms_) {
      CMetricsHistogramService* histogram = entry.second.get();
      if (!histogram || histogram->LastSend().is_null()) continue;
      const size_t bytes = histogram->SampleBytes();
      if (bytes == 0) continue;
      if ((now - histogram->LastSend()).InMilliseconds() > kHistogramSendIntervalMs || bytes >= kHistogramMaxSampleBytes)
        due.emplace_back(entry.first, entry.second);
    }
  }
  for (const auto& entry : due) {
    // The samples were answered 0: the send takes its room in the cache first, and without room
    // they stay for a later beat (a histogram refuses samples beyond its bound meanwhile).
    MetricsItemRoom room;
    if (IMetricsItemRooms* rooms = rooms_.load()) {
      if (!histogram_room_retry_.is_null() && now < histogram_room_retry_) break;
      room = rooms->ReserveItemRoom(kMonitorLogCategoryMainProcess);
      if (!room) {
        histogram_room_retry_ = now + Hmx::TimeDelta::FromMilliseconds(kHistogramRoomRetryMs);
        break;
      }
    }
    HMX_LOG(logging::LOG_PROGRESS) << "HeartBeat" << " auto send histogram event. tracking id = " << entry.first;
    entry.second->SendHistogramEvent(std::move(room));
    entry.second->SetLastSend(now);
  }

  for (auto it = scenarios_.begin(); it != scenarios_.end();) {
    const std::shared_ptr<CMetricsScenarioService>& scenario = *it;
    if (!scenario || scenario->BasicInfo().scenario_name == 0) {
      it = scenarios_.erase(it);
      continue;
    }
    // Later steps do not move the start: a scenario has 600,000 ms of real time from its begin
    // step.
    if (scenario->ElapsedSinceStart(now).InMilliseconds() >= kScenarioExpiryMs) scenario->Reset();
    ++it;
  }

  if ((now - counts_.LastSend()).InMilliseconds() > kCountsSendIntervalMs) {
    HMX_LOG(logging::LOG_PROGRESS) << "HeartBeat" << " send counts events.";
    counts_.HandleCountsMetricsEvents(qoro_metrics_counts_service::kModePeriodic);
    counts_.SetLastSend(now);
  }
}

void CApplicationMetricsServiceMgr::StorePendingWork() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  counts_.StoreUnstoredPayloads();
  counts_.StorePendingRemovals();
}

std::map<std::string, std::shared_ptr<CMetricsHistogramService>> CApplicationMetricsServiceMgr::TakeHistograms() {
  std::map<std::string, std::shared_ptr<CMetricsHistogramService>> taken;
  {
    QoroRecursiveAutoLock lock(mutex_);
    taken.swap(histograms_);
  }
  for (auto& entry : taken) {
    if (entry.second) entry.second->Close();
  }
  return taken;
}

// ---------------------------------------------------------------------------------------------
// Counters

bool CApplicationMetricsServiceMgr::PostCall(PendingMetricCalls::Call call, int line) {
  return pending_calls_.QueueAndPost(std::move(call), [this, line](uint64_t id) {
    return PostTaskWithContext(QoroTask::kMainThreadRunner, MakeTaskAttr(__FILE__, line, GetUniqueKeyId()),
                               [this, id] { pending_calls_.Run(id); }, nullptr);
  });
}

bool CApplicationMetricsServiceMgr::RefusedAfterShutDown(const char* caller) const {
  if (!pending_calls_.IsClosed()) return false;
  HMX_LOG(logging::LOG_WARNING) << caller << " refused after shut-down";
  return true;
}

bool CApplicationMetricsServiceMgr::PostCounts(CountsEventItems_s&& items, int operation, int line) {
  auto args = std::make_shared<CountsEventItems_s>(std::move(items));
  return PostCall(
      [this, operation, args] {
        switch (operation) {
          case kOpAddEntities:
            counts_.AddCountsMetricsEntities(args->name, args->entities.Take());
            break;
          case kOpCount:
            counts_.TrackingCountsMetricsEvents(args->name, args->count, args->category);
            break;
          case kOpCount2:
            counts_.TrackingCountsMetricsEvents2(args->name, args->second_name, args->flag, args->count, args->category);
            break;
        }
      },
      line);
}

bool CApplicationMetricsServiceMgr::AddCountsMetricsEntities(e_MetricsField_field_name name,
                                                             const SnowplowObjectList& entities) {
  if (Hmx::HmxIsMainThread()) {
    // The entities stay the caller's when refused, as when no counter has the name.
    if (RefusedAfterShutDown("AddCountsMetricsEntities")) return false;
    return counts_.AddCountsMetricsEntities(static_cast<uint32_t>(name), entities);
  }
  CountsEventItems_s items;
  items.name = static_cast<uint32_t>(name);
  items.entities = apm::EntityHandOver(entities);
  return PostCounts(std::move(items), kOpAddEntities, __LINE__);
}

bool CApplicationMetricsServiceMgr::TrackingCountsMetricsEvents(e_MetricsField_field_name name, long long count,
                                                                ZMonitorLogCategory category) {
  if (Hmx::HmxIsMainThread()) {
    if (RefusedAfterShutDown("TrackingCountsMetricsEvents")) return false;
    return counts_.TrackingCountsMetricsEvents(static_cast<uint32_t>(name), count, category);
  }
  CountsEventItems_s items;
  items.name = static_cast<uint32_t>(name);
  items.count = count;
  items.category = category;
  return PostCounts(std::move(items), kOpCount, __LINE__);
}

bool CApplicationMetricsServiceMgr::TrackingCountsMetricsEvents2(e_MetricsField_field_name successName,
                                                                 e_MetricsField_field_name totalName, bool success,
                                                                 long long count, ZMonitorLogCategory category) {
  if (Hmx::HmxIsMainThread()) {
    if (RefusedAfterShutDown("TrackingCountsMetricsEvents2")) return false;
    return counts_.TrackingCountsMetricsEvents2(static_cast<uint32_t>(successName), static_cast<uint32_t>(totalName),
                                                success, count, category);
  }
  CountsEventItems_s items;
  items.name = static_cast<uint32_t>(successName);
  items.second_name = static_cast<uint32_t>(totalName);
  items.flag = success;
  items.count = count;
  items.category = category;
  return PostCounts(std::move(items), kOpCount2, __LINE__);
}

void CApplicationMetricsServiceMgr::NotifyWebLoginOK() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  counts_.NotifyWebLoginOK();
}

// ---------------------------------------------------------------------------------------------
// Direct events

bool CApplicationMetricsServiceMgr::TrackingLogTraceEvents(uint32_t, uint32_t, const std::string&) {
  HMX_LOG(logging::LOG_FAILURE) << "TrackingLogTraceEvents" << " disabled!";
  return false;
}

bool CApplicationMetricsServiceMgr::TrackingMetricsEvents(const MetricsTrackingParams_t& params,
                                                          SnowplowObjectList entities, int /*reserved*/,
                                                          ZMonitorLogCategory category) {
  return SendTrackingEvent<QoroSnowplow::IQS_application_performance_MetricsTracking>(
      telemetry_.load(), "TrackingMetricsEvents", QoroSnowplow::ObjectID_application_performance_MetricsTracking, entities,
      category, [&params](QoroSnowplow::IQS_application_performance_MetricsTracking& event) {
        event.set_module_name(static_cast<e_application_performance_MetricsTracking_module_name>(params.module_name));
        event.set_metrics_name(
            static_cast<e_application_performance_MetricsTracking_metrics_name>(params.metrics_name));
        event.set_service_name(
            static_cast<e_application_performance_MetricsTracking_service_name>(params.service_name));
        event.set_sub_metrics_name(
            static_cast<e_application_performance_MetricsTracking_sub_metrics_name>(params.sub_metrics_name));
        event.set_metrics_time(static_cast<long long>(apm::NowMs()));
      });
}

bool CApplicationMetricsServiceMgr::TrackingMetricsV2Events(const MetricsTrackingV2Params_t& params,
                                                            SnowplowObjectList entities) {
  return SendTrackingEvent<QoroSnowplow::IQS_MetricsTracking>(
      telemetry_.load(), "TrackingMetricsV2Events", QoroSnowplow::ObjectID_application_performance_v2_MetricsTracking,
      entities, params.category, [&params](QoroSnowplow::IQS_MetricsTracking& event) {
        event.set_module_name(static_cast<e_MetricsTracking_module_name>(params.module_name));
        event.set_metrics_name(static_cast<e_MetricsTracking_metrics_name>(params.metrics_name));
        event.set_service_name(static_cast<e_MetricsTracking_service_name>(params.service_name));
        event.set_sub_metrics_name(static_cast<e_MetricsTracking_sub_metrics_name>(params.sub_metrics_name));
        event.set_metrics_time(
            static_cast<long long>(params.metrics_time != 0 ? params.metrics_time : apm::NowMs()));
      });
}

bool CApplicationMetricsServiceMgr::TrackingPerfsInfoEvents(const PerfsInfoParams_t& params) {
  IQoroTelemetryAPI* telemetry = telemetry_.load();
  if (!telemetry) {
    HMX_LOG(logging::LOG_FAILURE) << "TrackingPerfsInfoEvents" << " telemetry is null";
    return false;
  }
  if (!params.perf_data) {
    HMX_LOG(logging::LOG_FAILURE) << "TrackingPerfsInfoEvents" << " perf_data is null";
    return false;
  }
  apm::OwnedItem<IQoroTelemetryAPI> item(telemetry, telemetry->CreateLogItem());
  if (!item) return false;

  std::vector<QoroSnowplow::ISnowplowObject*> entities;
  const QoroSnowplow::ObjectID basic[] = {QoroSnowplow::ObjectID_application_performance_v2_DeviceEntity,
                                          QoroSnowplow::ObjectID_application_performance_v2_ProductEntity,
                                          QoroSnowplow::ObjectID_application_performance_v2_UserEntity};
  for (QoroSnowplow::ObjectID id : basic) {
    if (QoroSnowplow::ISnowplowObject* entity = telemetry->createObject(id)) entities.push_back(entity);
  }

  struct FieldMap {
    int64_t field_id;
    e_MetricsField_field_name name;
  };
  static const FieldMap kFields[] = {{1, e_MetricsField_field_name_system_cpu_usage},
                                     {2, e_MetricsField_field_name_system_gpu_usage},
                                     {4, e_MetricsField_field_name_system_memory_usage},
                                     {8, e_MetricsField_field_name_process_cpu_usage},
                                     {16, e_MetricsField_field_name_process_memory_usage}};
  static const e_MetricsField_agg_type kAggregations[] = {e_MetricsField_agg_type_max, e_MetricsField_agg_type_min,
                                                          e_MetricsField_agg_type_average,
                                                          e_MetricsField_agg_type_variance};
  for (const FieldMap& field : kFields) {
    // One statistics object serves the four aggregations of its field.
    std::shared_ptr<IPerfFieldStatistics> statistics = params.perf_data->GetFieldStatistics(field.field_id);
    if (!statistics) continue;
    for (e_MetricsField_agg_type aggregation : kAggregations) {
      apm::OwnedRecord record(telemetry, QoroSnowplow::ObjectID_application_performance_v2_MetricsFieldEntity);
      auto* entity = apm::View<QoroSnowplow::IQS_MetricsField>(record.get());
      if (!entity) continue;
      if (aggregation == e_MetricsField_agg_type_max || aggregation == e_MetricsField_agg_type_min) {
        const int64_t* value =
            aggregation == e_MetricsField_agg_type_max ? statistics->GetMax() : statistics->GetMin();
        if (!value) continue;
        entity->set_field_value(static_cast<long long>(*value));
      } else {
        const double value = aggregation == e_MetricsField_agg_type_average ? statistics->GetAverage()
                                                                            : statistics->GetVariance();
        // JSON has no NaN or infinity: such a statistic would go out as null or as a number no
        // reader takes back. It is left out; the other statistics are still sent.
        if (!std::isfinite(value)) {
          HMX_LOG(logging::LOG_WARNING) << "TrackingPerfsInfoEvents" << " statistic is not finite, skipped. field id = "
                                        << field.field_id << " agg type = " << static_cast<int>(aggregation);
          continue;
        }
        entity->set_field_value(value);
      }
      entity->set_agg_type(aggregation);
      entity->set_field_name(field.name);
      entities.push_back(record.release());
    }
  }
  item->SetObjectList(kLogPropertyContexts, entities);

  apm::OwnedRecord record(telemetry, QoroSnowplow::ObjectID_application_performance_v2_MetricsTracking);
  auto* event = apm::View<QoroSnowplow::IQS_MetricsTracking>(record.get());
  if (!event) return false;
  event->set_metrics_name(e_MetricsTracking_metrics_name_usage_info);
  event->set_metrics_time(static_cast<long long>(apm::NowMs()));
  event->set_service_name(static_cast<e_MetricsTracking_service_name>(params.service_name));
  event->set_sub_metrics_name(static_cast<e_MetricsTracking_sub_metrics_name>(params.sub_metrics_name));
  // The record's own JSON is logged: rendering the item's payload here would freeze it before
  // the telemetry service composes the entities and the tracker parameters.
  if (logging::IsLogOn(logging::LOG_PROGRESS)) {
    Json::Value json;
    if (auto* serial = QoroSnowplow::QoroSnowplowUtils::queryJsonSerialObject(record.get())) serial->getJson(json);
    HMX_LOG(logging::LOG_PROGRESS) << "TrackingPerfsInfoEvents" << " payload =" << json::WriteEx(json);
  }
  item->SetObject(kLogPropertyEventRecord, record.release());

  if (!telemetry->AddLogItem(item.release(), kMonitorLogCategoryOtherProcess, 0, RequiredObjectIds())) return false;
  HMX_LOG(logging::LOG_PROGRESS) << "TrackingPerfsInfoEvents" << " send telemetry success.";
  return true;
}

void CApplicationMetricsServiceMgr::onRateLimitTriggered(uint32_t strategyType, const std::string& limitKey,
                                                         const std::map<std::string, std::string>& context) {
  IQoroTelemetryAPI* telemetry = telemetry_.load();
  if (!telemetry) return;
  apm::OwnedItem<IQoroTelemetryAPI> item(telemetry, telemetry->CreateLogItem());
  if (!item) return;

  std::vector<QoroSnowplow::ISnowplowObject*> entities;
  if (auto* device = telemetry->createObject(QoroSnowplow::ObjectID_application_performance_v2_DeviceEntity))
    entities.push_back(device);
  if (auto* product = telemetry->createObject(QoroSnowplow::ObjectID_application_performance_v2_ProductEntity))
    entities.push_back(product);
  apm::OwnedRecord limit(telemetry, QoroSnowplow::ObjectID_application_performance_v2_RateLimitEntity);
  if (auto* view = apm::View<QoroSnowplow::IQS_application_performance_v2_RateLimitEntity>(limit.get())) {
    view->set_limit_key(limitKey);
    view->set_limit_type(
        static_cast<e_application_performance_v2_RateLimitEntity_limit_type>(LimitTypeOfStrategy(strategyType)));
    if (context.empty()) {
      view->set_limit_context_null();
    } else {
      std::string text;
      for (const auto& entry : context) text += entry.first + ":" + entry.second + ";";
      view->set_limit_context(text);
    }
    entities.push_back(limit.release());
  }
  item->SetObjectList(kLogPropertyContexts, entities);

  apm::OwnedRecord record(telemetry, QoroSnowplow::ObjectID_application_performance_v2_MetricsTracking);
  auto* event = apm::View<QoroSnowplow::IQS_MetricsTracking>(record.get());
  if (!event) return;
  event->set_metrics_name(e_MetricsTracking_metrics_name_rate_limit);
  event->set_module_name(e_MetricsTracking_module_name_jt_app);
  event->set_metrics_time(static_cast<long long>(apm::NowMs()));
  event->set_service_name(e_MetricsTracking_service_name_client);
  item->SetObject(kLogPropertyEventRecord, record.release());

  // A report about the report's own key would trigger the next report: it is not sent.
  QoroSnowplow::ISnowplowObject* sent = item->GetProperty(kLogPropertyEventRecord).object.get();
  if (sent && !limitKey.empty()) {
    Hmx::CStringT<char> name = item->GetEventName();
    if (name.IsEmpty()) name = item->GetMetricsName();
    const std::string schema_key = sent->getSchemaKey();
    if (!schema_key.empty() || !name.IsEmpty()) {
      std::string own_key = schema_key + "/" + name.str();
      ZLogValue part;
      if (sent->queryPropertyValue("event_source", part)) own_key += "/" + part.str;
      ZLogValue location;
      if (sent->queryPropertyValue("event_location", location)) own_key += "/" + location.str;
      if (own_key.size() == limitKey.size() && strcasecmp(own_key.c_str(), limitKey.c_str()) == 0) return;
    }
  }
  telemetry->AddLogItem(item.release(), kMonitorLogCategoryMainProcess, 0, RequiredObjectIds());
}

}  // namespace ns_qoro_telemetry
