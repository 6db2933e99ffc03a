#pragma once

// The telemetry service: what host components reach through "qorous.class.iQorotelemetryAPI".
// It creates records and log items, hands log items to one monitor-log service per category,
// carries the module's lifecycle (the host's after-init and before-term notices, two policy
// observers, the event store and the metrics manager) and drives everything from the host's idle
// callback.
//
// All state belongs to "main.thread.runner". Only AddLogItem may be called from another thread:
// it re-posts itself there under the service's unique key. The factory calls (CreateLogItem,
// ReleaseLogItem, createObject, createSpObject, ReleaseObject) and the persisted-item calls
// touch no state of the service and may be made anywhere. The operations that use the state
// check in debug builds that they run on the main runner (common/ThreadChecks.h).

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "EventDataManager/ZEventDataManager.h"
#include "Hmx/HmxMessageQueue.h"
#include "Hmx/HmxTime.h"
#include "MonitorLog/QoroMonitorLogPendingAdds.h"
#include "MonitorLog/QoroMonitorLogSampling.h"
#include "QoroTelemetry/QoroTelemetryAdvance.h"
#include "common/IBaseUniKeyHelper.h"
#include "common/ThreadAnnotations.h"
#include "composer/QoroTelemetryComposer.h"
#include "qoro_telemetry/IAppStateListener.h"
#include "qoro_telemetry/IQoroTelemetryAPI.h"
#include "zpref/zpref.h"

namespace ns_qoro_telemetry {

class CApplicationMetricsServiceMgr;
class IApplicationMetricsService;
class MonitorLogBacklog;
class MonitorLogReservation;
class zMonitorLogService;

class COBQoroTelemetry : public IQoroTelemetryAPI,
                         public IAppStateListener,
                         public Hmx::IOBIdleHandler,
                         public zpref::IPolicyUpdateObserver,
                         public IBaseUniKeyHelper<COBQoroTelemetry> {
 public:
  // The arguments of an AddLogItem made off the main runner. The item travels owned: a task that
  // is dropped (the service is gone) releases it instead of leaking it.
  struct LogItemParam_s {
    TaskOwnedPtr<IMonitorLogItem> item;
    ZMonitorLogCategory category = 0;
    LogPriority priority = 0;
    RequiredObjectIds requiredObjectIds;
    // The item's place among those waiting for a service, and its room in the category's
    // backlog (which the service shares once it is made); both given back if the task never
    // runs. Copies of the pack share them.
    std::shared_ptr<MonitorLogReservation> unrouted;
    std::shared_ptr<MonitorLogReservation> reservation;
  };

  COBQoroTelemetry();
  ~COBQoroTelemetry() override;
  COBQoroTelemetry(const COBQoroTelemetry&) = delete;
  COBQoroTelemetry& operator=(const COBQoroTelemetry&) = delete;

  // ---- IQoroTelemetryAPI ----
  void Init(IQoroTelemetryHostDelegate* hostDelegate, IQoroSamplingDelegate* samplingDelegate,
            ITelemetryBaseInfoProvider* baseInfoProvider, qNet::IQNetAPI* networkApi) override;
  void Uninit() override;
  IMonitorLogService* MakeMonitorlogService(ZMonitorLogCategory category) override;
  void Reserved() override;
  bool GetBaseInfo(TelemetryBaseInfo& info) override;
  IMonitorLogService* GetMonitorLogService(ZMonitorLogCategory category) override;
  void RegisterDelegate(IQoroTelemetryBizDelegate* delegate) override;
  void UnRegisterDelegate(IQoroTelemetryBizDelegate* delegate) override;
  IMonitorLogItem* CreateLogItem() override;
  bool ComposeEntities(IMonitorLogItem* item) override;
  void ReleaseLogItem(IMonitorLogItem* item) override;
  QoroSnowplow::ISnowplowObject* createObject(QoroSnowplow::ObjectID id) override;
  QoroSnowplow::ISnowplowObject* createSpObject(QoroSnowplow::ObjectID id) override;
  void ReleaseObject(QoroSnowplow::ISnowplowObject* record) override;
  bool AddLogItem(IMonitorLogItem* item, ZMonitorLogCategory category, LogPriority priority,
                  const RequiredObjectIds& requiredObjectIds) override;
  void SendLog(const Hmx::CStringT<char>& payload, ZMonitorLogCategory category) override;
  void SendCachedLogItems(ZMonitorLogCategory category) override;
  void ClearCachedLogItems(ZMonitorLogCategory category) override;
  void PersistCachedLogItems(ZMonitorLogCategory category) override;
  uint32_t LoadPersistedLogItems(const Hmx::CStringT<char>& key, std::vector<Hmx::CStringT<char>>& payloads,
                                 std::vector<uint32_t>& categories) override;
  void ClearPersistedLogItems(const Hmx::CStringT<char>& key) override;

  // ---- IAppStateListener ----
  void NotifyAfterInit() override;
  void NotifyBeforeTerm() override;
  void NotifyAppActive() override;
  void NotifyAppInActive() override;
  void NotifyNetworkState(uint32_t state, uint32_t flag) override;

  // ---- Hmx::IOBIdleHandler ----
  void OnIdle() override;

  // ---- zpref::IPolicyUpdateObserver (the service observes policy 97 only) ----
  void OnPolicyReady() override;
  void OnPolicyUpdated(const zpref::PolicyIdSet& policyIds) override;
  void OnPolicyReady(int scope) override;
  void OnPolicyUpdated(int scope, const zpref::PolicyIdSet& policyIds) override;

  // Posts the event-store initialisation to "io.thread.runner" (it opens the database only while
  // policy 97 is on). Runs from NotifyAfterInit and on every update of policy 97.
  virtual void InitEventDataMgr();

  // The idle work: the metrics manager's duties while it is initialised, then the monitor-log
  // services' heartbeats, in turn from the one after the service that last settled or made a
  // job, up to the first that does so again. A beat that settles or cuts a batch holds the main
  // runner for a while; two services doing it in one beat would add up, so the services after
  // it take their turn at the next beat.
  void HeartBeat();

  // ---- the owned parts, as the module object hands them out ----
  QoroMonitorLogSampling& Sampling() { return sampling_; }
  EventDataManager& EventStore() { return event_store_; }
  CApplicationMetricsServiceMgr& MetricsManager() { return *metrics_; }
  IApplicationMetricsService* MetricsServiceInterface();
  COBQoroTelemetryAdvance& Advance() { return advance_; }
  TelemetryComposer& Composer() { return composer_; }

  // ---- inspection ----
  size_t MonitorLogServiceCount() const { return services_.size(); }
  IQoroTelemetryHostDelegate* HostDelegate() const { return host_delegate_; }
  qNet::IQNetAPI* NetworkApi() const { return network_api_; }
  bool IsObservingPolicies() const { return observing_policies_; }

 private:
  // Clears that could not be stored yet (another process held the store, a full disk): the whole
  // key, or the records of these marks. Tried again from the heartbeat and at the end; a load of
  // the key meanwhile leaves out the records still to be taken out, which were handed back once.
  struct PendingClear {
    bool whole = false;
    std::vector<uint64_t> marks;
  };
  // A stored list: its application in the store (one of the module's constants) and its key.
  using StoredListKey = std::pair<const char*, std::string>;
  // What the last load of a stored list read: whether it read the list at all (false: absent, or
  // the store could not be read), and the marks of the records it handed back.
  struct LoadedList {
    bool read = false;
    std::vector<uint64_t> marks;
  };
  // The metrics' rooms in the upload caches (IMetricsItemRooms), reserved in the categories'
  // backlogs.
  class MetricsItemRooms;

  zMonitorLogService* FindService(ZMonitorLogCategory category) const;
  // The service of a category as last published for other threads, or null (none made yet, or
  // the host's objects are detached).
  zMonitorLogService* FindPublishedService(ZMonitorLogCategory category) const;
  // Publishes the current service list for other threads.
  void PublishServices();
  // The main-runner part of AddLogItem, for an item already taken; `reservation`, when it holds
  // one, is the item's room in the category's backlog.
  bool AddLogItemOnMain(IMonitorLogItem* item, ZMonitorLogCategory category, LogPriority priority,
                        const RequiredObjectIds& requiredObjectIds, const char* logPrefix,
                        MonitorLogReservation reservation);
  // The backlog of a category (0 stands for the process's own), made on first use: the one its
  // service uses, and the one items queued for the category before its service exists reserve
  // their room in, so that they are counted against the cache they will enter. Any thread.
  std::shared_ptr<MonitorLogBacklog> CategoryBacklog(ZMonitorLogCategory category) QORO_EXCLUDES(backlogs_lock_);
  void RemovePolicyObservers();
  // Main runner: admits the add of a task (or of Uninit or the shut-down) unless its item was
  // admitted already.
  void AdmitQueuedAdd(LogItemParam_s& param);
  // Main runner: admits every add still queued for a category without a published service, in
  // the order made, and refuses later ones until Init opens the queue again.
  void AdmitQueuedAdds();
  // Tries the clear of a list left to be done (with `more` added to it); what still cannot be
  // stored stays pending. Any thread.
  void StorePendingClear(const StoredListKey& stored, PendingClear more) QORO_EXCLUDES(loaded_persisted_lock_);
  // After the notice: a service's share holds answers to store; the shares of every service that
  // hold some are stored together, at once, in one step of the store.
  void StoreSettledShares();
  // Tries every store left to be done: the clears, the saved sampling settings, the counters kept
  // at shut-down. Main runner.
  void StorePendingWork() QORO_EXCLUDES(loaded_persisted_lock_);

  QoroMonitorLogSampling sampling_;
  EventDataManager event_store_;
  // Outlives the metrics manager, which holds it.
  std::unique_ptr<MetricsItemRooms> metrics_rooms_;
  std::unique_ptr<CApplicationMetricsServiceMgr> metrics_;
  COBQoroTelemetryAdvance advance_;
  qNet::IQNetAPI* network_api_ = nullptr;
  IQoroTelemetryHostDelegate* host_delegate_ = nullptr;
  // One monitor-log service per category, owned for the module object's life.
  std::vector<std::unique_ptr<zMonitorLogService>> services_;
  // The service whose heartbeat comes first at the next beat (main runner).
  size_t next_heartbeat_ = 0;
  // The service list as other threads read it: an immutable copy, replaced whenever a service
  // is made. Earlier copies are kept until the end, as a worker may still be reading one.
  std::atomic<const std::vector<zMonitorLogService*>*> published_services_{nullptr};
  std::vector<std::unique_ptr<const std::vector<zMonitorLogService*>>> published_snapshots_;
  // Items posted from other threads for a category that has no service yet (all categories
  // together).
  std::shared_ptr<MonitorLogBacklog> unrouted_backlog_;
  // Those items' adds until their tasks admit them; open from Init to Uninit or the shut-down.
  PendingLogItemAdds<LogItemParam_s> pending_adds_{/*open=*/false};
  // Closed by the before-term notice; shared with every service.
  std::shared_ptr<MonitorLogShutDown> shut_down_ = std::make_shared<MonitorLogShutDown>();
  // Set once the notice has stopped the services' uploads: a service made later is stopped from
  // its start and persists under the user the notice persisted for (the base information is gone
  // by then).
  bool uploads_stopped_ = false;
  Hmx::CStringT<char> notice_user_id_;
  QoroLock backlogs_lock_;
  std::map<ZMonitorLogCategory, std::shared_ptr<MonitorLogBacklog>> backlogs_ QORO_GUARDED_BY(backlogs_lock_);
  TelemetryComposer composer_;
  bool observing_policies_ = false;
  // What the last LoadPersistedLogItems of each key read, per stored list, so that its clear takes
  // out only that and keeps what another process stored under the key since (all of a list the
  // load did not read).
  QoroLock loaded_persisted_lock_;
  std::map<StoredListKey, LoadedList> loaded_persisted_ QORO_GUARDED_BY(loaded_persisted_lock_);
  std::map<StoredListKey, PendingClear> pending_clears_ QORO_GUARDED_BY(loaded_persisted_lock_);
  // When the heartbeat last tried the stores left to be done again.
  Hmx::TimeTicks last_store_retry_;
};

}  // namespace ns_qoro_telemetry
