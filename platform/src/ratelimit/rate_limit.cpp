/*
 * Counts events per strategy type and key in fixed time windows and refuses those beyond the
 * limit. A check records the event, reads the count back from the collector and compares it with
 * the strategy's limit. Over the limit, the strategy's handler is called each time, while named
 * delegates are told once per window, normally through a task on the main runner. Limiter,
 * collector and delegate manager each have their own lock, and the limiter releases its lock
 * before it calls the others.
 */
#include "RateLimitFramework/RateLimitFramework.h"

#include <atomic>
#include <sstream>

#include "Hmx/HmxTime.h"
#include "QoroTask/QoroTask.h"

namespace RateLimitFramework {
namespace {

// A limit or window of zero or less switches limiting off. checkLimit tests this before it
// records, so such a strategy leaves no entries in the collector.
bool Unlimited(const Strategy& s) { return s.limit <= 0 || s.window_ms <= 0; }

std::atomic<bool> g_mgr_available{true};

}  // namespace

// ---- DataCollector ----

// Whether the window is over at `now` (real time, which never goes back).
bool DataCollector::Expired(const Window& w, const Strategy& strategy, Hmx::TimeTicks now) {
  // With a window of 1000 ms, an age of 999 is still inside and 1000 is over.
  return (now - w.start).InMilliseconds() >= strategy.window_ms;
}

void DataCollector::record(const std::string& key, const Strategy& strategy) {
  const Hmx::TimeTicks now = Hmx::TimeTicks::Now();
  std::lock_guard<std::mutex> lock(mu_);
  // The strategy type is part of the key, so strategies that share a collector count the same key
  // separately.
  Key k(strategy.type, key);
  auto it = windows_.find(k);
  if (it == windows_.end()) {
    // Only a full map needs room made: forget expired windows first, then the oldest ones.
    if (strategy.max_keys > 0 && windows_.size() >= static_cast<size_t>(strategy.max_keys)) {
      // Eviction is confined to this strategy's type, because the window length and max_keys given
      // here say nothing about other types. With max_keys 3 and three live keys of this type, the
      // oldest goes, and the new one brings the number back to three.
      size_t same_type = 0;
      for (auto w = windows_.begin(); w != windows_.end();) {
        if (w->first.first == strategy.type && Expired(w->second, strategy, now)) {
          w = windows_.erase(w);
        } else {
          if (w->first.first == strategy.type) ++same_type;
          ++w;
        }
      }
      while (same_type >= static_cast<size_t>(strategy.max_keys)) {
        auto oldest = windows_.end();
        for (auto w = windows_.begin(); w != windows_.end(); ++w)
          if (w->first.first == strategy.type && (oldest == windows_.end() || w->second.start < oldest->second.start))
            oldest = w;
        if (oldest == windows_.end()) break;
        windows_.erase(oldest);
        --same_type;
      }
    }
    Window w;
    w.start = now;
    // The event being recorded is the first of its window.
    w.count = 1;
    windows_.emplace(std::move(k), w);
    return;
  }
  Window& w = it->second;
  // A window is [start, start + window_ms) of real time.
  if (Expired(w, strategy, now)) {
    w.start = now;
    w.count = 0;
    // Clearing the mark lets the new window send a report of its own.
    w.reported = false;
  }
  ++w.count;
}

int64_t DataCollector::getData(const std::string& key, const Strategy& strategy) {
  const Hmx::TimeTicks now = Hmx::TimeTicks::Now();
  std::lock_guard<std::mutex> lock(mu_);
  auto it = windows_.find(Key(strategy.type, key));
  // An expired window reads as zero but stays in the map until record reuses it or makes room.
  if (it == windows_.end() || Expired(it->second, strategy, now)) return 0;
  return it->second.count;
}

bool DataCollector::markReported(const std::string& key, const Strategy& strategy) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = windows_.find(Key(strategy.type, key));
  // True for the first caller in a window and false from then on, which is what limits delegates
  // to one report. With a limit of 3, the fourth event reports and the fifth does not.
  if (it == windows_.end() || it->second.reported) return false;
  it->second.reported = true;
  return true;
}

void DataCollector::reset(const std::string& key) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = windows_.begin(); it != windows_.end();) {
    // Drops the key under every strategy type, not just one.
    if (it->first.second == key)
      it = windows_.erase(it);
    else
      ++it;
  }
}

void DataCollector::reset() {
  std::lock_guard<std::mutex> lock(mu_);
  windows_.clear();
}

size_t DataCollector::trackedKeyCount() {
  std::lock_guard<std::mutex> lock(mu_);
  return windows_.size();
}

// ---- RateLimitDelegateManager ----

bool RateLimitDelegateManager::addDelegate(const std::string& name, IRateLimitDelegate* delegate) {
  if (name.empty() || !delegate) return false;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // A name that is already taken gets the new delegate. The map holds a plain pointer, so a
  // delegate has to be removed before it is destroyed.
  delegates_[name] = delegate;
  return true;
}

bool RateLimitDelegateManager::removeDelegate(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return delegates_.erase(name) != 0;
}

bool RateLimitDelegateManager::hasDelegate(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return delegates_.count(name) != 0;
}

bool RateLimitDelegateManager::notify(const std::string& name, uint32_t type, const std::string& key,
                                      const std::map<std::string, std::string>& context) {
  // Held during the call, so removeDelegate on another thread waits for it.
  std::lock_guard<std::recursive_mutex> lock(mu_);
  auto it = delegates_.find(name);
  if (it == delegates_.end()) return false;
  // The lock is recursive, so a delegate may remove itself during the call; the iterator is not
  // used afterwards.
  it->second->onRateLimitTriggered(type, key, context);
  return true;
}

RateLimitDelegateManager* GetRateLimitDelegateMgr() {
  static RateLimitDelegateManager* mgr = new RateLimitDelegateManager();
  return g_mgr_available.load(std::memory_order_acquire) ? mgr : nullptr;
}

void SetRateLimitDelegateMgrAvailableForTesting(bool available) {
  g_mgr_available.store(available, std::memory_order_release);
}

// ---- CounterRateLimit ----

CounterRateLimit::CounterRateLimit() {
  std::ostringstream os;
  // The object's address goes into the key name, so the destructor drops this limiter's reports
  // and not those of another one.
  os << "RateLimitFramework::CounterRateLimit_" << static_cast<const void*>(this);
  task_key_ = QoroTask::GenerateUniqueKey(os.str());
}

CounterRateLimit::~CounterRateLimit() {
  // Reports still queued belong to this limiter: drop them.
  if (auto* mgr = QoroTask::GetQMTManager()) mgr->DropKey(task_key_, true);
}

bool CounterRateLimit::addStrategy(const Strategy& strategy, std::shared_ptr<DataCollector> collector,
                                   std::shared_ptr<IRateLimitHandler> handler) {
  if (!collector) return false;
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& e : strategies_) {
    // Keeps one entry per type, which checkLimit relies on when it stops at the first match. A
    // replacement brings its own collector, and the counts go with the collector.
    if (e.strategy.type == strategy.type) {
      e = Entry{strategy, std::move(collector), std::move(handler)};
      return true;
    }
  }
  strategies_.push_back(Entry{strategy, std::move(collector), std::move(handler)});
  return true;
}

void CounterRateLimit::addDelegate(const std::vector<std::string>& names) {
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& n : names) {
    bool have = false;
    for (const auto& d : delegates_) have = have || d == n;
    if (!have && !n.empty()) delegates_.push_back(n);
  }
}

bool CounterRateLimit::checkLimit(int32_t strategyType, const std::string& key) {
  if (key.empty()) return true;
  // The entry is copied under the lock and used after it is released. Its shared pointers keep
  // collector and handler alive if the strategy is replaced meanwhile, and the handler may call
  // back into this limiter.
  Entry entry;
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(mu_);
    bool found = false;
    for (auto& e : strategies_) {
      if (e.strategy.type == strategyType) {
        entry = e;
        found = true;
        break;
      }
    }
    if (!found) return true;
    names = delegates_;
  }
  if (Unlimited(entry.strategy)) return true;
  // The event is counted before the decision, so refused calls add to the count too. With a limit
  // of 3, counts 1 to 3 pass and the fourth is refused.
  entry.collector->record(key, entry.strategy);
  const int64_t count = entry.collector->getData(key, entry.strategy);
  if (count <= entry.strategy.limit) return true;

  if (entry.handler) entry.handler->onRateLimitExceeded(key, entry.strategy, count);
  // markReported runs first, so the window's one report is used up even when no delegate names are
  // set.
  if (!entry.collector->markReported(key, entry.strategy) || names.empty()) return false;

  std::map<std::string, std::string> context = {
      {"count", std::to_string(count)},
      {"limit", std::to_string(entry.strategy.limit)},
      {"window_ms", std::to_string(entry.strategy.window_ms)},
  };
  const uint32_t type = static_cast<uint32_t>(strategyType);
  // Captures copies and not the limiter, so the report needs nothing from this object when it
  // runs.
  auto report = [names, type, key, context] {
    RateLimitDelegateManager* mgr = GetRateLimitDelegateMgr();
    if (!mgr) return;
    for (const auto& n : names) mgr->notify(n, type, key, context);
  };
  // Reported from the main runner, outside the caller's own work, so a
  // delegate may log items (and check limits) itself without re-entering.
  if (auto* tm = QoroTask::GetQMTManager()) {
    auto task = QoroTask::CreateQoroTask(QoroTask::TaskAttr(__FILE__ ":report", task_key_), report);
    if (task && tm->PostTask(QoroTask::kMainThreadRunner, task)) return false;
  }
  report();
  return false;
}

}  // namespace RateLimitFramework
