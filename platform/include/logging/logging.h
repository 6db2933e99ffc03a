// Host logging.
//
// A log line has a source file, a line, a severity and a text. Severities:
// 0 verbose, 1 info, 2 progress, 3 warning, 4 failure. A line is written only
// when the minimum level does not exceed its severity; callers test
// IsLogOn(severity) (or use HMX_LOG) before building the text.
//
// Written lines go to a ring buffer that tests can inspect (RecentLogLines),
// to stderr when enabled, to a file when one is set, and to added sinks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace logging {

enum LogSeverity : int {
  LOG_VERBOSE = 0,
  LOG_INFO = 1,
  LOG_PROGRESS = 2,
  LOG_WARNING = 3,
  LOG_FAILURE = 4,
};

int GetMinLogLevel();
void SetMinLogLevel(int level);
inline bool IsLogOn(int severity) { return GetMinLogLevel() <= severity; }

struct LogRecord {
  int64_t time_ms = 0;    // Hmx::Time::Now() when written
  int severity = 0;
  std::string file;       // as given (usually __FILE__)
  int line = 0;
  std::string text;
};

// One log line; written when the object is destroyed (if the level admits it).
class LogMessage {
 public:
  LogMessage(const char* file, int line, int severity);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return stream_; }

 private:
  const char* file_;
  int line_;
  int severity_;
  std::ostringstream stream_;
};

// Writes a record directly (same filtering as LogMessage).
void WriteLog(const char* file, int line, int severity, const std::string& text);

// ---- output ----
void SetLogToStderr(bool enabled);
// Appends lines to the file (created 0600); empty path stops file output.
bool SetLogFile(const std::string& path);

using LogSink = std::function<void(const LogRecord&)>;
// Sinks are called on the logging thread, under the logger's lock: they must
// not log themselves. Returns an id for RemoveLogSink.
int AddLogSink(LogSink sink);
void RemoveLogSink(int id);

// ---- inspection (tests) ----
// The most recent written records, oldest first (the buffer keeps the last
// RecentLogCapacity() records).
std::vector<LogRecord> RecentLogLines();
size_t RecentLogCapacity();
void SetRecentLogCapacity(size_t capacity);
void ClearRecentLogLines();
// True when a recent record's text contains `needle` (and, when severity >= 0,
// has that severity).
bool RecentLogContains(const std::string& needle, int severity = -1);

}  // namespace logging

// Streams one log line when the severity is on:
//   HMX_LOG(2) << "Init" << " process type =" << type;
#define HMX_LOG(severity)                         \
  if (!::logging::IsLogOn(severity)) {            \
  } else                                          \
    ::logging::LogMessage(__FILE__, __LINE__, (severity)).stream()
