#pragma once

// The metric calls of other threads on their way to the main runner.

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "common/ThreadAnnotations.h"

namespace ns_qoro_telemetry {

// Each call posted to the main runner is kept here until it has run, beside the task that runs
// it. The shut-down can therefore carry out the calls still queued, in the order they were made,
// before it stores the counters and drops the running histograms (their tasks then find nothing
// to do), and refuse every later call, so that a call answered true is never left to run after
// the shut-down has passed it.
//
// Threads: QueueAndPost on the calling thread; Run, RunAll, RunAllAndClose and Open on the main runner;
// IsClosed anywhere.
class PendingMetricCalls {
 public:
  using Call = std::function<void()>;

  PendingMetricCalls() = default;
  PendingMetricCalls(const PendingMetricCalls&) = delete;
  PendingMetricCalls& operator=(const PendingMetricCalls&) = delete;

  // Keeps `call`, then hands `post` the number its task gives Run (`post` answers whether it
  // posted the task). False, with the call dropped, once closed or when nothing was posted
  // (unless the shut-down carried the call out meanwhile).
  template <typename Post>
  bool QueueAndPost(Call call, Post&& post) QORO_EXCLUDES(lock_) {
    uint64_t id = 0;
    {
      QoroAutoLock lock(lock_);
      if (closed_) return false;
      id = ++last_id_;
      calls_.emplace(id, std::move(call));
    }
    if (post(id)) return true;
    return !static_cast<bool>(Take(id));
  }

  // Main runner, in the task of call `id`: carries it out unless the shut-down did.
  void Run(uint64_t id) QORO_EXCLUDES(lock_) {
    if (Call call = Take(id)) call();
  }

  // Main runner, at the shut-down: carries out every call still queued, in the order made, and
  // refuses every later one.
  void RunAllAndClose() QORO_EXCLUDES(lock_) { RunQueued(/*close=*/true); }

  // Main runner: carries out every call still queued, in the order made; later ones are taken
  // as before.
  void RunAll() QORO_EXCLUDES(lock_) { RunQueued(/*close=*/false); }

  // Main runner: takes calls again (a manager started anew).
  void Open() QORO_EXCLUDES(lock_) {
    QoroAutoLock lock(lock_);
    closed_ = false;
  }

  bool IsClosed() const QORO_EXCLUDES(lock_) {
    QoroAutoLock lock(lock_);
    return closed_;
  }

 private:
  void RunQueued(bool close) QORO_EXCLUDES(lock_) {
    std::map<uint64_t, Call> queued;
    {
      QoroAutoLock lock(lock_);
      if (close) closed_ = true;
      queued.swap(calls_);
    }
    for (auto& entry : queued) entry.second();
  }

  Call Take(uint64_t id) QORO_EXCLUDES(lock_) {
    Call call;
    QoroAutoLock lock(lock_);
    auto it = calls_.find(id);
    if (it == calls_.end()) return call;
    call = std::move(it->second);
    calls_.erase(it);
    return call;
  }

  mutable QoroLock lock_;
  bool closed_ QORO_GUARDED_BY(lock_) = false;
  uint64_t last_id_ QORO_GUARDED_BY(lock_) = 0;
  std::map<uint64_t, Call> calls_ QORO_GUARDED_BY(lock_);
};

}  // namespace ns_qoro_telemetry
