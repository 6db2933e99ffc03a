#pragma once

// The host messages the module reads fields from: application activity (a "Reason" text) and the
// network state ("State" and "Flag"). Each message registers its field schema with the host
// archive service once per process, then parses a received buffer through its field holder.

#include <cstdint>
#include <string>

#include "Hmx/CStringT.h"
#include "Hmx/HmxArchive.h"
#include "Hmx/HmxMessageQueue.h"

namespace ns_qoro_telemetry {

extern const char kMessageNotifyAfterInit[];   // "sys.Qoro.app.mainboard.notifyAfterInit"
extern const char kMessageNotifyBeforeTerm[];  // "sys.Qoro.app.mainboard.notifyBeforeTerm"
extern const char kMessageAppActive[];         // "sys.Qoro.app.mainboard.appActive"
extern const char kMessageAppInActive[];       // "sys.Qoro.app.mainboard.appInActive"
extern const char kMessageNetworkState[];      // "sys.Qoro.app.mainboard.networkState"

// A message with one string field "Reason".
class COBMBMessage_ReasonMessage : public Hmx::Archive::HmxMessageInterface {
 public:
  bool Flatten(Hmx::HmxMQ_Msg& out, uint32_t id = 0xFFFFFFFFu) override;
  int Parse(const Hmx::HmxMQ_Msg& message, bool skipSyncHeader = false) override;

  // Registers the field schema unless this kind of message did already in this process.
  void RegisterSchema();

  uint32_t GetId() const { return id_; }
  const std::string& GetName() const { return name_; }
  int LastResult() const { return result_; }
  const Hmx::CStringT<char>& Reason() const { return fields_.GetValue1(); }
  void SetReason(const Hmx::CStringT<char>& reason) { fields_.SetValue1(reason); }

 protected:
  COBMBMessage_ReasonMessage(uint32_t id, const char* name);
  // The once-only registration of the concrete kind.
  virtual void RegisterSchemaOnce() = 0;

  uint32_t id_;
  std::string name_;
  std::string reserved_;
  int result_ = 0;
  Hmx::Archive::HmxMessageTemplate_1<Hmx::CStringT<char>> fields_;
};

class COBMBMessage_NotifyAppActive : public COBMBMessage_ReasonMessage {
 public:
  static constexpr uint32_t kId = 20007;
  COBMBMessage_NotifyAppActive();

 protected:
  void RegisterSchemaOnce() override;
};

class COBMBMessage_NotifyAppInActive : public COBMBMessage_ReasonMessage {
 public:
  static constexpr uint32_t kId = 20008;
  COBMBMessage_NotifyAppInActive();

 protected:
  void RegisterSchemaOnce() override;
};

class COBMBMessage_NotifyNetworkStateChanged : public Hmx::Archive::HmxMessageInterface {
 public:
  static constexpr uint32_t kId = 20009;
  COBMBMessage_NotifyNetworkStateChanged();

  bool Flatten(Hmx::HmxMQ_Msg& out, uint32_t id = 0xFFFFFFFFu) override;
  int Parse(const Hmx::HmxMQ_Msg& message, bool skipSyncHeader = false) override;
  void RegisterSchema();

  int LastResult() const { return result_; }
  uint32_t State() const { return fields_.GetValue1(); }
  uint32_t Flag() const { return fields_.GetValue2(); }
  void SetState(uint32_t state) { fields_.SetValue1(state); }
  void SetFlag(uint32_t flag) { fields_.SetValue2(flag); }

 private:
  uint32_t id_;
  std::string name_;
  std::string reserved_;
  int result_ = 0;
  Hmx::Archive::HmxMessageTemplate_2<unsigned int, unsigned int> fields_;
};

}  // namespace ns_qoro_telemetry
