#include "MonitorLog/QoroMonitorLogService.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "Hmx/HmxGUID.h"
#include "Hmx/HmxThread.h"
#include "MonitorLog/QoroMonitorLogItem.h"
#include "MonitorLog/QoroMonitorLogSampling.h"
#include "common/QoroPolicyAppData.h"
#include "common/ThreadChecks.h"
#include "composer/QoroTelemetryComposer.h"
#include "core/ISnowplowObject.h"
#include "logging/logging.h"
#include "qoro_telemetry/IEventDataManager.h"
#include "qoro_telemetry/IMonitorLogItem.h"

namespace ns_qoro_telemetry {

namespace {

QoroSnowplow::ISnowplowObject* RecordOf(const ZLogValue& value) {
  return value.kind == ZLogValue::kObject ? value.object.get() : nullptr;
}

// "unmasked": the collector keeps the record's fields when collection is toggled off.
constexpr auto kToggleOffUnmasked = e_QoroSnowplowObject_when_collection_toggle_off_action_unmasked;

}  // namespace

// ---- backlog ----

bool MonitorLogBacklog::ReserveLocked(uint64_t bytes) {
  if (cached_items_ + queued_items_ >= max_items_ || cached_bytes_ + queued_bytes_ > max_bytes_) return false;
  ++queued_items_;
  queued_bytes_ += bytes;
  return true;
}

bool MonitorLogBacklog::TryReserve(uint64_t bytes) {
  QoroAutoLock lock(lock_);
  return ReserveLocked(bytes);
}

void MonitorLogBacklog::DropReservedLocked(uint64_t bytes) {
  if (queued_items_ > 0) --queued_items_;
  queued_bytes_ -= std::min(queued_bytes_, bytes);
}

void MonitorLogBacklog::Release(uint64_t bytes) {
  QoroAutoLock lock(lock_);
  DropReservedLocked(bytes);
}

void MonitorLogBacklog::PublishCached(size_t items, uint64_t bytes) {
  QoroAutoLock lock(lock_);
  cached_items_ = items;
  cached_bytes_ = bytes;
}

bool MonitorLogBacklog::PublishAndReserve(size_t items, uint64_t bytes, uint64_t reserveBytes) {
  QoroAutoLock lock(lock_);
  cached_items_ = items;
  cached_bytes_ = bytes;
  return ReserveLocked(reserveBytes);
}

void MonitorLogBacklog::AdmitReserved(uint64_t reservedBytes, size_t items, uint64_t bytes) {
  QoroAutoLock lock(lock_);
  DropReservedLocked(reservedBytes);
  cached_items_ = items;
  cached_bytes_ = bytes;
}

size_t MonitorLogBacklog::QueuedItems() const {
  QoroAutoLock lock(lock_);
  return queued_items_;
}

uint64_t MonitorLogBacklog::QueuedBytes() const {
  QoroAutoLock lock(lock_);
  return queued_bytes_;
}

size_t MonitorLogBacklog::CachedItems() const {
  QoroAutoLock lock(lock_);
  return cached_items_;
}

uint64_t MonitorLogBacklog::CachedBytes() const {
  QoroAutoLock lock(lock_);
  return cached_bytes_;
}

MonitorLogReservation MonitorLogReservation::Try(std::shared_ptr<MonitorLogBacklog> backlog, uint64_t bytes) {
  if (!backlog || !backlog->TryReserve(bytes)) return MonitorLogReservation();
  return MonitorLogReservation(std::move(backlog), bytes);
}

MonitorLogReservation MonitorLogReservation::TryPublished(std::shared_ptr<MonitorLogBacklog> backlog,
                                                          size_t cachedItems, uint64_t cachedBytes, uint64_t bytes) {
  if (!backlog || !backlog->PublishAndReserve(cachedItems, cachedBytes, bytes)) return MonitorLogReservation();
  return MonitorLogReservation(std::move(backlog), bytes);
}

MonitorLogReservation MonitorLogReservation::TakeShared(const std::shared_ptr<MonitorLogReservation>& shared) {
  return shared ? std::move(*shared) : MonitorLogReservation();
}

MonitorLogReservation::MonitorLogReservation(MonitorLogReservation&& other) noexcept
    : backlog_(std::exchange(other.backlog_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

MonitorLogReservation& MonitorLogReservation::operator=(MonitorLogReservation&& other) noexcept {
  if (this != &other) {
    GiveBack();
    backlog_ = std::exchange(other.backlog_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

void MonitorLogReservation::GiveBack() {
  if (backlog_) backlog_->Release(bytes_);
  Take();
}

uint64_t MonitorLogReservation::Take() {
  backlog_.reset();
  return std::exchange(bytes_, 0);
}

uint64_t QueuedItemBytes(IMonitorLogItem* item) {
  uint64_t bytes = 2;
  if (auto* concrete = dynamic_cast<MonitorLogItem*>(item)) {
    for (const auto& property : concrete->Properties()) {
      if (property.second.kind == ZLogValue::kString) bytes += property.second.str.size();
    }
  }
  return bytes;
}

bool TakeLogItemHandOver(IMonitorLogItem* item, MonitorLogShutDown& shutDown, const char* logPrefix) {
  if (item == nullptr) {
    HMX_LOG(logging::LOG_WARNING) << logPrefix << " log item is NULL";
    return false;
  }
  auto* own = dynamic_cast<MonitorLogItem*>(item);
  if (own == nullptr) {
    HMX_LOG(logging::LOG_WARNING) << logPrefix << " Not a log item of CreateLogItem, released.";
    delete item;
    return false;
  }
  if (!own->MarkHandedOver()) {
    HMX_LOG(logging::LOG_WARNING) << logPrefix << " The log item was added already.";
    return false;
  }
  if (shutDown.IsClosed()) {
    shutDown.LogRefusal(logPrefix);
    delete item;
    return false;
  }
  return true;
}

zMonitorLogService::zMonitorLogService() : run_id_(Hmx::HmxGUID().GetStr(Hmx::HmxGUID::kPlain).str()) {}

zMonitorLogService::~zMonitorLogService() {
  // Answers settled after the stop and not stored yet leave the share now (the next start must
  // not send what was delivered), and a share whose store failed is stored at last.
  if (share_stale_) PersistCachedLogItems();
  if (late_stale_) StoreLatePayloads();
  cached_payloads_.clear();
  flushed_payloads_.clear();
  engine_.Clear();
  data_.DeleteAllJobs();
  data_.DeleteAllItems();
  // The backlog may outlive the service (items still queued for the category hold it).
  PublishCacheSize();
  policy_.Clear();
  // The members go next; the unique key is handed back last, discarding queued tasks.
}

// ---- factory operations ----

IMonitorLogItem* zMonitorLogService::CreateLogItem() { return new MonitorLogItem(); }

void zMonitorLogService::ReleaseLogItem(IMonitorLogItem* item) { delete item; }

QoroSnowplow::ISnowplowObject* zMonitorLogService::createObject(QoroSnowplow::ObjectID id) {
  return QoroSnowplow::QoroSnowplowUtils::createObject(id);
}

QoroSnowplow::ISnowplowObject* zMonitorLogService::createSpObject(QoroSnowplow::ObjectID id) {
  return QoroSnowplow::QoroSnowplowUtils::createSpObject(id);
}

void zMonitorLogService::ReleaseObject(QoroSnowplow::ISnowplowObject* record) { delete record; }

// ---- set-up ----

void zMonitorLogService::Init(qNet::IQNetAPI* networkApi, IQoroTelemetryHostDelegate* hostDelegate,
                              QoroMonitorLogSamplingUtil* sampling, IEventDataPersister* persister,
                              TelemetryComposer* composer, ZMonitorLogCategory category) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  host_delegate_ = hostDelegate;
  category_ = category;
  engine_.Init(networkApi, hostDelegate, category);
  engine_.SetDirectSendAnswered(
      [this](const Hmx::CStringT<char>& payload, bool delivered) { OnDirectSendAnswered(payload, delivered); });
  engine_.SetJobAnswered([this] { OnJobAnswered(); });
  data_.SetPolicy(&policy_);
  data_.SetCategory(category);
  if (IsCollectorCategory(category)) {
    data_.SetCountTrigger(true);
    // The first upload waits one interval.
    data_.SetLastWrite(Hmx::TimeTicks::Now());
  }
  if (persister != nullptr) {
    data_.SetPersister(persister);
    HMX_LOG(logging::LOG_PROGRESS) << "SetMonitorLogPersister" << " Set monitorlog persister for log saving.";
  }
  sampling_ = sampling;
  composer_ = composer;
}

// ---- admission ----

bool zMonitorLogService::AddLogItem(IMonitorLogItem* item, LogPriority priority,
                                    const std::unordered_set<QoroSnowplow::ObjectID>& requiredObjectIds) {
  if (!TakeLogItemHandOver(item, *shut_down_, "AddLogItem")) return false;
  return AddTakenLogItem(item, priority, requiredObjectIds);
}

bool zMonitorLogService::AddTakenLogItem(IMonitorLogItem* item, LogPriority priority,
                                         const std::unordered_set<QoroSnowplow::ObjectID>& requiredObjectIds) {
  if (Hmx::HmxIsMainThread())
    return AddLogItemThreadSafe(item, priority, requiredObjectIds, MonitorLogReservation());

  // The item's room in the cache is reserved before it is queued: with the cache and the items
  // already queued towards it at the limits it is refused here instead, and an item that is
  // queued cannot be refused at the limits on the main runner.
  TaskOwnedPtr<IMonitorLogItem> owned(item);
  MonitorLogReservation reservation = MonitorLogReservation::Try(backlog_, QueuedItemBytes(item));
  if (!reservation) {
    HMX_LOG(logging::LOG_PROGRESS) << "AddLogItem" << " Reject incoming logs when exceeds the limit!!!";
    return false;
  }
  LogItemParam_s args;
  args.item = std::move(owned);
  args.priority = priority;
  args.requiredObjectIds = requiredObjectIds;
  args.requiredObjectIds.max_load_factor(1.0f);
  args.reservation = std::make_shared<MonitorLogReservation>(std::move(reservation));
  // Kept until its task admits it, so that a shut-down can admit it first; once the shut-down
  // has begun, refused (the pack releases the item and its reservation).
  const auto queued = pending_adds_.QueueAndPost(std::move(args), [this](LogItemParam_s&& pack) {
    return PostTaskUsingArgs(QoroTask::kMainThreadRunner, MakeTaskAttr(__FILE__, __LINE__, GetUniqueKeyId()),
                             std::move(pack), [this](LogItemParam_s& param) { AdmitQueuedAdd(param); });
  });
  if (queued == PendingAddResult::kClosed) shut_down_->LogRefusal("AddLogItem");
  return queued == PendingAddResult::kQueued;
}

void zMonitorLogService::AdmitQueuedAdd(LogItemParam_s& param) {
  IMonitorLogItem* item = param.item.Take();
  if (item == nullptr) return;  // a shut-down admitted it already
  pending_adds_.Forget(item);
  AddLogItemThreadSafe(item, param.priority, param.requiredObjectIds, MonitorLogReservation::TakeShared(param.reservation));
}

void zMonitorLogService::StopTakingItems() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  shut_down_->Close();
  for (LogItemParam_s& param : pending_adds_.TakeAll(/*close=*/true)) AdmitQueuedAdd(param);
}

bool zMonitorLogService::AddReservedLogItem(IMonitorLogItem* item, LogPriority priority,
                                            const std::unordered_set<QoroSnowplow::ObjectID>& requiredObjectIds,
                                            MonitorLogReservation reservation) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  // A reservation made elsewhere gives no room here: the item is then reserved at admission.
  if (reservation.backlog() != backlog_.get()) reservation.GiveBack();
  return AddLogItemThreadSafe(item, priority, requiredObjectIds, std::move(reservation));
}

void zMonitorLogService::ShareShutDown(std::shared_ptr<MonitorLogShutDown> shutDown) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (shutDown) shut_down_ = std::move(shutDown);
}

void zMonitorLogService::ShareBacklog(std::shared_ptr<MonitorLogBacklog> backlog) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (!backlog) return;
  backlog_ = std::move(backlog);
  PublishCacheSize();
}

bool zMonitorLogService::ApplyCollectionToggle(IMonitorLogItem* item, const CollectorInfo& info) {
  if (info.endpoint.IsEmpty()) return false;
  QoroSnowplow::ISnowplowObject* record = RecordOf(item->GetProperty(kLogPropertyEventRecord));
  if (record == nullptr) {
    HMX_LOG(logging::LOG_FAILURE) << "EnablePAAPCollector" << " get attribute failed";
    return false;
  }
  record->set_data_collection_flag(info.collection_toggle != 0 ? 1 : 0);
  HMX_LOG(logging::LOG_PROGRESS) << "EnablePAAPCollector" << " toggle: " << info.collection_toggle;
  if (record->get_is_required_event()) {
    HMX_LOG(logging::LOG_PROGRESS) << "EnablePAAPCollector" << record->getSchemaKey() << " is a required event.";
    return true;
  }
  return info.collection_toggle != 0;
}

void zMonitorLogService::ApplyCollectorAttributes(IMonitorLogItem* item, const CollectorInfo& info) {
  QoroSnowplow::ISnowplowObject* record = RecordOf(item->GetProperty(kLogPropertyEventRecord));
  if (record == nullptr) return;
  record->set_when_collection_toggle_off_action(kToggleOffUnmasked);
  const bool required = record->get_is_required_event();
  const ZLogValue& contexts = item->GetProperty(kLogPropertyContexts);
  if (contexts.kind != ZLogValue::kList) return;
  for (const ZLogValue& element : contexts.list) {
    QoroSnowplow::ISnowplowObject* entity = RecordOf(element);
    if (entity == nullptr) continue;
    entity->set_when_collection_toggle_off_action(kToggleOffUnmasked);
    entity->set_data_collection_flag(info.collection_toggle != 0 ? 1 : 0);
    entity->set_is_required_event(required);
  }
}

bool zMonitorLogService::AddLogItemThreadSafe(IMonitorLogItem* item, LogPriority priority,
                                              const std::unordered_set<QoroSnowplow::ObjectID>& requiredObjectIds,
                                              MonitorLogReservation reservation) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (item == nullptr) return false;
  // Owned from here: every early return drops the item (and gives its reservation back), only
  // the cache takes it.
  std::unique_ptr<IMonitorLogItem> owned(item);
  const bool collector = IsCollectorCategory(category_);

  if (composer_ != nullptr && !composer_->ComposeEvent(item, requiredObjectIds)) {
    HMX_LOG(logging::LOG_PROGRESS) << "AddLogItemThreadSafe" << " Fail to compose entities!!!";
    return false;
  }

  // A refused key is only reported; the item goes on.
  rate_limit_.RateLimitCheck(item);

  // The collector facts are asked once per item; the toggle and the attributes both use them.
  CollectorInfo info;
  if (collector) {
    FillCollectorInfo(info);
    if (!ApplyCollectionToggle(item, info)) return false;
  }

  const bool policyConfigured = IsPolicyConfigured(kPolicyEnableTelemetry);
  if (policyConfigured) {
    int enabled = 0;
    if (ReadBooleanPolicy(kPolicyEnableTelemetry, enabled)) {
      HMX_LOG(logging::LOG_PROGRESS) << "AddLogItemThreadSafe" << " GPO Enable Telemetry: " << enabled;
    } else {
      enabled = 0;
    }
    if (enabled == 0) return false;
  } else if (collector && sampling_ != nullptr) {
    QoroSnowplow::ISnowplowObject* record = RecordOf(item->GetProperty(kLogPropertyEventRecord));
    if (record != nullptr && !sampling_->SamplingDecision(record)) return false;
  }

  if (collector) {
    priority = manual_ != 0 ? kLogPriorityRealtime : kLogPriorityMid;
    ApplyCollectorAttributes(item, info);
  }

  data_.SetManual(manual_ != 0);

  // The cache's limits: an item queued from another thread brought its room with it; any other
  // item reserves it now, and is refused when there is none.
  if (!reservation) {
    reservation = ReserveOnMain(item);
    if (!reservation) return false;
  }
  return AdmitToCache(std::move(owned), priority, std::move(reservation));
}

MonitorLogReservation zMonitorLogService::ReserveOnMain(IMonitorLogItem* item) {
  const CQoroMonitorLogItems& cache = data_.Items();
  MonitorLogReservation reservation =
      MonitorLogReservation::TryPublished(backlog_, cache.size(), cache.TotalBytes(), QueuedItemBytes(item));
  if (!reservation) {
    HMX_LOG(logging::LOG_PROGRESS) << "AddLogItem" << " Reject incoming logs when exceeds the limit!!!";
  }
  return reservation;
}

bool zMonitorLogService::AdmitToCache(std::unique_ptr<IMonitorLogItem> item, LogPriority priority,
                                      MonitorLogReservation reservation) {
  const CQoroMonitorLogItems& cache = data_.Items();
  if (cache.FindDuplicate(item.get()) != nullptr) return true;

  // Rendered once here; the cache's byte accounting and persisting reuse the text.
  const size_t payloadBytes = item->GetPayloadJson().GetLength();
  // An item that alone takes a batch past its budget could never be sent within it (a collector
  // bounds its requests too), and it would count against the cache's bound for nothing.
  if (payloadBytes + 2 > CQoroMonitorLogItems::kBatchByteBudget) {
    HMX_LOG(logging::LOG_WARNING) << "AddLogItem" << " Reject a log larger than a batch, payload bytes:" << payloadBytes;
    return false;
  }
  // Read by the event store's hand-over of the batch, long after this, when the item's record
  // is no longer in the processor's caches: read now, right after rendering, it is kept (or
  // known to be absent) from here on.
  item->GetProductType();
  data_.AddItem(std::move(item), priority);
  // The reservation becomes the item's room in the cache, counted from now on by the cache's
  // own byte count for it. An item taken back has none: the cache's new size is published.
  if (reservation) {
    backlog_->AdmitReserved(reservation.Take(), cache.size(), cache.TotalBytes());
  } else {
    PublishCacheSize();
  }
  return true;
}

void zMonitorLogService::PublishCacheSize() {
  backlog_->PublishCached(data_.Items().size(), data_.Items().TotalBytes());
}

// ---- uploads ----

uint32_t zMonitorLogService::FailuresForSettling() const {
  // After the stop a failed batch is never given up: its items stay in the cache, and so in every
  // rewrite of the persisted share, for the next start to send.
  return stopped_ ? 0 : engine_.ConsecutiveFailures();
}

bool zMonitorLogService::SettleAnsweredJobs(const char* logPrefix) {
  std::vector<QoroDataJob*> completed;
  engine_.GetCompletedJobs(completed);
  if (completed.empty()) return false;
  HMX_LOG(logging::LOG_PROGRESS) << logPrefix << " Complete jobs count:" << completed.size();
  for (QoroDataJob* job : completed) data_.OnJobIsDone(job, FailuresForSettling());
  // Items of settled and given-up batches left the cache: their room is free again.
  PublishCacheSize();
  return true;
}

bool zMonitorLogService::RunJobs(const Hmx::TimeTicks& now, bool makeJobs, const char* logPrefix) {
  const bool settled = SettleAnsweredJobs(logPrefix);
  if (!makeJobs) return settled;

  std::vector<QoroDataJob*> jobs;
  data_.CheckIfNeedWriteNet(now, jobs);
  if (jobs.empty()) return settled;
  HMX_LOG(logging::LOG_PROGRESS) << logPrefix << " To process jobs count:" << jobs.size();
  for (QoroDataJob* job : jobs) {
    if (!engine_.ProcessLogJob(job)) {
      // Refused before sending: settled as failed at once, without raising the failure count.
      job->success = 0;
      data_.OnJobIsDone(job, FailuresForSettling());
    }
  }
  PublishCacheSize();
  return true;
}

bool zMonitorLogService::HeartBeat(const Hmx::TimeTicks& now) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  // One stretch of upload work per beat, each at most a couple of milliseconds: the last cut's
  // hand-over to the event store, or the settling and cutting (at most every 500 ms), or else a
  // slice of the settled items.
  if (data_.HasCutToStore()) {
    data_.HandCutToStore();
    return true;
  }
  // After the stop, answers settled while others are still out leave the stored share once
  // the burst is over: no answer for the gap.
  if (share_stale_ && SettledShareDue(now) &&
      (now - last_share_answer_).InMilliseconds() >= kSettledShareGapMs) {
    StoreSettledShare();
    return true;
  }
  // Sends after the stop whose list could not be stored are tried again as often.
  if (late_stale_ && LateListRetryDue(now)) {
    StoreLatePayloads();
    return true;
  }
  // The gate counts real time: the monotonic clock does not go back.
  const bool due = last_heartbeat_.is_null() || (now - last_heartbeat_).InMilliseconds() >= kHeartBeatIntervalMs;
  if (due) {
    last_heartbeat_ = now;
    if (RunJobs(now, /*makeJobs=*/manual_ == 0 && !stopped_, "[zMonitorLogService::HeartBeat]")) return true;
  }
  data_.ReleaseSettledSlice();
  return false;
}

void zMonitorLogService::EnableManualSend() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  manual_ = 1;
}

bool zMonitorLogService::SendManualLogItem() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  RunJobs(Hmx::TimeTicks::Now(), /*makeJobs=*/!stopped_, "[zMonitorLogService::SendManualLogItem]");
  manual_ = 0;
  // The upload data's copy leaves manual mode too: a stale copy would let every later heartbeat
  // cut a batch past the policy's intervals until the next item arrives.
  data_.SetManual(false);
  return true;
}

bool zMonitorLogService::SendLog(const Hmx::CStringT<char>& payload, ZMonitorLogCategory category) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (stopped_) {
    // Nothing new goes out after the stop: the payload is kept for the next start instead, in
    // the list of what this service was given after the stop, stored apart from the share (a
    // store of it costs about the late payloads, not the whole share). A list that cannot be
    // stored now (another process holds the store, a full disk) stays to be stored, tried again
    // as the share is until it holds; the answer is true once the payload is kept so, false only
    // without a store to keep it in.
    if (payload.IsEmpty() || AppDataStore() == nullptr) return false;
    late_payloads_.push_back(payload);
    // After a failed store the list waits for the retry's pace (the heartbeat's): each store
    // writes the whole list.
    if (!late_stale_ || LateListRetryDue(Hmx::TimeTicks::Now())) {
      StoreLatePayloads();
    }
    return true;
  }
  const bool sent = engine_.SendLog(payload, category, nullptr);
  // A payload that could not even be submitted is kept for the batched upload.
  if (!sent && !payload.IsEmpty()) TakeBackPayload(payload);
  return sent;
}

void zMonitorLogService::OnDirectSendAnswered(const Hmx::CStringT<char>& payload, bool delivered) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  std::vector<TrackerParamMap> events;
  ReadPayloadData(payload.str(), events);
  HMX_LOG(logging::LOG_PROGRESS) << "[zMonitorLogService::SendLog] Answered, events count:" << events.size() << " Success:" << delivered;
  if (!stopped_) {
    if (!delivered) TakeBackPayload(payload);
    return;
  }
  // After the stop the payload was in the persisted share as a send in flight. Delivered, it
  // leaves the share now; undelivered, it stays there with the flushed entries (the cache sends
  // nothing any more).
  if (!delivered) flushed_payloads_.push_back(CachedPayloadEntry{payload, category_});
  // A failed answer changes nothing stored, but it may be the last one out: the share then holds
  // what the answers before it delivered and is stored now.
  ShareSettled(delivered);
}

void zMonitorLogService::OnJobAnswered() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  // Before the stop the next heartbeat settles the answer. After it the module may end before any
  // heartbeat: the answer is settled at once and the share stored again, so that a delivered
  // batch leaves it and the next start does not send it a second time.
  if (!stopped_) return;
  SettleAnsweredJobs("[zMonitorLogService::OnJobAnswered]");
  ShareSettled(/*delivered=*/true);
}

bool zMonitorLogService::AnswersOutstanding() const {
  return data_.JobsInFlight() != 0 || engine_.DirectSendsInFlightCount() != 0;
}

bool zMonitorLogService::SettledShareDue(const Hmx::TimeTicks& now) const {
  return share_stored_.is_null() || (now - share_stored_).InMilliseconds() >= kSettledShareGapMs;
}

bool zMonitorLogService::LateListRetryDue(const Hmx::TimeTicks& now) const {
  return (now - late_stored_).InMilliseconds() >= kSettledShareGapMs;
}

size_t zMonitorLogService::ShareEntries() const {
  const CQoroMonitorLogItems& cache = data_.Items();
  return flushed_payloads_.size() + cached_payloads_.size() + engine_.DirectSendsInFlightCount() + cache.size() -
         FirstUnsettledItem();
}

size_t zMonitorLogService::FirstUnsettledItem() const {
  // Every cached item is still to be uploaded, except the batch in flight once its success has
  // been answered (it leaves the cache at the next heartbeat).
  const CQoroMonitorLogItems& cache = data_.Items();
  return cache.SyncingPosition() != 0 && engine_.HasCompletedSuccess() ? cache.SyncingPosition() : 0;
}

size_t zMonitorLogService::DeliveredSinceStore() const {
  const size_t entries = ShareEntries();
  return share_stored_entries_ > entries ? share_stored_entries_ - entries : 0;
}

size_t zMonitorLogService::DeliveredBeforeStore() const {
  return share_window_entries_ > share_stored_entries_ ? share_window_entries_ - share_stored_entries_ : 0;
}

void zMonitorLogService::ShareSettled(bool delivered) {
  // Each store reads and writes the whole stored list: once per answer, a burst of answers
  // would cost the square of its size. The answers are settled as they come; the share is
  // stored again when the last answer is in (delivered or not), or once what was delivered since
  // the last store is as much as what earlier stores took out, and at least
  // kSettledShareMinEntries and a kSettledShareMinPart-th of the share stored at the stop (about
  // what settles while one store of it runs). The store runs at once, within the answer that
  // made it due: the answers that arrive meanwhile wait on the main runner and settle after it,
  // each one judged by the new store. A store queued behind them would let every answer already
  // queued settle first (in a flood, many times what fell due), and a kill during it would send
  // them all again. So a kill sends again at most about half of what the window settled, and a
  // burst of answers costs a few stores of a shrinking share.
  if (delivered) share_stale_ = true;
  last_share_answer_ = Hmx::TimeTicks::Now();
  if (!share_stale_) return;
  // A store that failed (another process held the store past the wait, a full disk) is tried
  // again at its pace, not at every answer that follows: each try reads, parses and writes the
  // whole stored list, so a flood of answers would cost the main runner one failed store each.
  if (share_store_failed_ && !SettledShareDue(last_share_answer_)) return;
  const size_t least = std::max(kSettledShareMinEntries, share_window_entries_ / kSettledShareMinPart);
  if (AnswersOutstanding() && DeliveredSinceStore() < std::max(least, DeliveredBeforeStore())) return;
  // Stored with the other services' shares when the owner stores them together.
  if (share_storer_) {
    share_storer_();
  } else {
    StoreSettledShare();
  }
}

void zMonitorLogService::StoreSettledShare() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (share_stale_) PersistCachedLogItems();
}

void zMonitorLogService::StopUploads() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  stopped_ = true;
  share_window_entries_ = share_stored_entries_;
}

void zMonitorLogService::StopUploads(const Hmx::CStringT<char>& userId) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  CollectorInfo info;
  FillCollectorInfo(info);
  share_user_id_ = userId;
  share_endpoint_ = info.endpoint;
  stopped_ = true;
  share_window_entries_ = share_stored_entries_;
}

bool zMonitorLogService::TakeBackPayload(const Hmx::CStringT<char>& payload) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  std::vector<TrackerParamMap> events;
  if (!ReadPayloadData(payload.str(), events)) {
    HMX_LOG(logging::LOG_FAILURE) << "TakeBackPayload" << " not a tracker payload, dropped.";
    return false;
  }
  const LogPriority priority =
      IsCollectorCategory(category_) ? (manual_ != 0 ? kLogPriorityRealtime : kLogPriorityMid) : kLogPriorityLow;
  bool kept = true;
  for (const TrackerParamMap& params : events) {
    std::unique_ptr<MonitorLogItem> item(MonitorLogItem::FromTrackerParams(params));
    if (!item) {
      HMX_LOG(logging::LOG_FAILURE) << "TakeBackPayload" << " not a tracker payload, dropped.";
      kept = false;
      continue;
    }
    // Its events were admitted once already, in this run or the last (a send that failed, a
    // persisted payload resent): the cache's bound, which limits what comes in, does not refuse
    // them. They take their room beyond it, and new items wait until the cache has shrunk; so
    // the cache holds at most the bound plus what the failed sends carried. The same event sent
    // (and failed) twice is cached once.
    if (!AdmitToCache(std::move(item), priority, MonitorLogReservation())) kept = false;
  }
  return kept;
}

// ---- host delegate ----

void zMonitorLogService::ReservedServiceSlot() {}

bool zMonitorLogService::QueryCollectorInfo(ZMonitorLogCategory category, CollectorInfo& info) {
  if (host_delegate_ == nullptr) return false;
  host_delegate_->GetCollectorInfo(category, info);
  return true;
}

bool zMonitorLogService::ForwardHostNotify(ZMonitorLogCategory category, void* data) {
  if (host_delegate_ == nullptr) return false;
  host_delegate_->OnHostNotify(category, data);
  return true;
}

void zMonitorLogService::FillCollectorInfo(CollectorInfo& info) {
  info = CollectorInfo();
  if (host_delegate_ != nullptr) host_delegate_->GetCollectorInfo(category_, info);
}

// ---- cached payloads and persistence ----

void zMonitorLogService::AddCachedPayloadForTesting(const Hmx::CStringT<char>& payload, ZMonitorLogCategory category) {
  cached_payloads_.push_back(CachedPayloadEntry{payload, category});
}

void zMonitorLogService::SendCachedLogItems() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  for (const CachedPayloadEntry& entry : cached_payloads_) SendLog(entry.payload, entry.category);
  ClearCachedLogItems();
}

bool zMonitorLogService::ClearCachedLogItems() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  cached_payloads_.clear();
  return true;
}

void zMonitorLogService::PersistCachedLogItems() { StoreShare(); }

void zMonitorLogService::CollectShare(PersistedShareView& share, std::vector<Hmx::CStringT<char>>& held) {
  // The user and the collector are the same for every entry: asked once. After the stop the
  // share is the one the shut-down stored, under the user and collector it asked for then (the
  // base information is gone by now).
  if (!stopped_) {
    TelemetryUserInfo user;
    TelemetryBaseInfoHelper::GetInstance().GetUserInfo(user);
    CollectorInfo info;
    FillCollectorInfo(info);
    share_user_id_ = user.user_id;
    share_endpoint_ = info.endpoint;
  }
  share.category = static_cast<int32_t>(category_);
  share.run = &run_id_;
  share.user_id = &share_user_id_;
  share.collection_url = &share_endpoint_;
  // The payloads are written where they are (the cache's rendered texts, the entries): a copy
  // of each would hold the whole cache a second time while the stored text is written.
  std::vector<const Hmx::CStringT<char>*>& payloads = share.payloads;
  for (const CachedPayloadEntry& entry : flushed_payloads_) payloads.push_back(&entry.payload);
  for (const CachedPayloadEntry& entry : cached_payloads_) payloads.push_back(&entry.payload);
  // Sends without a job still waiting for their answer are not delivered yet either.
  held = engine_.DirectSendsInFlight();
  for (const Hmx::CStringT<char>& payload : held) payloads.push_back(&payload);

  const CQoroMonitorLogItems& cache = data_.Items();
  for (size_t i = FirstUnsettledItem(); i < cache.size(); ++i) payloads.push_back(&cache.at(i)->GetPayloadJson());
}

void zMonitorLogService::ShareStored(bool stored, size_t entries) {
  persisted_ = 1;
  // A share that could not be stored (another process held the store past the wait, a full disk)
  // stays to be stored: the heartbeat, the next answer and the service's end try again until it
  // holds. Without a store there is nothing to try.
  share_stale_ = !stored && AppDataStore() != nullptr;
  share_store_failed_ = share_stale_;
  if (stored) share_stored_entries_ = entries;
  // Measured from the end of the store: the gap is time the main runner has for other work.
  share_stored_ = Hmx::TimeTicks::Now();
}

bool zMonitorLogService::StoreShares(const std::vector<zMonitorLogService*>& services) {
  std::vector<PersistedShareView> shares(services.size());
  std::vector<std::vector<Hmx::CStringT<char>>> held(services.size());
  for (size_t i = 0; i < services.size(); ++i) services[i]->CollectShare(shares[i], held[i]);
  // After the collection: before the stop it asks for the user the share goes under.
  const bool stored = ReplacePersistedShares(PersistedLogItemsKey(services.front()->share_user_id_), shares);
  for (size_t i = 0; i < services.size(); ++i) services[i]->ShareStored(stored, shares[i].payloads.size());
  return stored;
}

bool zMonitorLogService::StoreShare() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  return StoreShares({this});
}

void zMonitorLogService::StoreSettledShares(const std::vector<zMonitorLogService*>& services) {
  // Grouped by the key they are stored under (after the notice every service stores under the
  // notice's user): each group is one read and one write of its stored list, whatever the number
  // of services in it.
  std::map<std::string, std::vector<zMonitorLogService*>> groups;
  for (zMonitorLogService* service : services) {
    QORO_DCHECK_ON_MAIN_RUNNER();
    if (service->share_stale_) groups[PersistedLogItemsKey(service->share_user_id_).str()].push_back(service);
  }
  for (const auto& group : groups) StoreShares(group.second);
}

void zMonitorLogService::SetShareStorer(std::function<void()> storer) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  share_storer_ = std::move(storer);
}

bool zMonitorLogService::StoreLatePayloads() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  std::vector<const Hmx::CStringT<char>*> payloads;
  payloads.reserve(late_payloads_.size());
  for (const Hmx::CStringT<char>& payload : late_payloads_) payloads.push_back(&payload);
  const bool stored =
      ReplacePersistedLogItems(PersistedLogItemsKey(share_user_id_), static_cast<int32_t>(category_), payloads,
                               share_user_id_, share_endpoint_, run_id_, kPersistedLateLogItemsApplication);
  late_stale_ = !stored && AppDataStore() != nullptr;
  late_stored_ = Hmx::TimeTicks::Now();
  return stored;
}

bool zMonitorLogService::Flush() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  // Persisting again replaces this service's share, so what was delivered since an earlier
  // persist leaves the store and what arrived since joins it.
  PersistCachedLogItems();
  PublishCacheSize();
  flushed_payloads_.insert(flushed_payloads_.end(), cached_payloads_.begin(), cached_payloads_.end());
  persisted_ = 0;
  engine_.ResetProcessingJobCount();
  return ClearCachedLogItems();
}

}  // namespace ns_qoro_telemetry
