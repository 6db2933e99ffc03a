#pragma once

// The host policies and the app-data store as the module uses them: the policy ids, the app-data
// keys and applications, and small wrappers that check for a missing host service and report it
// as a failure instead of touching a null pointer.

#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

#include "Hmx/CStringT.h"
#include "Hmx/HmxAppPropData.h"
#include "zpref/zpref.h"

namespace ns_qoro_telemetry {

// Policy ids.
constexpr int kPolicyCollectionSampling = 87;  // string: the sampling settings text
constexpr int kPolicyEnableDiagDataViewer = 97;  // boolean: collected items also go to the event store
constexpr int kPolicyEnableTelemetry = 103;   // boolean: telemetry on or off

// App-data applications and keys.
extern const char* const kAppDataApplication;            // "QoroChat"
extern const char* const kMonitorLogPolicyApplication;   // "db.section.minitor.log"
extern const char* const kMonitorLogPolicyKey;           // "monitor.log.policy.json"
extern const char* const kSamplingVersionKey;            // "sys.qoro.data.telemetry.sampling.version"
extern const char* const kSamplingConfigKey;             // "sys.qoro.data.telemetry.sampling.config"
extern const char* const kSamplingAccountTypeKey;        // "sys.qoro.data.telemetry.sampling.account.type"

// ---- policies ----

// The provider, or null when the host has none.
zpref::IPolicyProvider* PolicyProvider();
// Registers the observer for the ids; false without a provider.
bool AddPolicyObserver(zpref::IPolicyUpdateObserver* observer, const std::set<int>& policyIds);
// Removes the observer; false without a provider.
bool RemovePolicyObserver(zpref::IPolicyUpdateObserver* observer);

// True when read; `value` is the policy's value then (left as it was otherwise).
bool ReadBooleanPolicy(int id, int& value);
bool ReadStringPolicy(int id, Hmx::CStringT<char>& value);
// True when the boolean policy reads non-zero.
bool IsBooleanPolicyOn(int id);
// Whether the policy is set at all (an administrator value or a user setting).
bool IsPolicyConfigured(int id);
// Makes `text` the user's setting of the policy and tells its observers.
bool UpdatePolicyUserSetting(int id, const Hmx::CStringT<char>& text);

// ---- app data (the application store, data type 0) ----

// The application store, or null.
Hmx::IQoroAppPropDataApi* AppDataStore();

// Every read and write below waits for another process's lock as AppDataStoreWait says (the
// file's first open, which makes or rebuilds its table under that lock, included): what could
// not be read or stored in that time is the caller's to try again.

// Reads the value under the key: found, absent (nothing stored, or a value of the other kind),
// busy (another process held a lock the read needed for longer than it could wait) or failed
// (also without a store). `out` is left as it was unless the value is found.
Hmx::IQoroAppPropDataApi::ReadStatus AppDataRead(const Hmx::CStringT<char>& key, Hmx::CStringT<char>& out,
                                                 const Hmx::CStringT<char>& application = kAppDataApplication);
Hmx::IQoroAppPropDataApi::ReadStatus AppDataRead(const Hmx::CStringT<char>& key, int32_t& out,
                                                 const Hmx::CStringT<char>& application = kAppDataApplication);
// The same, true when found.
bool AppDataReadString(const Hmx::CStringT<char>& key, Hmx::CStringT<char>& out,
                       const Hmx::CStringT<char>& application = kAppDataApplication);
bool AppDataReadInt(const Hmx::CStringT<char>& key, int32_t& out,
                    const Hmx::CStringT<char>& application = kAppDataApplication);
// True when stored; false without a store.
bool AppDataWriteString(const Hmx::CStringT<char>& key, const Hmx::CStringT<char>& value,
                        const Hmx::CStringT<char>& application = kAppDataApplication);
bool AppDataWriteInt(const Hmx::CStringT<char>& key, int32_t value,
                     const Hmx::CStringT<char>& application = kAppDataApplication);
// Writes every value under its key in one transaction: true when all are stored, false when none
// is (also without a store).
bool AppDataWriteAll(const std::vector<Hmx::IQoroAppPropDataApi::KeyValue>& values,
                     const Hmx::CStringT<char>& application = kAppDataApplication);
// Read and write of one key in one step against every other process on the store (see
// IQoroAppPropDataApi::UpdateString); `updater` must not call the store.
bool AppDataUpdateString(const Hmx::CStringT<char>& key, const Hmx::IQoroAppPropDataApi::StringUpdater& updater,
                         const Hmx::CStringT<char>& application = kAppDataApplication);
// The same, telling a lock held too long (kBusy) from a failed write (kFailed, also without a
// store).
Hmx::IQoroAppPropDataApi::UpdateStatus AppDataUpdate(const Hmx::CStringT<char>& key,
                                                     const Hmx::IQoroAppPropDataApi::StringUpdater& updater,
                                                     const Hmx::CStringT<char>& application = kAppDataApplication);
// Deletes the key (true also when it was not there); through an update, so that it waits for
// another process's lock as updates do.
bool AppDataDelete(const Hmx::CStringT<char>& key, const Hmx::CStringT<char>& application = kAppDataApplication);

// How long a read or write of the store waits for another process's lock (another process of the
// client on the same file can hold its write lock for as long as it writes, or longer; a read
// needs it only at the file's first open, for the table's making or its one-time rebuild). The
// module's stores and reads run on the main runner (and the host's load and clear on a thread of
// its own, which shares the store's one connection with it): no task of the host's main loop may
// stall behind another process, so
// - each waits at most kMainRunnerStoreWaitMs, and not at all while the last one found the lock
//   held (a read or write that gave up; an update that then holds clears that): what could not
//   be stored stays to be stored and is tried again later;
// - within a ScopedFinalAppDataStores (the module's end, when nothing else is left to run) each
//   waits until the scope's deadline, kFinalStoresWaitMs after it began, however many stores it
//   holds.
constexpr int64_t kMainRunnerStoreWaitMs = 250;
constexpr int64_t kFinalStoresWaitMs = 10000;
// The wait the next read or write gets.
int64_t AppDataStoreWait();
// Whether the last read or write that met the lock gave up because another process held it.
bool AppDataStoreFoundBusy();

class ScopedFinalAppDataStores {
 public:
  ScopedFinalAppDataStores();
  ~ScopedFinalAppDataStores();
  ScopedFinalAppDataStores(const ScopedFinalAppDataStores&) = delete;
  ScopedFinalAppDataStores& operator=(const ScopedFinalAppDataStores&) = delete;

 private:
  bool outermost_ = false;
};

// The current user's identifier from the user store (data type 11); false when unknown or not
// read. Off the main runner (the event store's set-up on the io runner): it waits for another
// process's lock up to the store's own wait (kDefaultBusyWaitMs), in steps of the main runner's
// bound, and gives up at the first step after `stop` is set (the module's shut-down, which waits
// for the task that reads).
bool AppDataReadUserId(Hmx::CStringT<char>& out, const std::atomic<bool>* stop = nullptr);

}  // namespace ns_qoro_telemetry
