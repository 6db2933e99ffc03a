#pragma once

// Child processes of a test: the test program started again (fork and exec, so that the child
// has none of the parent's threads) to run only the current test, told its part through an
// environment variable.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace test_support {

// Starts this test program again as a child process that runs only the current test, with
// `variable`=`argument` in its environment (replacing an inherited one) and `inheritedFd` (when
// >= 0) left open for it. -1 on failure.
inline pid_t SpawnThisTest(const std::string& variable, const std::string& argument, int inheritedFd = -1) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  const std::string prefix = variable + "=";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).compare(0, prefix.size(), prefix) != 0) env.push_back(*e);
  env.push_back(prefix + argument);
  // Everything the child needs is made before fork: only async-signal-safe calls follow it.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  // Brief: the child prints its failures only.
  std::string brief = "--gtest_brief=1";
  std::vector<char*> argv = {&self[0], const_cast<char*>(filter.c_str()), &brief[0], nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    if (inheritedFd >= 0) fcntl(inheritedFd, F_SETFD, 0);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// The marks processes of a test leave for each other: a file that exists once a step is done.
inline void Touch(const std::string& path) { std::ofstream(path) << "1"; }
// Waits until the file exists; false after `limit`.
inline bool WaitForFile(const std::string& path, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (access(path.c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Waits for the child: its exit code, or 128 + the signal that ended it.
inline int WaitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace test_support
