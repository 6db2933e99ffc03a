#pragma once

// A full disk for a test: while a FileSizeLimit lives, no file of this process can grow beyond
// a given size. Used in a child process of the test (child_process.h), as the limit holds for
// every thread of the process.

#include <signal.h>
#include <sys/resource.h>

#include <string>

namespace test_support {

// Files of this process cannot grow beyond `bytes` while this lives (a write beyond fails with
// EFBIG, as on a full disk; SIGXFSZ is ignored). Lift() restores the limit before the end.
class FileSizeLimit {
 public:
  // Whether the limit can be set and lifted again here; the reason when not.
  static bool Usable(std::string* why) {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) {
      *why = "getrlimit(RLIMIT_FSIZE) failed";
      return false;
    }
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < (rlim_t(1) << 30)) {
      *why = "the hard file-size limit is too small to lift the test's limit again";
      return false;
    }
    return true;
  }
  explicit FileSizeLimit(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    struct rlimit limit = saved_;
    limit.rlim_cur = bytes;
    set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() { Lift(); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool set() const { return set_; }
  void Lift() {
    if (set_) setrlimit(RLIMIT_FSIZE, &saved_);
    set_ = false;
  }

 private:
  struct rlimit saved_ {};
  bool set_ = false;
};

}  // namespace test_support
