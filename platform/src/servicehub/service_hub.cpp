/*
 * Routes requests by service name to registered handlers and returns their replies. Registration
 * and lookup share one map under a mutex, while the handlers themselves run outside it on the
 * caller's thread. Callers reach the hub through the kit, which can be switched off, whereas
 * registering and unregistering go straight to it.
 */
#include "qm_service_hub/ServiceHub.h"

#include <atomic>
#include <memory>

namespace qm_service_hub {
namespace {

class Hub final : public IServiceHub {
 public:
  bool IsServiceAvailable(const std::string& service) override {
    std::lock_guard<std::mutex> lock(mu_);
    return handlers_.count(service) != 0;
  }

  ServiceReply SendRequest(const std::string& service, const std::string& request, const std::string& arg1,
                           const std::string& arg2, const Json::Value& params) override {
    // The shared pointer keeps the handler alive after the lock is released, so a handler may send
    // requests or even unregister itself.
    std::shared_ptr<ServiceHandler> h;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = handlers_.find(service);
      if (it != handlers_.end()) h = it->second;
    }
    // An unknown service and an empty handler both give a default reply.
    if (!h || !*h) return ServiceReply();
    return (*h)(request, arg1, arg2, params);
  }

  void Register(const std::string& service, ServiceHandler handler) {
    std::lock_guard<std::mutex> lock(mu_);
    handlers_[service] = std::make_shared<ServiceHandler>(std::move(handler));
  }
  void Unregister(const std::string& service) {
    std::lock_guard<std::mutex> lock(mu_);
    handlers_.erase(service);
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<ServiceHandler>> handlers_;
};

class Kit final : public IServiceHubKit {
 public:
  IServiceHub* GetHub() override { return &hub; }
  Hub hub;
};

Kit& TheKit() {
  static Kit* k = new Kit();
  return *k;
}

std::atomic<bool> g_available{true};

}  // namespace

IServiceHubKit* GetServiceHubKit() { return g_available.load(std::memory_order_acquire) ? &TheKit() : nullptr; }
void RegisterService(const std::string& service, ServiceHandler handler) { TheKit().hub.Register(service, std::move(handler)); }
void UnregisterService(const std::string& service) { TheKit().hub.Unregister(service); }
void SetServiceHubAvailableForTesting(bool available) { g_available.store(available, std::memory_order_release); }

}  // namespace qm_service_hub
