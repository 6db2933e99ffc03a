#pragma once

// The scenario store: the steps of scenarios that asked for persistence, kept in the host's
// key-value storage "scenario_shm" (section "SCENARIO_SECTION", key "SCENARIO" + session id) so
// that another process sharing the storage sees them. A scenario writes its whole record after
// every step; resetting it deletes the record.
//
// Every scenario's record is written, read and deleted under that scenario's own session id, so
// several persisted scenarios can be open at once without touching each other's records.
//
// Threads: the store is used on "main.thread.runner"; all its storage work (opening, reading,
// writing, deleting) runs on "scenario_key_value_persistence_runner", and the results come back
// to the main runner as tasks (debug builds check both sides, common/ThreadChecks.h). A step
// therefore costs the main runner a copy of the scenario's steps and one posted task; the
// record's JSON is built on the storage's runner, and a run of writes that the runner has not
// reached yet is written once, with the newest steps. Each write checks, in the same
// transaction, that the stored record is still the one this scenario stored last (a write that
// failed left the one before it, still its own) or the one it last took over: when another
// writer changed it, nothing is written, and the main runner takes the stored steps over, keeps
// the steps it added since its last stored write after them, and writes the result. A step
// whose write failed stays in memory and goes with the next write. An end is compared the same way, by a read queued
// behind the scenario's writes: the scenario's events are sent once it has answered, with what
// another writer added (or, when the store closes first, with the steps in memory).
//
// One store serves the module (ScenarioStore()). It is built unopened; the first access opens
// the storage and the manager's stop sequence closes it. At start the records older than a
// scenario's in-memory life are deleted: they are those of sessions that ended without their
// stop sequence, and those dated further ahead than that (written while the clock was ahead).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Hmx/CStringT.h"
#include "Hmx/HmxTime.h"
#include "QMDB/KeyValueStorage.h"
#include "common/IBaseUniKeyHelper.h"
#include "qoro_telemetry/QoroMonitorLogTypes.h"

namespace ns_qoro_telemetry {

class CMetricsScenarioService;

// A scenario's names with its session id.
struct MetricsScenarioBasicInfo {
  int32_t scenario_name = 0;
  int32_t scenario_location = 0;
  int32_t service_name = 0;
  int32_t log_category = static_cast<int32_t>(kMonitorLogCategoryMainProcess);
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
  // The monotonic clock at the step, for a step of this process; null for one read back from
  // the store (another process's, or an earlier run's), of which only the date is known.
  Hmx::TimeTicks ticks;
};

// The latest date a stored step time may hold (year 10000, in ms since the Unix epoch). A step
// time before the epoch or after it, or one that is missing, not an integer or null, can only
// come from a damaged record or a foreign writer: such a record is unreadable, so that every
// date the scenario code subtracts is one a clock could have read.
constexpr int64_t kLatestPlausibleStepTimeMs = 253402300800000;
inline bool IsPlausibleStepTime(int64_t ms) { return ms >= 0 && ms <= kLatestPlausibleStepTimeMs; }

// A scenario's side of its stored record. The scenario owns it (a reset starts a new one), so
// the storage's results, which hold it weakly, reach only the scenario that asked for them.
struct ScenarioRecordState {
  // What the storage's runner knows (touched by the record updates only, which all run there).
  struct RunnerSide {
    // The record this scenario last stored for certain: the record of a write is only known
    // stored when a later write finds it in the file (a write may fail at its commit).
    std::string written;
    // The record of the scenario's latest write, stored or not ("" once the next write saw
    // whether it was).
    std::string attempted;
  };

  explicit ScenarioRecordState(CMetricsScenarioService* owner) : scenario(owner) {}

  CMetricsScenarioService* scenario;
  std::shared_ptr<RunnerSide> runner = std::make_shared<RunnerSide>();
  // The JSON last written (empty before the first successful write).
  std::shared_ptr<const std::string> last_record = std::make_shared<const std::string>();
  // The stored record last taken over from another writer: the next write may replace it.
  std::shared_ptr<const std::string> taken_over = std::make_shared<const std::string>();
  // How many of the scenario's steps, from the first, the stored record holds as far as this
  // scenario knows: those of its last write that stored them (or found nothing to write), or
  // those taken over from the record. A write that failed leaves it as it was: its steps are
  // not in the file.
  size_t compared_steps = 0;
  // Bumped whenever the steps are taken over: results of writes made before are stale.
  uint64_t generation = 0;
  // The writes posted so far.
  uint64_t posted_writes = 0;
  // The rest of the scenario's end, waiting for the stored record (see ReadBeforeEnd).
  std::function<void()> ending;
};

class CMetricsScenarioDataBase : public IBaseUniKeyHelper<CMetricsScenarioDataBase> {
 public:
  static constexpr const char kStorageName[] = "scenario_shm";
  static constexpr const char kSection[] = "SCENARIO_SECTION";
  static constexpr const char kKeyPrefix[] = "SCENARIO";
  // Init gives up after this many failures in a row, until a persisted scenario is reset.
  static constexpr int32_t kMaxFailedInits = 10;

  CMetricsScenarioDataBase();
  ~CMetricsScenarioDataBase() override = default;
  CMetricsScenarioDataBase(const CMetricsScenarioDataBase&) = delete;
  CMetricsScenarioDataBase& operator=(const CMetricsScenarioDataBase&) = delete;

  // Opens the storage unless it is open or being opened (the opening is queued ahead of the
  // work that follows). False after too many failures.
  bool Init();
  // Writes the scenario's record (its names and all its steps). `first`: the begin step.
  void RecordSteps(CMetricsScenarioService& scenario, bool first);
  // A write found `stored` in place of the scenario's own record (another writer changed it):
  // the scenario takes the stored steps over, keeps the steps it added since the last compared
  // write after them, and writes the result.
  void GetRecordJsonData(CMetricsScenarioService& scenario, const std::string& stored);
  // The end of a persisted scenario, whose end step is added: its stored record is read on the
  // storage's runner and, on the main runner, the steps another writer stored are taken over
  // (the stored steps, then this scenario's own steps since its last compared write) before
  // `ended` runs. `ended` runs once, and only while the scenario is there and not reset: at the
  // storage's answer, or at FinishPendingEnds (the store closing) with the steps in memory.
  // False when nothing is read (not persisted, no session id, the storage cannot be opened or
  // asked): `ended` is not kept, and the caller ends with the steps it has.
  bool ReadBeforeEnd(CMetricsScenarioService& scenario, std::function<void()> ended);
  // The ends still waiting for the storage's answer go on now, with the steps in memory; their
  // answers, when they come, are ignored.
  void FinishPendingEnds();
  // Replaces the scenario's names, steps and sequence with the record stored under `key`, once
  // the storage has answered.
  void GetAllRecordSteps(CMetricsScenarioService& scenario, const Hmx::CStringT<char>& key);
  // A persisted scenario was reset: its record (under `sessionId`) is deleted and the storage is
  // initialised afresh at the next access.
  void DeleteOnReset(const Hmx::CStringT<char>& sessionId);
  // At start: deletes the stored records whose scenario began `maxAgeMs` or more before
  // `nowMs`, or is dated that far ahead of it, and those without a readable begin (when the
  // storage file exists; it is not created for this).
  void PruneExpired(int64_t nowMs, int64_t maxAgeMs);
  // Shut-down: the pending ends go on with the steps in memory, then the storage is closed
  // after its queued work; a later access opens it again.
  void Close();
  // The store's storage work still queued and the answers still to come are dropped, pending
  // ends included: nothing of the store runs afterwards, on any runner, until its next access.
  void DropQueued();

  bool IsInitialized() const { return initialised_; }
  int32_t FailedAttempts() const { return failed_attempts_; }
  const MetricsScenarioBasicInfo& LastRecordedScenario() const { return last_recorded_; }
  QMDB::KeyValueStorage& Storage() { return storage_; }

  static std::string RecordKey(const Hmx::CStringT<char>& sessionId);

 private:
  // The record text of these names and steps, or "" when there is no scenario name.
  static std::string BuildRecord(const MetricsScenarioBasicInfo& info, const std::vector<MetricsScenarioStepInfo>& steps);
  static QMDB::KeyValueStorageConfig StorageConfig();
  void OnInitialized(int code);
  // The scenario takes over `stored`, another writer's record (see GetRecordJsonData), without
  // writing.
  void AdoptStored(CMetricsScenarioService& scenario, const std::string& stored);
  // ParseJsonToStepInfo and what follows it: the scenario takes the stored record under `key`
  // over, keeping its own steps from `keepFrom` on after the stored ones (`stored`: how many
  // came from the record). False when the record does not parse (the scenario is left as it
  // is).
  bool TakeOver(CMetricsScenarioService& scenario, const Hmx::CStringT<char>& key, const std::string& value,
                size_t keepFrom, size_t* stored);

  // The scenario that wrote last (kept for inspection; every record is keyed by its own writer).
  MetricsScenarioBasicInfo last_recorded_;
  bool initialised_ = false;
  // An Initialize is queued or running on the storage's runner.
  bool initialising_ = false;
  QMDB::KeyValueStorage storage_;
  int32_t failed_attempts_ = 0;
  // The record states of the scenarios whose end waits for the storage's answer.
  std::vector<std::weak_ptr<ScenarioRecordState>> ending_;
};

// The module-wide scenario store (built unopened on first use, destroyed at unload).
CMetricsScenarioDataBase& ScenarioStore();

}  // namespace ns_qoro_telemetry
