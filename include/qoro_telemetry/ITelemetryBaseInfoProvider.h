#pragma once

// What the host tells the module about the user, the machine and the client (its base-information
// provider and the structures it fills), and the completion delegates host components register
// with the entity composer. The module calls both on "main.thread.runner".

#include <cstdint>
#include <string>
#include <unordered_set>

#include "Hmx/CStringT.h"
#include "QoroSnowplowObjectID.h"

namespace ns_qoro_telemetry {

class IMonitorLogItem;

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

}  // namespace ns_qoro_telemetry
