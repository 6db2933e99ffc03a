#pragma once

// The per-category monitor-log pipeline: takes log items from host components, decides item by
// item whether to keep them, keeps the accepted ones in its upload cache counted per priority,
// and on the host's heartbeat settles finished upload jobs and makes new ones.
//
// Everything runs on "main.thread.runner"; only AddLogItem may be called from another thread
// (it re-posts itself there), and the factory calls, which touch no state. Debug builds check the
// main-runner operations, and AddLogItem's main-runner part (common/ThreadChecks.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Hmx/CStringT.h"
#include "Hmx/HmxTime.h"
#include "MonitorLog/QoroMonitorLogData.h"
#include "MonitorLog/QoroMonitorLogJobEngine.h"
#include "MonitorLog/QoroMonitorLogPendingAdds.h"
#include "MonitorLog/QoroMonitorLogUploadData.h"
#include "RateLimit/TelemetryRateLimitHelper.h"
#include "common/IBaseUniKeyHelper.h"
#include "common/ThreadAnnotations.h"
#include "core/QoroSnowplowUtils.h"
#include "qoro_telemetry/IMonitorLogService.h"
#include "qoro_telemetry/QoroMonitorLogTypes.h"

namespace qNet {
class IQNetAPI;
}

namespace ns_qoro_telemetry {

class IMonitorLogItem;
class IEventDataPersister;
class QoroMonitorLogSamplingUtil;
class TelemetryComposer;

// The room of one service's cache, shared by every thread that hands it items: what the cache
// holds plus what is reserved for items on their way to it. Every item enters the cache through
// one reservation, taken before it is queued (a worker's item, before the task is posted) or
// before it is admitted (an item of the main runner, the module's own included); the cache takes
// the reservation over with the item, and it is given back when the item is dropped on its way
// (composition, collection toggle, policy, sampling, duplicate, a task that never runs) or leaves
// the cache (its batch is settled or given up, the cache is deleted).
//
// The rule that keeps a reserved item from ever being refused:
// - Items: a reservation is granted only while the cache and the reservations hold fewer than
//   `maxItems`; each admitted item keeps its slot until it leaves the cache. The cache therefore
//   never holds more than `maxItems` items, and an item holding a reservation always fits.
// - Bytes: a reservation counts the item's estimate (QueuedItemBytes) while the item is on its
//   way and, from its admission on, what the cache counts for it (its rendered payload plus 2);
//   that change is made at admission and never refused. A reservation is granted while the
//   cache's bytes plus the reserved estimates do not exceed `maxBytes` (checked before the new
//   item, as the cache's own check was). The cache's bytes can pass `maxBytes` only by the last
//   item granted plus what composition and rendering added to the items on their way at that
//   moment (at most `maxItems` of them); once past, no reservation is granted until the cache
//   has shrunk below the limit.
//
// Threads: TryReserve and Release (and MonitorLogReservation) from any thread; the cache's size
// is published from the main runner only. The counts are guarded by one lock, so that a
// reservation and the admission that takes it over are each seen whole.
class MonitorLogBacklog {
 public:
  MonitorLogBacklog(size_t maxItems, uint64_t maxBytes) : max_items_(maxItems), max_bytes_(maxBytes) {}
  MonitorLogBacklog(const MonitorLogBacklog&) = delete;
  MonitorLogBacklog& operator=(const MonitorLogBacklog&) = delete;

  // Reserves room for one item counted with `bytes`; false (nothing reserved) when the cache and
  // the reservations already hold as many items, or more bytes, than the limits allow.
  bool TryReserve(uint64_t bytes) QORO_EXCLUDES(lock_);
  // Gives back a reservation whose item was dropped or never posted.
  void Release(uint64_t bytes) QORO_EXCLUDES(lock_);
  // Main runner: the cache now holds `items` items of `bytes` bytes (items that left it give
  // their room back).
  void PublishCached(size_t items, uint64_t bytes) QORO_EXCLUDES(lock_);
  // Main runner: PublishCached, then TryReserve, seen as one step.
  bool PublishAndReserve(size_t items, uint64_t bytes, uint64_t reserveBytes) QORO_EXCLUDES(lock_);
  // Main runner: the item of a reservation of `reservedBytes` was appended to the cache, which
  // now holds `items` items of `bytes` bytes: the reservation becomes the item's room in the
  // cache, with no moment in which another thread could take it.
  void AdmitReserved(uint64_t reservedBytes, size_t items, uint64_t bytes) QORO_EXCLUDES(lock_);

  // Reservations not yet taken over by the cache, and the cache's size as last published.
  size_t QueuedItems() const QORO_EXCLUDES(lock_);
  uint64_t QueuedBytes() const QORO_EXCLUDES(lock_);
  size_t CachedItems() const QORO_EXCLUDES(lock_);
  uint64_t CachedBytes() const QORO_EXCLUDES(lock_);

 private:
  bool ReserveLocked(uint64_t bytes) QORO_REQUIRES(lock_);
  // Takes one reservation of `bytes` off the reserved counts.
  void DropReservedLocked(uint64_t bytes) QORO_REQUIRES(lock_);

  const size_t max_items_;
  const uint64_t max_bytes_;
  mutable QoroLock lock_;
  size_t cached_items_ QORO_GUARDED_BY(lock_) = 0;
  uint64_t cached_bytes_ QORO_GUARDED_BY(lock_) = 0;
  size_t queued_items_ QORO_GUARDED_BY(lock_) = 0;
  uint64_t queued_bytes_ QORO_GUARDED_BY(lock_) = 0;
};

// One item's reservation in a backlog (which it keeps alive): given back when it is destroyed
// unless the cache took it over (Take). Move-only; empty when default-made or when the backlog
// refused it.
class MonitorLogReservation {
 public:
  MonitorLogReservation() = default;
  // Reserves `bytes` in `backlog`; empty when refused.
  static MonitorLogReservation Try(std::shared_ptr<MonitorLogBacklog> backlog, uint64_t bytes);
  // Main runner: publishes the cache's size first (see MonitorLogBacklog::PublishAndReserve).
  static MonitorLogReservation TryPublished(std::shared_ptr<MonitorLogBacklog> backlog, size_t cachedItems,
                                            uint64_t cachedBytes, uint64_t bytes);
  // The reservation a task's argument pack shares (its copies point to one), moved out; empty
  // when there is none.
  static MonitorLogReservation TakeShared(const std::shared_ptr<MonitorLogReservation>& shared);
  ~MonitorLogReservation() { GiveBack(); }
  MonitorLogReservation(MonitorLogReservation&& other) noexcept;
  MonitorLogReservation& operator=(MonitorLogReservation&& other) noexcept;
  MonitorLogReservation(const MonitorLogReservation&) = delete;
  MonitorLogReservation& operator=(const MonitorLogReservation&) = delete;

  explicit operator bool() const { return backlog_ != nullptr; }
  const MonitorLogBacklog* backlog() const { return backlog_.get(); }
  // Gives the reservation back now; empty afterwards.
  void GiveBack();
  // The cache took the item: nothing is given back. Returns the reserved bytes.
  uint64_t Take();

 private:
  MonitorLogReservation(std::shared_ptr<MonitorLogBacklog> backlog, uint64_t bytes)
      : backlog_(std::move(backlog)), bytes_(bytes) {}

  std::shared_ptr<MonitorLogBacklog> backlog_;
  uint64_t bytes_ = 0;
};

// The bytes an item is counted with while it is queued towards a service: the lengths of its
// string properties plus 2. Its payload is rendered only on the main runner, after composition.
uint64_t QueuedItemBytes(IMonitorLogItem* item);

// The first check of every AddLogItem (any thread): true when the module takes the item. False
// for a null item; for one this module did not make (CreateLogItem), which it could neither send
// nor persist, and for any item once `shutDown` is closed, both released; and for the very item
// the module holds already (added before), whose second hand-over is refused with nothing
// released, the held item staying as it was. Each refusal is logged (after the shut-down, once).
bool TakeLogItemHandOver(IMonitorLogItem* item, MonitorLogShutDown& shutDown, const char* logPrefix);

class zMonitorLogService : public IMonitorLogService, public IBaseUniKeyHelper<zMonitorLogService> {
 public:
  // The argument pack of a re-posted AddLogItem. The item travels owned: a task that is dropped
  // (the service is gone) releases it instead of leaking it.
  struct LogItemParam_s {
    TaskOwnedPtr<IMonitorLogItem> item;
    LogPriority priority = 0;
    std::unordered_set<QoroSnowplow::ObjectID> requiredObjectIds;
    // The item's room in the service's backlog; given back if the task never runs. Copies of
    // the pack share it.
    std::shared_ptr<MonitorLogReservation> reservation;
  };

  // Admission limits of the cache.
  static constexpr size_t kMaxCachedItems = 2500;
  static constexpr uint64_t kMaxCachedBytes = 100000000;
  // The heartbeat acts at most this often.
  static constexpr int64_t kHeartBeatIntervalMs = 500;
  // After the stop, a share whose answers have been quiet this long is stored again, and a share
  // that could not be stored is tried again at most this often.
  static constexpr int64_t kSettledShareGapMs = 500;
  // After the stop, while answers are still out, the share is stored again once at least this
  // many entries, this part of the share stored at the stop, and as many as earlier stores took
  // out were delivered since the last store.
  static constexpr size_t kSettledShareMinEntries = 16;
  static constexpr size_t kSettledShareMinPart = 16;

  zMonitorLogService();
  ~zMonitorLogService() override;
  zMonitorLogService(const zMonitorLogService&) = delete;
  zMonitorLogService& operator=(const zMonitorLogService&) = delete;

  IMonitorLogItem* CreateLogItem() override;
  void ReleaseLogItem(IMonitorLogItem* item) override;
  QoroSnowplow::ISnowplowObject* createObject(QoroSnowplow::ObjectID id) override;
  QoroSnowplow::ISnowplowObject* createSpObject(QoroSnowplow::ObjectID id) override;
  void ReleaseObject(QoroSnowplow::ISnowplowObject* record) override;
  // False, before anything else, for an item TakeLogItemHandOver refuses or finds held, and
  // after the shut-down (StopTakingItems), released. From a worker thread the item is refused
  // (false, released) at once when the backlog has no room for it; true means it was queued with
  // its reservation and will not be refused at the cache's limits. On the main runner the answer
  // is the admission's: false for an item dropped, larger than a batch may carry, or refused at
  // the limits, true for an item cached or a duplicate of a cached one.
  bool AddLogItem(IMonitorLogItem* item, LogPriority priority,
                  const std::unordered_set<QoroSnowplow::ObjectID>& requiredObjectIds) override;
  // AddLogItem after its first checks: the item was taken (TakeLogItemHandOver) and the module
  // is not shut down. Any thread.
  bool AddTakenLogItem(IMonitorLogItem* item, LogPriority priority,
                       const std::unordered_set<QoroSnowplow::ObjectID>& requiredObjectIds);
  // Main runner: AddLogItem for an item that already holds a reservation in this service's
  // backlog (one queued for the category before the service existed).
  bool AddReservedLogItem(IMonitorLogItem* item, LogPriority priority,
                          const std::unordered_set<QoroSnowplow::ObjectID>& requiredObjectIds,
                          MonitorLogReservation reservation);
  bool SendLog(const Hmx::CStringT<char>& payload, ZMonitorLogCategory category) override;
  void EnableManualSend() override;
  bool SendManualLogItem() override;
  void ReservedServiceSlot() override;
  bool QueryCollectorInfo(ZMonitorLogCategory category, CollectorInfo& info) override;
  bool ForwardHostNotify(ZMonitorLogCategory category, void* data) override;
  void SendCachedLogItems() override;
  bool ClearCachedLogItems() override;
  // Persists every cached payload entry and every cached item whose upload has not succeeded,
  // under the user's identifier, as this service's share of the stored list: it replaces what
  // this service (its category) stored before and keeps the other services' entries. Only reads
  // the cache: uploads go on afterwards. After StopUploads it stores under the user and collector
  // of the last persist before the stop.
  void PersistCachedLogItems() override;
  // The same; false when the share could not be stored (no app-data store, a failed write).
  bool StoreShare();
  // After the stop: stores the shares of these services that hold settled answers not stored
  // yet, all those stored under one key in one step of the store (each store rewrites the whole
  // stored list, so the shares of a burst's services cost one store together, not one each).
  static void StoreSettledShares(const std::vector<zMonitorLogService*>& services);
  // Instead of storing its own share alone, the service calls `storer`, which is to run
  // StoreSettledShares (with this service among them) at once. Set by the owner of several
  // services before the notice.
  void SetShareStorer(std::function<void()> storer);

  // Shares `backlog` (items may already be reserved in it) instead of the service's own; called
  // before the first item arrives and before the service is handed to other threads.
  void ShareBacklog(std::shared_ptr<MonitorLogBacklog> backlog);
  // Shares the telemetry service's shut-down state instead of the service's own; called before
  // the service is handed to other threads.
  void ShareShutDown(std::shared_ptr<MonitorLogShutDown> shutDown);
  // Shut-down, before the Flush: admits the adds still queued from other threads now, in the
  // order they were made (so that the Flush persists them with the cache), and from then on
  // refuses every add, on every thread.
  void StopTakingItems();
  // Borrowed pointers: the host's objects and the module's sampling, event store and composer
  // all outlive the service. Any of them may be null.
  void Init(qNet::IQNetAPI* networkApi, IQoroTelemetryHostDelegate* hostDelegate,
            QoroMonitorLogSamplingUtil* sampling, IEventDataPersister* persister, TelemetryComposer* composer,
            ZMonitorLogCategory category);
  // Puts a ready payload (a payload_data document, as persisted) back into the upload cache:
  // each of its events becomes a cached item of the priority the category's items get, uploaded,
  // retried, given up and persisted like any other. Its events were admitted once (it comes from
  // a failed send): the cache's limits do not refuse them, they are cached beyond them. False,
  // with the payload dropped and logged, when the text is not such a document (or an event is
  // larger than a batch may carry).
  bool TakeBackPayload(const Hmx::CStringT<char>& payload);
  // Shut-down: persists (always: the cache may have changed since an earlier persist), then
  // clears the cached payload entries (they stay in the share that later persists store).
  bool Flush();
  // Shut-down, after the Flush: from here on what the Flush persisted is left to the next start,
  // so that nothing is sent both by this run and by the next one. The service makes no upload
  // job any more (heartbeats and SendManualLogItem only settle answers) and SendLog keeps its
  // payload for the next start instead of sending it, in the late list beside the share (true
  // once it is kept: stored, or waiting for the retry when the store is held or full; false
  // without a store). Answers to what is still
  // out are settled as they arrive and the share is stored again (see ShareSettled): a delivered
  // batch or send leaves it, a failed one stays in it (a batch is no longer given up after
  // repeated failures). What is unanswered when the service goes stays persisted (sent at least
  // once). A store that failed is tried again until it holds.
  void StopUploads();
  // A service made after the notice: stopped from its start, its share persisted under
  // `userId` (the user the notice persisted for) and the category's collector.
  void StopUploads(const Hmx::CStringT<char>& userId);
  // One stretch of upload work: hands the last cut to the event store; or settles answered jobs
  // and makes new ones when due (at most every 500 ms; none after StopUploads); or, when neither
  // was to be done, deletes a slice of the settled items (see zMonitorLogData::ReleaseSettledSlice).
  // True when it handed a cut over, settled or made a job.
  bool HeartBeat(const Hmx::TimeTicks& now);

  // ---- inspection ----
  ZMonitorLogCategory Category() const { return category_; }
  bool IsManualMode() const { return manual_ != 0; }
  bool IsPersisted() const { return persisted_ != 0; }
  // The "run_id" of this service's entries in the persisted list, made fresh for each service.
  const std::string& RunId() const { return run_id_; }
  const zMonitorLogData& UploadData() const { return data_; }
  // Benchmarks and tests reshape the cache through it; the service's rules do not apply there
  // (the backlog takes the cache's new size at the next admission or heartbeat that settles).
  zMonitorLogData& MutableUploadDataForTesting() { return data_; }
  const MonitorLogPolicy& Policy() const { return policy_; }
  const zMonitorLogJobEngine& JobEngine() const { return engine_; }
  // The cache's room: items reserved and not yet admitted, and the cache's published size.
  const MonitorLogBacklog& Backlog() const { return *backlog_; }
  // The entries a persist of the share stores now: after the stop, each delivered answer the
  // service has settled takes its entries out, a failed one leaves them.
  size_t ShareEntries() const;
  // Nothing in the module adds ready payloads; tests add them to drive SendCachedLogItems.
  void AddCachedPayloadForTesting(const Hmx::CStringT<char>& payload, ZMonitorLogCategory category);

 private:
  struct CachedPayloadEntry {
    Hmx::CStringT<char> payload;
    ZMonitorLogCategory category = 0;
  };

  // `reservation`: the item's room, when it was reserved before it was queued; otherwise it is
  // reserved at the admission step.
  bool AddLogItemThreadSafe(IMonitorLogItem* item, LogPriority priority,
                            const std::unordered_set<QoroSnowplow::ObjectID>& requiredObjectIds,
                            MonitorLogReservation reservation);
  // The collection toggle of a collector category; false when the item is to be dropped.
  bool ApplyCollectionToggle(IMonitorLogItem* item, const CollectorInfo& info);
  void ApplyCollectorAttributes(IMonitorLogItem* item, const CollectorInfo& info);
  // The answer to a send without a job: an undelivered payload goes back into the cache.
  void OnDirectSendAnswered(const Hmx::CStringT<char>& payload, bool delivered);
  // After the stop: settles the answer at once; the share is stored again with the burst.
  void OnJobAnswered();
  // After the stop: an answer was settled; `delivered` when the stored share holds what it
  // delivered. The share is stored again at once, before the answers queued behind this one
  // settle, when the last answer is in or once what was delivered since the last store reaches
  // what earlier stores took out (see ShareSettled); a heartbeat once the answers have been quiet
  // for kSettledShareGapMs, or the service's end, stores what is left. A store that failed is
  // tried again at most every kSettledShareGapMs, from the answers as from the heartbeat.
  void ShareSettled(bool delivered);
  // After the stop: entries delivered and still in the stored share, and those the stores since
  // the stop took out.
  size_t DeliveredSinceStore() const;
  size_t DeliveredBeforeStore() const;
  // After the stop: stores the payloads SendLog was given since, as this service's entries of
  // the late list (kPersistedLateLogItemsApplication); false when they could not be stored,
  // which leaves them to be stored (the heartbeat and the service's end try again).
  bool StoreLatePayloads();
  // The share as a store writes it now (`held` keeps the texts not held elsewhere), and what a
  // store of it did.
  void CollectShare(PersistedShareView& share, std::vector<Hmx::CStringT<char>>& held);
  void ShareStored(bool stored, size_t entries);
  // Stores the shares of `services` (at least one, all under the same user) in one step of the
  // store; false when it failed.
  static bool StoreShares(const std::vector<zMonitorLogService*>& services);
  // The first cached item a persist stores now.
  size_t FirstUnsettledItem() const;
  // Whether an upload of this service (a batch or a send without a job) waits for its answer.
  bool AnswersOutstanding() const;
  // ShareSettled without an owner's storer, and the heartbeat once the gap has passed: stores
  // the share when it still holds something delivered.
  void StoreSettledShare();
  bool SettledShareDue(const Hmx::TimeTicks& now) const;
  // The late list's last store was tried at least the retry gap ago.
  bool LateListRetryDue(const Hmx::TimeTicks& now) const;
  // The consecutive failures a settled job is judged by (none after the stop).
  uint32_t FailuresForSettling() const;
  // Settles the answered jobs; true when there were any.
  bool SettleAnsweredJobs(const char* logPrefix);
  // Settles answered jobs, then makes and sends new ones unless `makeJobs` is false. True when
  // it settled or made a job.
  bool RunJobs(const Hmx::TimeTicks& now, bool makeJobs, const char* logPrefix);
  void FillCollectorInfo(CollectorInfo& info);
  // Main runner: a reservation for `item` (by its estimate), published cache size first; empty
  // (with the rejection logged) when the cache is at its limits.
  MonitorLogReservation ReserveOnMain(IMonitorLogItem* item);
  // Appends an item to the cache with its reservation, which the cache takes over, unless the
  // cache already holds an equal item (a duplicate, dropped; its reservation given back; true),
  // or its payload alone is larger than a batch may carry (refused, logged; false). A reserved
  // item is never refused at the cache's limits: the reservation is its room. Without a
  // reservation (an item taken back) it is cached beyond the limits.
  bool AdmitToCache(std::unique_ptr<IMonitorLogItem> item, LogPriority priority, MonitorLogReservation reservation);
  // Main runner: admits the add of a task (or of the shut-down) unless its item was admitted
  // already.
  void AdmitQueuedAdd(LogItemParam_s& param);
  // Tells the backlog the cache's size after a change on the main runner: items that left the
  // cache give their room back.
  void PublishCacheSize();

  IQoroTelemetryHostDelegate* host_delegate_ = nullptr;
  ZMonitorLogCategory category_ = 0;
  MonitorLogPolicy policy_;
  zMonitorLogData data_;
  zMonitorLogJobEngine engine_;
  Hmx::TimeTicks last_heartbeat_;
  QoroMonitorLogSamplingUtil* sampling_ = nullptr;
  TelemetryRateLimitHelper rate_limit_;
  uint32_t manual_ = 0;
  uint32_t persisted_ = 0;
  // Set by StopUploads.
  bool stopped_ = false;
  // Names this service's entries in the persisted list ("run_id"): its persists replace those
  // and keep every other entry, such as another process's of the same category on the same store
  // or an earlier run's that was never loaded.
  const std::string run_id_;
  // After the stop: the stored share still holds settled answers (ShareSettled); whether that is
  // because its last store failed; when it was last stored (or tried).
  bool share_stale_ = false;
  bool share_store_failed_ = false;
  Hmx::TimeTicks share_stored_;
  size_t share_stored_entries_ = 0;
  // The entries stored when the uploads stopped.
  size_t share_window_entries_ = 0;
  Hmx::TimeTicks last_share_answer_;
  std::function<void()> share_storer_;
  // The user and collector the share was last persisted for.
  Hmx::CStringT<char> share_user_id_;
  Hmx::CStringT<char> share_endpoint_;
  TelemetryComposer* composer_ = nullptr;
  std::vector<CachedPayloadEntry> cached_payloads_;
  // Cached payload entries a Flush cleared: no longer sent by this process, still undelivered,
  // so every later persist stores them again.
  std::vector<CachedPayloadEntry> flushed_payloads_;
  // What SendLog was given after the stop, stored in the late list; whether the list waits to
  // be stored again, and when that was last tried.
  std::vector<Hmx::CStringT<char>> late_payloads_;
  bool late_stale_ = false;
  Hmx::TimeTicks late_stored_;
  // Shared with the queued items and, in the telemetry service, with the items queued for this
  // category before the service was made.
  std::shared_ptr<MonitorLogBacklog> backlog_ = std::make_shared<MonitorLogBacklog>(kMaxCachedItems, kMaxCachedBytes);
  std::shared_ptr<MonitorLogShutDown> shut_down_ = std::make_shared<MonitorLogShutDown>();
  // The adds posted from other threads and not admitted yet.
  PendingLogItemAdds<LogItemParam_s> pending_adds_{/*open=*/true};
};

}  // namespace ns_qoro_telemetry
