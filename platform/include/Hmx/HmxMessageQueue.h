// Host module framework: message buffers, the module interface that plug-ins
// implement, the idle-handler interface and the service registry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Hmx {

// A host message buffer. A synchronous delivery may put a fixed header of
// GetSyncHeaderLen() bytes in front of the body (see WrapWithSyncHeader).
class HmxMQ_Msg {
 public:
  HmxMQ_Msg() = default;
  HmxMQ_Msg(const uint8_t* data, size_t len) : bytes_(data, data + (data ? len : 0)) {}
  explicit HmxMQ_Msg(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  const uint8_t* GetData() const { return bytes_.data(); }
  size_t GetDataLen() const { return bytes_.size(); }
  void SetData(const uint8_t* data, size_t len) { bytes_.assign(data, data + (data ? len : 0)); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

  // Length of the synchronous header: magic "HMXS", then sequence number and
  // body length as little-endian uint32, then 4 reserved bytes.
  static uint32_t GetSyncHeaderLen() { return 16; }
  // The body with a synchronous header in front.
  static HmxMQ_Msg WrapWithSyncHeader(const HmxMQ_Msg& body, uint32_t sequence);
  // True when the buffer starts with a well-formed synchronous header whose
  // length field matches the rest of the buffer.
  bool HasValidSyncHeader() const;

 private:
  std::vector<uint8_t> bytes_;
};

// The interface a plug-in module object implements. The host delivers messages
// to it and asks it for interfaces by class id. Defaults: nothing happens,
// results are 0, QueryInterface answers null.
class IHmxMessageQueueClient {
 public:
  virtual ~IHmxMessageQueueClient() = default;
  // Asynchronous notification with a message id (may be null).
  virtual void AsyncMessageReceived(const char* id) {}
  // Synchronous message: id (may be null), a flags word, the message buffer
  // (may be null). Returns a module-defined result code.
  virtual uint32_t SyncMessageReceived(const char* id, uint32_t flags, HmxMQ_Msg* message) { return 0; }
  // The module id, e.g. "sys.Ombrell.module.QoroTelemetry".
  virtual const char* GetModuleName() { return ""; }
  virtual uint32_t Reserved1() { return 0; }
  virtual uint32_t Reserved2() { return 0; }
  // An interface of the module by class id (compared exactly), or null.
  virtual void* QueryInterface(const char* classId) { return nullptr; }
  virtual uint32_t Reserved3() { return 0; }
};

// Called by the host's main loop when it is idle.
class IOBIdleHandler {
 public:
  virtual ~IOBIdleHandler() = default;
  virtual void OnIdle() = 0;
};

// The host's service registry: modules by id.
class IHmxMQService {
 public:
  virtual ~IHmxMQService() = default;
  // Registers a module under its GetModuleName(). False for null, an empty
  // name or a name that is taken. The registry does not own the module.
  virtual bool RegisterModule(IHmxMessageQueueClient* module) = 0;
  // Removes the module registered under the id (if any).
  virtual bool UnregisterModule(const char* moduleId) = 0;
  // The module registered under the id, or null.
  virtual IHmxMessageQueueClient* GetModule(const char* moduleId) = 0;
  // Publishes one interface under a module id without a module object of its
  // own (host libraries use this); a later call for the same pair replaces it,
  // null removes it. The registry answers QueryInterface for such ids itself.
  virtual bool RegisterInterface(const char* moduleId, const char* classId, void* iface) = 0;
  // Delivers a synchronous message to the module; 0xFFFFFFFF when there is no
  // such module.
  virtual uint32_t SendSyncMessage(const char* moduleId, const char* messageId, HmxMQ_Msg* message) = 0;
  // Delivers it to every registered module in registration order.
  virtual void BroadcastSyncMessage(const char* messageId, HmxMQ_Msg* message) = 0;
};

// The service registry, or null when the host has none (see the test hook).
IHmxMQService* HmxMQ_GetService();
void SetHmxMQServiceAvailableForTesting(bool available);

}  // namespace Hmx
