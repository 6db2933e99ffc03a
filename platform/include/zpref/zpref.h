// Host policy service: policies by numeric id (boolean, integer or string),
// each with an optional administrator value and an optional user setting;
// observers told on "main.thread.runner" when policies are ready and when
// they change.
//
// The effective value of a policy is its administrator value when one is set,
// else its user setting. The Hmx::Query*PolicyValueFromMemory functions
// (Hmx/HmxPolicy.h) read effective values.
//
// Policy file (LoadPoliciesFromJsonFile):
//   { "policies":      { "97": true, "103": false, "100": 2, "87": "text" },
//     "user_settings": { "87": "text" } }
// Keys are decimal policy ids; values are booleans, 32-bit integers or
// strings. A malformed file changes nothing.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace zpref {

using PolicyIdSet = std::set<int>;

class IPolicyUpdateObserver {
 public:
  virtual ~IPolicyUpdateObserver() = default;
  // Policies are loaded (called once per registration: at registration when
  // they already are, else when the host marks them ready).
  virtual void OnPolicyReady() {}
  // Some of the observed policies changed (only observed ids are passed).
  virtual void OnPolicyUpdated(const PolicyIdSet& policyIds) {}
  // Scoped forms; this host does not call them.
  virtual void OnPolicyReady(int scope) {}
  virtual void OnPolicyUpdated(int scope, const PolicyIdSet& policyIds) {}
};

class IPolicyProvider {
 public:
  virtual ~IPolicyProvider() = default;
  // Observes the given ids (an empty set observes every policy). flags and
  // reserved are kept for the host's own use; pass 0. Adding an observer
  // again replaces its id set. False for null.
  virtual bool AddObserver(IPolicyUpdateObserver* observer, const PolicyIdSet& policyIds, int flags, int reserved) = 0;
  // No call reaches the observer after this returns (a call in progress on
  // another thread is waited for).
  virtual void RemoveObserver(IPolicyUpdateObserver* observer) = 0;
  virtual bool IsReady() const = 0;
};

// The provider, or null when the host has none (see the test hook).
IPolicyProvider* GetPolicyProvider();

// ---- host side: setting policies ----
// Each change notifies the observers of the changed ids.
void SetPolicyBool(int id, bool value);
void SetPolicyInt(int id, int32_t value);
void SetPolicyString(int id, const std::string& value);
void ClearPolicy(int id);                       // administrator value
void SetUserSettingString(int id, const std::string& value);
void ClearUserSetting(int id);
// Loads administrator values (replacing all of them) and user settings (each
// given one replaced). False, with a reason in *error, when the file cannot be
// read or is malformed; nothing changes then.
bool LoadPoliciesFromJsonFile(const std::string& path, std::string* error = nullptr);
bool LoadPoliciesFromJsonText(const std::string& text, std::string* error = nullptr);
// Marks the policies loaded: pending observers get OnPolicyReady.
void MarkPoliciesReady();

// ---- tests ----
// Forgets every policy, user setting and observer; not ready again.
void ResetPoliciesForTesting();
void SetPolicyProviderAvailableForTesting(bool available);

}  // namespace zpref
