// Host logging.
//
// A log line has a source file, a line, a severity and a text. Severities:
// 0 verbose, 1 info, 2 progress, 3 warning, 4 failure. A line is written only
// when the minimum level does not exceed its severity; callers test
// IsLogOn(severity) (or use HMX_LOG) before building the text.
//
// A written line goes, in the calling thread, to a ring buffer that tests can
// inspect (RecentLogLines): a line is there as soon as the logging call returns.
// When stderr is enabled, a file is set or a sink is added, the line is also
// queued for the logger's writer thread, which writes the queue to stderr and
// the file in batches ("[<time ms> <SEVERITY> <file base name>:<line>] <text>"
// a line) and hands each line to the sinks. The caller of an ordinary line
// formats it and takes a short lock for the ring and the queue; it never
// writes or calls a sink.
//
// - Order: all threads' lines form one order, the order of the ring; stderr,
//   the file and the sinks get the lines in that order, each exactly once.
// - No loss: when the queue holds LogBufferCapacity() bytes, a logging call
//   waits until the writer has taken the queue.
// - Promptness: an ordinary line reaches the file some ten milliseconds after
//   it was logged. A failure line (LOG_FAILURE) is written by its logging call
//   itself, with every line queued before it, before the call returns: a crash
//   right after it still finds it, and every line before it, in the file.
// - Shut-down: SetLogFile, SetLogToStderr, AddLogSink and RemoveLogSink apply
//   in order with the lines and return once applied: every line logged before
//   a SetLogFile call is in the earlier file when it returns. At a clean exit
//   (exit() or a return from main) the queued lines are written, and lines logged during
//   static destruction are written by their calls (the exit waits at most two
//   seconds for a writer stuck in a write or a sink, then gives up the rest).
// - After a fork the child starts no writer thread: each of its logging calls
//   writes its line itself. Lines the parent had queued are written by the
//   parent only.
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

struct LineStream;

// One log line; written when the object is destroyed (if the level admits it).
// The stream is one of the calling thread's, reused from line to line with its
// formatting reset (making a stream for each line costs more than the line).
class LogMessage {
 public:
  LogMessage(const char* file, int line, int severity);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream();

 private:
  const char* file_;
  int line_;
  int severity_;
  LineStream* stream_;  // this object's until it is destroyed
};

// Writes a record without a stream (same filtering and output as LogMessage).
void WriteLog(const char* file, int line, int severity, const std::string& text);

// ---- output ----
// Each returns once every line logged before it has gone to the output as it
// was (see above).
void SetLogToStderr(bool enabled);
// Appends lines to the file (created 0600); empty path stops file output. The
// earlier file is closed. False when the file cannot be opened (then no file
// is written).
bool SetLogFile(const std::string& path);

using LogSink = std::function<void(const LogRecord&)>;
// Sinks are called one line at a time in the order of the lines, on the
// logger's writer thread or on a thread whose call writes the queue itself (a
// failure line, a change of the output, the exit), under no lock an
// ordinary logging call takes: a slow sink delays the file, not the callers of
// ordinary lines. The record is valid during the call only. A sink should not
// log (its line would reach it again). Returns an id for RemoveLogSink; once RemoveLogSink returns, every
// line logged before it has reached the sink and the sink is called no more.
int AddLogSink(LogSink sink);
void RemoveLogSink(int id);

// The bytes of queued lines at which a logging call waits for the writer
// (1 MiB unless set; a line larger than that is queued alone).
size_t LogBufferCapacity();
void SetLogBufferCapacity(size_t bytes);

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
