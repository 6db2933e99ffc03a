#include "common/ThreadChecks.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Hmx/HmxThread.h"
#include "logging/logging.h"

namespace ns_qoro_telemetry {
namespace thread_checks {

bool OnMainRunner() { return Hmx::HmxIsMainThread(); }

bool OnRunner(const char* runnerName) { return QoroTask::GetCurrentRunnerName() == runnerName; }

void FailThreadCheck(const char* file, int line, const char* function, const char* what) {
  const std::string text = std::string(function) + ": " + what;
  logging::WriteLog(file, line, logging::LOG_FAILURE, text);
  // The log may go only to a file or a ring buffer: the reason of the abort is also on stderr.
  std::fprintf(stderr, "%s:%d: thread check failed: %s\n", file, line, text.c_str());
  std::fflush(stderr);
  std::abort();
}

void FailRunnerCheck(const char* file, int line, const char* function, const char* runnerName) {
  FailThreadCheck(file, line, function, (std::string("must run on \"") + runnerName + "\"").c_str());
}

}  // namespace thread_checks
}  // namespace ns_qoro_telemetry
