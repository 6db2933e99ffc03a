#include "common/QoroTelemetryConstants.h"

namespace ns_qoro_telemetry {

// Function-local statics: each is built once, thread-safely, before its first use, and may be
// used from other static initialisers without depending on the order of translation units.

const std::string& RateLimitPopupDelegateName() {
  static const std::string name("popup_delegate");
  return name;
}

const std::string& RateLimitApmDelegateName() {
  static const std::string name("apm_delegate");
  return name;
}

const std::string& BasicDelegateSource() {
  static const std::string name("basic_delegate");
  return name;
}

const Hmx::CStringT<char>& EmptyTelemetryString() {
  static const Hmx::CStringT<char> empty;
  return empty;
}

const ZLogValue& EmptyLogValue() {
  static const ZLogValue empty;
  return empty;
}

}  // namespace ns_qoro_telemetry
