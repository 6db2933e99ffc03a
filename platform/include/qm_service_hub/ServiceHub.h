// Host service hub: in-process services that other components query by name.
// The host (or a test) registers a service with a handler; requests are
// answered synchronously on the caller's thread by that handler.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace qm_service_hub {

struct ServiceReply {
  int32_t result = -1;  // 0 = success
  Json::Value json;     // the answer (null when none)
};

class IServiceHub {
 public:
  virtual ~IServiceHub() = default;
  virtual bool IsServiceAvailable(const std::string& service) = 0;
  // Sends `request` (e.g. "is-paired") to the service (e.g. "qy-service") with
  // two string arguments and a JSON argument. An unknown service answers
  // result -1 with a null JSON value.
  virtual ServiceReply SendRequest(const std::string& service, const std::string& request, const std::string& arg1,
                                   const std::string& arg2, const Json::Value& params) = 0;
};

class IServiceHubKit {
 public:
  virtual ~IServiceHubKit() = default;
  virtual IServiceHub* GetHub() = 0;
};

// The kit, or null when the host has none (see the test hook).
IServiceHubKit* GetServiceHubKit();

// ---- host side ----
using ServiceHandler = std::function<ServiceReply(const std::string& request, const std::string& arg1,
                                                  const std::string& arg2, const Json::Value& params)>;
// Registers (or replaces) a service. The handler runs on the requesting
// thread; it must not register or unregister services itself.
void RegisterService(const std::string& service, ServiceHandler handler);
void UnregisterService(const std::string& service);
void SetServiceHubAvailableForTesting(bool available);

}  // namespace qm_service_hub
