// The metrics manager under threads that record while the main runner sends: a send holds no
// lock that an add needs, adds from many threads are each counted exactly once, and the direct
// events read the telemetry pointer safely while the manager starts and stops. These tests also
// run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "metrics_test_util.h"

using namespace metrics_test;
using ns_qoro_telemetry::HistogramTrackingParams_t;

namespace {

HistogramTrackingParams_t Params(int64_t first) {
  HistogramTrackingParams_t p;
  p.value = first;
  p.bounds = {10, 100, 1000};
  p.percentiles = {50};
  p.service_name = 12;
  p.metrics_name = 6;
  p.module_name = 3;
  p.histogram_evnet_type = 2;
  return p;
}

// A one-shot signal between two threads.
class Signal {
 public:
  void Set() {
    std::lock_guard<std::mutex> lock(m_);
    set_ = true;
    cv_.notify_all();
  }
  // False when it was not set within the (generous) limit: the other thread is stuck.
  bool Wait() {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [this] { return set_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool set_ = false;
};

class MetricsThreadsTest : public MetricsFixture {
 protected:
  std::string Begin(int64_t first) {
    std::string id;
    EXPECT_TRUE(mgr->TrackingHistogramBeginEvents(id, Params(first), {}, 3));
    return id;
  }
  // The number of samples an event reports (the last hit count is the total).
  static int64_t SampleTotal(const Captured& sent) {
    const Json::Value hits = EventData(sent.item.get())["histogram_hit_field"];
    return hits.empty() ? 0 : hits[hits.size() - 1].asInt64();
  }
};

// While the main runner is inside a send (the telemetry service keeps it there until the worker
// is done), a worker adds to the histogram being sent and to another one. Neither add may wait
// for the send.
TEST_F(MetricsThreadsTest, ASendHoldsNoLockThatAnAddNeeds) {
  struct Case {
    const char* what;
    bool by_heartbeat;     // the heartbeat's send (the histogram stays open) or the end's
    int add_to_sent;       // what an add to the histogram being sent returns
  } cases[] = {{"end", false, 1}, {"heartbeat", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sent = Begin(1);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(0, mgr->AddHistogramValue(sent, i));
    // Only the first histogram is due for the heartbeat.
    if (c.by_heartbeat) Advance(7200001);
    const std::string other = Begin(2);

    Signal in_send, worker_done;
    int to_sent = -1, to_other = -1;
    std::thread worker([&] {
      if (!in_send.Wait()) return;
      to_sent = mgr->AddHistogramValue(sent, 5);
      to_other = mgr->AddHistogramValue(other, 6);
      worker_done.Set();
    });
    bool worker_finished_during_send = false;
    bool first_send = true;
    telemetry.on_add_log_item = [&] {
      if (!first_send) return;
      first_send = false;
      in_send.Set();
      worker_finished_during_send = worker_done.Wait();
    };
    if (c.by_heartbeat) {
      HeartBeat();
    } else {
      EXPECT_EQ(0, mgr->TrackingHistogramEndEvents(sent));
    }
    worker.join();
    EXPECT_TRUE(worker_finished_during_send) << "an add waited for the send";
    EXPECT_EQ(c.add_to_sent, to_sent);
    EXPECT_EQ(0, to_other);
    ASSERT_FALSE(telemetry.items.empty());
    EXPECT_EQ(1001, SampleTotal(telemetry.items[0])) << "the add made during the send is not part of it";

    EXPECT_EQ(0, mgr->TrackingHistogramEndEvents(other));
    if (c.by_heartbeat) {
      EXPECT_EQ(0, mgr->TrackingHistogramEndEvents(sent));
      EXPECT_EQ(1, SampleTotal(telemetry.items.back())) << "the add made during the send goes to the next one";
      EXPECT_EQ(1, mgr->AddHistogramValue(sent, 7)) << "ended: refused, also for the thread that added last";
    }
    telemetry.on_add_log_item = nullptr;
    telemetry.items.clear();
  }
}

TEST_F(MetricsThreadsTest, AddsFromManyThreadsAreEachCountedOnceAcrossSends) {
  constexpr int kOwnThreads = 8;
  constexpr int kSharedThreads = 4;
  constexpr int kAddsPerThread = 20000;
  const std::string shared = Begin(0);
  std::vector<std::string> own;
  for (int t = 0; t < kOwnThreads; ++t) own.push_back(Begin(0));

  std::atomic<int> running{kOwnThreads + kSharedThreads};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kOwnThreads + kSharedThreads; ++t) {
    const std::string id = t < kOwnThreads ? own[t] : shared;
    threads.emplace_back([&, id, t] {
      for (int i = 0; i < kAddsPerThread; ++i) {
        if (mgr->AddHistogramValue(id, (t * 7 + i) % 2000) != 0) ++refused;
      }
      --running;
    });
  }
  // The main runner sends every histogram again and again while they are filled.
  int heartbeats = 0;
  while (running.load() > 0) {
    Advance(7200001);
    HeartBeat();
    ++heartbeats;
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, refused.load());

  std::map<std::string, int64_t> expected{{shared, 1 + kSharedThreads * kAddsPerThread}};
  for (const std::string& id : own) expected[id] = 1 + kAddsPerThread;
  for (const auto& entry : expected) EXPECT_EQ(0, mgr->TrackingHistogramEndEvents(entry.first));
  int64_t total = 0;
  for (const Captured& sent : telemetry.items) total += SampleTotal(sent);
  int64_t want = 0;
  for (const auto& entry : expected) want += entry.second;
  EXPECT_EQ(want, total) << "over " << telemetry.items.size() << " sends and " << heartbeats << " heartbeats";
  EXPECT_EQ(0u, mgr->HistogramCount());
}

// The telemetry service as the host's is: callable from any thread.
class ThreadSafeTelemetry : public CapturingTelemetry {
 public:
  IMonitorLogItem* CreateLogItem() override {
    std::lock_guard<std::mutex> lock(m_);
    return CapturingTelemetry::CreateLogItem();
  }
  void ReleaseLogItem(IMonitorLogItem* item) override {
    std::lock_guard<std::mutex> lock(m_);
    CapturingTelemetry::ReleaseLogItem(item);
  }
  ISnowplowObject* createObject(QoroSnowplow::ObjectID id) override {
    std::lock_guard<std::mutex> lock(m_);
    return CapturingTelemetry::createObject(id);
  }
  void ReleaseObject(ISnowplowObject* record) override {
    std::lock_guard<std::mutex> lock(m_);
    CapturingTelemetry::ReleaseObject(record);
  }
  bool AddLogItem(IMonitorLogItem* item, ns_qoro_telemetry::ZMonitorLogCategory category,
                  ns_qoro_telemetry::LogPriority priority, const ns_qoro_telemetry::RequiredObjectIds& ids) override {
    std::lock_guard<std::mutex> lock(m_);
    return CapturingTelemetry::AddLogItem(item, category, priority, ids);
  }
  size_t Added() {
    std::lock_guard<std::mutex> lock(m_);
    return items.size();
  }

 private:
  std::mutex m_;
};

TEST_F(MetricsThreadsTest, DirectEventsFromWorkersWhileTheManagerStartsAndStops) {
  mgr->UnInitService();
  ThreadSafeTelemetry safe;
  mgr->InitService(&safe, &advance);
  std::atomic<bool> stop{false};
  std::atomic<int> accepted{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t) {
    workers.emplace_back([&] {
      ns_qoro_telemetry::MetricsTrackingV2Params_t params;
      params.category = 3;
      params.metrics_name = 2;
      params.service_name = 12;
      while (!stop.load()) {
        if (mgr->TrackingMetricsV2Events(params, {})) ++accepted;
        mgr->onRateLimitTriggered(4, "some/key", {});
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    mgr->UnInitService();
    mgr->InitService(&safe, &advance);
  }
  stop = true;
  for (std::thread& t : workers) t.join();
  mgr->UnInitService();
  EXPECT_GE(safe.Added(), static_cast<size_t>(accepted.load())) << "every accepted event reached the service";
  EXPECT_EQ(safe.items_created, safe.items_released + static_cast<int>(safe.Added()))
      << "every item is either handed over or released";
}

}  // namespace
