#pragma once

// The entity composer: completes a log item before it is cached. It fills the tracker parameters
// an upload needs and the basic user, device and product entities the host attached, then runs
// the completion delegates that host components registered for the item's schema area.
// TelemetryBaseInfoHelper is the process-wide source of the user, device and client facts.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "Hmx/CStringT.h"
#include "MonitorLog/IMonitorLogItem.h"
#include "core/QoroSnowplowUtils.h"

namespace ns_qoro_telemetry {

// What the host knows about the machine, sixteen texts and the RAM. The module reads the fields
// named here; the reserved ones are the provider's own.
struct TelemetryDeviceCache {
  Hmx::CStringT<char> device_id;         // from the provider
  Hmx::CStringT<char> reserved2;
  Hmx::CStringT<char> reserved3;
  Hmx::CStringT<char> os_name;           // always "mac"
  Hmx::CStringT<char> os_version;
  Hmx::CStringT<char> reserved6;
  Hmx::CStringT<char> device_manufacturer;  // always "apple"
  Hmx::CStringT<char> device_model;      // "unknown" when the system gives nothing
  Hmx::CStringT<char> region;
  Hmx::CStringT<char> gpu_model;
  Hmx::CStringT<char> cpu_type;
  Hmx::CStringT<char> reserved12;
  Hmx::CStringT<char> reserved13;
  Hmx::CStringT<char> resolution;
  Hmx::CStringT<char> network_type;
  Hmx::CStringT<char> language;
  uint32_t total_ram_gb = 0;
};

struct TelemetryBaseInfo {
  std::string device_model;
  std::string device_id;
  std::string os_version;
  std::string os_name;
  std::string cluster_name;
  std::string client_type;
  std::string client_version;
  std::string account_id;
  std::string user_id;
};

struct TelemetryDeviceInfo {
  std::string device_model;
  std::string device_id;
  std::string os_version;
  std::string os_name;
};

struct TelemetryClientInfo {
  std::string cluster_name;
  std::string client_type;
  std::string client_version;
};

// Filled by the host's base-information provider.
struct TelemetryUserInfo {
  Hmx::CStringT<char> user_id;
  Hmx::CStringT<char> account_id;
};

// The host's base-information provider (third argument of the service's Init; not owned).
class ITelemetryBaseInfoProvider {
 public:
  virtual ~ITelemetryBaseInfoProvider() = default;
  // Fills at least the device id.
  virtual void FillDeviceInfo(TelemetryDeviceCache& cache) = 0;
  // The host's cluster name, possibly empty.
  virtual Hmx::CStringT<char> GetClusterName(bool flag) = 0;
  // The URL of the host's web domain.
  virtual Hmx::CStringT<char> GetWebDomain(bool flag, int reserved) = 0;
  virtual void GetUserInfo(TelemetryUserInfo& out) = 0;
};

// A completion step registered by a host component. The composer calls the delegates whose
// source name matches the item's schema area.
class IQoroTelemetryBizDelegate {
 public:
  virtual ~IQoroTelemetryBizDelegate() = default;
  virtual bool ReservedQuery1() { return false; }
  virtual bool ReservedQuery2() { return false; }
  // Completes an item; the composer does not use the result.
  virtual bool ComposeEntities(IMonitorLogItem* item) = 0;
  // The name the delegate is registered and matched under.
  virtual const std::string& GetDelegateSource() = 0;
  virtual int ReservedValue1() { return 1000; }
  virtual int ReservedValue2() { return 1000; }
  // Completes an item that must carry the given records.
  virtual bool ComposeEntities(IMonitorLogItem* item,
                               const std::unordered_set<QoroSnowplow::ObjectID>& requiredObjectIds) = 0;
};

// Process-wide facts about the user, the machine and the client: the host's provider combined
// with the host's system information. Used on "main.thread.runner".
class TelemetryBaseInfoHelper {
 public:
  static TelemetryBaseInfoHelper& GetInstance();

  virtual bool GetBaseInfo(TelemetryBaseInfo& out);
  virtual bool GetClientInfo(TelemetryClientInfo& out);
  virtual bool GetDeviceInfo(TelemetryDeviceInfo& out);

  // Asks the provider; leaves `out` as it was without one.
  void GetUserInfo(TelemetryUserInfo& out);
  // The device cache, loaded first when it has no device id yet.
  const TelemetryDeviceCache& LoadDeviceCache();
  // The provider's cluster name, or the one derived from its web domain when that is empty.
  Hmx::CStringT<char> ClusterName(bool flag);

  // Set by the service's Init, cleared by Uninit, the stop sequence and the service's end.
  void SetProvider(ITelemetryBaseInfoProvider* provider) { provider_ = provider; }
  ITelemetryBaseInfoProvider* GetProvider() const { return provider_; }

  // Forgets the loaded device cache (for a fresh start after the host changed its facts).
  void ResetDeviceCache() { cache_ = TelemetryDeviceCache(); }

  // The production web-domain suffixes that name a cluster, in order of preference. The built-in
  // list holds neutral placeholder names; the host sets its own.
  static const std::vector<std::string>& DefaultProductionDomainSuffixes();
  void SetProductionDomainSuffixes(const std::vector<std::string>& suffixes) { suffixes_ = suffixes; }
  const std::vector<std::string>& GetProductionDomainSuffixes() const { return suffixes_; }

  // The cluster name of a web-domain URL: "dev" for a development URL, else the host part before
  // the first production suffix that ends the URL, else "aw1". Without the host's URL utility
  // `cluster` is left unchanged.
  void ClusterNameFromWebDomain(const Hmx::CStringT<char>& url, Hmx::CStringT<char>& cluster) const;

 protected:
  TelemetryBaseInfoHelper();
  virtual ~TelemetryBaseInfoHelper() = default;

 private:
  TelemetryBaseInfoHelper(const TelemetryBaseInfoHelper&) = delete;
  TelemetryBaseInfoHelper& operator=(const TelemetryBaseInfoHelper&) = delete;

  TelemetryDeviceCache cache_;
  ITelemetryBaseInfoProvider* provider_ = nullptr;
  std::vector<std::string> suffixes_;
};

// The completion step every item gets first: tracker parameters and the basic entities.
class TelemetryBasicEntityDelegate : public IQoroTelemetryBizDelegate {
 public:
  TelemetryBasicEntityDelegate() = default;
  ~TelemetryBasicEntityDelegate() override = default;

  bool ComposeEntities(IMonitorLogItem* item) override;
  const std::string& GetDelegateSource() override;
  bool ComposeEntities(IMonitorLogItem* item,
                       const std::unordered_set<QoroSnowplow::ObjectID>& requiredObjectIds) override;

  // The delegate's own copy of the device facts and the client version.
  const TelemetryDeviceCache& CachedDevice() const { return device_; }
  const Hmx::CStringT<char>& CachedClientVersion() const { return client_version_; }

 private:
  void FillTrackerParameters(IMonitorLogItem* item);
  void FillUser(QoroSnowplow::ISnowplowObject* record);
  void FillDevice(QoroSnowplow::ISnowplowObject* record);
  void FillProduct(QoroSnowplow::ISnowplowObject* record);

  TelemetryDeviceCache device_;
  Hmx::CStringT<char> client_version_;
};

// The entity composer owned by the service: the registered delegates (not owned, at most one per
// source name, in registration order) and the owned basic delegate.
class TelemetryComposer {
 public:
  TelemetryComposer() = default;
  TelemetryComposer(const TelemetryComposer&) = delete;
  TelemetryComposer& operator=(const TelemetryComposer&) = delete;

  // Completes the item: the basic delegate, then the registered delegates that match its schema
  // area. False only for a null item.
  bool ComposeEvent(IMonitorLogItem* item, const std::unordered_set<QoroSnowplow::ObjectID>& requiredObjectIds);

  // Appends the delegate unless one with the same source name is registered; null is ignored.
  void RegisterDelegate(IQoroTelemetryBizDelegate* delegate);
  // Removes the first delegate with the same source name; null is ignored.
  void UnRegisterDelegate(IQoroTelemetryBizDelegate* delegate);

  const std::vector<IQoroTelemetryBizDelegate*>& Delegates() const { return delegates_; }
  TelemetryBasicEntityDelegate& BasicDelegate() { return basic_; }

 private:
  std::vector<IQoroTelemetryBizDelegate*> delegates_;
  TelemetryBasicEntityDelegate basic_;
};

}  // namespace ns_qoro_telemetry
