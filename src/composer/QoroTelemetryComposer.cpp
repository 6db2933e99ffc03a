#include "composer/QoroTelemetryComposer.h"

#include <map>

#include "Hmx/HmxGUID.h"
#include "Hmx/HmxSysInfo.h"
#include "Hmx/HmxTime.h"
#include "Hmx/StringConv.h"
#include "common/QoroTelemetryConstants.h"
#include "logging/logging.h"
#include "meetings/meetings_DeviceEntity.h"
#include "qNet/QNetUtils.h"

namespace ns_qoro_telemetry {

namespace {

const char* const kHttpsPrefix = "https://";
const char* const kDefaultCluster = "aw1";
const char* const kDevCluster = "dev";
// The schema area whose items every registered delegate sees (spelt as the host spells it).
const char* const kAllDelegatesArea = "appliaction_performance";

const char* const kUserSuffix = ".entities.User";
const char* const kDeviceSuffix = ".entities.Device";
const char* const kProductSuffix = ".entities.Product";

bool EndsWith(const std::string& text, const char* suffix) {
  const std::string s(suffix);
  return text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}

// True when the record reports a value for the field.
bool HasValue(QoroSnowplow::ISnowplowObject* record, const char* name) {
  ZLogValue value;
  return record->queryPropertyValue(name, value);
}

// Sets a text field the record does not hold yet. Empty texts are not written: a fact the module
// does not know leaves the field as the host left it.
void SetWhenMissing(QoroSnowplow::ISnowplowObject* record, const char* name, const Hmx::CStringT<char>& value) {
  if (value.IsEmpty() || HasValue(record, name)) return;
  record->setPropertyValue(name, ZLogValue(value.str()));
}

// A fresh event id: a GUID without its enclosing braces.
Hmx::CStringT<char> NewEventId() {
  std::string id = Hmx::HmxGUID().GetStr(Hmx::HmxGUID::kBraced).str();
  if (!id.empty() && id.front() == '{') id.erase(0, 1);
  if (!id.empty() && id.back() == '}') id.pop_back();
  return Hmx::CStringT<char>(id);
}

// The kind of event the item carries, judged by which name its event record has.
Hmx::CStringT<char> EventKind(IMonitorLogItem* item) {
  if (!item->GetEventName().IsEmpty()) return "interaction";
  if (!item->GetScenarioName().IsEmpty()) return "scenario";
  if (!item->GetMetricsName().IsEmpty()) return "metrics";
  if (!item->GetLogName().IsEmpty()) return "logging";
  return Hmx::CStringT<char>();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TelemetryBaseInfoHelper

TelemetryBaseInfoHelper& TelemetryBaseInfoHelper::GetInstance() {
  // Built once, thread-safely, on first use; destroyed at process exit.
  static TelemetryBaseInfoHelper instance;
  return instance;
}

TelemetryBaseInfoHelper::TelemetryBaseInfoHelper() : suffixes_(DefaultProductionDomainSuffixes()) {}

const std::vector<std::string>& TelemetryBaseInfoHelper::DefaultProductionDomainSuffixes() {
  // The host's own service domains, in its order of preference.
  static const std::vector<std::string> none;
  qNet::IQoroUrlUtils* urls = qNet::GetQoroUrlUtils();
  return urls ? urls->GetProductionDomainSuffixes() : none;
}

void TelemetryBaseInfoHelper::GetUserInfo(TelemetryUserInfo& out) {
  if (provider_) provider_->GetUserInfo(out);
}

const TelemetryDeviceCache& TelemetryBaseInfoHelper::LoadDeviceCache() {
  if (!cache_.device_id.IsEmpty()) return cache_;
  if (provider_) provider_->FillDeviceInfo(cache_);
  cache_.os_version = Hmx::GetOSVersion();
  cache_.device_model = Hmx::GetSystemProductName();
  cache_.device_manufacturer = "apple";
  if (cache_.device_model.IsEmpty()) cache_.device_model = "unknown";
  cache_.region = Hmx::GetRegionName();
  cache_.gpu_model = Hmx::GetGPUModel();
  cache_.cpu_type = Hmx::GetCPUType();
  cache_.total_ram_gb = Hmx::GetTotalRAMGB();
  cache_.resolution = Hmx::GetResolution();
  cache_.network_type = Hmx::GetNetworkType();
  cache_.language = Hmx::GetLanguageSetting();
  cache_.os_name = "mac";
  return cache_;
}

Hmx::CStringT<char> TelemetryBaseInfoHelper::ClusterName(bool flag) {
  Hmx::CStringT<char> cluster;
  if (provider_) cluster = provider_->GetClusterName(flag);
  if (cluster.IsEmpty()) {
    Hmx::CStringT<char> url;
    if (provider_) url = provider_->GetWebDomain(flag, 0);
    ClusterNameFromWebDomain(url, cluster);
  }
  return cluster;
}

bool TelemetryBaseInfoHelper::GetDeviceInfo(TelemetryDeviceInfo& out) {
  const TelemetryDeviceCache& cache = LoadDeviceCache();
  out.device_model = cache.device_model.str();
  out.device_id = cache.device_id.str();
  out.os_version = cache.os_version.str();
  out.os_name = cache.os_name.str();
  return true;
}

bool TelemetryBaseInfoHelper::GetClientInfo(TelemetryClientInfo& out) {
  out.client_version = Hmx::GetCurrentVersion().str();
  out.client_type = "client";
  out.cluster_name = ClusterName(false).str();
  return true;
}

bool TelemetryBaseInfoHelper::GetBaseInfo(TelemetryBaseInfo& out) {
  TelemetryUserInfo user;
  GetUserInfo(user);
  out.account_id = Hmx::A2Hmx<Hmx::kCodePageLocal, Hmx::kCodePageUtf8>(user.account_id).str();
  out.user_id = Hmx::A2Hmx<Hmx::kCodePageLocal, Hmx::kCodePageUtf8>(user.user_id).str();

  TelemetryDeviceInfo device;
  GetDeviceInfo(device);
  out.device_model = device.device_model;
  out.device_id = device.device_id;
  out.os_version = device.os_version;
  out.os_name = device.os_name;

  TelemetryClientInfo client;
  GetClientInfo(client);
  out.cluster_name = client.cluster_name;
  out.client_type = client.client_type;
  out.client_version = client.client_version;
  return true;
}

void TelemetryBaseInfoHelper::ClusterNameFromWebDomain(const Hmx::CStringT<char>& url,
                                                       Hmx::CStringT<char>& cluster) const {
  qNet::IQoroUrlUtils* utils = qNet::GetQoroUrlUtils();
  if (!utils) return;
  if (utils->IsDevEnvironmentUrl(url)) {
    cluster = kDevCluster;
    return;
  }
  cluster = kDefaultCluster;

  const std::string& text = url.str();
  const std::string::size_type scheme = text.find(kHttpsPrefix);
  if (scheme == std::string::npos) return;
  const std::string::size_type hostStart = scheme + std::string(kHttpsPrefix).size();

  for (const std::string& suffix : suffixes_) {
    if (suffix.empty() || !EndsWith(text, suffix.c_str())) continue;
    const std::string::size_type suffixStart = text.size() - suffix.size();
    if (suffixStart > hostStart) cluster = Hmx::CStringT<char>(text.substr(hostStart, suffixStart - hostStart));
    return;
  }
}

// ---------------------------------------------------------------------------------------------
// TelemetryBasicEntityDelegate

const std::string& TelemetryBasicEntityDelegate::GetDelegateSource() { return BasicDelegateSource(); }

bool TelemetryBasicEntityDelegate::ComposeEntities(IMonitorLogItem*,
                                                   const std::unordered_set<QoroSnowplow::ObjectID>&) {
  return false;
}

void TelemetryBasicEntityDelegate::FillTrackerParameters(IMonitorLogItem* item) {
  const Hmx::CStringT<char> eventId = NewEventId();
  const Hmx::CStringT<char> kind = EventKind(item);
  Hmx::CStringT<char> timestamp;
  timestamp.Format("%lld", static_cast<long long>(Hmx::Time::Now().ToMilliseconds()));

  // A parameter the host (or an earlier pass) already set is kept: the item never replaces a
  // stored value, so only the parameters that are still empty are offered.
  const std::pair<int, Hmx::CStringT<char>> parameters[] = {
      {kLogPropertyDeviceTime, timestamp},  {kLogPropertyEvent, "ue"},
      {kLogPropertyEventId, eventId},       {kLogPropertyPlatform, "app"},
      {kLogPropertyTrackerVersion, "cpp-0.2.0"}, {kLogPropertyAppId, kind},
  };
  std::map<int, Hmx::CStringT<char>> missing;
  for (const auto& parameter : parameters) {
    if (parameter.second.IsEmpty()) continue;
    if (item->GetProperty(parameter.first).kind != ZLogValue::kEmpty) continue;
    missing.emplace(parameter.first, parameter.second);
  }
  if (!missing.empty()) item->SetStringProperties(missing);
}

void TelemetryBasicEntityDelegate::FillUser(QoroSnowplow::ISnowplowObject* record) {
  TelemetryUserInfo user;
  TelemetryBaseInfoHelper::GetInstance().GetUserInfo(user);
  SetWhenMissing(record, "user_id", user.user_id);
  SetWhenMissing(record, "account_id", user.account_id);
}

void TelemetryBasicEntityDelegate::FillDevice(QoroSnowplow::ISnowplowObject* record) {
  if (device_.device_id.IsEmpty()) {
    device_ = TelemetryBaseInfoHelper::GetInstance().LoadDeviceCache();
    client_version_ = Hmx::GetCurrentVersion();
  }
  SetWhenMissing(record, "device_id", device_.device_id);
  SetWhenMissing(record, "device_model", device_.device_model);
  SetWhenMissing(record, "os_name", device_.os_name);
  SetWhenMissing(record, "os_version", device_.os_version);

  void* view = record->query_interface(QoroSnowplow::IQS_meetings_DeviceEntity::kInterfaceId);
  if (!view) return;
  auto* device = static_cast<QoroSnowplow::IQS_meetings_DeviceEntity*>(view);
  device->set_device_manufacturer(device_.device_manufacturer.str());
  // The app version is read afresh for every record; the product's client version is the cached one.
  device->set_app_version(Hmx::GetCurrentVersion().str());
  if (device_.gpu_model.IsEmpty())
    device->set_gpu_model_null();
  else
    device->set_gpu_model(device_.gpu_model.str());
  if (device_.cpu_type.IsEmpty())
    device->set_cpu_type_null();
  else
    device->set_cpu_type(device_.cpu_type.str());
  if (device_.region.IsEmpty())
    device->set_device_country_null();
  else
    device->set_device_country(device_.region.str());
  device->set_language_setting(device_.language.str());
  device->set_network_type(device_.network_type.str());
  if (device_.resolution.IsEmpty())
    device->set_resolution_null();
  else
    device->set_resolution(device_.resolution.str());
  if (device_.total_ram_gb == 0)
    device->set_total_ram_gb_null();
  else
    device->set_total_ram_gb(static_cast<long long>(device_.total_ram_gb));
}

void TelemetryBasicEntityDelegate::FillProduct(QoroSnowplow::ISnowplowObject* record) {
  SetWhenMissing(record, "client_type", "vdi");
  SetWhenMissing(record, "client_version", client_version_);
  const bool notMainProcess = Hmx::GetProcessType() != Hmx::kProcessTypeMain;
  SetWhenMissing(record, "cluster_db_name", TelemetryBaseInfoHelper::GetInstance().ClusterName(notMainProcess));
}

bool TelemetryBasicEntityDelegate::ComposeEntities(IMonitorLogItem* item) {
  if (!item) return false;
  FillTrackerParameters(item);

  const ZLogValue& contexts = item->GetProperty(kLogPropertyContexts);
  if (contexts.kind != ZLogValue::kList) return true;
  for (const ZLogValue& entry : contexts.list) {
    if (entry.kind != ZLogValue::kObject || !entry.object) continue;
    QoroSnowplow::ISnowplowObject* record = entry.object.get();
    const std::string key = record->getSchemaKey();
    if (EndsWith(key, kUserSuffix))
      FillUser(record);
    else if (EndsWith(key, kDeviceSuffix))
      FillDevice(record);
    else if (EndsWith(key, kProductSuffix))
      FillProduct(record);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// TelemetryComposer

bool TelemetryComposer::ComposeEvent(IMonitorLogItem* item,
                                     const std::unordered_set<QoroSnowplow::ObjectID>& requiredObjectIds) {
  if (!item) return false;
  basic_.ComposeEntities(item);

  const std::string area = item->GetSchemaName().str();
  // Delegates may register or unregister others while they run; walk a copy.
  const std::vector<IQoroTelemetryBizDelegate*> delegates = delegates_;
  if (!requiredObjectIds.empty()) {
    for (IQoroTelemetryBizDelegate* delegate : delegates)
      if (delegate->GetDelegateSource() == area) delegate->ComposeEntities(item, requiredObjectIds);
  } else {
    const bool everyDelegate = area == kAllDelegatesArea;
    for (IQoroTelemetryBizDelegate* delegate : delegates)
      if (everyDelegate || area.find(delegate->GetDelegateSource()) != std::string::npos)
        delegate->ComposeEntities(item);
  }
  return true;
}

void TelemetryComposer::RegisterDelegate(IQoroTelemetryBizDelegate* delegate) {
  if (!delegate) return;
  const std::string& source = delegate->GetDelegateSource();
  bool known = false;
  for (IQoroTelemetryBizDelegate* registered : delegates_)
    if (registered->GetDelegateSource() == source) known = true;
  if (!known) delegates_.push_back(delegate);
  HMX_LOG(logging::LOG_PROGRESS) << "RegisterDelegate" << " delegate source is " << source << " size = " << delegates_.size();
}

void TelemetryComposer::UnRegisterDelegate(IQoroTelemetryBizDelegate* delegate) {
  if (!delegate) return;
  const std::string& source = delegate->GetDelegateSource();
  for (auto it = delegates_.begin(); it != delegates_.end(); ++it) {
    if ((*it)->GetDelegateSource() == source) {
      delegates_.erase(it);
      break;
    }
  }
  HMX_LOG(logging::LOG_PROGRESS) << "UnRegisterDelegate" << " delegate source is " << source << " size = " << delegates_.size();
}

}  // namespace ns_qoro_telemetry
