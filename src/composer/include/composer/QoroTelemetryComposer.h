#pragma once

// The entity composer: completes a log item before it is cached. It fills the tracker parameters
// an upload needs and the basic user, device and product entities the host attached, then runs
// the completion delegates that host components registered for the item's schema area.
// TelemetryBaseInfoHelper is the process-wide source of the user, device and client facts.

#include <string>
#include <unordered_set>
#include <vector>

#include "Hmx/CStringT.h"
#include "core/QoroSnowplowUtils.h"
#include "qoro_telemetry/IMonitorLogItem.h"
#include "qoro_telemetry/ITelemetryBaseInfoProvider.h"

namespace ns_qoro_telemetry {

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
