#pragma once

// Clang's thread-safety attributes as macros, and the mutex and scoped lock the module guards
// its shared state with. A member marked QORO_GUARDED_BY(m) may only be touched while m is held;
// a function marked QORO_REQUIRES(m) is called with m held and one marked QORO_EXCLUDES(m)
// without it (it takes m itself). clang checks these at compile time with -Wthread-safety
// (tools/check_thread_safety.py, run by CI); other compilers see empty macros.
//
// std::mutex carries no attributes in libstdc++, so the analysis cannot see it being taken: the
// module's locks are QoroLock / QoroRecursiveLock, held through QoroAutoLock for one scope. They
// wrap the standard mutexes and add nothing to a release build; a debug build (NDEBUG not
// defined) also remembers the holding thread, so that AssertHeld can check it.
//
// Threads: a lock is taken and released on the same thread; AssertHeld is asked by the thread
// that claims to hold it.

#include <mutex>
#include <thread>

#if !defined(NDEBUG)
#include <atomic>
#endif

#if defined(__clang__)
#define QORO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QORO_THREAD_ANNOTATION(x)
#endif

// The class is a lock the analysis tracks.
#define QORO_CAPABILITY(name) QORO_THREAD_ANNOTATION(capability(name))
// The class holds a lock from its construction to its destruction.
#define QORO_SCOPED_CAPABILITY QORO_THREAD_ANNOTATION(scoped_lockable)
// The member is read and written only with the lock held.
#define QORO_GUARDED_BY(x) QORO_THREAD_ANNOTATION(guarded_by(x))
// The caller holds the lock.
#define QORO_REQUIRES(...) QORO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The caller does not hold the lock (the function takes it).
#define QORO_EXCLUDES(...) QORO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function takes / gives back the lock (the object's own when no argument is named).
#define QORO_ACQUIRE(...) QORO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define QORO_RELEASE(...) QORO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The function returns only when the calling thread holds the lock.
#define QORO_ASSERT_CAPABILITY(x) QORO_THREAD_ANNOTATION(assert_capability(x))

namespace ns_qoro_telemetry {

namespace thread_checks {
// Logs "<function>: <what>" as a failure and aborts (thread-rule checks of debug builds).
[[noreturn]] void FailThreadCheck(const char* file, int line, const char* function, const char* what);
}  // namespace thread_checks

// A lock over the standard mutex `M` (std::mutex or std::recursive_mutex).
template <typename M>
class QORO_CAPABILITY("mutex") QoroBasicLock {
 public:
  QoroBasicLock() = default;
  QoroBasicLock(const QoroBasicLock&) = delete;
  QoroBasicLock& operator=(const QoroBasicLock&) = delete;

  void Acquire() QORO_ACQUIRE() {
    mutex_.lock();
#if !defined(NDEBUG)
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    ++depth_;
#endif
  }

  void Release() QORO_RELEASE() {
#if !defined(NDEBUG)
    if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
#endif
    mutex_.unlock();
  }

  // Tells the analysis that the lock is held here, where it cannot see it taken (a function
  // handed to another that runs it under the lock). A debug build checks it.
  void AssertHeld() const QORO_ASSERT_CAPABILITY(this) {
#if !defined(NDEBUG)
    if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id())
      thread_checks::FailThreadCheck(__FILE__, __LINE__, __func__, "lock not held by this thread");
#endif
  }

 private:
  M mutex_;
#if !defined(NDEBUG)
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;  // the owner's nesting of a recursive lock; touched only with the lock held
#endif
};

using QoroLock = QoroBasicLock<std::mutex>;
using QoroRecursiveLock = QoroBasicLock<std::recursive_mutex>;

// Holds a lock for one scope, like std::lock_guard.
template <typename L>
class QORO_SCOPED_CAPABILITY QoroAutoLockT {
 public:
  explicit QoroAutoLockT(L& lock) QORO_ACQUIRE(lock) : lock_(lock) { lock_.Acquire(); }
  ~QoroAutoLockT() QORO_RELEASE() { lock_.Release(); }
  QoroAutoLockT(const QoroAutoLockT&) = delete;
  QoroAutoLockT& operator=(const QoroAutoLockT&) = delete;

 private:
  L& lock_;
};

using QoroAutoLock = QoroAutoLockT<QoroLock>;
using QoroRecursiveAutoLock = QoroAutoLockT<QoroRecursiveLock>;

}  // namespace ns_qoro_telemetry
