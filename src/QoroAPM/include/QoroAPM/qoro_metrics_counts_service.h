#pragma once

// The counters: how often things happen in the client, keyed by log category and by a
// MetricsField field name. Every two hours, and at shut-down, the counters of each category
// become one "count_event" tracking event with one metrics-field entity per counter. The
// payloads composed at shut-down are added to those kept in the app-data store under the user's
// id (every process of the client on the store adds its own) and sent directly after the user's
// next login in the main process; each stays stored until the collector has answered "ok" to it.
//
// Everything runs on "main.thread.runner" (debug builds check it, common/ThreadChecks.h); no lock
// is taken.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Hmx/CStringT.h"
#include "Hmx/HmxTime.h"
#include "QoroAPM/MetricsItemRooms.h"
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

  // Shut-down: forgets the service pointers and the user id.
  void ClearForShutdown();

  // When the counters were last sent (or started), on the monotonic clock.
  Hmx::TimeTicks LastSend() const { return last_send_; }
  void SetLastSend(Hmx::TimeTicks time) { last_send_ = time; }
  const std::map<int32_t, std::vector<CountEntry>>& Counters() const { return counters_; }
  // The stored payloads this process knows of and that are not delivered yet: those read at the
  // last login and those composed at shut-down, in stored order.
  const std::vector<StoredCount>& StoredPayloads() const { return stored_->payloads; }
  const Hmx::CStringT<char>& UserId() const { return user_id_; }

 private:
  // What the login's sends share with their answers, which may come when the service is gone.
  struct StoredState {
    std::vector<StoredCount> payloads;
    // Sent and not answered yet, each under its store key: not sent again meanwhile.
    std::vector<std::pair<Hmx::CStringT<char>, StoredCount>> in_flight;
  };

  Hmx::CStringT<char> StoreKey() const;
  // Adds the payloads to the record stored for the user, in one step of the store.
  void AddStoredPayloads(const std::vector<StoredCount>& added);
  void ReadStoredPayloads();
  // Sends one stored payload; it leaves the store when its answer is "ok".
  void SendStoredPayload(const StoredCount& stored);
  void DropCounters();

  IQoroTelemetryAPI* telemetry_ = nullptr;
  IQoroTelemetryAdvanceAPI* advance_ = nullptr;
  IMetricsItemRooms* rooms_ = nullptr;
  std::map<int32_t, std::vector<CountEntry>> counters_;
  Hmx::TimeTicks last_send_;
  std::shared_ptr<StoredState> stored_ = std::make_shared<StoredState>();
  Hmx::CStringT<char> user_id_;
  // Kept only to mask it in log lines.
  Hmx::CStringT<char> account_id_;
};

}  // namespace ns_qoro_telemetry
