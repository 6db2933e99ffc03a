// Host rate-limit framework: counter rate limits per key.
//
// A strategy {type, limit, window_ms, max_keys} lets at most `limit` checks of
// one key pass within a fixed window of `window_ms` milliseconds of real time
// (on the monotonic clock, Hmx::TimeTicks, so tests use the manual clock): a
// date that is moved neither restarts a window nor keeps one alive. The data
// collector keeps the counts of at most `max_keys` keys per strategy; when a
// new key would exceed that, the expired windows are forgotten, then the ones
// that started first. A check that goes
// over the limit fails; the first failure of a key in a window calls the
// strategy's handler at once and the named delegates of the limiter on
// "main.thread.runner" (looked up by name when the call runs, so a delegate
// removed meanwhile is not called; without a task manager they are called at
// once).
//
// Example: {4, 10, 1000, 500} - type 4, 10 per second, 500 keys tracked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Hmx/HmxTime.h"

namespace RateLimitFramework {

struct Strategy {
  int32_t type = 0;        // strategy type the checks name
  int32_t limit = 0;       // checks allowed per window (<= 0: no limit)
  int64_t window_ms = 0;   // window length (<= 0: no limit)
  int64_t max_keys = 0;    // keys tracked (<= 0: no bound)
};

// Counts checks per key and strategy. Thread-safe.
class DataCollector {
 public:
  DataCollector() = default;
  virtual ~DataCollector() = default;

  // Counts one check of the key now (starting a new window when the last one
  // is over).
  virtual void record(const std::string& key, const Strategy& strategy);
  // Checks counted for the key in its current window (0 when the window is over).
  virtual int64_t getData(const std::string& key, const Strategy& strategy);
  virtual void reset(const std::string& key);
  virtual void reset();

  // Number of keys tracked (tests).
  size_t trackedKeyCount();
  // True once per window per key: the first breach of that window.
  bool markReported(const std::string& key, const Strategy& strategy);

 private:
  struct Window {
    Hmx::TimeTicks start;
    int64_t count = 0;
    bool reported = false;
  };
  static bool Expired(const Window& w, const Strategy& strategy, Hmx::TimeTicks now);
  // (strategy type, key) -> window
  using Key = std::pair<int32_t, std::string>;
  struct KeyHash {
    size_t operator()(const Key& k) const { return std::hash<std::string>()(k.second) * 31u + static_cast<size_t>(k.first); }
  };
  std::mutex mu_;
  std::unordered_map<Key, Window, KeyHash> windows_;
};

// Told of every breach (synchronously, inside checkLimit).
class IRateLimitHandler {
 public:
  virtual ~IRateLimitHandler() = default;
  virtual void onRateLimitExceeded(const std::string& key, const Strategy& strategy, int64_t count) = 0;
};

// A named receiver of breach reports.
class IRateLimitDelegate {
 public:
  virtual ~IRateLimitDelegate() = default;
  // context: "count", "limit" and "window_ms" of the breach, as decimal text.
  virtual void onRateLimitTriggered(uint32_t strategyType, const std::string& limitKey,
                                    const std::map<std::string, std::string>& context) = 0;
};

// Process-wide registry of named delegates. Thread-safe; a delegate is never
// called after removeDelegate(name) has returned.
class RateLimitDelegateManager {
 public:
  // False for an empty name or null delegate; an existing name is replaced.
  bool addDelegate(const std::string& name, IRateLimitDelegate* delegate);
  bool removeDelegate(const std::string& name);
  bool hasDelegate(const std::string& name);
  // Calls the delegate of that name, if any (under the registry's lock).
  bool notify(const std::string& name, uint32_t strategyType, const std::string& key,
              const std::map<std::string, std::string>& context);

 private:
  std::recursive_mutex mu_;
  std::map<std::string, IRateLimitDelegate*> delegates_;
};

// The registry, or null when the host has none (see the test hook).
RateLimitDelegateManager* GetRateLimitDelegateMgr();
void SetRateLimitDelegateMgrAvailableForTesting(bool available);

class CounterRateLimit {
 public:
  CounterRateLimit();
  ~CounterRateLimit();
  CounterRateLimit(const CounterRateLimit&) = delete;
  CounterRateLimit& operator=(const CounterRateLimit&) = delete;

  // Adds (or replaces, by type) a strategy. False without a collector.
  bool addStrategy(const Strategy& strategy, std::shared_ptr<DataCollector> collector,
                   std::shared_ptr<IRateLimitHandler> handler);
  // Names of the delegates told of breaches, in order (appended, no duplicates).
  void addDelegate(const std::vector<std::string>& names);
  // Counts the check; false when the key is over the limit of the strategy of
  // that type. A type without a strategy, or an empty key, always passes.
  bool checkLimit(int32_t strategyType, const std::string& key);

 private:
  struct Entry {
    Strategy strategy;
    std::shared_ptr<DataCollector> collector;
    std::shared_ptr<IRateLimitHandler> handler;
  };
  std::mutex mu_;
  std::vector<Entry> strategies_;
  std::vector<std::string> delegates_;
  uint64_t task_key_ = 0;
};

}  // namespace RateLimitFramework
