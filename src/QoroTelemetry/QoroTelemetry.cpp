#include "QoroTelemetry/QoroTelemetry.h"

#include <utility>

#include "Hmx/HmxSysInfo.h"
#include "Hmx/HmxThread.h"
#include "Hmx/HmxTime.h"
#include "MonitorLog/QoroMonitorLogData.h"
#include "MonitorLog/QoroMonitorLogItem.h"
#include "MonitorLog/QoroMonitorLogService.h"
#include "QoroAPM/CApplicationMetricsServiceMgr.h"
#include "QoroAPM/MetricsItemRooms.h"
#include "QoroTask/QoroTask.h"
#include "common/QoroPolicyAppData.h"
#include "common/ThreadChecks.h"
#include "core/QoroSnowplowUtils.h"
#include "logging/logging.h"

namespace ns_qoro_telemetry {

namespace {

// Numeric attribute of the event-store set-up task.
constexpr int64_t kEventStoreInitTaskAttr = 1000;

// The standard category of this process, for category 0.
ZMonitorLogCategory ProcessCategory() { return Hmx::GetProcessType() == Hmx::kProcessTypeMain ? kMonitorLogCategoryMainProcess : kMonitorLogCategoryOtherProcess; }

// Discards the queued tasks of a key and waits for one that runs on another thread, without
// handing the key back (its owner does that when it is destroyed).
void DropQueuedTasks(uint64_t key) {
  if (QoroTask::IQMTManager* manager = QoroTask::GetQMTManager()) manager->DropKey(key, false);
}

// What a metrics item's room counts for it until the item is admitted: the item is made only
// when its call is carried out, and from its admission on the cache counts its payload.
constexpr uint64_t kMetricsItemRoomBytes = 2;

}  // namespace

// A room is a reservation in the category's backlog, the one the category's service shares (made
// with the service, or before it), so the service admits the item with it.
class COBQoroTelemetry::MetricsItemRooms final : public IMetricsItemRooms {
 public:
  explicit MetricsItemRooms(COBQoroTelemetry& owner) : owner_(owner) {}

  MetricsItemRoom ReserveItemRoom(ZMonitorLogCategory category) override {
    // Before Init and after Uninit no service could take the item, as for a worker's add.
    if (owner_.published_services_.load(std::memory_order_acquire) == nullptr) {
      HMX_LOG(logging::LOG_FAILURE) << "AddLogItem" << " log service is NULL";
      return nullptr;
    }
    if (category == 0) category = ProcessCategory();
    std::shared_ptr<MonitorLogBacklog> backlog = owner_.CategoryBacklog(category);
    MonitorLogReservation reservation;
    zMonitorLogService* service = Hmx::HmxIsMainThread() ? owner_.FindService(category) : nullptr;
    if (service != nullptr) {
      // On the main runner the cache's own size counts, as for the service's own admissions.
      const CQoroMonitorLogItems& cache = service->UploadData().Items();
      reservation = MonitorLogReservation::TryPublished(std::move(backlog), cache.size(), cache.TotalBytes(),
                                                        kMetricsItemRoomBytes);
    } else {
      reservation = MonitorLogReservation::Try(std::move(backlog), kMetricsItemRoomBytes);
    }
    if (!reservation) {
      HMX_LOG(logging::LOG_PROGRESS) << "AddLogItem" << " Reject incoming logs when exceeds the limit!!!";
      return nullptr;
    }
    return std::make_unique<Room>(owner_, category, std::move(reservation));
  }

 private:
  class Room final : public IMetricsItemRoom {
   public:
    Room(COBQoroTelemetry& owner, ZMonitorLogCategory category, MonitorLogReservation reservation)
        : owner_(owner), category_(category), reservation_(std::move(reservation)) {}

    bool AddLogItem(IMonitorLogItem* item, LogPriority priority) override {
      QORO_DCHECK_ON_MAIN_RUNNER();
      MonitorLogReservation reservation = std::move(reservation_);
      if (!TakeLogItemHandOver(item, *owner_.shut_down_, "AddLogItem")) return false;
      return owner_.AddLogItemOnMain(item, category_, priority, RequiredObjectIds(), "AddLogItem",
                                     std::move(reservation));
    }

   private:
    COBQoroTelemetry& owner_;
    const ZMonitorLogCategory category_;
    MonitorLogReservation reservation_;
  };

  COBQoroTelemetry& owner_;
};

COBQoroTelemetry::COBQoroTelemetry()
    : metrics_rooms_(std::make_unique<MetricsItemRooms>(*this)),
      metrics_(std::make_unique<CApplicationMetricsServiceMgr>()),
      unrouted_backlog_(std::make_shared<MonitorLogBacklog>(zMonitorLogService::kMaxCachedItems,
                                                            zMonitorLogService::kMaxCachedBytes)) {}

COBQoroTelemetry::~COBQoroTelemetry() {
  // What is still to be stored (shares stored again after answers, stores that failed) is
  // stored now: nothing else is left to run, so the stores may wait longer for another process
  // than the main runner's tasks may, up to one deadline for all of them.
  ScopedFinalAppDataStores final_stores;
  // Nothing this service posted may run while its parts go away: its own re-posted items are
  // discarded first (releasing the items they carry), then each service's tasks and upload
  // answers before that service is deleted.
  published_services_.store(nullptr, std::memory_order_release);
  DropQueuedTasks(GetUniqueKeyId());
  // A host that never sent the before-term notice still must not be called back on a dead object.
  RemovePolicyObservers();
  for (std::unique_ptr<zMonitorLogService>& service : services_) {
    DropQueuedTasks(service->GetUniqueKeyId());
    DropQueuedTasks(service->JobEngine().GetUniqueKeyId());
    service.reset();
  }
  services_.clear();
  StorePendingWork();
  TelemetryBaseInfoHelper::GetInstance().SetProvider(nullptr);
  DropQueuedTasks(advance_.JobEngine().GetUniqueKeyId());
  // The members go next in reverse order: composer, advanced API, metrics manager, event store
  // (which drops and waits for its io tasks), sampling; the unique key is handed back last.
}

// ---- set-up ----

void COBQoroTelemetry::Init(IQoroTelemetryHostDelegate* hostDelegate, IQoroSamplingDelegate* samplingDelegate,
                            ITelemetryBaseInfoProvider* baseInfoProvider, qNet::IQNetAPI* networkApi) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  network_api_ = networkApi;
  host_delegate_ = hostDelegate;
  sampling_.Init(samplingDelegate);
  TelemetryBaseInfoHelper::GetInstance().SetProvider(baseInfoProvider);
  advance_.SetHostDelegate(hostDelegate);
  MakeMonitorlogService(kMonitorLogCategoryMainProcess);
  MakeMonitorlogService(kMonitorLogCategoryOtherProcess);
  PublishServices();
  if (!shut_down_->IsClosed()) pending_adds_.Open();
}

void COBQoroTelemetry::Uninit() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  // The metric calls other threads made before now are carried out while their events can still
  // be composed and handed to a service (a worker's histogram end answered 0 is sent), as the
  // notice does; then the adds queued for a category without a service are admitted while a
  // service can still be made for them. From here such adds are refused.
  metrics_->CarryOutQueuedCalls();
  AdmitQueuedAdds();
  // Without the host's objects no service is handed out, to other threads neither.
  published_services_.store(nullptr, std::memory_order_release);
  TelemetryBaseInfoHelper::GetInstance().SetProvider(nullptr);
  network_api_ = nullptr;
  host_delegate_ = nullptr;
  advance_.SetHostDelegate(nullptr);
  sampling_.Init(nullptr);
}

zMonitorLogService* COBQoroTelemetry::FindService(ZMonitorLogCategory category) const {
  for (const std::unique_ptr<zMonitorLogService>& service : services_)
    if (service->Category() == category) return service.get();
  return nullptr;
}

IMonitorLogService* COBQoroTelemetry::MakeMonitorlogService(ZMonitorLogCategory category) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (host_delegate_ == nullptr) {
    HMX_LOG(logging::LOG_WARNING) << "MakeMonitorlogService" << " Telemetry not init!!!";
    return nullptr;
  }
  if (category == 0) category = ProcessCategory();
  if (zMonitorLogService* existing = FindService(category)) return existing;

  // The service builds its rate limiter (strategy, collector, handler, delegate names) itself.
  auto service = std::make_unique<zMonitorLogService>();
  // Items queued for the category before now hold their room in this backlog already.
  service->ShareBacklog(CategoryBacklog(category));
  service->ShareShutDown(shut_down_);
  service->Init(network_api_, host_delegate_, &sampling_, &event_store_, &composer_, category);
  service->SetShareStorer([this] { StoreSettledShares(); });
  // After the notice nothing new goes out: what the service is given waits for the next start.
  if (uploads_stopped_) service->StopUploads(notice_user_id_);
  zMonitorLogService* made = service.get();
  services_.push_back(std::move(service));
  PublishServices();
  return made;
}

void COBQoroTelemetry::PublishServices() {
  std::vector<zMonitorLogService*> services;
  services.reserve(services_.size());
  for (const std::unique_ptr<zMonitorLogService>& service : services_) services.push_back(service.get());
  auto snapshot = std::make_unique<const std::vector<zMonitorLogService*>>(std::move(services));
  published_services_.store(snapshot.get(), std::memory_order_release);
  published_snapshots_.push_back(std::move(snapshot));
}

std::shared_ptr<MonitorLogBacklog> COBQoroTelemetry::CategoryBacklog(ZMonitorLogCategory category) {
  if (category == 0) category = ProcessCategory();
  QoroAutoLock lock(backlogs_lock_);
  std::shared_ptr<MonitorLogBacklog>& backlog = backlogs_[category];
  if (!backlog)
    backlog = std::make_shared<MonitorLogBacklog>(zMonitorLogService::kMaxCachedItems, zMonitorLogService::kMaxCachedBytes);
  return backlog;
}

zMonitorLogService* COBQoroTelemetry::FindPublishedService(ZMonitorLogCategory category) const {
  const std::vector<zMonitorLogService*>* services = published_services_.load(std::memory_order_acquire);
  if (services == nullptr) return nullptr;
  if (category == 0) category = ProcessCategory();
  for (zMonitorLogService* service : *services)
    if (service->Category() == category) return service;
  return nullptr;
}

void COBQoroTelemetry::Reserved() {}

bool COBQoroTelemetry::GetBaseInfo(TelemetryBaseInfo& info) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  TelemetryBaseInfoHelper::GetInstance().GetBaseInfo(info);
  return true;
}

IMonitorLogService* COBQoroTelemetry::GetMonitorLogService(ZMonitorLogCategory category) {
  return MakeMonitorlogService(category);
}

void COBQoroTelemetry::RegisterDelegate(IQoroTelemetryBizDelegate* delegate) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  composer_.RegisterDelegate(delegate);
}

void COBQoroTelemetry::UnRegisterDelegate(IQoroTelemetryBizDelegate* delegate) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  composer_.UnRegisterDelegate(delegate);
}

// ---- records and items ----

IMonitorLogItem* COBQoroTelemetry::CreateLogItem() { return new MonitorLogItem(); }

bool COBQoroTelemetry::ComposeEntities(IMonitorLogItem* item) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  return composer_.ComposeEvent(item, RequiredObjectIds());
}

void COBQoroTelemetry::ReleaseLogItem(IMonitorLogItem* item) { delete item; }

QoroSnowplow::ISnowplowObject* COBQoroTelemetry::createObject(QoroSnowplow::ObjectID id) {
  return QoroSnowplow::QoroSnowplowUtils::createObject(id);
}

QoroSnowplow::ISnowplowObject* COBQoroTelemetry::createSpObject(QoroSnowplow::ObjectID id) {
  return QoroSnowplow::QoroSnowplowUtils::createSpObject(id);
}

void COBQoroTelemetry::ReleaseObject(QoroSnowplow::ISnowplowObject* record) { delete record; }

void COBQoroTelemetry::AdmitQueuedAdd(LogItemParam_s& param) {
  IMonitorLogItem* item = param.item.Take();
  if (item == nullptr) return;  // admitted already
  pending_adds_.Forget(item);
  if (param.unrouted) param.unrouted->GiveBack();
  AddLogItemOnMain(item, param.category, param.priority, param.requiredObjectIds, "operator()",
                   MonitorLogReservation::TakeShared(param.reservation));
}

void COBQoroTelemetry::AdmitQueuedAdds() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  for (LogItemParam_s& param : pending_adds_.TakeAll(/*close=*/true)) AdmitQueuedAdd(param);
}

bool COBQoroTelemetry::AddLogItemOnMain(IMonitorLogItem* item, ZMonitorLogCategory category, LogPriority priority,
                                        const RequiredObjectIds& requiredObjectIds, const char* logPrefix,
                                        MonitorLogReservation reservation) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  // An item that holds its room in the category's backlog was reserved while a service could
  // take it. One whose call runs after Uninit (which carries out the calls and adds queued before
  // it) finds no service made or handed out any more: it enters the category's service, whose
  // cache its room is in.
  if (reservation && host_delegate_ == nullptr) {
    if (zMonitorLogService* own = FindService(category == 0 ? ProcessCategory() : category))
      return own->AddReservedLogItem(item, priority, requiredObjectIds, std::move(reservation));
  }
  IMonitorLogService* service = GetMonitorLogService(category);
  if (service == nullptr) {
    HMX_LOG(logging::LOG_FAILURE) << logPrefix << " log service is NULL";
    ReleaseLogItem(item);
    return false;
  }
  // The services handed out are this service's own (MakeMonitorlogService), so the item goes
  // on as taken. One reserved for the category before its service existed enters with that
  // room: the service shares the backlog it was reserved in.
  zMonitorLogService* own = FindService(category == 0 ? ProcessCategory() : category);
  if (own != service) {
    HMX_LOG(logging::LOG_FAILURE) << logPrefix << " log service is NULL";
    ReleaseLogItem(item);
    return false;
  }
  if (reservation) return own->AddReservedLogItem(item, priority, requiredObjectIds, std::move(reservation));
  return own->AddTakenLogItem(item, priority, requiredObjectIds);
}

bool COBQoroTelemetry::AddLogItem(IMonitorLogItem* item, ZMonitorLogCategory category, LogPriority priority,
                                  const RequiredObjectIds& requiredObjectIds) {
  if (!TakeLogItemHandOver(item, *shut_down_, "AddLogItem")) return false;
  if (Hmx::HmxIsMainThread())
    return AddLogItemOnMain(item, category, priority, requiredObjectIds, "AddLogItem", MonitorLogReservation());
  // The category's service counts what is queued towards it and refuses items beyond its cache
  // limits at once.
  if (zMonitorLogService* service = FindPublishedService(category))
    return service->AddTakenLogItem(item, priority, requiredObjectIds);

  // No service yet: it is made on the main runner. What waits for that is bounded all the same,
  // and each item already takes its room in the category's backlog, which the service will use:
  // once made, the service cannot hand that room to other items.
  const uint64_t bytes = QueuedItemBytes(item);
  MonitorLogReservation unrouted = MonitorLogReservation::Try(unrouted_backlog_, bytes);
  MonitorLogReservation reservation =
      unrouted ? MonitorLogReservation::Try(CategoryBacklog(category), bytes) : MonitorLogReservation();
  if (!reservation) {
    HMX_LOG(logging::LOG_PROGRESS) << "AddLogItem" << " Reject incoming logs when exceeds the limit!!!";
    ReleaseLogItem(item);
    return false;
  }
  LogItemParam_s args;
  args.item = TaskOwnedPtr<IMonitorLogItem>(item);
  args.category = category;
  args.priority = priority;
  args.requiredObjectIds = requiredObjectIds;
  args.requiredObjectIds.max_load_factor(1.0f);
  args.unrouted = std::make_shared<MonitorLogReservation>(std::move(unrouted));
  args.reservation = std::make_shared<MonitorLogReservation>(std::move(reservation));
  // Kept until its task admits it, so that Uninit and the shut-down can admit it first. Refused
  // before Init, after Uninit and from the shut-down on: no service can be made for it then (the
  // pack releases the item and both reservations).
  const auto queued = pending_adds_.QueueAndPost(std::move(args), [this](LogItemParam_s&& pack) {
    return PostTaskUsingArgs(QoroTask::kMainThreadRunner, MakeTaskAttr(__FILE__, __LINE__, GetUniqueKeyId()),
                             std::move(pack), [this](LogItemParam_s& param) { AdmitQueuedAdd(param); });
  });
  if (queued == PendingAddResult::kClosed) {
    if (shut_down_->IsClosed()) {
      shut_down_->LogRefusal("AddLogItem");
    } else {
      HMX_LOG(logging::LOG_FAILURE) << "AddLogItem" << " log service is NULL";
    }
  }
  return queued == PendingAddResult::kQueued;
}

// ---- forwarding to a category's service ----

void COBQoroTelemetry::SendLog(const Hmx::CStringT<char>& payload, ZMonitorLogCategory category) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (IMonitorLogService* service = GetMonitorLogService(category)) service->SendLog(payload, category);
}

void COBQoroTelemetry::SendCachedLogItems(ZMonitorLogCategory category) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (IMonitorLogService* service = GetMonitorLogService(category)) service->SendCachedLogItems();
}

void COBQoroTelemetry::ClearCachedLogItems(ZMonitorLogCategory category) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (IMonitorLogService* service = GetMonitorLogService(category)) service->ClearCachedLogItems();
}

void COBQoroTelemetry::PersistCachedLogItems(ZMonitorLogCategory category) {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (IMonitorLogService* service = GetMonitorLogService(category)) service->PersistCachedLogItems();
}

void COBQoroTelemetry::StoreSettledShares() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  std::vector<zMonitorLogService*> services;
  services.reserve(services_.size());
  for (const std::unique_ptr<zMonitorLogService>& service : services_) services.push_back(service.get());
  zMonitorLogService::StoreSettledShares(services);
}

// ---- persisted items ----

namespace {

// The stored lists a start loads under a key: the shares the services persisted, and what they
// were given after the shut-down notice.
const char* const kLoadedApplications[] = {kPersistedLogItemsApplication, kPersistedLateLogItemsApplication};

}  // namespace

uint32_t COBQoroTelemetry::LoadPersistedLogItems(const Hmx::CStringT<char>& key,
                                                 std::vector<Hmx::CStringT<char>>& payloads,
                                                 std::vector<uint32_t>& categories) {
  if (AppDataStore() == nullptr) return 0;
  bool found = false;
  std::vector<Hmx::CStringT<char>> loaded_payloads;
  std::vector<uint32_t> loaded_categories;
  for (const char* application : kLoadedApplications) {
    MonitorLogItemDataList list;
    std::vector<uint64_t> marks;
    bool read = false;
    {
      Hmx::CStringT<char> text;
      const Hmx::IQoroAppPropDataApi::ReadStatus status = AppDataRead(key, text, application);
      read = status == Hmx::IQoroAppPropDataApi::ReadStatus::kFound;
      if (read) {
        found = true;
        // A text that is not a readable list counts as an empty list; an unreadable element of
        // the list is skipped and the records around it are loaded.
        ReadPersistedLogItemsText(text.str(), list, marks);
      } else if (status != Hmx::IQoroAppPropDataApi::ReadStatus::kAbsent) {
        HMX_LOG(logging::LOG_WARNING) << "LoadPersistedLogItems" << " could not read the stored items ("
                                      << (status == Hmx::IQoroAppPropDataApi::ReadStatus::kBusy ? "busy" : "failed")
                                      << "), they stay for a later start";
      }
    }
    // A list that is absent or could not be read is recorded as not read, with nothing handed
    // back: its clear takes nothing out, so that what another process stores into it meanwhile,
    // or what it holds unread, stays for a later start.
    const StoredListKey stored(application, key.str());
    QoroAutoLock lock(loaded_persisted_lock_);
    // Records an earlier clear could not take out yet were handed back by an earlier load: they
    // are not handed back again (one per mark still to be taken out).
    std::vector<uint64_t> still_clearing;
    auto pending = pending_clears_.find(stored);
    if (pending != pending_clears_.end()) {
      still_clearing = pending->second.marks;
      // A clear of the whole list gives way to this load, whatever it read: its own clear follows
      // and takes out only that.
      pending->second.whole = false;
      if (pending->second.marks.empty()) pending_clears_.erase(pending);
    }
    PersistedMarks clearing(std::move(still_clearing));
    std::vector<uint64_t> handed;
    handed.reserve(marks.size());
    for (size_t i = 0; i < list.items.size(); ++i) {
      if (clearing.Take(marks[i])) continue;
      loaded_payloads.push_back(std::move(list.items[i].payload));
      loaded_categories.push_back(static_cast<uint32_t>(list.items[i].category));
      handed.push_back(marks[i]);
    }
    loaded_persisted_[stored] = LoadedList{read, std::move(handed)};
  }
  if (!found) return 0;
  payloads = std::move(loaded_payloads);
  categories = std::move(loaded_categories);
  return 1;
}

void COBQoroTelemetry::ClearPersistedLogItems(const Hmx::CStringT<char>& key) {
  if (AppDataStore() == nullptr) return;
  for (const char* application : kLoadedApplications) {
    const StoredListKey stored(application, key.str());
    PendingClear clear;
    bool read_nothing = false;
    {
      QoroAutoLock lock(loaded_persisted_lock_);
      auto it = loaded_persisted_.find(stored);
      if (it != loaded_persisted_.end()) {
        read_nothing = !it->second.read;
        clear.marks = std::move(it->second.marks);
        loaded_persisted_.erase(it);
      } else {
        clear.whole = true;
      }
    }
    // After a load only what it read leaves the store: another process of the client may have
    // persisted under the same key in between. A list the load found absent or could not read
    // loses nothing (what an earlier clear still has to take out of it is tried again from the
    // heartbeat). A list never loaded is cleared as a whole. A clear that cannot be stored now
    // (another process holds the store) is tried again later.
    if (read_nothing) continue;
    StorePendingClear(stored, std::move(clear));
  }
}

void COBQoroTelemetry::StorePendingClear(const StoredListKey& stored, PendingClear more) {
  PendingClear clear;
  {
    QoroAutoLock lock(loaded_persisted_lock_);
    auto it = pending_clears_.find(stored);
    if (it != pending_clears_.end()) {
      clear = std::move(it->second);
      pending_clears_.erase(it);
    }
  }
  clear.whole = clear.whole || more.whole;
  clear.marks.insert(clear.marks.end(), more.marks.begin(), more.marks.end());
  const char* application = stored.first;
  const Hmx::CStringT<char> key(stored.second);
  const bool done = clear.whole ? AppDataDelete(key, application)
                                : RemoveLoadedPersistedLogItems(key, clear.marks, application);
  if (done) return;
  HMX_LOG(logging::LOG_WARNING) << "ClearPersistedLogItems" << " could not clear the stored items yet, kept to try again";
  QoroAutoLock lock(loaded_persisted_lock_);
  PendingClear& kept = pending_clears_[stored];
  kept.whole = kept.whole || clear.whole;
  kept.marks.insert(kept.marks.end(), clear.marks.begin(), clear.marks.end());
}

void COBQoroTelemetry::StorePendingWork() {
  std::vector<StoredListKey> keys;
  {
    QoroAutoLock lock(loaded_persisted_lock_);
    for (const auto& entry : pending_clears_) keys.push_back(entry.first);
  }
  for (const StoredListKey& key : keys) StorePendingClear(key, PendingClear());
  sampling_.StorePendingSave();
  metrics_->StorePendingWork();
}

// ---- lifecycle ----

void COBQoroTelemetry::NotifyAfterInit() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  HMX_LOG(logging::LOG_PROGRESS) << "NotifyAfterInit";
  // After the before-term notice the module stays shut down until it is terminated: it takes no
  // item any more, so a metrics manager started again would answer calls whose events it could
  // never send.
  if (shut_down_->IsClosed()) {
    HMX_LOG(logging::LOG_PROGRESS) << "NotifyAfterInit" << " Shut down already.";
    return;
  }
  HMX_LOG(logging::LOG_PROGRESS) << "InitPolicy";
  if (PolicyProvider() != nullptr) {
    AddPolicyObserver(&sampling_, {kPolicyCollectionSampling});
    HMX_LOG(logging::LOG_PROGRESS) << "InitPolicy" << " Registered as observer for Monitorlog sampling.";
    AddPolicyObserver(this, {kPolicyEnableDiagDataViewer});
    HMX_LOG(logging::LOG_PROGRESS) << "InitPolicy" << " Registered as observer for Monitorlog EnableDiagDataViewer.";
    observing_policies_ = true;
  }
  InitEventDataMgr();
  // Registers "apm_delegate", starts the counters and marks the manager initialised.
  metrics_->InitService(this, &advance_, metrics_rooms_.get());
}

void COBQoroTelemetry::InitEventDataMgr() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  HMX_LOG(logging::LOG_PROGRESS) << "InitEventDataMgr";
  if (QoroTask::GetQMTManager() == nullptr) return;
  EventDataManager* store = &event_store_;
  // The store's own fixed key: its destructor drops the task (waiting for it when it runs).
  PostTaskWithContext(QoroTask::kIoThreadRunner,
                      MakeTaskAttr(__FILE__, __LINE__, EventDataManager::kTaskKey, kEventStoreInitTaskAttr),
                      [store]() { store->Initialize(); }, nullptr);
}

void COBQoroTelemetry::RemovePolicyObservers() {
  if (!observing_policies_) return;
  observing_policies_ = false;
  if (PolicyProvider() == nullptr) return;
  RemovePolicyObserver(&sampling_);
  RemovePolicyObserver(this);
}

void COBQoroTelemetry::NotifyBeforeTerm() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  HMX_LOG(logging::LOG_PROGRESS) << "NotifyBeforeTerm";
  // The module takes no item after the first notice, so a second one has nothing to persist; it
  // must not store again either (the first cleared the base information: a second persist would
  // go under no user's key).
  if (shut_down_->IsClosed()) {
    HMX_LOG(logging::LOG_PROGRESS) << "NotifyBeforeTerm" << " Shut down already.";
    return;
  }
  if (metrics_->IsInitialized()) metrics_->UnInitService();
  // A running set-up of the event store waiting for another process's lock gives up first: the
  // drop waits for it.
  event_store_.StopWaiting();
  if (QoroTask::IQMTManager* manager = QoroTask::GetQMTManager()) manager->DropKey(EventDataManager::kTaskKey, false);
  RemovePolicyObservers();
  // From here every add is refused, on every thread. Those answered true before are admitted
  // now, whatever their tasks would have done (they are dropped with the module), so that the
  // flush persists them with the cache: first those waiting for a service, which may make one,
  // then each service's own.
  shut_down_->Close();
  AdmitQueuedAdds();
  for (const std::unique_ptr<zMonitorLogService>& service : services_) service->StopTakingItems();
  // What is persisted now waits for the next start: the services send nothing new after it.
  for (const std::unique_ptr<zMonitorLogService>& service : services_) {
    service->Flush();
    service->StopUploads();
  }
  TelemetryUserInfo user;
  TelemetryBaseInfoHelper::GetInstance().GetUserInfo(user);
  notice_user_id_ = user.user_id;
  uploads_stopped_ = true;
  TelemetryBaseInfoHelper::GetInstance().SetProvider(nullptr);
  advance_.SetHostDelegate(nullptr);
}

void COBQoroTelemetry::NotifyAppActive() { HMX_LOG(logging::LOG_PROGRESS) << "NotifyAppActive"; }

void COBQoroTelemetry::NotifyAppInActive() { HMX_LOG(logging::LOG_PROGRESS) << "NotifyAppInActive"; }

void COBQoroTelemetry::NotifyNetworkState(uint32_t, uint32_t) { HMX_LOG(logging::LOG_PROGRESS) << "NotifyNetworkState"; }

// ---- idle work ----

void COBQoroTelemetry::OnIdle() { HeartBeat(); }

void COBQoroTelemetry::HeartBeat() {
  QORO_DCHECK_ON_MAIN_RUNNER();
  if (metrics_->IsInitialized()) metrics_->HeartBeatDuties(Hmx::TimeTicks::Now());
  // Stores that failed, and reads of stored settings that gave up, are tried again, at most
  // every heartbeat interval.
  const Hmx::TimeTicks now = Hmx::TimeTicks::Now();
  if (last_store_retry_.is_null() || (now - last_store_retry_).InMilliseconds() >= zMonitorLogService::kHeartBeatIntervalMs) {
    last_store_retry_ = now;
    StorePendingWork();
    sampling_.ReadUnreadSettings();
  }
  const size_t count = services_.size();
  for (size_t i = 0; i < count; ++i) {
    const size_t index = (next_heartbeat_ + i) % count;
    if (services_[index]->HeartBeat(Hmx::TimeTicks::Now())) {
      next_heartbeat_ = (index + 1) % count;
      return;
    }
  }
}

// ---- policies ----

void COBQoroTelemetry::OnPolicyReady() {}

void COBQoroTelemetry::OnPolicyUpdated(const zpref::PolicyIdSet&) { InitEventDataMgr(); }

void COBQoroTelemetry::OnPolicyReady(int) {}

void COBQoroTelemetry::OnPolicyUpdated(int, const zpref::PolicyIdSet&) {}

IApplicationMetricsService* COBQoroTelemetry::MetricsServiceInterface() {
  return static_cast<IApplicationMetricsService*>(metrics_.get());
}

}  // namespace ns_qoro_telemetry
