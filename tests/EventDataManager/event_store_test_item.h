#pragma once
// The log item of the event-store tests and benchmark: an event name, a product type and a
// payload. It needs neither GoogleTest nor anything else of the test helpers.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Hmx/CStringT.h"
#include "qoro_telemetry/IMonitorLogItem.h"

namespace eventstore_test {

// A log item with an event name, a product type and a payload; nothing else. The payload is
// shared with whoever asks for it as a shared text, as the module's own items share theirs.
class TestItem final : public ns_qoro_telemetry::IMonitorLogItem {
 public:
  TestItem(std::string name, std::string type, std::string payload)
      : name_(std::move(name)),
        type_(std::move(type)),
        payload_(std::make_shared<const Hmx::CStringT<char>>(std::move(payload))) {}

  bool IsValid() override { return !name_.IsEmpty(); }
  const Hmx::CStringT<char>& GetProductType() override { return type_; }
  const Hmx::CStringT<char>& GetEventName() override { return name_; }
  const Hmx::CStringT<char>& GetMetricsName() override { return empty_; }
  const Hmx::CStringT<char>& GetSubMetricsName() override { return empty_; }
  const Hmx::CStringT<char>& GetServiceName() override { return empty_; }
  const Hmx::CStringT<char>& GetFeatureName() override { return empty_; }
  const Hmx::CStringT<char>& GetSubFeatureName() override { return empty_; }
  const Hmx::CStringT<char>& GetInteractName() override { return empty_; }
  const Hmx::CStringT<char>& GetEventSource() override { return empty_; }
  const Hmx::CStringT<char>& GetEventLocation() override { return empty_; }
  const Hmx::CStringT<char>& GetEventType() override { return empty_; }
  const Hmx::CStringT<char>& GetScenarioName() override { return empty_; }
  const Hmx::CStringT<char>& GetLogName() override { return empty_; }
  const Hmx::CStringT<char>& GetPayloadJson() override { return *payload_; }
  std::shared_ptr<const Hmx::CStringT<char>> GetSharedPayloadJson() override { return payload_; }
  const Hmx::CStringT<char>& GetSchemaName() override { return empty_; }
  void SetObject(int, QoroSnowplow::ISnowplowObject*) override {}
  void SetObjectList(int, const std::vector<QoroSnowplow::ISnowplowObject*>&) override {}
  void SetValueList(int, const std::vector<ZLogValue>&) override {}
  const ZLogValue& GetProperty(int) override { return empty_value_; }
  void SetStringProperties(const std::map<int, Hmx::CStringT<char>>&) override {}
  Hmx::CStringT<char> GetRateLimitKey() override { return Hmx::CStringT<char>(); }
  bool NeedSkipRateLimitCheck() override { return true; }

 private:
  Hmx::CStringT<char> name_;
  Hmx::CStringT<char> type_;
  std::shared_ptr<const Hmx::CStringT<char>> payload_;
  Hmx::CStringT<char> empty_;
  ZLogValue empty_value_;
};

}  // namespace eventstore_test
