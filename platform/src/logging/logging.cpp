#include "logging/logging.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <set>
#include <streambuf>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "Hmx/HmxTime.h"

namespace logging {
namespace {

std::atomic<int> g_min_level{LOG_PROGRESS};

// How long the writer lets lines gather after the first one arrives, so that a burst of lines
// costs it one write and the loggers no wake-up each: an ordinary line reaches the file about
// this much later than it was logged. A full buffer ends the gathering at once.
constexpr auto kGatherInterval = std::chrono::milliseconds(10);
// How long the exit waits at most for a writer that is in the middle of a write (a pipe nobody
// reads, a sink that never returns) before it gives up the lines still queued.
constexpr auto kExitWaitLimit = std::chrono::seconds(2);
constexpr size_t kDefaultBufferCapacity = 1 << 20;
// The bytes a queued line is counted for beyond its text and file name (its head and the entry).
constexpr size_t kLineOverhead = 64;

using RecordPtr = std::shared_ptr<const LogRecord>;

// A change of the output, applied by the writer in order with the lines around it.
struct OutputChange {
  enum Kind { kSetFile, kSetStderr, kAddSink, kRemoveSink } kind;
  int fd = -1;          // kSetFile: the new file, -1 for none
  bool enabled = false;  // kSetStderr
  int sink_id = 0;       // kAddSink, kRemoveSink
  LogSink sink;          // kAddSink
};

// One entry of the queue to the writer: a line or a change of the output.
struct Entry {
  RecordPtr record;
  std::unique_ptr<OutputChange> change;
};

// Two locks, never taken by one thread in the other order than out_mu before mu:
// - mu is what a logging thread takes, briefly, to put its line in the ring and in the queue;
// - out_mu is held by whoever takes the queue and writes it: the writer thread, or a thread that
//   needs its entries written before it goes on (a failure line, a flush, a change of the output,
//   the exit; see DrainOnCaller). An ordinary line never takes it.
// The queue is only taken with out_mu held and written before out_mu is released, so a thread
// that holds out_mu and takes the queue knows that every entry queued before is handled.
struct LoggerState {
  std::mutex mu;
  // ---- guarded by mu ----
  std::deque<RecordPtr> recent;
  size_t capacity = 4096;
  std::vector<Entry> pending;  // the queue to the writer, in the one order of the lines
  size_t pending_bytes = 0;
  size_t buffer_capacity = kDefaultBufferCapacity;
  // The output as the queue will leave it: a line is queued only when something takes it.
  bool file_on = false;
  bool stderr_on = false;
  std::set<int> sink_ids;
  int next_sink = 1;
  bool writer_running = false;
  // No writer thread is started (in a child after a fork, or when no thread can be made): each
  // logging call writes the queue itself.
  bool inline_writes = false;
  bool writer_idle = false;  // waiting for a first line
  bool gathering = false;    // letting lines gather
  bool urgent = false;       // a caller waits for room: the writer takes the queue at once
  size_t room_waiters = 0;
  bool exiting = false;  // the process is exiting: every line is written by its caller
  std::condition_variable wake;  // the writer's
  std::condition_variable room;  // the queue was taken

  std::timed_mutex out_mu;
  // ---- guarded by out_mu ----
  int file_fd = -1;
  bool to_stderr = false;
  std::map<int, LogSink> sinks;
  std::string out;  // the formatted lines of a batch
};

void PrepareFork();
void AfterForkInParent();
void AfterForkInChild();
void FlushAtExit();

LoggerState& State() {
  // Never destroyed: logging stays usable during static destruction. The writer thread is
  // detached and uses nothing else.
  static LoggerState* s = [] {
    LoggerState* st = new LoggerState();
    // After a fork only the forking thread exists: the child gets consistent locks and writes
    // its lines itself.
    pthread_atfork(PrepareFork, AfterForkInParent, AfterForkInChild);
    // Lines still queued at a clean exit are written before the process ends.
    std::atexit(FlushAtExit);
    return st;
  }();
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

void AppendLine(std::string& out, const LogRecord& rec) {
  char head[96];
  std::snprintf(head, sizeof(head), "[%lld %s ", static_cast<long long>(rec.time_ms), SeverityName(rec.severity));
  out += head;
  out += BaseName(rec.file);
  out += ':';
  out += std::to_string(rec.line);
  out += "] ";
  out += rec.text;
  out += '\n';
}

void WriteAll(int fd, const std::string& s) {
  const char* p = s.data();
  size_t left = s.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// ---- the writer's side (out_mu held) ----

void WriteOut(LoggerState& st) {
  if (st.out.empty()) return;
  if (st.to_stderr) WriteAll(2, st.out);
  if (st.file_fd >= 0) WriteAll(st.file_fd, st.out);
  st.out.clear();
}

void ApplyChange(LoggerState& st, OutputChange& c) {
  switch (c.kind) {
    case OutputChange::kSetFile:
      if (st.file_fd >= 0) ::close(st.file_fd);
      st.file_fd = c.fd;
      break;
    case OutputChange::kSetStderr:
      st.to_stderr = c.enabled;
      break;
    case OutputChange::kAddSink:
      st.sinks[c.sink_id] = std::move(c.sink);
      break;
    case OutputChange::kRemoveSink:
      st.sinks.erase(c.sink_id);
      break;
  }
}

// Writes the lines of `batch` and hands them to the sinks, applying each change of the output
// after the lines before it are written.
void ProcessBatch(LoggerState& st, std::vector<Entry>& batch) {
  for (Entry& e : batch) {
    if (e.change) {
      WriteOut(st);
      ApplyChange(st, *e.change);
      continue;
    }
    if (st.to_stderr || st.file_fd >= 0) AppendLine(st.out, *e.record);
    for (auto& kv : st.sinks) kv.second(*e.record);
  }
  WriteOut(st);
  if (st.out.capacity() > 2 * kDefaultBufferCapacity) std::string().swap(st.out);
}

// True on a thread that holds out_mu (the writer, or a caller writing the queue itself, with a
// sink that logs): such a thread only queues, it never waits for the queue to be written.
thread_local bool t_writing = false;

// Takes the queue and handles it; `lock` holds mu on entry and on return, out_mu is held in
// between (taken in its order, before mu).
void TakeAndProcessLocked(LoggerState& st, std::unique_lock<std::mutex>& lock, std::vector<Entry>& batch) {
  batch.swap(st.pending);
  st.pending_bytes = 0;
  st.urgent = false;
  if (st.room_waiters > 0) st.room.notify_all();
  lock.unlock();
  t_writing = true;
  ProcessBatch(st, batch);
  t_writing = false;
  batch.clear();
  lock.lock();
}

void WriterMain(LoggerState* st) {
  std::vector<Entry> batch;
  std::unique_lock<std::mutex> lock(st->mu);
  for (;;) {
    while (st->pending.empty()) {
      st->writer_idle = true;
      st->wake.wait(lock);
      st->writer_idle = false;
    }
    if (!st->urgent) {
      st->gathering = true;
      st->wake.wait_for(lock, kGatherInterval, [st] { return st->urgent; });
      st->gathering = false;
    }
    lock.unlock();
    std::lock_guard<std::timed_mutex> out(st->out_mu);
    lock.lock();
    TakeAndProcessLocked(*st, lock, batch);
  }
}

// ---- the loggers' side ----

// Starts the writer at the first use; false when the caller writes the queue itself. mu held.
bool EnsureWriterLocked(LoggerState& st) {
  if (st.writer_running) return true;
  if (st.inline_writes) return false;
  try {
    std::thread t(WriterMain, &st);
    t.detach();
  } catch (const std::system_error&) {
    st.inline_writes = true;
    return false;
  }
  st.writer_running = true;
  return true;
}

// Writes every entry queued so far on this thread, in order with the writer (out_mu), and
// returns once they are written and have reached the sinks. mu held by `lock` on entry and on
// return. At the exit the wait for out_mu is bounded.
void DrainOnCaller(LoggerState& st, std::unique_lock<std::mutex>& lock) {
  if (t_writing) return;
  const bool exiting = st.exiting;
  lock.unlock();
  std::unique_lock<std::timed_mutex> out(st.out_mu, std::defer_lock);
  if (exiting) {
    if (!out.try_lock_for(kExitWaitLimit)) {
      lock.lock();
      return;
    }
  } else {
    out.lock();
  }
  lock.lock();
  std::vector<Entry> batch;
  TakeAndProcessLocked(st, lock, batch);
}

void WakeWriterLocked(LoggerState& st) {
  if (st.writer_idle || (st.gathering && st.urgent)) st.wake.notify_one();
}

// Queues `e` (counted for `bytes`) behind every entry queued before; waits while the queue is
// full. mu held by `lock`. False when there is no writer and the caller must drain the queue.
bool QueueLocked(LoggerState& st, std::unique_lock<std::mutex>& lock, Entry&& e, size_t bytes) {
  const bool threaded = EnsureWriterLocked(st);
  // A full queue makes the caller wait for the writer, never loses a line; a thread writing the
  // queue (a sink that logs) never waits for itself.
  if (threaded && !t_writing && st.pending_bytes > 0 && st.pending_bytes + bytes > st.buffer_capacity) {
    ++st.room_waiters;
    while (st.pending_bytes > 0 && st.pending_bytes + bytes > st.buffer_capacity) {
      st.urgent = true;
      WakeWriterLocked(st);
      st.room.wait(lock);
    }
    --st.room_waiters;
  }
  const bool was_empty = st.pending.empty();
  st.pending.push_back(std::move(e));
  st.pending_bytes += bytes;
  if (!threaded) return false;
  if (st.pending_bytes >= st.buffer_capacity / 2) st.urgent = true;
  if (was_empty || st.urgent) WakeWriterLocked(st);
  return true;
}

void Emit(LoggerState& st, RecordPtr rec) {
  RecordPtr evicted;  // freed after the lock is released
  std::unique_lock<std::mutex> lock(st.mu);
  const bool queued = st.file_on || st.stderr_on || !st.sink_ids.empty();
  const size_t bytes = rec->text.size() + rec->file.size() + kLineOverhead;
  // A failure line is written by its caller, with every line queued before it, before the call
  // returns: a crash right after it (an abort of a failed check) still finds it in the file. It
  // costs the caller about what an ordinary line cost when every line was written at once, and
  // no round trip to the writer thread.
  const bool now = rec->severity >= LOG_FAILURE || st.exiting;
  if (st.capacity > 0) {
    if (st.recent.size() >= st.capacity) {
      evicted = std::move(st.recent.front());
      st.recent.pop_front();
    }
    st.recent.push_back(queued ? rec : std::move(rec));
  }
  if (!queued) return;
  Entry e;
  e.record = std::move(rec);
  if (!QueueLocked(st, lock, std::move(e), bytes) || now) DrainOnCaller(st, lock);
}

// Queues a change of the output and applies it on this thread, so that on return every line
// logged before it has gone to the earlier output.
void ChangeOutput(std::unique_ptr<OutputChange> change) {
  LoggerState& st = State();
  std::unique_lock<std::mutex> lock(st.mu);
  switch (change->kind) {
    case OutputChange::kSetFile: st.file_on = change->fd >= 0; break;
    case OutputChange::kSetStderr: st.stderr_on = change->enabled; break;
    case OutputChange::kAddSink: st.sink_ids.insert(change->sink_id); break;
    case OutputChange::kRemoveSink: st.sink_ids.erase(change->sink_id); break;
  }
  Entry e;
  e.change = std::move(change);
  QueueLocked(st, lock, std::move(e), kLineOverhead);
  DrainOnCaller(st, lock);
}

// ---- fork and exit ----

void PrepareFork() {
  LoggerState& st = State();
  st.out_mu.lock();
  st.mu.lock();
}

void AfterForkInParent() {
  LoggerState& st = State();
  st.mu.unlock();
  st.out_mu.unlock();
}

void AfterForkInChild() {
  LoggerState& st = State();
  // The queued lines are the parent's, which writes them; the changes of the output queued are
  // applied, as the parent will apply them. The writer, and whoever waited, exist no more; the
  // child starts no thread (a child of a threaded process should start none before it execs) and
  // each of its logging calls writes its line itself.
  for (Entry& e : st.pending)
    if (e.change) ApplyChange(st, *e.change);
  st.pending.clear();
  st.pending_bytes = 0;
  st.writer_running = false;
  st.inline_writes = true;
  st.writer_idle = st.gathering = st.urgent = false;
  st.room_waiters = 0;
  // The condition variables may still count the parent's waiters: fresh ones.
  new (&st.wake) std::condition_variable();
  new (&st.room) std::condition_variable();
  st.mu.unlock();
  st.out_mu.unlock();
}

void FlushAtExit() {
  LoggerState& st = State();
  std::unique_lock<std::mutex> lock(st.mu);
  st.exiting = true;
  DrainOnCaller(st, lock);
}

// A line's stream: an ostream over a string that keeps its capacity from line to line.
class LineBuffer : public std::streambuf {
 public:
  std::string text;

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) text.push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    text.append(s, static_cast<size_t>(n));
    return n;
  }
};

// The streams a thread keeps for its next lines (a line may be built while another one is: a
// value streamed into a line may log itself).
struct StreamCache {
  std::vector<LineStream*> free;
  ~StreamCache();
};

constexpr size_t kCachedStreams = 4;
constexpr size_t kCachedStreamBytes = 4096;

// Trivially destructible, so readable while the thread's objects are destroyed: a line logged
// from a destructor after the cache is gone gets a stream of its own.
thread_local bool t_stream_cache_gone = false;
thread_local StreamCache t_stream_cache;

}  // namespace

struct LineStream {
  LineBuffer buffer;
  std::ostream os{&buffer};
};

namespace {

StreamCache::~StreamCache() {
  for (LineStream* s : free) delete s;
  free.clear();
  t_stream_cache_gone = true;
}

LineStream* TakeStream() {
  if (!t_stream_cache_gone && !t_stream_cache.free.empty()) {
    LineStream* s = t_stream_cache.free.back();
    t_stream_cache.free.pop_back();
    return s;
  }
  return new LineStream();
}

void ReturnStream(LineStream* s) {
  if (t_stream_cache_gone || t_stream_cache.free.size() >= kCachedStreams ||
      s->buffer.text.capacity() > kCachedStreamBytes) {
    delete s;
    return;
  }
  // The next line starts as a fresh stream would.
  s->buffer.text.clear();
  s->os.clear();
  s->os.flags(std::ios_base::skipws | std::ios_base::dec);
  s->os.width(0);
  s->os.precision(6);
  s->os.fill(' ');
  t_stream_cache.free.push_back(s);
}

}  // namespace

int GetMinLogLevel() { return g_min_level.load(std::memory_order_relaxed); }
void SetMinLogLevel(int level) { g_min_level.store(level, std::memory_order_relaxed); }

LogMessage::LogMessage(const char* file, int line, int severity)
    : file_(file ? file : ""), line_(line), severity_(severity), stream_(TakeStream()) {}

LogMessage::~LogMessage() {
  if (IsLogOn(severity_)) {
    auto rec = std::make_shared<LogRecord>();
    rec->time_ms = Hmx::Clock::NowMilliseconds();
    rec->severity = severity_;
    rec->file = file_;
    rec->line = line_;
    rec->text = stream_->buffer.text;
    Emit(State(), std::move(rec));
  }
  ReturnStream(stream_);
}

std::ostream& LogMessage::stream() { return stream_->os; }

void WriteLog(const char* file, int line, int severity, const std::string& text) {
  if (!IsLogOn(severity)) return;
  auto rec = std::make_shared<LogRecord>();
  rec->time_ms = Hmx::Clock::NowMilliseconds();
  rec->severity = severity;
  rec->file = file ? file : "";
  rec->line = line;
  rec->text = text;
  Emit(State(), std::move(rec));
}

void FlushLog() {
  LoggerState& st = State();
  std::unique_lock<std::mutex> lock(st.mu);
  DrainOnCaller(st, lock);
}

void SetLogToStderr(bool enabled) {
  auto change = std::make_unique<OutputChange>();
  change->kind = OutputChange::kSetStderr;
  change->enabled = enabled;
  ChangeOutput(std::move(change));
}

bool SetLogFile(const std::string& path) {
  auto change = std::make_unique<OutputChange>();
  change->kind = OutputChange::kSetFile;
  if (!path.empty()) change->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const bool ok = path.empty() || change->fd >= 0;
  ChangeOutput(std::move(change));
  return ok;
}

int AddLogSink(LogSink sink) {
  LoggerState& st = State();
  int id = 0;
  {
    std::lock_guard<std::mutex> lock(st.mu);
    id = st.next_sink++;
  }
  auto change = std::make_unique<OutputChange>();
  change->kind = OutputChange::kAddSink;
  change->sink_id = id;
  change->sink = std::move(sink);
  ChangeOutput(std::move(change));
  return id;
}

void RemoveLogSink(int id) {
  auto change = std::make_unique<OutputChange>();
  change->kind = OutputChange::kRemoveSink;
  change->sink_id = id;
  ChangeOutput(std::move(change));
}

size_t LogBufferCapacity() {
  std::lock_guard<std::mutex> lock(State().mu);
  return State().buffer_capacity;
}

void SetLogBufferCapacity(size_t bytes) {
  LoggerState& st = State();
  std::lock_guard<std::mutex> lock(st.mu);
  st.buffer_capacity = bytes;
}

std::vector<LogRecord> RecentLogLines() {
  LoggerState& st = State();
  std::vector<RecordPtr> recent;
  {
    std::lock_guard<std::mutex> lock(st.mu);
    recent.assign(st.recent.begin(), st.recent.end());
  }
  std::vector<LogRecord> lines;
  lines.reserve(recent.size());
  for (const RecordPtr& r : recent) lines.push_back(*r);
  return lines;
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
    if (severity >= 0 && r->severity != severity) continue;
    if (r->text.find(needle) != std::string::npos) return true;
  }
  return false;
}

}  // namespace logging
