#pragma once

// The counters: how often things happen in the client, keyed by log category and by a
// MetricsField field name. Every two hours, and at shut-down, the counters of each category
// become one "count_event" tracking event with one metrics-field entity per counter. The
// payloads composed at shut-down are added to those kept in the app-data store under the user's
// id (every process of the client on the store adds its own) and sent directly after the user's
// next login in the main process; each stays stored until the collector has answered "ok" to it.
// The answers take the delivered payloads out of the store in batches, not one update each (an
// update reads and writes the whole record).
//
// Everything runs on "main.thread.runner" (debug builds check it, common/ThreadChecks.h); no lock
// is taken.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Hmx/CStringT.h"
#include "Hmx/HmxTime.h"
#include "QoroAPM/MetricsItemRooms.h"
#include "QoroTask/QoroTask.h"
#include "core/ISnowplowObject.h"
#include "qoro_telemetry/IQoroTelemetryAPI.h"
#include "qoro_telemetry/QoroMonitorLogTypes.h"

namespace ns_qoro_telemetry {

class qoro_metrics_counts_service {
 public:
  // A payload kept in the app-data store, and the category it is sent to.
  struct StoredCount {
    int32_t category = 0;
    Hmx::CStringT<char> payload;
    bool operator==(const StoredCount& other) const { return category == other.category && payload == other.payload; }
  };

  struct CountEntry {
    uint32_t field_name = 0;  // e_MetricsField_field_name
    int64_t count = 0;        // the sum of the counts, held at the int64 bounds
    // Entities sent with this counter, owned until the send.
    std::vector<QoroSnowplow::ISnowplowObject*> entities;
  };

  // Send modes of HandleCountsMetricsEvents.
  static constexpr int kModePeriodic = 0;
  static constexpr int kModeShutdown = 1;

  // Prefix of the app-data key of the stored payloads (followed by the user id) and its section.
  static constexpr const char kStoreKeyPrefix[] = "SNOWPLOW_COUNTS";
  static constexpr const char kStoreSection[] = "QoroChat";

  qoro_metrics_counts_service() = default;
  ~qoro_metrics_counts_service();
  qoro_metrics_counts_service(const qoro_metrics_counts_service&) = delete;
  qoro_metrics_counts_service& operator=(const qoro_metrics_counts_service&) = delete;

  // `rooms`, when given: a periodic send reserves each category's room in its cache first, and a
  // category whose cache has none keeps its counters for the next send (or the shut-down's).
  void Init(IQoroTelemetryAPI* telemetry, IQoroTelemetryAdvanceAPI* advance, IMetricsItemRooms* rooms = nullptr);
  bool TrackingCountsMetricsEvents(uint32_t name, int64_t count, ZMonitorLogCategory category);
  bool TrackingCountsMetricsEvents2(uint32_t successName, uint32_t totalName, bool success, int64_t count,
                                    ZMonitorLogCategory category);
  // Takes the entities over in every case; those of a replaced list are released.
  bool AddCountsMetricsEntities(uint32_t name, std::vector<QoroSnowplow::ISnowplowObject*> entities);
  void HandleCountsMetricsEvents(int mode);
  void NotifyWebLoginOK();
  // Takes the delivered payloads that are still in the app-data store out of it, one update per
  // user's record. Those an update could not take out (the store failed) stay waiting for the
  // next one, and are not sent again meanwhile. Does nothing when nothing waits; the answers and
  // the login call it, the heartbeat and the shut-down may call it to retry.
  void StorePendingRemovals();
  // The key of the owner's tasks: the store updates the answers post carry it.
  void SetTaskKey(uint64_t key) { removals_->task_key = key; }
  // The owner goes, and its queued tasks with it: what waits is taken out of the store now, and
  // answers that still come post their updates without a key.
  void DetachFromOwner();

  // Shut-down: forgets the service pointers and the user id.
  void ClearForShutdown();
  // Stores the counters composed at shut-down whose store failed; they stay kept while it fails.
  void StoreUnstoredPayloads();
  bool HasUnstoredPayloads() const { return !unstored_.empty(); }

  // When the counters were last sent (or started), on the monotonic clock.
  Hmx::TimeTicks LastSend() const { return last_send_; }
  void SetLastSend(Hmx::TimeTicks time) { last_send_ = time; }
  const std::map<int32_t, std::vector<CountEntry>>& Counters() const { return counters_; }
  // The stored payloads this process knows of and that are not delivered yet: those read at the
  // last login and those composed at shut-down, in stored order.
  std::vector<StoredCount> StoredPayloads() const;
  const Hmx::CStringT<char>& UserId() const { return user_id_; }

 private:
  struct StoredCountHash {
    size_t operator()(const StoredCount& stored) const;
  };
  // Payloads with how many copies of each are meant.
  using CountedPayloads = std::unordered_map<StoredCount, size_t, StoredCountHash>;

  // What the login's sends share with their answers, which may come when the service is gone.
  struct StoredState {
    std::vector<StoredCount> payloads;
    // Delivered and still in `payloads` (one copy each per count): taken out of it in one pass
    // once they are half of it.
    CountedPayloads delivered;
    size_t delivered_count = 0;
    // Sent and not answered yet, under their store key: not sent again meanwhile.
    std::unordered_map<Hmx::CStringT<char>, CountedPayloads> in_flight;
  };

  // The delivered payloads still in one user's stored record.
  struct PendingRemovals {
    CountedPayloads delivered;
    size_t count = 0;  // of `delivered`, copies included
    // Taken out of the record since the login's sends began.
    size_t taken_out = 0;
    // Sends of the record waiting for their answer.
    size_t answers_out = 0;
    // How many waited when an update last failed (0: the last one did not fail).
    size_t failed_at = 0;
    // The key as the log shows it (the user id hashed).
    std::string logged_key;
  };
  // Shared with the answers, which keep it (and the store's updates) going when the service is
  // gone.
  struct StoreRemovals {
    std::unordered_map<Hmx::CStringT<char>, PendingRemovals> records;
    // An update is posted to the main runner and has not run yet.
    bool update_posted = false;
    // The key the update's task is posted with: its owner's, so that the task is dropped with
    // the module (whose end makes the update itself).
    uint64_t task_key = QoroTask::kNoKey;
  };

  Hmx::CStringT<char> StoreKey() const;
  // Adds the payloads to the record stored for the user, in one step of the store.
  void AddStoredPayloads(const std::vector<StoredCount>& added);
  void ReadStoredPayloads();
  // Sends one stored payload; it leaves the store when its answer is "ok".
  void SendStoredPayload(const StoredCount& stored);
  // Takes the delivered payloads out of the state's list, in one pass.
  static void DropDelivered(StoredState& state);
  // The list less one copy per count of `copies`, in one pass; the order stays.
  static std::vector<StoredCount> Without(std::vector<StoredCount> list, CountedPayloads copies);
  // The answer to one send: it is no longer out; delivered, it leaves the list and waits to be
  // taken out of the store, and an update is posted when a batch is due.
  static void OnAnswer(const std::weak_ptr<StoredState>& state, const std::shared_ptr<StoreRemovals>& removals,
                       const Hmx::CStringT<char>& key, const StoredCount& sent, bool keyed, bool delivered);
  // One update of the store per record with delivered payloads waiting; see StorePendingRemovals.
  static void TakeOutDelivered(StoreRemovals& removals);
  void DropCounters();

  // Counters composed at shut-down and not stored yet, under the key they go to.
  struct UnstoredPayloads {
    Hmx::CStringT<char> key;
    std::vector<StoredCount> payloads;
  };

  IQoroTelemetryAPI* telemetry_ = nullptr;
  IQoroTelemetryAdvanceAPI* advance_ = nullptr;
  IMetricsItemRooms* rooms_ = nullptr;
  std::map<int32_t, std::vector<CountEntry>> counters_;
  Hmx::TimeTicks last_send_;
  std::shared_ptr<StoredState> stored_ = std::make_shared<StoredState>();
  std::vector<UnstoredPayloads> unstored_;
  std::shared_ptr<StoreRemovals> removals_ = std::make_shared<StoreRemovals>();
  Hmx::CStringT<char> user_id_;
  // Kept only to mask it in log lines.
  Hmx::CStringT<char> account_id_;
};

}  // namespace ns_qoro_telemetry
