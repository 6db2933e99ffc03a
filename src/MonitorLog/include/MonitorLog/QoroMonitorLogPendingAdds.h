#pragma once

// The adds of other threads on their way to the main runner, and the state that says whether
// the module still takes items at all.

#include <atomic>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/ThreadAnnotations.h"
#include "logging/logging.h"

namespace ns_qoro_telemetry {

class IMonitorLogItem;

// Open until the before-term notice, then closed for good: from then on every AddLogItem, on
// every thread, answers false. Shared by the telemetry service and its monitor-log services, so
// that the refusals of one shut-down are logged once. Any thread.
class MonitorLogShutDown {
 public:
  bool IsClosed() const { return closed_.load(std::memory_order_acquire); }
  void Close() { closed_.store(true, std::memory_order_release); }
  // Logs the refusal of an item that came after the shut-down, the first time only.
  void LogRefusal(const char* logPrefix) {
    if (refusal_logged_.exchange(true, std::memory_order_relaxed)) return;
    HMX_LOG(logging::LOG_WARNING) << logPrefix << " Refuse incoming logs after shut-down!!!";
  }

 private:
  std::atomic<bool> closed_{false};
  std::atomic<bool> refusal_logged_{false};
};

// What became of an add handed to PendingLogItemAdds::QueueAndPost.
enum class PendingAddResult {
  kQueued,     // posted, or admitted by a shut-down meanwhile: its item is the module's
  kClosed,     // refused while the queue was closed; the pack released its item
  kNotPosted,  // the task could not be posted; the item is released
};

// A copy of the argument pack of each add posted to the main runner and not admitted yet, kept
// beside the one its task carries: the two copies share the item and its reservation
// (`Pack::item` is a TaskOwnedPtr, whichever copy takes the item first has it). A shut-down can
// therefore admit the adds still queued at once, in the order they were made, instead of losing
// them with their tasks, and close the queue so that no later add gets in unseen.
//
// Threads: QueueAndPost on the adding thread; Forget, TakeAll and Open on the main runner.
template <typename Pack>
class PendingLogItemAdds {
 public:
  explicit PendingLogItemAdds(bool open) : open_(open) {}
  PendingLogItemAdds(const PendingLogItemAdds&) = delete;
  PendingLogItemAdds& operator=(const PendingLogItemAdds&) = delete;

  // Keeps a copy of `pack` (which holds an item), then hands the pack to `post` (which posts
  // its task and answers whether it could). A pack that could not be posted has its copy taken
  // back, which releases the item and its reservation, unless TakeAll took the item first.
  template <typename Post>
  PendingAddResult QueueAndPost(Pack pack, Post&& post) QORO_EXCLUDES(lock_) {
    const IMonitorLogItem* item = pack.item.get();
    {
      QoroAutoLock lock(lock_);
      if (!open_) return PendingAddResult::kClosed;
      by_item_[item] = packs_.insert(packs_.end(), pack);
    }
    if (post(std::move(pack))) return PendingAddResult::kQueued;
    return Remove(item) ? PendingAddResult::kNotPosted : PendingAddResult::kQueued;
  }

  // Main runner, in the task that admits `item`: its copy is no longer needed.
  void Forget(const IMonitorLogItem* item) QORO_EXCLUDES(lock_) { Remove(item); }

  // Main runner: every pack still queued, in the order queued (their tasks find their items
  // taken and do nothing). With `close`, later adds are refused until Open.
  std::vector<Pack> TakeAll(bool close) QORO_EXCLUDES(lock_) {
    std::list<Pack> taken;
    {
      QoroAutoLock lock(lock_);
      if (close) open_ = false;
      taken.swap(packs_);
      by_item_.clear();
    }
    return std::vector<Pack>(std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
  }

  void Open() QORO_EXCLUDES(lock_) {
    QoroAutoLock lock(lock_);
    open_ = true;
  }

 private:
  // Drops the kept copy of `item`'s pack; false when there is none (TakeAll took it).
  bool Remove(const IMonitorLogItem* item) QORO_EXCLUDES(lock_) {
    std::list<Pack> removed;  // destroyed after the lock is given back
    QoroAutoLock lock(lock_);
    auto at = by_item_.find(item);
    if (at == by_item_.end()) return false;
    removed.splice(removed.end(), packs_, at->second);
    by_item_.erase(at);
    return true;
  }

  QoroLock lock_;
  bool open_ QORO_GUARDED_BY(lock_);
  std::list<Pack> packs_ QORO_GUARDED_BY(lock_);
  std::unordered_map<const IMonitorLogItem*, typename std::list<Pack>::iterator> by_item_ QORO_GUARDED_BY(lock_);
};

}  // namespace ns_qoro_telemetry
