#include "logging/logging.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "Hmx/HmxTime.h"

namespace logging {
namespace {

std::atomic<int> g_min_level{LOG_PROGRESS};

struct LoggerState {
  std::mutex mu;
  std::deque<LogRecord> recent;
  size_t capacity = 4096;
  bool to_stderr = false;
  int file_fd = -1;
  std::map<int, LogSink> sinks;
  int next_sink = 1;
};

LoggerState& State() {
  // Never destroyed: logging stays usable during static destruction.
  static LoggerState* s = new LoggerState();
  return *s;
}

const char* SeverityName(int s) {
  switch (s) {
    case LOG_VERBOSE: return "VERBOSE";
    case LOG_INFO: return "INFO";
    case LOG_PROGRESS: return "PROGRESS";
    case LOG_WARNING: return "WARNING";
    case LOG_FAILURE: return "FAILURE";
    default: return "LOG";
  }
}

const char* BaseName(const std::string& path) {
  auto pos = path.find_last_of('/');
  return pos == std::string::npos ? path.c_str() : path.c_str() + pos + 1;
}

void WriteAll(int fd, const std::string& s) {
  const char* p = s.data();
  size_t left = s.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void Emit(LogRecord&& rec) {
  LoggerState& st = State();
  std::lock_guard<std::mutex> lock(st.mu);
  if (st.to_stderr || st.file_fd >= 0) {
    char head[96];
    std::snprintf(head, sizeof(head), "[%lld %s ", static_cast<long long>(rec.time_ms), SeverityName(rec.severity));
    std::string line = head;
    line += BaseName(rec.file);
    line += ':';
    line += std::to_string(rec.line);
    line += "] ";
    line += rec.text;
    line += '\n';
    if (st.to_stderr) WriteAll(2, line);
    if (st.file_fd >= 0) WriteAll(st.file_fd, line);
  }
  for (auto& kv : st.sinks) kv.second(rec);
  if (st.capacity == 0) return;
  while (st.recent.size() >= st.capacity) st.recent.pop_front();
  st.recent.push_back(std::move(rec));
}

}  // namespace

int GetMinLogLevel() { return g_min_level.load(std::memory_order_relaxed); }
void SetMinLogLevel(int level) { g_min_level.store(level, std::memory_order_relaxed); }

LogMessage::LogMessage(const char* file, int line, int severity)
    : file_(file ? file : ""), line_(line), severity_(severity) {}

LogMessage::~LogMessage() {
  if (IsLogOn(severity_)) WriteLog(file_, line_, severity_, stream_.str());
}

void WriteLog(const char* file, int line, int severity, const std::string& text) {
  if (!IsLogOn(severity)) return;
  LogRecord rec;
  rec.time_ms = Hmx::Clock::NowMilliseconds();
  rec.severity = severity;
  rec.file = file ? file : "";
  rec.line = line;
  rec.text = text;
  Emit(std::move(rec));
}

void SetLogToStderr(bool enabled) {
  std::lock_guard<std::mutex> lock(State().mu);
  State().to_stderr = enabled;
}

bool SetLogFile(const std::string& path) {
  LoggerState& st = State();
  std::lock_guard<std::mutex> lock(st.mu);
  if (st.file_fd >= 0) {
    ::close(st.file_fd);
    st.file_fd = -1;
  }
  if (path.empty()) return true;
  st.file_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  return st.file_fd >= 0;
}

int AddLogSink(LogSink sink) {
  LoggerState& st = State();
  std::lock_guard<std::mutex> lock(st.mu);
  int id = st.next_sink++;
  st.sinks[id] = std::move(sink);
  return id;
}

void RemoveLogSink(int id) {
  LoggerState& st = State();
  std::lock_guard<std::mutex> lock(st.mu);
  st.sinks.erase(id);
}

std::vector<LogRecord> RecentLogLines() {
  LoggerState& st = State();
  std::lock_guard<std::mutex> lock(st.mu);
  return std::vector<LogRecord>(st.recent.begin(), st.recent.end());
}

size_t RecentLogCapacity() {
  std::lock_guard<std::mutex> lock(State().mu);
  return State().capacity;
}

void SetRecentLogCapacity(size_t capacity) {
  LoggerState& st = State();
  std::lock_guard<std::mutex> lock(st.mu);
  st.capacity = capacity;
  while (st.recent.size() > capacity) st.recent.pop_front();
}

void ClearRecentLogLines() {
  std::lock_guard<std::mutex> lock(State().mu);
  State().recent.clear();
}

bool RecentLogContains(const std::string& needle, int severity) {
  LoggerState& st = State();
  std::lock_guard<std::mutex> lock(st.mu);
  for (const auto& r : st.recent) {
    if (severity >= 0 && r.severity != severity) continue;
    if (r.text.find(needle) != std::string::npos) return true;
  }
  return false;
}

}  // namespace logging
