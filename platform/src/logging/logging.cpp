#include "logging/logging.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <set>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "Hmx/HmxTime.h"

namespace logging {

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

struct LineStream {
  LineBuffer buffer;
  std::ostream os{&buffer};
};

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

// A change of the output, applied in order with the lines around it.
struct OutputChange {
  enum Kind { kSetFile, kSetStderr, kAddSink, kRemoveSink } kind;
  int fd = -1;           // kSetFile: the new file, -1 for none
  bool enabled = false;  // kSetStderr
  int sink_id = 0;       // kAddSink, kRemoveSink
  LogSink sink;          // kAddSink
};

// A queued line; its file name and text are in Queue::bytes. The writer formats it for stderr
// and the file and makes the record for the sinks.
struct QueuedLine {
  int64_t time_ms;
  int severity;
  int line;
  size_t file_at, file_size, text_at, text_size;
};

// A change and where it stands among the lines: after the first line_end lines.
struct QueuedChange {
  size_t line_end;
  std::unique_ptr<OutputChange> change;
};

// What waits for the writer, in the one order of the lines. Taken as a whole (swapped with an
// empty one, so that the buffers are reused).
struct Queue {
  std::vector<QueuedLine> lines;
  std::string bytes;
  std::vector<QueuedChange> changes;

  bool empty() const { return lines.empty() && changes.empty(); }
  size_t size() const { return bytes.size() + lines.size() * sizeof(QueuedLine); }
  void clear() {
    lines.clear();
    bytes.clear();
    changes.clear();
  }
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
  // The ring of recent lines: slots are overwritten in place, so that a line reuses the
  // strings of the line it replaces. While fewer than `capacity` slots exist, start is 0.
  std::vector<LogRecord> slots;
  size_t start = 0;  // the oldest line
  size_t count = 0;
  size_t capacity = 4096;
  Queue pending;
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
  bool urgent = false;       // half full, or a caller waits for room: taken at once
  size_t room_waiters = 0;
  bool exiting = false;  // the process is exiting: every line is written by its caller
  std::condition_variable wake;  // the writer's
  std::condition_variable room;  // the queue was taken

  std::mutex out_mu;
  // ---- guarded by out_mu ----
  int file_fd = -1;
  bool to_stderr = false;
  std::map<int, LogSink> sinks;
  std::string out;        // the formatted lines of a batch
  LogRecord sink_record;  // the record handed to the sinks, reused from line to line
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

std::string_view BaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

template <typename Int>
void AppendNumber(std::string& out, Int value) {
  char digits[24];
  const auto res = std::to_chars(digits, digits + sizeof(digits), value);
  out.append(digits, res.ptr);
}

// Appends "[<time> <SEVERITY> <base name>:<line>] <text>\n".
void AppendLine(std::string& out, int64_t time_ms, int severity, std::string_view file, int line,
                std::string_view text) {
  out += '[';
  AppendNumber(out, static_cast<long long>(time_ms));
  out += ' ';
  out += SeverityName(severity);
  out += ' ';
  out += BaseName(file);
  out += ':';
  AppendNumber(out, line);
  out += "] ";
  out += text;
  out += '\n';
}

void WriteAll(int fd, const char* p, size_t left) {
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// ---- the writer's side (out_mu held) ----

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

// Writes lines [from, to) of `q` and hands them to the sinks.
void WriteRange(LoggerState& st, const Queue& q, size_t from, size_t to) {
  const bool text = st.to_stderr || st.file_fd >= 0;
  LogRecord& rec = st.sink_record;
  for (size_t i = from; i < to; ++i) {
    const QueuedLine& l = q.lines[i];
    const std::string_view file(q.bytes.data() + l.file_at, l.file_size);
    const std::string_view line_text(q.bytes.data() + l.text_at, l.text_size);
    if (text) AppendLine(st.out, l.time_ms, l.severity, file, l.line, line_text);
    if (st.sinks.empty()) continue;
    rec.time_ms = l.time_ms;
    rec.severity = l.severity;
    rec.line = l.line;
    rec.file.assign(file);
    rec.text.assign(line_text);
    for (auto& kv : st.sinks) kv.second(rec);
  }
  if (st.out.empty()) return;
  if (st.to_stderr) WriteAll(2, st.out.data(), st.out.size());
  if (st.file_fd >= 0) WriteAll(st.file_fd, st.out.data(), st.out.size());
  st.out.clear();
}

// Writes the lines of `batch` and hands them to the sinks, applying each change of the output
// after the lines before it.
void ProcessBatch(LoggerState& st, Queue& batch) {
  size_t at = 0;
  for (QueuedChange& c : batch.changes) {
    WriteRange(st, batch, at, c.line_end);
    at = c.line_end;
    ApplyChange(st, *c.change);
  }
  WriteRange(st, batch, at, batch.lines.size());
  if (st.out.capacity() > 2 * kDefaultBufferCapacity) std::string().swap(st.out);
}

// True on a thread that holds out_mu (the writer, or a caller writing the queue itself, with a
// sink that logs): such a thread only queues, it never waits for the queue to be written.
thread_local bool t_writing = false;

// Takes the queue and handles it; `lock` holds mu on entry and on return, out_mu is held in
// between (taken in its order, before mu).
void TakeAndProcessLocked(LoggerState& st, std::unique_lock<std::mutex>& lock, Queue& batch) {
  std::swap(batch, st.pending);
  st.urgent = false;
  if (st.room_waiters > 0) st.room.notify_all();
  lock.unlock();
  t_writing = true;
  ProcessBatch(st, batch);
  t_writing = false;
  batch.clear();
  // A burst's buffers are not kept for good.
  if (batch.bytes.capacity() > 2 * kDefaultBufferCapacity) batch = Queue();
  lock.lock();
}

void WriterMain(LoggerState* st) {
  Queue batch;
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
    std::lock_guard<std::mutex> out(st->out_mu);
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

// Writes everything queued so far on this thread, in order with the writer (out_mu), and
// returns once it is written and has reached the sinks. mu held by `lock` on entry and on
// return. At the exit the wait for out_mu is bounded.
void DrainOnCaller(LoggerState& st, std::unique_lock<std::mutex>& lock) {
  if (t_writing) return;
  const bool exiting = st.exiting;
  lock.unlock();
  std::unique_lock<std::mutex> out(st.out_mu, std::defer_lock);
  if (exiting) {
    // (Polled: a timed lock is not seen by every thread checker.)
    const auto until = std::chrono::steady_clock::now() + kExitWaitLimit;
    while (!out.try_lock()) {
      if (std::chrono::steady_clock::now() >= until) {
        lock.lock();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  } else {
    out.lock();
  }
  lock.lock();
  Queue batch;
  TakeAndProcessLocked(st, lock, batch);
}

void WakeWriterLocked(LoggerState& st) {
  if (st.writer_idle || (st.gathering && st.urgent)) st.wake.notify_one();
}

// Makes room for `bytes` more in the queue: a full queue makes the caller wait for the writer,
// never loses a line. A thread writing the queue (a sink that logs) never waits for itself.
// mu held by `lock`. False when there is no writer and the caller must write the queue.
bool MakeRoomLocked(LoggerState& st, std::unique_lock<std::mutex>& lock, size_t bytes) {
  if (!EnsureWriterLocked(st)) return false;
  if (t_writing) return true;
  size_t queued = st.pending.size();
  if (queued > 0 && queued + bytes > st.buffer_capacity) {
    ++st.room_waiters;
    while ((queued = st.pending.size()) > 0 && queued + bytes > st.buffer_capacity) {
      st.urgent = true;
      WakeWriterLocked(st);
      st.room.wait(lock);
    }
    --st.room_waiters;
  }
  return true;
}

// After something was queued: wakes the writer when it waits for a first line or when the
// queue is half full. mu held.
void QueuedLocked(LoggerState& st, bool was_empty) {
  if (st.pending.size() >= st.buffer_capacity / 2) st.urgent = true;
  if (was_empty || st.urgent) WakeWriterLocked(st);
}

void PutInRingLocked(LoggerState& st, int64_t time_ms, int severity, const char* file, int line,
                     const std::string& text) {
  if (st.capacity == 0) return;
  size_t at;
  if (st.count < st.slots.size()) {
    at = (st.start + st.count) % st.slots.size();
    ++st.count;
  } else if (st.slots.size() < st.capacity) {
    st.slots.emplace_back();
    at = st.slots.size() - 1;
    ++st.count;
  } else {
    at = st.start;
    st.start = (st.start + 1) % st.slots.size();
  }
  LogRecord& r = st.slots[at];
  r.time_ms = time_ms;
  r.severity = severity;
  r.file.assign(file);
  r.line = line;
  r.text.assign(text);
}

// The ring's lines, oldest first. mu held.
template <typename Fn>
void ForEachRecentLocked(const LoggerState& st, Fn&& fn) {
  for (size_t k = 0; k < st.count; ++k) fn(st.slots[(st.start + k) % st.slots.size()]);
}

// True when something takes queued lines (a file, stderr or a sink). mu held.
bool OutputOnLocked(const LoggerState& st) { return st.file_on || st.stderr_on || !st.sink_ids.empty(); }

void Emit(const char* file, int line, int severity, const std::string& text) {
  LoggerState& st = State();
  const int64_t time_ms = Hmx::Clock::NowMilliseconds();
  const size_t file_size = std::strlen(file);
  std::unique_lock<std::mutex> lock(st.mu);
  // Room first: waiting for it releases mu, and other threads log meanwhile. Only then does the
  // line take its place, in the ring and in the queue under one hold of mu, so that the ring,
  // the file and every sink see the lines in one order.
  bool threaded = true;
  if (OutputOnLocked(st)) threaded = MakeRoomLocked(st, lock, sizeof(QueuedLine) + file_size + text.size());
  PutInRingLocked(st, time_ms, severity, file, line, text);
  // (The output may have been switched off while this thread waited.)
  if (!OutputOnLocked(st)) return;
  Queue& q = st.pending;
  const bool was_empty = q.empty();
  q.lines.push_back(QueuedLine{time_ms, severity, line, q.bytes.size(), file_size, q.bytes.size() + file_size,
                               text.size()});
  q.bytes.append(file, file_size);
  q.bytes += text;
  // A failure line is written by its caller, with every line queued before it, before the call
  // returns: a crash right after it (an abort of a failed check) still finds it in the file. It
  // costs the caller about what an ordinary line cost when every line was written at once, and
  // no round trip to the writer thread.
  if (!threaded || severity >= LOG_FAILURE || st.exiting) {
    DrainOnCaller(st, lock);
    return;
  }
  QueuedLocked(st, was_empty);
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
  MakeRoomLocked(st, lock, 0);
  Queue& q = st.pending;
  q.changes.push_back(QueuedChange{q.lines.size(), std::move(change)});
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
  for (QueuedChange& c : st.pending.changes) ApplyChange(st, *c.change);
  st.pending.clear();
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
  if (IsLogOn(severity_)) Emit(file_, line_, severity_, stream_->buffer.text);
  ReturnStream(stream_);
}

std::ostream& LogMessage::stream() { return stream_->os; }

void WriteLog(const char* file, int line, int severity, const std::string& text) {
  if (!IsLogOn(severity)) return;
  Emit(file ? file : "", line, severity, text);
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
  std::lock_guard<std::mutex> lock(st.mu);
  std::vector<LogRecord> lines;
  lines.reserve(st.count);
  ForEachRecentLocked(st, [&](const LogRecord& r) { lines.push_back(r); });
  return lines;
}

size_t RecentLogCapacity() {
  std::lock_guard<std::mutex> lock(State().mu);
  return State().capacity;
}

void SetRecentLogCapacity(size_t capacity) {
  LoggerState& st = State();
  std::lock_guard<std::mutex> lock(st.mu);
  // The newest lines that fit, oldest first from slot 0.
  std::vector<LogRecord> kept;
  const size_t keep = std::min(st.count, capacity);
  kept.reserve(keep);
  for (size_t k = st.count - keep; k < st.count; ++k)
    kept.push_back(std::move(st.slots[(st.start + k) % st.slots.size()]));
  st.slots = std::move(kept);
  st.start = 0;
  st.count = keep;
  st.capacity = capacity;
}

void ClearRecentLogLines() {
  LoggerState& st = State();
  std::lock_guard<std::mutex> lock(st.mu);
  // The slots stay, for the next lines to reuse; with fewer slots than the capacity start must
  // be 0, and it is.
  st.start = 0;
  st.count = 0;
}

bool RecentLogContains(const std::string& needle, int severity) {
  LoggerState& st = State();
  std::lock_guard<std::mutex> lock(st.mu);
  bool found = false;
  ForEachRecentLocked(st, [&](const LogRecord& r) {
    if (found || (severity >= 0 && r.severity != severity)) return;
    if (r.text.find(needle) != std::string::npos) found = true;
  });
  return found;
}

}  // namespace logging
