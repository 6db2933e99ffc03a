#pragma once

// The per-category monitor-log pipeline: takes log items from host components, decides item by
// item whether to keep them, keeps the accepted ones in its upload cache counted per priority,
// and on the host's heartbeat settles finished upload jobs and makes new ones.
//
// Everything runs on "main.thread.runner"; only AddLogItem may be called from another thread
// (it re-posts itself there), and the factory calls, which touch no state. Debug builds check the
// main-runner operations, and AddLogItem's main-runner part (common/ThreadChecks.h).

#include <atomic>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "Hmx/CStringT.h"
#include "Hmx/HmxTime.h"
#include "MonitorLog/QoroMonitorLogData.h"
#include "MonitorLog/QoroMonitorLogJobEngine.h"
#include "MonitorLog/QoroMonitorLogUploadData.h"
#include "RateLimit/TelemetryRateLimitHelper.h"
#include "common/IBaseUniKeyHelper.h"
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

// What a service holds in its cache plus what other threads have queued towards it, readable
// from any thread, so that a burst of items from worker threads cannot pile up posted tasks far
// beyond what the cache may hold. The service publishes its cache's size from the main runner;
// a worker reserves room for each item it posts, and the service gives it back when it takes
// the posted task.
class MonitorLogBacklog {
 public:
  MonitorLogBacklog(size_t maxItems, uint64_t maxBytes) : max_items_(maxItems), max_bytes_(maxBytes) {}
  MonitorLogBacklog(const MonitorLogBacklog&) = delete;
  MonitorLogBacklog& operator=(const MonitorLogBacklog&) = delete;

  // Reserves room for one item of about `bytes`; false (nothing reserved) when the cache and
  // the queued items already hold as many items or bytes as the limits allow.
  bool TryReserve(uint64_t bytes);
  // Gives back a reservation: its item was taken by the service or never posted.
  void Release(uint64_t bytes);
  // The cache's current size (main runner).
  void PublishCached(size_t items, uint64_t bytes);

  size_t QueuedItems() const { return queued_items_.load(std::memory_order_relaxed); }
  uint64_t QueuedBytes() const { return queued_bytes_.load(std::memory_order_relaxed); }

 private:
  const size_t max_items_;
  const uint64_t max_bytes_;
  std::atomic<size_t> cached_items_{0};
  std::atomic<uint64_t> cached_bytes_{0};
  std::atomic<size_t> queued_items_{0};
  std::atomic<uint64_t> queued_bytes_{0};
};

// The bytes an item is counted with while it is queued towards a service: the lengths of its
// string properties plus 2. Its payload is rendered only on the main runner, after composition.
uint64_t QueuedItemBytes(IMonitorLogItem* item);

class zMonitorLogService : public IMonitorLogService, public IBaseUniKeyHelper<zMonitorLogService> {
 public:
  // The argument pack of a re-posted AddLogItem. The item travels owned: a task that is dropped
  // (the service is gone) releases it instead of leaking it.
  struct LogItemParam_s {
    TaskOwnedPtr<IMonitorLogItem> item;
    LogPriority priority = 0;
    std::unordered_set<QoroSnowplow::ObjectID> requiredObjectIds;
    uint64_t queuedBytes = 0;  // reserved in the service's backlog until the task runs
  };

  // Admission limits of the cache.
  static constexpr size_t kMaxCachedItems = 2500;
  static constexpr uint64_t kMaxCachedBytes = 100000000;
  // The heartbeat acts at most this often.
  static constexpr int64_t kHeartBeatIntervalMs = 500;

  zMonitorLogService();
  ~zMonitorLogService() override;
  zMonitorLogService(const zMonitorLogService&) = delete;
  zMonitorLogService& operator=(const zMonitorLogService&) = delete;

  IMonitorLogItem* CreateLogItem() override;
  void ReleaseLogItem(IMonitorLogItem* item) override;
  QoroSnowplow::ISnowplowObject* createObject(QoroSnowplow::ObjectID id) override;
  QoroSnowplow::ISnowplowObject* createSpObject(QoroSnowplow::ObjectID id) override;
  void ReleaseObject(QoroSnowplow::ISnowplowObject* record) override;
  bool AddLogItem(IMonitorLogItem* item, LogPriority priority,
                  const std::unordered_set<QoroSnowplow::ObjectID>& requiredObjectIds) override;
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
  // the cache: uploads go on afterwards.
  void PersistCachedLogItems() override;

  // Borrowed pointers: the host's objects and the module's sampling, event store and composer
  // all outlive the service. Any of them may be null.
  void Init(qNet::IQNetAPI* networkApi, IQoroTelemetryHostDelegate* hostDelegate,
            QoroMonitorLogSamplingUtil* sampling, IEventDataPersister* persister, TelemetryComposer* composer,
            ZMonitorLogCategory category);
  // Puts a ready payload (a payload_data document, as persisted) back into the upload cache:
  // each of its events becomes a cached item of the priority the category's items get, uploaded,
  // retried, given up and persisted like any other. False, with the payload dropped and logged,
  // when the text is not such a document or the cache is at its limits.
  bool TakeBackPayload(const Hmx::CStringT<char>& payload);
  // Shut-down: persists (always: the cache may have changed since an earlier persist), then
  // clears the cached payload entries (they stay in the share that later persists store).
  bool Flush();
  // Settles answered jobs and makes new ones when due; acts at most every 500 ms.
  void HeartBeat(const Hmx::Time& now);

  // ---- inspection ----
  ZMonitorLogCategory Category() const { return category_; }
  bool IsManualMode() const { return manual_ != 0; }
  bool IsPersisted() const { return persisted_ != 0; }
  const zMonitorLogData& UploadData() const { return data_; }
  // Benchmarks and tests reshape the cache through it; the service's rules do not apply there.
  zMonitorLogData& MutableUploadDataForTesting() { return data_; }
  const MonitorLogPolicy& Policy() const { return policy_; }
  const zMonitorLogJobEngine& JobEngine() const { return engine_; }
  // Items posted from other threads and not yet taken on the main runner.
  const MonitorLogBacklog& Backlog() const { return backlog_; }
  // Nothing in the module adds ready payloads; tests add them to drive SendCachedLogItems.
  void AddCachedPayloadForTesting(const Hmx::CStringT<char>& payload, ZMonitorLogCategory category);

 private:
  struct CachedPayloadEntry {
    Hmx::CStringT<char> payload;
    ZMonitorLogCategory category = 0;
  };

  bool AddLogItemThreadSafe(IMonitorLogItem* item, LogPriority priority,
                            const std::unordered_set<QoroSnowplow::ObjectID>& requiredObjectIds);
  // The collection toggle of a collector category; false when the item is to be dropped.
  bool ApplyCollectionToggle(IMonitorLogItem* item, const CollectorInfo& info);
  void ApplyCollectorAttributes(IMonitorLogItem* item, const CollectorInfo& info);
  // The answer to a send without a job: an undelivered payload goes back into the cache.
  void OnDirectSendAnswered(const Hmx::CStringT<char>& payload, bool delivered);
  // Settles answered jobs, then makes and sends new ones unless `makeJobs` is false.
  void RunJobs(const Hmx::Time& now, bool makeJobs, const char* logPrefix);
  void FillCollectorInfo(CollectorInfo& info);
  // Appends an admitted item to the cache unless the cache is at its limits (rejected, logged)
  // or already holds an equal item (a duplicate, dropped).
  enum class Admission { kCached, kDuplicate, kRejected };
  Admission AdmitToCache(std::unique_ptr<IMonitorLogItem> item, LogPriority priority);
  // Tells the backlog the cache's size after a change on the main runner.
  void PublishCacheSize();

  IQoroTelemetryHostDelegate* host_delegate_ = nullptr;
  ZMonitorLogCategory category_ = 0;
  MonitorLogPolicy policy_;
  zMonitorLogData data_;
  zMonitorLogJobEngine engine_;
  Hmx::Time last_heartbeat_;
  QoroMonitorLogSamplingUtil* sampling_ = nullptr;
  TelemetryRateLimitHelper rate_limit_;
  uint32_t manual_ = 0;
  uint32_t persisted_ = 0;
  TelemetryComposer* composer_ = nullptr;
  std::vector<CachedPayloadEntry> cached_payloads_;
  // Cached payload entries a Flush cleared: no longer sent by this process, still undelivered,
  // so every later persist stores them again.
  std::vector<CachedPayloadEntry> flushed_payloads_;
  MonitorLogBacklog backlog_{kMaxCachedItems, kMaxCachedBytes};
};

}  // namespace ns_qoro_telemetry
