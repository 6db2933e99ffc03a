#include "Hmx/HmxThread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace Hmx {
namespace {

// 0 means "not bound": the initial thread of the process is the main thread.
std::atomic<long> g_bound_main_tid{0};

long CurrentTid() {
  thread_local const long tid = static_cast<long>(::syscall(SYS_gettid));
  return tid;
}

}  // namespace

bool HmxIsMainThread() {
  const long bound = g_bound_main_tid.load(std::memory_order_acquire);
  if (bound != 0) return CurrentTid() == bound;
  return CurrentTid() == static_cast<long>(::getpid());
}

void HmxBindMainThread() { g_bound_main_tid.store(CurrentTid(), std::memory_order_release); }

}  // namespace Hmx
