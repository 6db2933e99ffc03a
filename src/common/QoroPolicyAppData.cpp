/*
 * Wraps the host's policy queries and its application data store so that callers get plain results
 * and a missing provider or store reads as failure. Each keyed store call asks AppDataStoreWait
 * how long it may wait for the store's lock and then passes its status through NoteRead or
 * NoteWrite. Those keep a process-wide busy flag, which shortens the wait of the calls that
 * follow. A ScopedFinalAppDataStores object replaces that rule with one deadline shared by the
 * calls made while it lives. The user id read stands apart, with its own store and its own
 * deadline.
 */
#include "common/QoroPolicyAppData.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

#include "Hmx/HmxPolicy.h"

namespace ns_qoro_telemetry {

const char* const kAppDataApplication = "QoroChat";
const char* const kMonitorLogPolicyApplication = "db.section.minitor.log";
const char* const kMonitorLogPolicyKey = "monitor.log.policy.json";
const char* const kSamplingVersionKey = "sys.qoro.data.telemetry.sampling.version";
const char* const kSamplingConfigKey = "sys.qoro.data.telemetry.sampling.config";
const char* const kSamplingAccountTypeKey = "sys.qoro.data.telemetry.sampling.account.type";

zpref::IPolicyProvider* PolicyProvider() { return zpref::GetPolicyProvider(); }

bool AddPolicyObserver(zpref::IPolicyUpdateObserver* observer, const std::set<int>& policyIds) {
  zpref::IPolicyProvider* provider = PolicyProvider();
  if (!provider || !observer) return false;
  return provider->AddObserver(observer, policyIds, 0, 0);
}

// True means the removal was passed to the provider, not that the observer had been registered.
bool RemovePolicyObserver(zpref::IPolicyUpdateObserver* observer) {
  zpref::IPolicyProvider* provider = PolicyProvider();
  if (!provider || !observer) return false;
  provider->RemoveObserver(observer);
  return true;
}

bool ReadBooleanPolicy(int id, int& value) {
  // Read into a local first, so that a failed query leaves the caller's value, such as a preset
  // default, untouched. ReadStringPolicy does the same.
  int read = 0;
  if (!Hmx::QueryBooleanPolicyValueFromMemory(id, read, nullptr, nullptr, nullptr)) return false;
  value = read;
  return true;
}

bool ReadStringPolicy(int id, Hmx::CStringT<char>& value) {
  Hmx::CStringT<char> read;
  if (!Hmx::QueryStringPolicyValueFromMemory(id, read, nullptr, nullptr, nullptr)) return false;
  value = read;
  return true;
}

bool IsBooleanPolicyOn(int id) {
  int value = 0;
  // A policy that cannot be read counts as off, just like one read as 0.
  return ReadBooleanPolicy(id, value) && value != 0;
}

bool IsPolicyConfigured(int id) { return Hmx::IsPolicyConfigured(id, true); }

bool UpdatePolicyUserSetting(int id, const Hmx::CStringT<char>& text) {
  return Hmx::UpdateUserSettingAsString(id, text, 1, nullptr);
}

Hmx::IQoroAppPropDataApi* AppDataStore() { return Hmx::GetQoroAppPropDataApi(Hmx::kAppPropDataApplication); }

namespace {

using SteadyClock = std::chrono::steady_clock;
using ReadStatus = Hmx::IQoroAppPropDataApi::ReadStatus;
using UpdateStatus = Hmx::IQoroAppPropDataApi::UpdateStatus;

// Real time: the module's clocks may be driven by hand in tests, a lock is held in real time.
int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now().time_since_epoch()).count();
}

// Relaxed order is enough: the flag is only a hint for the next wait and no other data is
// published through it.
std::atomic<bool> g_found_busy{false};
// The deadline of the final stores (steady milliseconds), 0 outside them.
std::atomic<int64_t> g_final_deadline_ms{0};

// What a write tells of the lock: held past the wait, or free (it committed). A failure (a full
// disk, no store) tells nothing.
UpdateStatus NoteWrite(UpdateStatus status) {
  // Committed and other non-failed results clear the flag, kBusy sets it, and kFailed leaves it as
  // it was.
  if (status != UpdateStatus::kFailed) g_found_busy.store(status == UpdateStatus::kBusy, std::memory_order_relaxed);
  return status;
}

// A read that gave up on the lock tells that it is held; one that did not need it (any read of an
// open file, which does not wait for a writer) tells nothing.
ReadStatus NoteRead(ReadStatus status) {
  if (status == ReadStatus::kBusy) g_found_busy.store(true, std::memory_order_relaxed);
  return status;
}

}  // namespace

int64_t AppDataStoreWait() {
  // The final deadline takes precedence over the busy flag, so even a lock found held is waited
  // for until then. With a deadline of 5000, a call at 4800 may wait 200 ms and a call at 5100
  // gets 0, not a negative wait.
  const int64_t deadline = g_final_deadline_ms.load(std::memory_order_acquire);
  if (deadline != 0) return std::max<int64_t>(0, deadline - SteadyNowMs());
  // Once the lock was found held, later calls try without waiting, so a long hold costs the
  // calling thread the full wait about once instead of on every call. The next write that gets
  // through clears the flag and restores the wait.
  return g_found_busy.load(std::memory_order_relaxed) ? 0 : kMainRunnerStoreWaitMs;
}

bool AppDataStoreFoundBusy() { return g_found_busy.load(std::memory_order_relaxed); }

ScopedFinalAppDataStores::ScopedFinalAppDataStores() {
  int64_t none = 0;
  // Only the scope that finds 0 sets the deadline. A nested one fails the exchange, keeps the
  // running deadline instead of extending it, and leaves the clearing to the outermost scope.
  outermost_ = g_final_deadline_ms.compare_exchange_strong(none, SteadyNowMs() + kFinalStoresWaitMs,
                                                           std::memory_order_acq_rel);
}

ScopedFinalAppDataStores::~ScopedFinalAppDataStores() {
  if (outermost_) g_final_deadline_ms.store(0, std::memory_order_release);
}

ReadStatus AppDataRead(const Hmx::CStringT<char>& key, Hmx::CStringT<char>& out,
                       const Hmx::CStringT<char>& application) {
  Hmx::IQoroAppPropDataApi* store = AppDataStore();
  if (!store) return ReadStatus::kFailed;
  return NoteRead(store->ReadStringWithin(key, application, out, AppDataStoreWait()));
}

ReadStatus AppDataRead(const Hmx::CStringT<char>& key, int32_t& out, const Hmx::CStringT<char>& application) {
  Hmx::IQoroAppPropDataApi* store = AppDataStore();
  if (!store) return ReadStatus::kFailed;
  return NoteRead(store->ReadIntWithin(key, application, out, AppDataStoreWait()));
}

// Absent, busy and failed all come back as false; a caller that must tell them apart needs
// AppDataRead.
bool AppDataReadString(const Hmx::CStringT<char>& key, Hmx::CStringT<char>& out,
                       const Hmx::CStringT<char>& application) {
  return AppDataRead(key, out, application) == ReadStatus::kFound;
}

bool AppDataReadInt(const Hmx::CStringT<char>& key, int32_t& out, const Hmx::CStringT<char>& application) {
  return AppDataRead(key, out, application) == ReadStatus::kFound;
}

bool AppDataWriteString(const Hmx::CStringT<char>& key, const Hmx::CStringT<char>& value,
                        const Hmx::CStringT<char>& application) {
  Hmx::IQoroAppPropDataApi* store = AppDataStore();
  if (!store) return false;
  return NoteWrite(store->WriteStringWithin(key, value, application, AppDataStoreWait())) == UpdateStatus::kCommitted;
}

bool AppDataWriteInt(const Hmx::CStringT<char>& key, int32_t value, const Hmx::CStringT<char>& application) {
  Hmx::IQoroAppPropDataApi* store = AppDataStore();
  if (!store) return false;
  return NoteWrite(store->WriteIntWithin(key, value, application, AppDataStoreWait())) == UpdateStatus::kCommitted;
}

bool AppDataWriteAll(const std::vector<Hmx::IQoroAppPropDataApi::KeyValue>& values,
                     const Hmx::CStringT<char>& application) {
  Hmx::IQoroAppPropDataApi* store = AppDataStore();
  if (!store) return false;
  // All pairs go to the store in one call, so they share a single wait and a single result.
  return NoteWrite(store->WriteKeyValuesWithin(values, application, AppDataStoreWait())) == UpdateStatus::kCommitted;
}

UpdateStatus AppDataUpdate(const Hmx::CStringT<char>& key, const Hmx::IQoroAppPropDataApi::StringUpdater& updater,
                           const Hmx::CStringT<char>& application) {
  Hmx::IQoroAppPropDataApi* store = AppDataStore();
  if (!store) return UpdateStatus::kFailed;
  return NoteWrite(store->UpdateStringWithin(key, application, updater, AppDataStoreWait()));
}

bool AppDataUpdateString(const Hmx::CStringT<char>& key, const Hmx::IQoroAppPropDataApi::StringUpdater& updater,
                         const Hmx::CStringT<char>& application) {
  return AppDataUpdate(key, updater, application) == UpdateStatus::kCommitted;
}

bool AppDataDelete(const Hmx::CStringT<char>& key, const Hmx::CStringT<char>& application) {
  // Deleting by way of an update gives it the same wait and busy bookkeeping as the other writes.
  return AppDataUpdateString(
      key,
      // Whatever kind the key holds (an update sees strings only), and nothing when it is absent.
      [](Hmx::CStringT<char>*, Hmx::CStringT<char>&) { return Hmx::IQoroAppPropDataApi::Update::kDelete; },
      application);
}

bool AppDataReadUserId(Hmx::CStringT<char>& out, const std::atomic<bool>* stop) {
  Hmx::IQoroAppPropDataApi* store = Hmx::GetQoroAppPropDataApi(Hmx::kAppPropDataUserId);
  if (!store) return false;
  // One deadline bounds all attempts together. This loop neither consults nor changes the busy
  // flag or the final deadline.
  const int64_t deadline = SteadyNowMs() + Hmx::IQoroAppPropDataApi::kDefaultBusyWaitMs;
  Hmx::CStringT<char> read;
  for (;;) {
    const int64_t left = deadline - SteadyNowMs();
    // The wait is cut into slices so that stop can be looked at between them. If the total were
    // 250 ms and a slice 100, a held lock would mean waits of about 100, 100 and 50. The lower
    // bound of 0 covers a thread that resumes after the deadline.
    const ReadStatus status = store->ReadStringWithin(read, std::max<int64_t>(0, std::min(left, kMainRunnerStoreWaitMs)));
    if (status == ReadStatus::kFound) break;
    // Only a busy store is worth another try. When what was left fitted into one slice, that slice
    // was the last.
    if (status != ReadStatus::kBusy || left <= kMainRunnerStoreWaitMs) return false;
    // Checked only after a busy attempt, so a value found at once is returned even if stop is
    // already set.
    if (stop != nullptr && stop->load(std::memory_order_acquire)) return false;
  }
  // Assigned only on success; on every false return out keeps what it held.
  out = read;
  return true;
}

}  // namespace ns_qoro_telemetry
