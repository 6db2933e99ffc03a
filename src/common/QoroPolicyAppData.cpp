#include "common/QoroPolicyAppData.h"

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

bool RemovePolicyObserver(zpref::IPolicyUpdateObserver* observer) {
  zpref::IPolicyProvider* provider = PolicyProvider();
  if (!provider || !observer) return false;
  provider->RemoveObserver(observer);
  return true;
}

bool ReadBooleanPolicy(int id, int& value) {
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
  return ReadBooleanPolicy(id, value) && value != 0;
}

bool IsPolicyConfigured(int id) { return Hmx::IsPolicyConfigured(id, true); }

bool UpdatePolicyUserSetting(int id, const Hmx::CStringT<char>& text) {
  return Hmx::UpdateUserSettingAsString(id, text, 1, nullptr);
}

Hmx::IQoroAppPropDataApi* AppDataStore() { return Hmx::GetQoroAppPropDataApi(Hmx::kAppPropDataApplication); }

bool AppDataReadString(const Hmx::CStringT<char>& key, Hmx::CStringT<char>& out,
                       const Hmx::CStringT<char>& application) {
  Hmx::IQoroAppPropDataApi* store = AppDataStore();
  if (!store) return false;
  Hmx::CStringT<char> read;
  if (!store->ReadString(key, read, application, 0, 0)) return false;
  out = std::move(read);
  return true;
}

bool AppDataReadInt(const Hmx::CStringT<char>& key, int32_t& out, const Hmx::CStringT<char>& application) {
  Hmx::IQoroAppPropDataApi* store = AppDataStore();
  if (!store) return false;
  int32_t read = 0;
  if (!store->ReadInt(key, read, application, 0, 0)) return false;
  out = read;
  return true;
}

bool AppDataWriteString(const Hmx::CStringT<char>& key, const Hmx::CStringT<char>& value,
                        const Hmx::CStringT<char>& application) {
  Hmx::IQoroAppPropDataApi* store = AppDataStore();
  return store && store->WriteString(key, value, application, 0);
}

bool AppDataWriteInt(const Hmx::CStringT<char>& key, int32_t value, const Hmx::CStringT<char>& application) {
  Hmx::IQoroAppPropDataApi* store = AppDataStore();
  return store && store->WriteInt(key, value, application, 0);
}

bool AppDataDelete(const Hmx::CStringT<char>& key, const Hmx::CStringT<char>& application) {
  Hmx::IQoroAppPropDataApi* store = AppDataStore();
  return store && store->Delete(key, application, 0);
}

bool AppDataUpdateString(const Hmx::CStringT<char>& key, const Hmx::IQoroAppPropDataApi::StringUpdater& updater,
                         const Hmx::CStringT<char>& application) {
  Hmx::IQoroAppPropDataApi* store = AppDataStore();
  return store && store->UpdateString(key, application, updater, 0);
}

bool AppDataReadUserId(Hmx::CStringT<char>& out) {
  Hmx::IQoroAppPropDataApi* store = Hmx::GetQoroAppPropDataApi(Hmx::kAppPropDataUserId);
  if (!store) return false;
  Hmx::CStringT<char> read;
  if (!store->ReadString(read, 0)) return false;
  out = read;
  return true;
}

}  // namespace ns_qoro_telemetry
