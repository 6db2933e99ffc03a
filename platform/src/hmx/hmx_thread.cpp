#include "Hmx/HmxThread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace Hmx {
namespace {

// 0 means "not bound": the initial thread of the process is the main thread.
std::atomic<long> g_bound_main_tid{0};

// The calling thread's identity, read from the kernel once per thread. Whether it is the
// process's initial thread (its id equals the process id) is fixed for the thread's life, so
// it is worked out once as well: the test itself is then a compare, not a system call.
struct ThreadIdentity {
  ThreadIdentity() : tid(static_cast<long>(::syscall(SYS_gettid))), initial(tid == static_cast<long>(::getpid())) {}
  long tid;
  bool initial;
};

const ThreadIdentity& CurrentThread() {
  thread_local const ThreadIdentity identity;
  return identity;
}

}  // namespace

bool HmxIsMainThread() {
  const ThreadIdentity& self = CurrentThread();
  const long bound = g_bound_main_tid.load(std::memory_order_acquire);
  return bound != 0 ? self.tid == bound : self.initial;
}

void HmxBindMainThread() { g_bound_main_tid.store(CurrentThread().tid, std::memory_order_release); }

}  // namespace Hmx
