#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "Hmx/HmxMessageQueue.h"

namespace Hmx {
namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Module object standing for interfaces published with RegisterInterface.
class InterfaceOnlyModule final : public IHmxMessageQueueClient {
 public:
  explicit InterfaceOnlyModule(std::string id) : id_(std::move(id)) {}
  const char* GetModuleName() override { return id_.c_str(); }
  void* QueryInterface(const char* classId) override {
    if (!classId) return nullptr;
    std::lock_guard<std::mutex> lock(mu_);
    auto it = ifaces_.find(classId);
    return it == ifaces_.end() ? nullptr : it->second;
  }
  void Set(const std::string& classId, void* iface) {
    std::lock_guard<std::mutex> lock(mu_);
    if (iface)
      ifaces_[classId] = iface;
    else
      ifaces_.erase(classId);
  }

 private:
  std::string id_;
  std::mutex mu_;
  std::map<std::string, void*> ifaces_;
};

class MQService final : public IHmxMQService {
 public:
  bool RegisterModule(IHmxMessageQueueClient* module) override {
    if (!module) return false;
    const char* name = module->GetModuleName();
    if (!name || !*name) return false;
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& m : modules_)
      if (m.first == name) return false;
    modules_.emplace_back(name, module);
    return true;
  }

  bool UnregisterModule(const char* moduleId) override {
    if (!moduleId) return false;
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = modules_.begin(); it != modules_.end(); ++it) {
      if (it->first == moduleId) {
        modules_.erase(it);
        return true;
      }
    }
    return false;
  }

  IHmxMessageQueueClient* GetModule(const char* moduleId) override {
    if (!moduleId) return nullptr;
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& m : modules_)
      if (m.first == moduleId) return m.second;
    auto it = iface_modules_.find(moduleId);
    return it == iface_modules_.end() ? nullptr : it->second.get();
  }

  bool RegisterInterface(const char* moduleId, const char* classId, void* iface) override {
    if (!moduleId || !*moduleId || !classId || !*classId) return false;
    std::lock_guard<std::mutex> lock(mu_);
    auto& mod = iface_modules_[moduleId];
    if (!mod) mod = std::make_unique<InterfaceOnlyModule>(moduleId);
    mod->Set(classId, iface);
    return true;
  }

  uint32_t SendSyncMessage(const char* moduleId, const char* messageId, HmxMQ_Msg* message) override {
    IHmxMessageQueueClient* m = GetModule(moduleId);
    if (!m) return 0xFFFFFFFFu;
    return m->SyncMessageReceived(messageId, 0, message);
  }

  void BroadcastSyncMessage(const char* messageId, HmxMQ_Msg* message) override {
    std::vector<IHmxMessageQueueClient*> targets;
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (auto& m : modules_) targets.push_back(m.second);
    }
    for (auto* m : targets) m->SyncMessageReceived(messageId, 0, message);
  }

 private:
  std::mutex mu_;
  std::vector<std::pair<std::string, IHmxMessageQueueClient*>> modules_;
  std::map<std::string, std::unique_ptr<InterfaceOnlyModule>> iface_modules_;
};

std::atomic<bool> g_mq_available{true};

}  // namespace

HmxMQ_Msg HmxMQ_Msg::WrapWithSyncHeader(const HmxMQ_Msg& body, uint32_t sequence) {
  std::vector<uint8_t> out;
  out.reserve(GetSyncHeaderLen() + body.GetDataLen());
  const char magic[4] = {'H', 'M', 'X', 'S'};
  out.insert(out.end(), magic, magic + 4);
  PutU32(out, sequence);
  PutU32(out, static_cast<uint32_t>(body.GetDataLen()));
  PutU32(out, 0);
  out.insert(out.end(), body.bytes_.begin(), body.bytes_.end());
  return HmxMQ_Msg(std::move(out));
}

bool HmxMQ_Msg::HasValidSyncHeader() const {
  if (bytes_.size() < GetSyncHeaderLen()) return false;
  if (std::memcmp(bytes_.data(), "HMXS", 4) != 0) return false;
  return GetU32(bytes_.data() + 8) == bytes_.size() - GetSyncHeaderLen();
}

IHmxMQService* HmxMQ_GetService() {
  static MQService* service = new MQService();
  return g_mq_available.load(std::memory_order_acquire) ? service : nullptr;
}

void SetHmxMQServiceAvailableForTesting(bool available) { g_mq_available.store(available, std::memory_order_release); }

}  // namespace Hmx
