#pragma once

// The host policies and the app-data store as the module uses them: the policy ids, the app-data
// keys and applications, and small wrappers that check for a missing host service and report it
// as a failure instead of touching a null pointer.

#include <cstdint>
#include <set>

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

// Each is false without a store; reads leave `out` as it was when they fail.
bool AppDataReadString(const Hmx::CStringT<char>& key, Hmx::CStringT<char>& out,
                       const Hmx::CStringT<char>& application = kAppDataApplication);
bool AppDataReadInt(const Hmx::CStringT<char>& key, int32_t& out,
                    const Hmx::CStringT<char>& application = kAppDataApplication);
bool AppDataWriteString(const Hmx::CStringT<char>& key, const Hmx::CStringT<char>& value,
                        const Hmx::CStringT<char>& application = kAppDataApplication);
bool AppDataWriteInt(const Hmx::CStringT<char>& key, int32_t value,
                     const Hmx::CStringT<char>& application = kAppDataApplication);
bool AppDataDelete(const Hmx::CStringT<char>& key, const Hmx::CStringT<char>& application = kAppDataApplication);
// Read and write of one key in one step against every other process on the store (see
// IQoroAppPropDataApi::UpdateString); `updater` must not call the store.
bool AppDataUpdateString(const Hmx::CStringT<char>& key, const Hmx::IQoroAppPropDataApi::StringUpdater& updater,
                         const Hmx::CStringT<char>& application = kAppDataApplication);

// The current user's identifier from the user store (data type 11); false when unknown.
bool AppDataReadUserId(Hmx::CStringT<char>& out);

}  // namespace ns_qoro_telemetry
