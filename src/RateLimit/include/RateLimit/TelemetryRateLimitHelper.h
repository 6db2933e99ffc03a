#pragma once

// The monitor-log services' rate limiting on the host framework: the module supplies the data
// collector, the handler and one strategy; counting and deciding are the framework's.

#include <memory>
#include <string>

#include "RateLimitFramework/RateLimitFramework.h"

namespace ns_qoro_telemetry {

class IMonitorLogItem;

// The data collector: the framework's counting, unchanged.
class TelemetryDataCollector : public RateLimitFramework::DataCollector {
 public:
  void record(const std::string& key, const RateLimitFramework::Strategy& strategy) override;
  int64_t getData(const std::string& key, const RateLimitFramework::Strategy& strategy) override;
  ~TelemetryDataCollector() override;
};

// The breach handler: breaches reach the named delegates; nothing is done here.
class TelemetryConsoleHandler : public RateLimitFramework::IRateLimitHandler {
 public:
  void onRateLimitExceeded(const std::string& key, const RateLimitFramework::Strategy& strategy,
                           int64_t count) override;
  ~TelemetryConsoleHandler() override;
};

// The strategy type every monitor-log check names.
constexpr int32_t kTelemetryRateLimitStrategyType = 4;

// The strategy of the monitor-log services: type 4, 10 checks per 1000 ms window per key,
// 500 keys tracked.
RateLimitFramework::Strategy TelemetryRateLimitStrategy();

// One monitor-log service's rate limiter with the collector and handler it holds for its life.
// Used on "main.thread.runner" only.
class TelemetryRateLimitHelper {
 public:
  // Adds the strategy with a new collector and handler, and the delegates "popup_delegate" and
  // "apm_delegate" in this order.
  TelemetryRateLimitHelper();
  ~TelemetryRateLimitHelper();
  TelemetryRateLimitHelper(const TelemetryRateLimitHelper&) = delete;
  TelemetryRateLimitHelper& operator=(const TelemetryRateLimitHelper&) = delete;

  // Checks the item's rate-limit key. Items without a key and performance events are not
  // checked (true). A refused key is logged and written to the memory log; the answer is only
  // a report: callers keep the item either way.
  bool RateLimitCheck(IMonitorLogItem* item);

  RateLimitFramework::CounterRateLimit& limiter() { return limiter_; }
  const std::shared_ptr<TelemetryDataCollector>& collector() const { return collector_; }
  const std::shared_ptr<TelemetryConsoleHandler>& handler() const { return handler_; }

 private:
  RateLimitFramework::CounterRateLimit limiter_;
  std::shared_ptr<TelemetryDataCollector> collector_;
  std::shared_ptr<TelemetryConsoleHandler> handler_;
};

}  // namespace ns_qoro_telemetry
