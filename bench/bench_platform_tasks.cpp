// Task manager: cost of posting a task and having it run, across threads.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Hmx/HmxThread.h"
#include "QoroTask/QoroTask.h"

namespace {

// Main thread posts to the io runner and waits for the task to have run:
// one cross-thread round trip per iteration.
void BM_PostToIoRunnerAndWait(benchmark::State& state) {
  Hmx::HmxBindMainThread();
  IQMTManager* mgr = GetQMTManager();
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> l(mu);
      done = false;
    }
    mgr->PostTask(QoroTask::kIoThreadRunner, CreateQoroTask(TaskAttr("bench", 0), [&] {
      std::lock_guard<std::mutex> l(mu);
      done = true;
      cv.notify_one();
    }));
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [&] { return done; });
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostToIoRunnerAndWait)->UseRealTime();

// Worker threads post bursts to the main runner, which the main thread pumps.
void BM_PostFromWorkersPumpOnMain(benchmark::State& state) {
  Hmx::HmxBindMainThread();
  IQMTManager* mgr = GetQMTManager();
  const int posters = static_cast<int>(state.range(0));
  constexpr int kPerPoster = 256;
  std::atomic<int64_t> ran{0};
  for (auto _ : state) {
    ran = 0;
    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p)
      threads.emplace_back([&] {
        for (int i = 0; i < kPerPoster; ++i)
          mgr->PostTask(QoroTask::kMainThreadRunner,
                        CreateQoroTask(TaskAttr("bench", 0), [&] { ran.fetch_add(1, std::memory_order_relaxed); }));
      });
    const int64_t total = static_cast<int64_t>(posters) * kPerPoster;
    while (ran.load(std::memory_order_relaxed) < total) mgr->RunOne(std::chrono::milliseconds(10));
    for (auto& t : threads) t.join();
  }
  state.SetItemsProcessed(state.iterations() * posters * kPerPoster);
}
BENCHMARK(BM_PostFromWorkersPumpOnMain)->Arg(1)->Arg(4)->UseRealTime();

// Body on the io runner, reply delivered back to the main runner.
void BM_PostWithReply(benchmark::State& state) {
  Hmx::HmxBindMainThread();
  IQMTManager* mgr = GetQMTManager();
  for (auto _ : state) {
    bool replied = false;
    auto task = CreateQoroTask(TaskAttr("bench", 0), [] {});
    task->SetContext(AnyValue::Make(42));
    task->SetReply([&] { replied = true; });
    mgr->PostTask(QoroTask::kIoThreadRunner, task);
    while (!replied) mgr->RunOne(std::chrono::milliseconds(10));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostWithReply)->UseRealTime();

// Posting and dropping by key without running (queue bookkeeping only).
void BM_PostThenDropKey(benchmark::State& state) {
  Hmx::HmxBindMainThread();
  IQMTManager* mgr = GetQMTManager();
  const uint64_t key = GenerateUniqueKey("bench_drop");
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i)
      mgr->PostTask(QoroTask::kMainThreadRunner, CreateQoroTask(TaskAttr("bench", key), [] {}));
    mgr->DropKey(key, false);
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_PostThenDropKey);

}  // namespace
