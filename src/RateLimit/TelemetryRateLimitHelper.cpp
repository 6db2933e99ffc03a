/*
 * Gives each helper its own counting limiter and turns the limiter's answer for a monitor-log item
 * into a bool, plus two log entries on a refusal. The constructor makes the collector and handler,
 * registers them together with the strategy and then names the two delegates. RateLimitCheck takes
 * the key from the item and asks the limiter under the strategy type the constructor registered.
 * The collector and handler overrides add no behaviour of their own.
 */
#include "RateLimit/TelemetryRateLimitHelper.h"

#include <vector>

#include "common/QoroTelemetryConstants.h"
#include "logging/logging.h"
#include "logging/memory_log.h"
#include "qoro_telemetry/IMonitorLogItem.h"

namespace ns_qoro_telemetry {

namespace {

constexpr int kTelemetryMemoryLogModule = 1001;
// Filter label of this file's memory-log entries.
const char kRateLimitMemoryLogLabel[] = "c41f9e02";

}  // namespace

void TelemetryDataCollector::record(const std::string& key, const RateLimitFramework::Strategy& strategy) {
  RateLimitFramework::DataCollector::record(key, strategy);
}

int64_t TelemetryDataCollector::getData(const std::string& key, const RateLimitFramework::Strategy& strategy) {
  return RateLimitFramework::DataCollector::getData(key, strategy);
}

TelemetryDataCollector::~TelemetryDataCollector() = default;

void TelemetryConsoleHandler::onRateLimitExceeded(const std::string&, const RateLimitFramework::Strategy&,
                                                  int64_t) {}

TelemetryConsoleHandler::~TelemetryConsoleHandler() = default;

RateLimitFramework::Strategy TelemetryRateLimitStrategy() {
  RateLimitFramework::Strategy strategy;
  strategy.type = kTelemetryRateLimitStrategyType;
  strategy.limit = 10;
  strategy.window_ms = 1000;
  strategy.max_keys = 500;
  return strategy;
}

TelemetryRateLimitHelper::TelemetryRateLimitHelper()
    : collector_(std::make_shared<TelemetryDataCollector>()), handler_(std::make_shared<TelemetryConsoleHandler>()) {
  limiter_.addStrategy(TelemetryRateLimitStrategy(), collector_, handler_);
  limiter_.addDelegate(std::vector<std::string>{RateLimitPopupDelegateName(), RateLimitApmDelegateName()});
}

TelemetryRateLimitHelper::~TelemetryRateLimitHelper() = default;

bool TelemetryRateLimitHelper::RateLimitCheck(IMonitorLogItem* item) {
  // The null test has to come first because the skip test is a call on the item. True means "not
  // refused", not "was counted": null, exempt and keyless items get it without reaching the
  // limiter.
  if (item == nullptr || item->NeedSkipRateLimitCheck()) return true;
  const Hmx::CStringT<char> key = item->GetRateLimitKey();
  if (key.IsEmpty()) return true;
  // The type named here selects the strategy, so it must stay the same constant that
  // TelemetryRateLimitStrategy puts in strategy.type.
  if (limiter_.checkLimit(kTelemetryRateLimitStrategyType, key.str())) return true;
  HMX_LOG(logging::LOG_FAILURE) << "[" << "TelemetryRateLimitHelper" << "::" << "RateLimitCheck" << "] "
             << " Rate limit check error, key: " << key;
  obk::WriteMemoryLog(kTelemetryMemoryLogModule, 4, kRateLimitMemoryLogLabel,
                      std::string(" Rate limit check error, key: ") + key.str());
  return false;
}

}  // namespace ns_qoro_telemetry
