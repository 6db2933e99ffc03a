/*
 * Exercises a task manager that queues closures on named runners: worker runners execute on
 * threads of their own, while the main runner's queue is served when the main thread pumps it. A
 * typical test posts tasks that record into captured locals, waits for the worker with
 * WaitForIdle, pumps the main queue and then checks the records. That order matters for replies,
 * because a reply reaches the main queue only after the worker body has finished. The fixture
 * resets the shared manager before and after a test, and Gate holds a worker busy so that later
 * posts stay queued behind it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Hmx/HmxThread.h"
#include "QoroTask/QoroTask.h"

using namespace std::chrono_literals;
using QoroTask::kIoThreadRunner;
using QoroTask::kMainThreadRunner;

namespace {

// A one-shot gate a worker task can wait on, so tests can keep tasks queued.
class Gate {
 public:
  // Nothing closes the gate again, so a Wait that starts after Open returns at once.
  void Open() {
    std::lock_guard<std::mutex> l(mu_);
    open_ = true;
    // Notifying while the lock is held means a waiter cannot return from Wait, and let the gate go
    // out of scope, before notify_all has finished.
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> l(mu_);
    // The predicate covers both a spurious wakeup and a gate opened before the wait began.
    cv_.wait(l, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Key 0 gives the task no key at all, so DropKey has nothing to match it by. The name is what the
// task statistics report as longest_name.
std::shared_ptr<IQoroTask> MakeTask(uint64_t key, std::function<void()> body, const char* name = "test") {
  return CreateQoroTask(TaskAttr(name, key), std::move(body));
}

class TaskManagerTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests use mgr_ without checking it
  // for null.
  void SetUp() override {
    QoroTask::ResetQMTManagerForTesting();
    mgr_ = GetQMTManager();
    ASSERT_NE(mgr_, nullptr);
  }
  // Runs after the locals of the test body are gone. A task that captured them by reference
  // therefore has to be run or dropped before the body returns.
  void TearDown() override { QoroTask::ResetQMTManagerForTesting(); }

  IQMTManager* mgr_ = nullptr;
};

// The posters interleave freely, so no order between threads is expected. Only the sequence within
// one poster is checked, along with the thread the bodies run on.
TEST_F(TaskManagerTest, MainRunnerKeepsPerPosterOrderAcrossThreadsAndRunsOnMainThread) {
  ASSERT_TRUE(Hmx::HmxIsMainThread());
  constexpr int kThreads = 4, kPerThread = 200;
  std::mutex mu;
  std::vector<std::pair<int, int>> seen;  // (thread, seq)
  std::atomic<int> off_main{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it while the thread runs.
    posters.emplace_back([&, t] {
      EXPECT_FALSE(Hmx::HmxIsMainThread());
      for (int i = 0; i < kPerThread; ++i) {
        ASSERT_TRUE(mgr_->PostTask(kMainThreadRunner, MakeTask(0, [&, t, i] {
          if (!Hmx::HmxIsMainThread()) off_main++;
          std::lock_guard<std::mutex> l(mu);
          seen.emplace_back(t, i);
        })));
      }
    });
  }
  // Joining before pumping puts all 4 * 200 = 800 tasks in the queue, which makes the exact count
  // returned by RunUntilIdle predictable.
  for (auto& p : posters) p.join();
  EXPECT_EQ(mgr_->RunUntilIdle(), static_cast<size_t>(kThreads * kPerThread));
  EXPECT_EQ(off_main.load(), 0);
  ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kPerThread));
  std::vector<int> next(kThreads, 0);
  for (auto& s : seen) {
    EXPECT_EQ(s.second, next[s.first]) << "thread " << s.first;
    // Continues from the number actually seen, so one gap is reported once: after 0, 1, 3 the
    // check fails at 3 (2 was expected) and then expects 4.
    next[s.first] = s.second + 1;
  }
}

// Order, thread identity and the main-thread flag are all recorded by the bodies themselves, then
// compared on the main thread after the runner is idle.
TEST_F(TaskManagerTest, WorkerRunnerIsFifoOnOneThreadThatIsNotMain) {
  std::mutex mu;
  std::vector<int> order;
  std::set<std::thread::id> threads;
  bool any_main = false;
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(mgr_->PostTask(kIoThreadRunner, MakeTask(0, [&, i] {
      std::lock_guard<std::mutex> l(mu);
      order.push_back(i);
      threads.insert(std::this_thread::get_id());
      any_main = any_main || Hmx::HmxIsMainThread();
    })));
  }
  // The 30 s is only an upper bound: a stuck runner fails the test instead of hanging it.
  ASSERT_TRUE(mgr_->WaitForIdle(kIoThreadRunner, 30s));
  std::lock_guard<std::mutex> l(mu);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_FALSE(any_main);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

// Refusal is reported by the return value: PostTask gives false, and the factory gives null for an
// empty body, which PostTask would refuse in turn.
TEST_F(TaskManagerTest, UnknownRunnerNullTaskAndEmptyBodyAreRefused) {
  EXPECT_FALSE(mgr_->PostTask("no.such.runner", MakeTask(0, [] {})));
  EXPECT_FALSE(mgr_->PostTask(kMainThreadRunner, nullptr));
  EXPECT_EQ(CreateQoroTask(TaskAttr("x", 0), std::function<void()>()), nullptr);
}

// Covers tasks queued on both runners, a task with more than one key, and posting after the
// release. Tasks of the second key act as the control group that must still run.
TEST_F(TaskManagerTest, DroppedKeyTasksNeverRunOnAnyRunnerAndReleasedKeyIsRefusedLater) {
  const uint64_t key = GenerateUniqueKey("owner_a");
  const uint64_t other = GenerateUniqueKey("owner_b");
  Gate gate;
  std::atomic<int> ran_key{0}, ran_other{0};
  // Hold the io runner so the keyed io tasks stay queued.
  ASSERT_TRUE(mgr_->PostTask(kIoThreadRunner, MakeTask(0, [&] { gate.Wait(); })));
  // Queues ten tasks of the dropped key and five of the other one. With the multi-key task below,
  // eleven must vanish and five must run.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(mgr_->PostTask(kIoThreadRunner, MakeTask(key, [&] { ran_key++; })));
    ASSERT_TRUE(mgr_->PostTask(kMainThreadRunner, MakeTask(key, [&] { ran_key++; })));
    ASSERT_TRUE(mgr_->PostTask(kIoThreadRunner, MakeTask(other, [&] { ran_other++; })));
  }
  // A task carrying several keys is dropped when any of them is.
  ASSERT_TRUE(mgr_->PostTask(kMainThreadRunner,
                             CreateQoroTask(TaskAttr("multi", key, 0, 0, 0, 1, {other}), [&] { ran_key++; })));
  // Called while the gate is still closed, so the io tasks are certainly queued and not yet run.
  // The gate task has no key, so the drop does not wait for it; if it did, this call would block,
  // as the gate opens only afterwards.
  mgr_->DropKey(key, /*release=*/true);
  gate.Open();
  ASSERT_TRUE(mgr_->WaitForIdle(kIoThreadRunner, 30s));
  // Pumps the main queue too, since a keyed task left there would otherwise go unnoticed.
  mgr_->RunUntilIdle();
  EXPECT_EQ(ran_key.load(), 0);
  EXPECT_EQ(ran_other.load(), 5);
  // The released key can no longer carry tasks (e.g. a late network response).
  EXPECT_FALSE(mgr_->PostTask(kMainThreadRunner, MakeTask(key, [&] { ran_key++; })));
  EXPECT_EQ(QoroTask::GetUniqueKeyText(key), "");
  EXPECT_EQ(QoroTask::GetUniqueKeyText(other), "owner_b");
}

// Without release, a drop removes only what is queued at that moment. The first task is discarded,
// hence the count 0, and the second post under the same key is accepted and runs.
TEST_F(TaskManagerTest, DropWithoutReleaseKeepsTheKeyUsable) {
  std::atomic<int> ran{0};
  ASSERT_TRUE(mgr_->PostTask(kMainThreadRunner, MakeTask(16, [&] { ran++; })));
  mgr_->DropKey(16, /*release=*/false);
  EXPECT_EQ(mgr_->RunUntilIdle(), 0u);
  ASSERT_TRUE(mgr_->PostTask(kMainThreadRunner, MakeTask(16, [&] { ran++; })));
  EXPECT_EQ(mgr_->RunUntilIdle(), 1u);
  EXPECT_EQ(ran.load(), 1);
}

// The last TaskAttr argument exempts the task: key 77 matches the drop, yet the task stays queued
// and runs.
TEST_F(TaskManagerTest, NonDroppableTaskSurvivesDrop) {
  std::atomic<int> ran{0};
  ASSERT_TRUE(mgr_->PostTask(kMainThreadRunner, CreateQoroTask(TaskAttr("keep", 77, 0, 0, 0, /*droppable=*/0),
                                                               [&] { ran++; })));
  mgr_->DropKey(77, false);
  mgr_->RunUntilIdle();
  EXPECT_EQ(ran.load(), 1);
}

// DropKey has two duties: discard queued tasks of the key, and block until one already running
// elsewhere has ended.
TEST_F(TaskManagerTest, DropKeyWaitsForARunningTaskOfTheKeyOnAnotherThread) {
  const uint64_t key = GenerateUniqueKey("owner");
  Gate started;
  std::atomic<bool> finished{false};
  ASSERT_TRUE(mgr_->PostTask(kIoThreadRunner, MakeTask(key, [&] {
    started.Open();
    // Keeps the body busy long enough that a DropKey which did not wait would return while
    // finished is still false.
    std::this_thread::sleep_for(30ms);
    finished = true;
  })));
  // Without this wait the drop could find the task still queued and discard it, and finished would
  // stay false.
  started.Wait();
  mgr_->DropKey(key, true);
  // Once DropKey returns, the owner may be destroyed: its task must be done.
  EXPECT_TRUE(finished.load());
}

// The drop is made from within a task of the same key. Waiting for that task would mean waiting
// for itself, so the call has to return, while the second task queued behind it is still
// discarded.
TEST_F(TaskManagerTest, ObjectDestroyedInsideItsOwnTaskDoesNotDeadlock) {
  const uint64_t key = GenerateUniqueKey("self");
  std::atomic<int> later{0};
  ASSERT_TRUE(mgr_->PostTask(kMainThreadRunner, MakeTask(key, [&] { mgr_->DropKey(key, true); })));
  ASSERT_TRUE(mgr_->PostTask(kMainThreadRunner, MakeTask(key, [&] { later++; })));
  mgr_->RunUntilIdle();
  EXPECT_EQ(later.load(), 0);
}

// Shared by a body and its reply: the body reads input and stores result in the same object.
struct QueryArgs {
  int input = 0;
  int result = 0;
};
// Exists only to ask a context for a type it does not hold.
struct OtherArgs {
  int x = 0;
};

// Follows one context through both halves of a task: the body doubles 21 on the worker, and the
// reply reads 42 on the main thread. Reading 42 shows that the reply sees the object the body
// changed, not a copy of the initial one.
TEST_F(TaskManagerTest, ReplyRunsOnPostingRunnerWithTheSameContextAndKeys) {
  const uint64_t key = GenerateUniqueKey("replier");
  // Starts as true so that a body that never ran fails the check too.
  std::atomic<bool> body_on_main{true};
  bool reply_on_main = false;
  // Tells the failures apart: -1 means the reply did not run, -2 that it ran without a usable
  // context.
  int reply_result = -1;
  QoroTask::KeySet reply_keys;
  auto task = MakeTask(key, [&] {
    body_on_main = Hmx::HmxIsMainThread();
    auto ctx = GetCurrentTaskContext();
    ASSERT_TRUE(ctx);
    QueryArgs* a = ctx->GetAs<QueryArgs>();
    ASSERT_NE(a, nullptr);
    a->result = a->input * 2;
  });
  // Context and reply are attached before the post, because the worker may start the task as soon
  // as it is queued.
  task->SetContext(AnyValue::Make(QueryArgs{21, 0}));
  task->SetReply([&] {
    reply_on_main = Hmx::HmxIsMainThread();
    reply_keys = GetCurrentUniqueKey();
    auto ctx = GetCurrentTaskContext();
    reply_result = ctx && ctx->GetAs<QueryArgs>() ? ctx->GetAs<QueryArgs>()->result : -2;
  });
  ASSERT_TRUE(mgr_->PostTask(kIoThreadRunner, task));  // posted from the main thread
  // Once the worker is idle the reply is already in the main queue, so the pump below runs exactly
  // one task.
  ASSERT_TRUE(mgr_->WaitForIdle(kIoThreadRunner, 30s));
  EXPECT_FALSE(body_on_main.load());
  EXPECT_EQ(mgr_->RunUntilIdle(), 1u);
  EXPECT_TRUE(reply_on_main);
  EXPECT_EQ(reply_result, 42);
  EXPECT_EQ(reply_keys, QoroTask::KeySet{key});
}

// A reply carries the keys of its task. The wait lets the body finish and the reply queue up
// first, so the drop has to remove the reply itself rather than the task.
TEST_F(TaskManagerTest, ReplyOfADroppedKeyIsDroppedToo) {
  const uint64_t key = GenerateUniqueKey("gone");
  std::atomic<int> replies{0};
  auto task = MakeTask(key, [] {});
  task->SetReply([&] { replies++; });
  ASSERT_TRUE(mgr_->PostTask(kIoThreadRunner, task));
  ASSERT_TRUE(mgr_->WaitForIdle(kIoThreadRunner, 30s));
  mgr_->DropKey(key, true);  // owner destroyed before the reply was pumped
  mgr_->RunUntilIdle();
  EXPECT_EQ(replies.load(), 0);
}

// A request for the wrong type, or on an empty value, yields null instead of a reinterpreted
// pointer. Changing the copy's input to 9 leaves the original at 1.
TEST_F(TaskManagerTest, ContextIsTypeCheckedByName) {
  auto v = AnyValue::Make(QueryArgs{1, 2});
  EXPECT_TRUE(v->HasValue());
  EXPECT_EQ(v->TypeName(), typeid(QueryArgs).name());
  EXPECT_EQ(v->GetHolder()->Flags(), 3u);
  EXPECT_NE(v->GetAs<QueryArgs>(), nullptr);
  EXPECT_EQ(v->GetAs<OtherArgs>(), nullptr);
  AnyValue empty;
  EXPECT_FALSE(empty.HasValue());
  EXPECT_EQ(empty.TypeName(), "");
  EXPECT_EQ(empty.GetAs<QueryArgs>(), nullptr);
  AnyValue copy(*v);  // deep copy through Clone
  copy.GetAs<QueryArgs>()->input = 9;
  EXPECT_EQ(v->GetAs<QueryArgs>()->input, 1);
  // Outside a task there is no context and no key.
  EXPECT_EQ(GetCurrentTaskContext(), nullptr);
  EXPECT_TRUE(GetCurrentUniqueKey().empty());
}

// The main thread counts as serving the main runner even outside a task, whereas a plain
// std::thread gets an empty name. Each string is written by one thread and read only after the
// wait, pump or join that follows the write.
TEST_F(TaskManagerTest, CurrentRunnerNameIsTheRunnerTheThreadServes) {
  ASSERT_TRUE(Hmx::HmxIsMainThread());
  EXPECT_EQ(QoroTask::GetCurrentRunnerName(), kMainThreadRunner);
  std::string io, scenario, main_task, other;
  ASSERT_TRUE(mgr_->PostTask(kIoThreadRunner, MakeTask(0, [&] { io = QoroTask::GetCurrentRunnerName(); })));
  ASSERT_TRUE(mgr_->PostTask(QoroTask::kScenarioKeyValueRunner,
                             MakeTask(0, [&] { scenario = QoroTask::GetCurrentRunnerName(); })));
  ASSERT_TRUE(mgr_->PostTask(kMainThreadRunner, MakeTask(0, [&] { main_task = QoroTask::GetCurrentRunnerName(); })));
  ASSERT_TRUE(mgr_->WaitForIdle(kIoThreadRunner, 30s));
  ASSERT_TRUE(mgr_->WaitForIdle(QoroTask::kScenarioKeyValueRunner, 30s));
  mgr_->RunUntilIdle();
  std::thread([&] { other = QoroTask::GetCurrentRunnerName(); }).join();
  EXPECT_EQ(io, kIoThreadRunner);
  EXPECT_EQ(scenario, QoroTask::kScenarioKeyValueRunner);
  EXPECT_EQ(main_task, kMainThreadRunner);
  // A thread of its own serves no runner.
  EXPECT_EQ(other, "");
}

// Key 0 adds no key, and extra keys are merged with the main one in ascending order, so 16 with
// the extra key 7 gives the text "7-16".
TEST_F(TaskManagerTest, TaskAttrKeyArgument) {
  EXPECT_TRUE(TaskAttr("a", 0).keys.empty());
  EXPECT_EQ(TaskAttr("a", 0).keys_text, "");
  EXPECT_EQ(TaskAttr("a", 16).keys, QoroTask::KeySet{16});
  EXPECT_EQ(TaskAttr("a", 16, 0, 0, 0, 1, {7}).keys_text, "7-16");
  // Outside a task, key 2 adds nothing.
  EXPECT_TRUE(TaskAttr("a", QoroTask::kCurrentTaskKeys).keys.empty());
  TaskAttr inner;
  // The inner attribute is built while the outer task runs, so it takes over both of that task's
  // keys, not just the main one.
  ASSERT_TRUE(mgr_->PostTask(kMainThreadRunner, CreateQoroTask(TaskAttr("outer", 16, 0, 0, 0, 1, {7}), [&] {
    inner = TaskAttr("inner", QoroTask::kCurrentTaskKeys);
  })));
  mgr_->RunUntilIdle();
  EXPECT_EQ(inner.keys, (QoroTask::KeySet{7, 16}));
  EXPECT_EQ(inner.keys_text, "7-16");
}

// The text is only a label: a hundred calls with the same text must give a hundred ids, all at or
// above the range start so that they cannot meet small fixed ids such as 16.
TEST_F(TaskManagerTest, GeneratedKeysAreDistinctAndAvoidFixedIds) {
  std::set<uint64_t> ids;
  for (int i = 0; i < 100; ++i) {
    uint64_t id = GenerateUniqueKey("same text");
    EXPECT_GE(id, QoroTask::kFirstGeneratedKey);
    EXPECT_TRUE(ids.insert(id).second);
  }
}

// RunPending works on the two tasks present at the call. The first posts a third while running;
// that one stays pending until RunUntilIdle, so a task that reposts itself cannot keep RunPending
// busy forever.
TEST_F(TaskManagerTest, RunPendingRunsOnlyWhatWasQueuedAtTheCall) {
  std::vector<int> order;
  ASSERT_TRUE(mgr_->PostTask(kMainThreadRunner, MakeTask(0, [&] {
    order.push_back(1);
    mgr_->PostTask(kMainThreadRunner, MakeTask(0, [&] { order.push_back(3); }));
  })));
  ASSERT_TRUE(mgr_->PostTask(kMainThreadRunner, MakeTask(0, [&] { order.push_back(2); })));
  EXPECT_EQ(mgr_->RunPending(), 2u);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(mgr_->PendingCount(kMainThreadRunner), 1u);
  EXPECT_EQ(mgr_->RunUntilIdle(), 1u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// Both refusals show as a return of 0 with the queue untouched: one from another thread, one from
// inside a running task.
TEST_F(TaskManagerTest, OnlyTheMainThreadPumpsAndNotFromInsideATask) {
  std::atomic<int> ran{0};
  ASSERT_TRUE(mgr_->PostTask(kMainThreadRunner, MakeTask(0, [&] {
    ran++;
    EXPECT_EQ(mgr_->RunUntilIdle(), 0u);  // nested pumping refused
  })));
  ASSERT_TRUE(mgr_->PostTask(kMainThreadRunner, MakeTask(0, [&] { ran++; })));
  // Starts at a value no pump here returns, so the 0 checked below must have come from the call.
  size_t from_worker = 99;
  std::thread t([&] { from_worker = mgr_->RunUntilIdle(); });
  t.join();
  EXPECT_EQ(from_worker, 0u);
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(mgr_->RunUntilIdle(), 2u);
  EXPECT_EQ(ran.load(), 2);
}

// Quit is posted last by the same thread, and order per poster is kept, so the 50 increments run
// before the loop ends.
TEST_F(TaskManagerTest, RunLoopServesCrossThreadPostsUntilQuit) {
  std::atomic<int> ran{0};
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i) mgr_->PostTask(kMainThreadRunner, MakeTask(0, [&] { ran++; }));
    mgr_->PostTask(kMainThreadRunner, MakeTask(0, [&] { mgr_->Quit(); }));
  });
  mgr_->Run();
  poster.join();
  EXPECT_EQ(ran.load(), 50);
}

// With an empty queue RunOne gives up after its timeout and returns false. The poster is joined
// before the second call, so the task is already queued and the 1 s is not used up.
TEST_F(TaskManagerTest, RunOneWaitsBrieflyForATask) {
  EXPECT_FALSE(mgr_->RunOne(5ms));
  std::atomic<bool> ran{false};
  std::thread poster([&] { mgr_->PostTask(kMainThreadRunner, MakeTask(0, [&] { ran = true; })); });
  poster.join();
  EXPECT_TRUE(mgr_->RunOne(1s));
  EXPECT_TRUE(ran.load());
}

// The gate piles up work before the stop. The expected 11 is the task with the reply plus the ten
// posted in the loop; the gate task is not counted.
TEST_F(TaskManagerTest, DrainingStopRunsQueuedWorkIncludingRepliesThenRefusesPosts) {
  std::atomic<int> io_ran{0};
  bool reply_ran = false;
  Gate gate;
  ASSERT_TRUE(mgr_->PostTask(kIoThreadRunner, MakeTask(0, [&] { gate.Wait(); })));
  auto t = MakeTask(0, [&] { io_ran++; });
  t->SetReply([&] { reply_ran = true; });
  ASSERT_TRUE(mgr_->PostTask(kIoThreadRunner, t));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(mgr_->PostTask(kIoThreadRunner, MakeTask(0, [&] { io_ran++; })));
  // Opened before the stop, since a draining stop waits for the task that holds the runner.
  gate.Open();
  mgr_->Shutdown(QoroTask::StopMode::kDrain);
  EXPECT_EQ(io_ran.load(), 11);
  EXPECT_TRUE(reply_ran);  // the reply went to the main runner and was drained there
  EXPECT_TRUE(mgr_->IsStopped());
  EXPECT_FALSE(mgr_->PostTask(kMainThreadRunner, MakeTask(0, [] {})));
  EXPECT_FALSE(mgr_->PostTask(kIoThreadRunner, MakeTask(0, [] {})));
}

// Here the gate must open during Shutdown, not before it, or the worker could run queued tasks.
// Shutdown blocks the main thread, so a helper thread watches the queues and opens the gate.
TEST_F(TaskManagerTest, DroppingStopDiscardsQueuedWork) {
  std::atomic<int> ran{0};
  Gate gate;
  ASSERT_TRUE(mgr_->PostTask(kIoThreadRunner, MakeTask(0, [&] { gate.Wait(); })));
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(mgr_->PostTask(kIoThreadRunner, MakeTask(0, [&] { ran++; })));
    ASSERT_TRUE(mgr_->PostTask(kMainThreadRunner, MakeTask(0, [&] { ran++; })));
  }
  // The gate opens once the stop has discarded what was queued (the held runner cannot empty its
  // queue itself): the stop waits for the task that holds the runner, and nothing queued may run.
  std::thread opener([&] {
    // The deadline ends the watch even if the queues are not emptied, so a broken stop shows up as
    // a failed count rather than a hang.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while ((mgr_->PendingCount(kIoThreadRunner) > 0 || mgr_->PendingCount(kMainThreadRunner) > 0) &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(1ms);
    gate.Open();
  });
  mgr_->Shutdown(QoroTask::StopMode::kDrop);
  opener.join();
  EXPECT_EQ(mgr_->RunUntilIdle(), 0u);
  EXPECT_EQ(ran.load(), 0);
}

// Availability is switched back on because SetUp requires a manager.
TEST_F(TaskManagerTest, ManagerCanBeMadeUnavailable) {
  QoroTask::SetQMTManagerAvailableForTesting(false);
  EXPECT_EQ(GetQMTManager(), nullptr);
  QoroTask::SetQMTManagerAvailableForTesting(true);
  EXPECT_NE(GetQMTManager(), nullptr);
}

// Both tasks go to the same runner, so the second can only run if the exception was caught and the
// runner carried on.
TEST_F(TaskManagerTest, ThrowingTaskDoesNotStopTheRunner) {
  std::atomic<int> ran{0};
  ASSERT_TRUE(mgr_->PostTask(kIoThreadRunner, MakeTask(0, [] { throw std::runtime_error("boom"); })));
  ASSERT_TRUE(mgr_->PostTask(kIoThreadRunner, MakeTask(0, [&] { ran++; })));
  ASSERT_TRUE(mgr_->WaitForIdle(kIoThreadRunner, 30s));
  EXPECT_EQ(ran.load(), 1);
}

// Sleeps when destroyed: a body capture whose release takes time. The release lasts `delay`
// from the moment the body ran, and on a busy machine as long as it takes to outlast every task
// the runner timed before it: the task it belongs to is the longest, whatever the others took.
struct SlowToRelease {
  QoroTask::IQMTManager* mgr;
  std::chrono::milliseconds delay;
  // Stays at the clock's epoch until a body sets it. A copy no body has touched, such as the
  // temporary handed to make_shared, thus has a deadline long past and is destroyed without
  // sleeping.
  std::chrono::steady_clock::time_point ran{};
  ~SlowToRelease() {
    QoroTask::TaskStats before;
    // The task being released is still being timed, so these figures cover only the tasks before
    // it.
    mgr->GetTaskStats(kMainThreadRunner, before);
    // With a delay of 60 ms and an earlier task of 20 ms the release ends 60 ms after the body
    // ran. Had the earlier task been stalled to 90 ms, it would end after 91 ms.
    std::this_thread::sleep_until(ran + std::max<std::chrono::nanoseconds>(delay, before.longest + 1ms));
  }
};

// Statistics are switched per runner and off at first. The three tasks carry distinct names, so
// longest_name shows which one was kept.
TEST_F(TaskManagerTest, TaskStatsKeepTheLongestTaskWithItsPostingPlace) {
  QoroTask::TaskStats stats;
  EXPECT_FALSE(mgr_->GetTaskStats(kMainThreadRunner, stats));  // off until switched on
  EXPECT_FALSE(mgr_->SetTaskStats("no.such.runner", true));
  ASSERT_TRUE(mgr_->SetTaskStats(kMainThreadRunner, true));

  ASSERT_TRUE(mgr_->PostTask(kMainThreadRunner, MakeTask(0, [] {}, "a.cpp:1")));
  ASSERT_TRUE(mgr_->PostTask(kMainThreadRunner, MakeTask(0, [] { std::this_thread::sleep_for(20ms); }, "b.cpp:2")));
  // The release of what the body holds is part of the task's time.
  auto held = std::make_shared<SlowToRelease>(SlowToRelease{mgr_, 60ms});
  ASSERT_TRUE(mgr_->PostTask(kMainThreadRunner,
                             MakeTask(0, [held] { held->ran = std::chrono::steady_clock::now(); }, "c.cpp:3")));
  // Leaves the posted body as the only owner, so the slow destructor runs when the runner releases
  // that body. With this reference alive it would run at the end of the test, outside the timing.
  held.reset();
  EXPECT_EQ(mgr_->RunUntilIdle(), 3u);
  ASSERT_TRUE(mgr_->GetTaskStats(kMainThreadRunner, stats));
  EXPECT_EQ(stats.tasks, 3u);
  EXPECT_GE(stats.longest, 60ms);
  EXPECT_EQ(stats.longest_name, "c.cpp:3");
  EXPECT_LT(stats.longest_cpu, 30ms);  // it slept: little of it on the CPU
  // At least 20 ms for the sleeping body plus 60 ms for the slow release.
  EXPECT_GE(stats.total, 80ms);

  // A shorter task after the longest leaves it in place. The task took at most as long as the
  // call that ran it; a busy machine may stall even an empty task longer than that.
  const auto longest = stats.longest;
  ASSERT_TRUE(mgr_->PostTask(kMainThreadRunner, MakeTask(0, [] {}, "d.cpp:4")));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(mgr_->RunUntilIdle(), 1u);
  const auto tookAtMost = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(mgr_->GetTaskStats(kMainThreadRunner, stats));
  EXPECT_EQ(stats.tasks, 4u);
  EXPECT_GE(stats.longest, longest);
  if (tookAtMost < longest) {
    EXPECT_EQ(stats.longest, longest);
    EXPECT_EQ(stats.longest_name, "c.cpp:3");
  }

  // Switched on again: afresh. Switched off: nothing is kept.
  ASSERT_TRUE(mgr_->SetTaskStats(kMainThreadRunner, true));
  ASSERT_TRUE(mgr_->GetTaskStats(kMainThreadRunner, stats));
  EXPECT_EQ(stats.tasks, 0u);
  EXPECT_EQ(stats.longest, std::chrono::nanoseconds(0));
  EXPECT_EQ(stats.longest_name, "");
  ASSERT_TRUE(mgr_->SetTaskStats(kMainThreadRunner, false));
  ASSERT_TRUE(mgr_->PostTask(kMainThreadRunner, MakeTask(0, [] {})));
  // Switching the statistics off does not affect execution: the task still runs and is counted by
  // the pump.
  EXPECT_EQ(mgr_->RunUntilIdle(), 1u);
  EXPECT_FALSE(mgr_->GetTaskStats(kMainThreadRunner, stats));
}

// A reader polls while three threads post and the worker records. Intermediate figures can only be
// bounded by the 600 tasks in total; exact values are checked once everything is idle.
TEST_F(TaskManagerTest, WorkerTaskStatsCanBeReadWhileTheRunnerWorks) {
  ASSERT_TRUE(mgr_->SetTaskStats(kIoThreadRunner, true));
  constexpr int kPosters = 3, kPerPoster = 200;
  std::atomic<bool> posting{true};
  std::thread reader([&] {
    QoroTask::TaskStats seen;
    while (posting.load()) {
      EXPECT_TRUE(mgr_->GetTaskStats(kIoThreadRunner, seen));
      EXPECT_LE(seen.tasks, static_cast<uint64_t>(kPosters * kPerPoster));
    }
  });
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kPerPoster; ++i) {
        const std::string name = "poster" + std::to_string(p) + ".cpp:" + std::to_string(i);
        // name is destroyed after each round, so the longest_name check at the end depends on the
        // task keeping its own copy of the text.
        ASSERT_TRUE(mgr_->PostTask(kIoThreadRunner, MakeTask(0, [] {}, name.c_str())));
      }
    });
  }
  for (auto& t : posters) t.join();
  ASSERT_TRUE(mgr_->WaitForIdle(kIoThreadRunner, 30s));
  // Cleared only after the runner is idle, so the reader stays active during both the posting and
  // the running.
  posting = false;
  reader.join();
  QoroTask::TaskStats stats;
  ASSERT_TRUE(mgr_->GetTaskStats(kIoThreadRunner, stats));
  EXPECT_EQ(stats.tasks, static_cast<uint64_t>(kPosters * kPerPoster));
  // Any of the 600 tasks may turn out the longest, so only the common prefix can be checked.
  EXPECT_EQ(stats.longest_name.compare(0, 6, "poster"), 0) << stats.longest_name;
  EXPECT_GE(stats.total, stats.longest);
}

}  // namespace
