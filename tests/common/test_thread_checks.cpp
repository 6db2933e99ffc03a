// The debug-build checks of the thread rules: a runner check passes on its runner and aborts,
// naming the function, anywhere else; an annotated lock's AssertHeld aborts when the lock is not
// held. A release build compiles the checks to nothing: there the same calls return.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "Hmx/HmxThread.h"
#include "QoroAPM/CApplicationMetricsServiceMgr.h"
#include "QoroTask/QoroTask.h"
#include "common/ThreadAnnotations.h"
#include "common/ThreadChecks.h"

using namespace ns_qoro_telemetry;
using namespace std::chrono_literals;

namespace {

#if defined(NDEBUG)
constexpr bool kChecksOn = false;
#else
constexpr bool kChecksOn = true;
#endif

void MainRunnerOnly() { QORO_DCHECK_ON_MAIN_RUNNER(); }
void IoRunnerOnly() { QORO_DCHECK_ON_RUNNER(QoroTask::kIoThreadRunner); }

// Runs fn on a thread of its own and waits for it.
template <typename F>
void OnOtherThread(F fn) {
  std::thread(fn).join();
}

// Runs fn as a task of the runner and waits for it.
template <typename F>
void OnRunner(const char* runner, F fn) {
  QoroTask::IQMTManager* manager = QoroTask::GetQMTManager();
  ASSERT_NE(manager, nullptr);
  ASSERT_TRUE(manager->PostTask(runner, QoroTask::CreateQoroTask(QoroTask::TaskAttr("test", 0), fn)));
  if (std::string(runner) == QoroTask::kMainThreadRunner)
    manager->RunUntilIdle();
  else
    ASSERT_TRUE(manager->WaitForIdle(runner, 30s));
}

class ThreadChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The task manager's workers run already: the death tests start a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QoroTask::ResetQMTManagerForTesting();
  }
};

TEST_F(ThreadChecksTest, RunnerChecksPassOnTheirRunner) {
  ASSERT_TRUE(Hmx::HmxIsMainThread());
  MainRunnerOnly();
  OnRunner(QoroTask::kMainThreadRunner, [] { MainRunnerOnly(); });
  OnRunner(QoroTask::kIoThreadRunner, [] { IoRunnerOnly(); });
  EXPECT_TRUE(thread_checks::OnMainRunner());
  EXPECT_FALSE(thread_checks::OnRunner(QoroTask::kIoThreadRunner));
}

TEST_F(ThreadChecksTest, RunnerChecksAbortElsewhereNamingTheFunction) {
  if (!kChecksOn) {
    // Compiled to nothing: the wrong threads return like the right ones.
    OnOtherThread([] { MainRunnerOnly(); });
    OnRunner(QoroTask::kIoThreadRunner, [] { MainRunnerOnly(); });
    IoRunnerOnly();
    return;
  }
  EXPECT_DEATH(OnOtherThread([] { MainRunnerOnly(); }), "MainRunnerOnly.*must run on .main\\.thread\\.runner.");
  EXPECT_DEATH(OnRunner(QoroTask::kIoThreadRunner, [] { MainRunnerOnly(); }), "must run on .main\\.thread\\.runner.");
  EXPECT_DEATH(IoRunnerOnly(), "IoRunnerOnly.*must run on .io\\.thread\\.runner.");
  EXPECT_DEATH(OnRunner(QoroTask::kScenarioKeyValueRunner, [] { IoRunnerOnly(); }),
               "must run on .io\\.thread\\.runner.");
}

// A main-runner operation of the module called from a worker thread: the scenario calls do not
// re-post themselves.
TEST_F(ThreadChecksTest, AScenarioCallFromAWorkerThreadAborts) {
  if (!kChecksOn) GTEST_SKIP() << "runner checks are compiled out of release builds";
  EXPECT_DEATH(
      {
        CApplicationMetricsServiceMgr metrics;
        OnOtherThread([&] { metrics.IsSecondaryKeyBound("session"); });
      },
      "IsSecondaryKeyBound.*must run on .main\\.thread\\.runner.");
}

TEST_F(ThreadChecksTest, AssertHeldAbortsWithoutTheLock) {
  QoroLock lock;
  QoroRecursiveLock recursive;
  {
    QoroAutoLock held(lock);
    lock.AssertHeld();
    QoroRecursiveAutoLock outer(recursive);
    {
      QoroRecursiveAutoLock inner(recursive);
      recursive.AssertHeld();
    }
    // Still held by the outer scope.
    recursive.AssertHeld();
  }
  if (!kChecksOn) return;
  EXPECT_DEATH(lock.AssertHeld(), "lock not held by this thread");
  EXPECT_DEATH(recursive.AssertHeld(), "lock not held by this thread");
  // Held, but by another thread.
  QoroAutoLock held(lock);
  EXPECT_DEATH(OnOtherThread([&] { lock.AssertHeld(); }), "lock not held by this thread");
}

}  // namespace
