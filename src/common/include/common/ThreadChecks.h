#pragma once

// Debug-build checks of the module's thread rules. The module's state belongs to
// "main.thread.runner", the event store's database work runs on "io.thread.runner" and the
// scenario store's storage work on "scenario_key_value_persistence_runner". An operation that
// may only run on one of them starts with the matching check:
//
//   QORO_DCHECK_ON_MAIN_RUNNER();                          // the host's main thread
//   QORO_DCHECK_ON_RUNNER(QoroTask::kIoThreadRunner);      // the worker thread of that runner
//
// In a debug build (NDEBUG not defined) a call from another thread writes a failure line naming
// the function and the runner to the log and aborts the process, so that a test or a sanitizer
// run stops at the wrong call instead of racing on; a release build compiles the checks to
// nothing. Operations that other threads may call, and that re-post themselves to the main
// runner, are checked in their main-runner part only.
//
// Threads: the checks are made on whichever thread calls; they read only that thread's identity.

#include "QoroTask/QoroTask.h"
#include "common/ThreadAnnotations.h"

namespace ns_qoro_telemetry {
namespace thread_checks {

// True on the host's main thread, the thread that runs "main.thread.runner"'s tasks.
bool OnMainRunner();
// True on the thread that serves the named worker runner.
bool OnRunner(const char* runnerName);
// Logs "<function> must run on <runner>" as a failure and aborts.
[[noreturn]] void FailRunnerCheck(const char* file, int line, const char* function, const char* runnerName);

}  // namespace thread_checks
}  // namespace ns_qoro_telemetry

#if defined(NDEBUG)
#define QORO_DCHECK_ON_MAIN_RUNNER() static_cast<void>(0)
#define QORO_DCHECK_ON_RUNNER(runnerName) static_cast<void>(0)
#else
#define QORO_DCHECK_ON_MAIN_RUNNER()                                                                        \
  do {                                                                                                      \
    if (!::ns_qoro_telemetry::thread_checks::OnMainRunner())                                                \
      ::ns_qoro_telemetry::thread_checks::FailRunnerCheck(__FILE__, __LINE__, __PRETTY_FUNCTION__,          \
                                                          ::QoroTask::kMainThreadRunner);                   \
  } while (0)
#define QORO_DCHECK_ON_RUNNER(runnerName)                                                                   \
  do {                                                                                                      \
    if (!::ns_qoro_telemetry::thread_checks::OnRunner(runnerName))                                          \
      ::ns_qoro_telemetry::thread_checks::FailRunnerCheck(__FILE__, __LINE__, __PRETTY_FUNCTION__,          \
                                                          (runnerName));                                    \
  } while (0)
#endif
