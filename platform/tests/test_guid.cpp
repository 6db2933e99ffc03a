// GUIDs made in bursts from many threads and across a fork: the text form stays the one the
// host's GUID gives (braced, upper-case hex, version 4, RFC 4122 variant) and no GUID repeats.

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Hmx/HmxGUID.h"

namespace {

// The braced form: {8-4-4-4-12} upper-case hex, version nibble 4, variant 8, 9, A or B.
bool IsVersion4Text(const std::string& s) {
  if (s.size() != 38 || s.front() != '{' || s.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    const char c = s[i];
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return s[15] == '4' && std::strchr("89AB", s[20]) != nullptr;
}

TEST(GuidBurstTest, ManyThreadsNeverRepeatAndKeepTheForm) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 20000;  // many refills of each thread's random pool
  std::mutex mutex;
  std::set<std::string> seen;
  size_t malformed = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      std::vector<std::string> mine;
      mine.reserve(kPerThread);
      for (int i = 0; i < kPerThread; ++i) mine.push_back(Hmx::HmxGUID().GetStr(Hmx::HmxGUID::kBraced).str());
      std::lock_guard<std::mutex> lock(mutex);
      for (const std::string& s : mine) {
        if (!IsVersion4Text(s)) ++malformed;
        seen.insert(s);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(malformed, 0u);
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads) * kPerThread);
}

// A forked child does not go on with its parent's random bytes.
TEST(GuidBurstTest, ForkedChildMakesOtherGuidsThanItsParent) {
  Hmx::HmxGUID warm;  // the pool of this thread is filled before the fork
  (void)warm;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    std::string out;
    for (int i = 0; i < 16; ++i) out += Hmx::HmxGUID().GetStr(Hmx::HmxGUID::kPlain).str();
    const bool ok = ::write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
    ::_exit(ok ? 0 : 1);
  }
  ::close(fds[1]);
  std::set<std::string> parent;
  for (int i = 0; i < 16; ++i) parent.insert(Hmx::HmxGUID().GetStr(Hmx::HmxGUID::kPlain).str());
  std::string child;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof(buf))) > 0) child.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(child.size(), 16u * 36u);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(parent.count(child.substr(i * 36, 36)), 0u) << child.substr(i * 36, 36);
}

}  // namespace
