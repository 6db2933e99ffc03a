#pragma once

// The scenario store: the steps of scenarios that asked for persistence, kept in the host's
// key-value storage "scenario_shm" (section "SCENARIO_SECTION", key "SCENARIO" + session id) so
// that another process sharing the storage sees them. A scenario writes its whole record after
// every step, compares the stored record with what it wrote last before it adds a step, and
// reloads the stored steps when another writer changed them; resetting it deletes the record.
//
// Every scenario's record is written, read and deleted under that scenario's own session id, so
// several persisted scenarios can be open at once without touching each other's records.
//
// One store serves the module (ScenarioStore() in common/QoroTelemetryConstants.h). It is used on
// "main.thread.runner" only. It is built unopened; the first access opens the storage and the
// manager's stop sequence closes it.

#include <cstdint>
#include <string>

#include "Hmx/CStringT.h"
#include "QMDB/KeyValueStorage.h"

namespace ns_qoro_telemetry {

class CMetricsScenarioService;

// A scenario's names with its session id.
struct MetricsScenarioBasicInfo {
  int32_t scenario_name = 0;
  int32_t scenario_location = 0;
  int32_t service_name = 0;
  int32_t log_category = 3;
  Hmx::CStringT<char> session_id;
};

// One recorded step.
struct MetricsScenarioStepInfo {
  int32_t module_name = 0;
  int32_t step_name = 0;
  int32_t sub_step = 0;
  int32_t step_type = 0;
  int64_t time_cost = 0;
  int64_t step_time = 0;  // ms since the Unix epoch
  int32_t sequence = 0;
};

class CMetricsScenarioDataBase {
 public:
  static constexpr const char kStorageName[] = "scenario_shm";
  static constexpr const char kSection[] = "SCENARIO_SECTION";
  static constexpr const char kKeyPrefix[] = "SCENARIO";
  // Init gives up after this many failures in a row, until a persisted scenario is reset.
  static constexpr int32_t kMaxFailedInits = 10;

  CMetricsScenarioDataBase();
  ~CMetricsScenarioDataBase() = default;
  CMetricsScenarioDataBase(const CMetricsScenarioDataBase&) = delete;
  CMetricsScenarioDataBase& operator=(const CMetricsScenarioDataBase&) = delete;

  // Opens the storage unless it is open. False after a failure (and at once after too many).
  bool Init();
  // Writes the scenario's record (its names and all its steps). `first`: the begin step.
  void RecordSteps(CMetricsScenarioService& scenario, bool first);
  // Reloads the scenario's steps when the stored record differs from what it wrote last.
  void GetRecordJsonData(CMetricsScenarioService& scenario);
  // Replaces the scenario's names, steps and sequence with the record stored under `key`.
  void GetAllRecordSteps(CMetricsScenarioService& scenario, const Hmx::CStringT<char>& key);
  // A persisted scenario was reset: its record (under `sessionId`) is deleted and the storage is
  // initialised afresh at the next access.
  void DeleteOnReset(const Hmx::CStringT<char>& sessionId);
  // Shut-down: closes the storage; a later access opens it again.
  void Close();

  bool IsInitialized() const { return initialised_; }
  int32_t FailedAttempts() const { return failed_attempts_; }
  const MetricsScenarioBasicInfo& LastRecordedScenario() const { return last_recorded_; }
  QMDB::KeyValueStorage& Storage() { return storage_; }

  static std::string RecordKey(const Hmx::CStringT<char>& sessionId);

 private:
  // The record text of the scenario, or "" when it has no scenario name.
  static std::string BuildRecord(const CMetricsScenarioService& scenario);

  // The scenario that wrote last (kept for inspection; every record is keyed by its own writer).
  MetricsScenarioBasicInfo last_recorded_;
  bool initialised_ = false;
  QMDB::KeyValueStorage storage_;
  int32_t failed_attempts_ = 0;
};

}  // namespace ns_qoro_telemetry
