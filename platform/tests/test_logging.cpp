#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Hmx/HmxTime.h"
#include "logging/logging.h"
#include "logging/memory_log.h"

extern char** environ;

namespace {

constexpr const char* kChildLogEnv = "LOGGING_TEST_CHILD_LOG";
constexpr int kChildThreads = 4;
constexpr int kChildLines = 2000;

// Logs a line when destroyed: a line logged during static destruction.
struct LogsWhenDestroyed {
  const char* text;
  ~LogsWhenDestroyed() { logging::WriteLog(__FILE__, __LINE__, logging::LOG_PROGRESS, text); }
};

// Run as a child of CleanExitWritesEveryLine (the test program started again with the log file
// in the environment): logs from threads into that file and exits normally, before any test
// runs and without flushing. One static is made before the logger is first used (it is
// destroyed after the logger's exit step), one after (destroyed before it).
[[noreturn]] void RunAsLoggingChild(const char* path) {
  static LogsWhenDestroyed made_first{"static destroyed last"};
  logging::SetLogToStderr(false);
  logging::SetMinLogLevel(logging::LOG_PROGRESS);
  if (!logging::SetLogFile(path)) std::_Exit(3);
  static LogsWhenDestroyed made_after{"static destroyed first"};
  std::vector<std::thread> threads;
  for (int t = 0; t < kChildThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kChildLines; ++i) HMX_LOG(logging::LOG_PROGRESS) << "child t" << t << " " << i;
    });
  for (auto& th : threads) th.join();
  std::exit(0);
}

const bool kRanAsChild = [] {
  if (const char* path = std::getenv(kChildLogEnv)) RunAsLoggingChild(path);
  return false;
}();

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The numbered lines "<tag> t<thread> <index>" of a log, as (thread, index) in file order.
std::vector<std::pair<int, int>> Numbered(const std::string& text, const std::string& tag) {
  std::vector<std::pair<int, int>> out;
  const std::string marker = "] " + tag + " t";
  for (const std::string& line : Lines(text)) {
    const size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    int t = -1, i = -1;
    if (std::sscanf(line.c_str() + at + marker.size(), "%d %d", &t, &i) == 2) out.emplace_back(t, i);
  }
  return out;
}

// Each thread's lines are 0, 1, 2, ... in order, `per_thread` of each of `threads`: every line
// exactly once.
void ExpectEveryLineOnceInOrder(const std::vector<std::pair<int, int>>& got, int threads, int per_thread) {
  std::vector<int> next(static_cast<size_t>(threads), 0);
  for (const auto& [t, i] : got) {
    ASSERT_GE(t, 0);
    ASSERT_LT(t, threads);
    ASSERT_EQ(i, next[static_cast<size_t>(t)]) << "thread " << t;
    ++next[static_cast<size_t>(t)];
  }
  for (int t = 0; t < threads; ++t) EXPECT_EQ(next[static_cast<size_t>(t)], per_thread) << "thread " << t;
}

// A fresh private directory for the log files of a test.
class TempDir {
 public:
  TempDir() {
    char dir[] = "/tmp/hmx_logging_XXXXXX";
    EXPECT_NE(::mkdtemp(dir), nullptr);
    path_ = dir;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logging::SetMinLogLevel(logging::LOG_PROGRESS);
    logging::ClearRecentLogLines();
    obk::ClearMemoryLog();
  }
  void TearDown() override {
    logging::SetLogFile("");
    logging::SetMinLogLevel(logging::LOG_PROGRESS);
    logging::SetRecentLogCapacity(4096);
    logging::SetLogBufferCapacity(kBufferCapacity);
    obk::SetMemoryLogCapacity(2048);
  }
  const size_t kBufferCapacity = logging::LogBufferCapacity();
};

int g_evaluations = 0;
int Expensive() {
  ++g_evaluations;
  return 5;
}

TEST_F(LoggingTest, LinesCarryFileLineSeverityAndRespectTheMinimumLevel) {
  Hmx::ScopedManualClock clock(123456);
  logging::SetMinLogLevel(logging::LOG_WARNING);
  HMX_LOG(2) << "InitPolicy" << " progress " << Expensive();
  EXPECT_EQ(g_evaluations, 0);  // the stream is not even built
  HMX_LOG(3) << "MakeMonitorlogService" << " Telemetry not init!!!";
  const int line = __LINE__ + 1;
  { logging::LogMessage("src/x/file.cpp", line, 4).stream() << "AddLogItem" << " log service is NULL"; }
  auto lines = logging::RecentLogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].severity, 3);
  EXPECT_EQ(lines[0].text, "MakeMonitorlogService Telemetry not init!!!");
  EXPECT_NE(lines[0].file.find("test_logging.cpp"), std::string::npos);
  EXPECT_EQ(lines[1].file, "src/x/file.cpp");
  EXPECT_EQ(lines[1].line, line);
  EXPECT_EQ(lines[1].severity, 4);
  EXPECT_EQ(lines[1].time_ms, 123456);
  EXPECT_TRUE(logging::RecentLogContains("log service is NULL", 4));
  EXPECT_FALSE(logging::RecentLogContains("log service is NULL", 2));
  logging::SetMinLogLevel(logging::LOG_PROGRESS);
  HMX_LOG(2) << "now " << Expensive();
  EXPECT_EQ(g_evaluations, 1);
  EXPECT_TRUE(logging::RecentLogContains("now 5"));
}

TEST_F(LoggingTest, RingKeepsTheNewestLines) {
  logging::SetRecentLogCapacity(3);
  for (int i = 0; i < 10; ++i) logging::WriteLog(__FILE__, __LINE__, 2, "line " + std::to_string(i));
  auto lines = logging::RecentLogLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "line 7");
  EXPECT_EQ(lines[2].text, "line 9");
}

TEST_F(LoggingTest, SinksAndFileOutput) {
  std::vector<std::string> got;
  int id = logging::AddLogSink([&](const logging::LogRecord& r) { got.push_back(r.text); });
  char path[] = "/tmp/hmx_log_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  unlink(path);
  ASSERT_TRUE(logging::SetLogFile(path));
  logging::WriteLog("a/b/source.cpp", 42, 4, "failure text");
  logging::RemoveLogSink(id);
  logging::SetLogFile("");
  logging::WriteLog(__FILE__, __LINE__, 4, "after removal");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "failure text");
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_NE(ss.str().find("FAILURE source.cpp:42] failure text"), std::string::npos) << ss.str();
  EXPECT_EQ(ss.str().find("after removal"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(path, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  unlink(path);
}

TEST_F(LoggingTest, MemoryLogIsABoundedRingOfModuleEntries) {
  obk::SetMemoryLogCapacity(4);
  logging::SetMinLogLevel(5);  // the memory log ignores the minimum level
  obk::WriteMemoryLog(1001, 4, "LABEL_A", " has no collector endpoint.");
  obk::WriteMemoryLog(7, 2, "LABEL_B", "other module");
  for (int i = 0; i < 3; ++i) obk::WriteMemoryLog(1001, 2, "LABEL_C", "entry " + std::to_string(i));
  auto all = obk::MemoryLogSnapshot();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].module_id, 7);  // the first entry fell out of the ring
  auto mine = obk::MemoryLogSnapshot(1001);
  ASSERT_EQ(mine.size(), 3u);
  EXPECT_EQ(mine[0].label, "LABEL_C");
  EXPECT_EQ(mine[2].text, "entry 2");
  EXPECT_EQ(mine[2].level, 2);
  obk::ClearMemoryLog();
  EXPECT_TRUE(obk::MemoryLogSnapshot().empty());
}

TEST_F(LoggingTest, ConcurrentWritersLoseNothing) {
  logging::SetRecentLogCapacity(100000);
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([t] {
      for (int i = 0; i < 500; ++i) {
        HMX_LOG(2) << "t" << t << " " << i;
        obk::WriteMemoryLog(1001, 2, "L", "x");
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(logging::RecentLogLines().size(), 2000u);
}

// Lines of many threads reach the file in one order, the order of the ring, each exactly once
// and each thread's in its own order; the call returns before the line is written.
TEST_F(LoggingTest, ThreadsLinesReachTheFileOnceInTheRingsOrder) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 3000;
  TempDir dir;
  const std::string path = dir.File("order.log");
  logging::SetRecentLogCapacity(kThreads * kPerThread + 16);
  ASSERT_TRUE(logging::SetLogFile(path));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) HMX_LOG(logging::LOG_PROGRESS) << "order t" << t << " " << i;
    });
  for (auto& th : threads) th.join();
  logging::SetLogFile("");  // returns once every earlier line is in the file
  const auto inFile = Numbered(ReadFile(path), "order");
  ExpectEveryLineOnceInOrder(inFile, kThreads, kPerThread);
  std::vector<std::pair<int, int>> inRing;
  for (const auto& r : logging::RecentLogLines()) {
    int t = -1, i = -1;
    if (std::sscanf(r.text.c_str(), "order t%d %d", &t, &i) == 2) inRing.emplace_back(t, i);
  }
  EXPECT_EQ(inFile, inRing);
}

// Whether thread `tid` of this process is asleep (blocked, here: waiting for the logger's room).
bool ThreadSleeps(pid_t tid) {
  const std::string stat = ReadFile("/proc/self/task/" + std::to_string(tid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'S';
}

// A line that must wait for room takes its place only once it can be queued: a line logged
// meanwhile by a thread that does not wait (the writer's own, from a sink) comes before it in
// the ring, in the file and at the sink alike.
TEST_F(LoggingTest, ALineThatWaitsForRoomHasOnePlaceInTheRingTheFileAndTheSinks) {
  TempDir dir;
  const std::string path = dir.File("room.log");
  std::mutex mu;
  std::condition_variable cv;
  bool held = false, release = false;
  std::vector<std::string> atSink;
  const int id = logging::AddLogSink([&](const logging::LogRecord& r) {
    std::unique_lock<std::mutex> lock(mu);
    if (r.text.rfind("room ", 0) == 0) atSink.push_back(r.text);
    if (r.text != "room held") return;
    held = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    lock.unlock();
    HMX_LOG(logging::LOG_PROGRESS) << "room from the sink";
  });
  ASSERT_TRUE(logging::SetLogFile(path));
  logging::SetLogBufferCapacity(1);  // a line waits whenever anything is queued

  HMX_LOG(logging::LOG_PROGRESS) << "room held";  // the writer takes it and is held at the sink
  {
    std::unique_lock<std::mutex> lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return held; }));
  }
  HMX_LOG(logging::LOG_PROGRESS) << "room queued";  // the queue was empty: no wait
  std::atomic<pid_t> waiterTid{0};
  std::thread waiter([&] {
    waiterTid = static_cast<pid_t>(::syscall(SYS_gettid));
    HMX_LOG(logging::LOG_PROGRESS) << "room waited";
  });
  while (waiterTid.load() == 0) std::this_thread::yield();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ThreadSleeps(waiterTid.load()) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(ThreadSleeps(waiterTid.load())) << "the second line never waited for room";
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  waiter.join();
  logging::SetLogFile("");
  logging::RemoveLogSink(id);

  const std::vector<std::string> expected = {"room held", "room queued", "room from the sink", "room waited"};
  std::vector<std::string> inRing, inFile;
  for (const auto& r : logging::RecentLogLines())
    if (r.text.rfind("room ", 0) == 0) inRing.push_back(r.text);
  for (const std::string& line : Lines(ReadFile(path))) {
    const size_t at = line.find("] room ");
    if (at != std::string::npos) inFile.push_back(line.substr(at + 2));
  }
  EXPECT_EQ(inFile, expected);
  EXPECT_EQ(inRing, expected);
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(atSink, expected);
}

// A program that logs from threads and exits normally, without a flush, has written every line
// (also those logged during static destruction, before and after the logger's exit step).
TEST_F(LoggingTest, CleanExitWritesEveryLine) {
  TempDir dir;
  const std::string path = dir.File("child.log");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(std::string(kChildLogEnv) + "=" + path);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::string text = ReadFile(path);
  ExpectEveryLineOnceInOrder(Numbered(text, "child"), kChildThreads, kChildLines);
  const size_t first = text.find("] static destroyed first\n");
  const size_t last = text.find("] static destroyed last\n");
  ASSERT_NE(first, std::string::npos) << text.substr(text.size() > 300 ? text.size() - 300 : 0);
  ASSERT_NE(last, std::string::npos);
  EXPECT_LT(first, last);
  EXPECT_GT(first, text.rfind("] child t"));
}

// A forked child (only the forking thread left) writes its own lines itself and never the lines
// its parent had queued: those the parent writes, once.
TEST_F(LoggingTest, ForkedChildWritesItsLinesAndNotItsParents) {
  TempDir dir;
  const std::string parentPath = dir.File("parent.log");
  const std::string childPath = dir.File("child.log");
  ASSERT_TRUE(logging::SetLogFile(parentPath));
  for (int i = 0; i < 50; ++i) HMX_LOG(logging::LOG_PROGRESS) << "before fork t0 " << i;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    HMX_LOG(logging::LOG_PROGRESS) << "child's own line to the parent's file";
    if (!logging::SetLogFile(childPath)) _exit(3);
    for (int i = 0; i < 20; ++i) HMX_LOG(logging::LOG_PROGRESS) << "in child t0 " << i;
    _exit(0);  // no exit step: what the child logged is written already
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  logging::SetLogFile("");
  const std::string parentText = ReadFile(parentPath);
  ExpectEveryLineOnceInOrder(Numbered(parentText, "before fork"), 1, 50);
  EXPECT_NE(parentText.find("child's own line to the parent's file"), std::string::npos);
  ExpectEveryLineOnceInOrder(Numbered(ReadFile(childPath), "in child"), 1, 20);
}

// A failure line, and every line before it, is in the file when its call returns; an ordinary
// line gets there soon without a flush.
TEST_F(LoggingTest, FailureLineIsInTheFileWhenItsCallReturns) {
  TempDir dir;
  const std::string path = dir.File("failure.log");
  ASSERT_TRUE(logging::SetLogFile(path));
  for (int i = 0; i < 5; ++i) HMX_LOG(logging::LOG_PROGRESS) << "progress t0 " << i;
  logging::WriteLog("src/common/ThreadChecks.cpp", 19, logging::LOG_FAILURE, "MainRunnerOnly: must run on it");
  const std::string text = ReadFile(path);
  ExpectEveryLineOnceInOrder(Numbered(text, "progress"), 1, 5);
  EXPECT_NE(text.find("FAILURE ThreadChecks.cpp:19] MainRunnerOnly: must run on it\n"), std::string::npos) << text;

  HMX_LOG(logging::LOG_PROGRESS) << "an ordinary line";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ReadFile(path).find("an ordinary line") == std::string::npos && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_NE(ReadFile(path).find("an ordinary line"), std::string::npos);
}

// A full buffer makes the caller wait, never drops a line: the file is a pipe nobody reads for
// a while, so the writer blocks and the queue fills.
TEST_F(LoggingTest, FullBufferMakesTheCallerWaitAndLosesNothing) {
  constexpr int kLines = 4000;  // about 400 kB, several times what the pipe and the buffer hold
  TempDir dir;
  const std::string path = dir.File("pipe");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int readFd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(readFd, 0);
  logging::SetLogBufferCapacity(2048);
  ASSERT_TRUE(logging::SetLogFile(path));
  std::atomic<int> logged{0};
  std::atomic<pid_t> loggerTid{0};
  std::thread logger([&] {
    loggerTid = static_cast<pid_t>(::syscall(SYS_gettid));
    const std::string pad(60, 'x');
    for (int i = 0; i < kLines; ++i) {
      HMX_LOG(logging::LOG_PROGRESS) << "full t0 " << i << " " << pad;
      logged.store(i + 1);
    }
  });
  // Nobody reads: once the pipe is full the writer stays in its write, the queue fills and the
  // logging thread waits for room, asleep, with its count standing still. However long that
  // takes on a busy machine, the lines cannot all be taken before the pipe is read.
  while (loggerTid.load() == 0) std::this_thread::yield();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool waits = false;
  while (!waits && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int before = logged.load();
    waits = ThreadSleeps(loggerTid.load()) && logged.load() == before;
  }
  EXPECT_TRUE(waits) << "the logging thread never waited for room";
  EXPECT_LT(logged.load(), kLines) << "lines were taken that the full buffer had no room for";

  // Read everything; the file is closed once the logger is done, which ends the pipe.
  std::thread closer([&] {
    logger.join();
    logging::SetLogFile("");
  });
  std::string text;
  char buf[65536];
  for (;;) {
    pollfd p{readFd, POLLIN, 0};
    ::poll(&p, 1, 1000);
    const ssize_t n = ::read(readFd, buf, sizeof(buf));
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;  // no writer any more
    } else if (errno != EAGAIN && errno != EINTR) {
      ADD_FAILURE() << std::strerror(errno);
      break;
    }
  }
  closer.join();
  ::close(readFd);
  EXPECT_EQ(logged.load(), kLines);
  ExpectEveryLineOnceInOrder(Numbered(text, "full"), 1, kLines);
}

// Switching the file leaves every line logged before the switch in the earlier file, also while
// other threads log: each thread's lines are split into a head in the first file and the rest
// in the second, none lost or doubled.
TEST_F(LoggingTest, SwitchingTheFileLeavesEveryEarlierLineInTheEarlierFile) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 4000;
  TempDir dir;
  const std::vector<std::string> paths = {dir.File("a.log"), dir.File("b.log"), dir.File("c.log")};
  ASSERT_TRUE(logging::SetLogFile(paths[0]));
  HMX_LOG(logging::LOG_PROGRESS) << "last line of a";
  ASSERT_TRUE(logging::SetLogFile(paths[1]));
  EXPECT_NE(ReadFile(paths[0]).find("last line of a"), std::string::npos);  // before any flush

  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &started] {
      for (int i = 0; i < kPerThread; ++i) {
        HMX_LOG(logging::LOG_PROGRESS) << "switch t" << t << " " << i;
        if (i == 100) ++started;
      }
    });
  while (started.load() < kThreads) std::this_thread::yield();
  ASSERT_TRUE(logging::SetLogFile(paths[2]));
  for (auto& th : threads) th.join();
  logging::SetLogFile("");

  std::vector<std::pair<int, int>> all;
  for (size_t f = 1; f < paths.size(); ++f) {
    const auto part = Numbered(ReadFile(paths[f]), "switch");
    all.insert(all.end(), part.begin(), part.end());
    if (f == 1) {
      std::map<int, int> count;
      for (const auto& [t, i] : part) ++count[t];
      for (int t = 0; t < kThreads; ++t) EXPECT_GT(count[t], 100) << "thread " << t;
    }
  }
  ExpectEveryLineOnceInOrder(all, kThreads, kPerThread);
  EXPECT_EQ(ReadFile(paths[0]).find("switch t"), std::string::npos);
}

// A sink runs off the callers' path: while a sink is held up, other threads still log (and the
// lines reach the ring at once); once it goes on it gets every line in order.
TEST_F(LoggingTest, ASlowSinkDoesNotHoldTheCallers) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  bool entered = false;
  std::vector<std::string> got;
  int id = logging::AddLogSink([&](const logging::LogRecord& r) {
    std::unique_lock<std::mutex> lock(mu);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    got.push_back(r.text);
  });
  auto first = std::async(std::launch::async, [] { HMX_LOG(logging::LOG_PROGRESS) << "sink t0 0"; });
  {
    std::unique_lock<std::mutex> lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return entered; }));
  }
  auto more = std::async(std::launch::async, [] {
    for (int i = 1; i < 100; ++i) HMX_LOG(logging::LOG_PROGRESS) << "sink t0 " << i;
  });
  const bool returned = more.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "a logging call waited for the sink";
  EXPECT_TRUE(logging::RecentLogContains("sink t0 99"));
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  first.wait();
  more.wait();
  logging::RemoveLogSink(id);  // returns once every earlier line has reached the sink
  std::vector<std::pair<int, int>> seen;
  for (const std::string& text : got) {
    int i = -1;
    if (std::sscanf(text.c_str(), "sink t0 %d", &i) == 1) seen.emplace_back(0, i);
  }
  ExpectEveryLineOnceInOrder(seen, 1, 100);
}

}  // namespace
