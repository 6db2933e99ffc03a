#pragma once

// Constants shared by several parts of the module. Each has a single definition for the whole
// module.

#include <string>

#include "Hmx/CStringT.h"
#include "core/ZLogValue.h"

namespace ns_qoro_telemetry {

// Names of the rate-limit delegates handed to each monitor-log service's rate limiter, in this
// order; the metrics manager registers itself under the second.
const std::string& RateLimitPopupDelegateName();  // "popup_delegate"
const std::string& RateLimitApmDelegateName();    // "apm_delegate"

// Source name of the basic entity delegate: "basic_delegate".
const std::string& BasicDelegateSource();

// The answer used in place of the base-information provider's when none is set.
const Hmx::CStringT<char>& EmptyTelemetryString();

// What a log item answers for a property id it does not hold (kind empty).
const ZLogValue& EmptyLogValue();

}  // namespace ns_qoro_telemetry
