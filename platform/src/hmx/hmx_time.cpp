#include "Hmx/HmxTime.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

namespace Hmx {
namespace {

// The wall clock is read from every thread (each log line takes a date), so its reading is
// lock-free: the manual date and the shift are kept in microseconds, and a date is shown in the
// milliseconds that have begun. Steps below a millisecond therefore add up instead of being lost.
std::atomic<bool> g_manual{false};
std::atomic<int64_t> g_manual_wall_us{0};
// Added to the real wall clock's reading (ShiftWallClock while real).
std::atomic<int64_t> g_wall_shift_us{0};

// The monotonic clock: every reading and every change of the clocks holds g_ticks_mu, so a
// reading is never smaller than one taken before it on any thread, also when another thread
// switches between manual and real time at the same moment (a reading that checked the mode
// just before a switch could otherwise return a real reading later than the manual one the
// switch set, and the next reading would go back).
std::mutex g_ticks_mu;
int64_t g_manual_ticks_us = 0;  // guarded by g_ticks_mu
// Added to the real monotonic reading, so that the clock does not go back when a manual clock
// that was advanced past it is switched back to real time. Guarded by g_ticks_mu.
int64_t g_ticks_offset_us = 0;
// The largest reading handed out. Guarded by g_ticks_mu.
int64_t g_last_ticks_us = 0;

int64_t RealNowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// The boot-time clock counts the time the machine was asleep as well: a wait that spans a
// suspend is over at resume, as it is by the user's watch. It is never set, unlike the wall
// clock.
int64_t RealTicksUs() {
#if defined(CLOCK_BOOTTIME)
  timespec ts{};
  if (clock_gettime(CLOCK_BOOTTIME, &ts) == 0)
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + static_cast<int64_t>(ts.tv_nsec) / 1000 + 1;
#endif
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count() + 1;
}

// Milliseconds that have begun at `us` (rounded toward the past, also before the epoch).
int64_t FloorMs(int64_t us) { return us >= 0 ? us / 1000 : -((-(us + 1)) / 1000) - 1; }

// `ms` in microseconds, held within the range of int64.
int64_t MsToUs(int64_t ms) {
  int64_t us = 0;
  if (__builtin_mul_overflow(ms, int64_t{1000}, &us)) return ms < 0 ? INT64_MIN : INT64_MAX;
  return us;
}

// The monotonic reading now (the caller holds g_ticks_mu).
int64_t TicksLocked() {
  const int64_t reading = g_manual.load(std::memory_order_relaxed) ? g_manual_ticks_us
                                                                   : RealTicksUs() + g_ticks_offset_us;
  g_last_ticks_us = std::max(g_last_ticks_us, reading);
  return g_last_ticks_us;
}

// Switches to manual clocks at the current readings, unless they are manual (g_ticks_mu held).
void ToManualLocked() {
  if (g_manual.load(std::memory_order_relaxed)) return;
  g_manual_ticks_us = TicksLocked();
  g_manual_wall_us.store(RealNowUs() + g_wall_shift_us.load(std::memory_order_relaxed), std::memory_order_relaxed);
  g_manual.store(true, std::memory_order_release);
}

}  // namespace

int64_t Clock::NowMilliseconds() {
  if (g_manual.load(std::memory_order_acquire)) return FloorMs(g_manual_wall_us.load(std::memory_order_acquire));
  return FloorMs(RealNowUs() + g_wall_shift_us.load(std::memory_order_acquire));
}

int64_t Clock::NowTicksMicroseconds() {
  std::lock_guard<std::mutex> lock(g_ticks_mu);
  return TicksLocked();
}

void Clock::SetManual(int64_t ms) {
  std::lock_guard<std::mutex> lock(g_ticks_mu);
  ToManualLocked();
  g_manual_wall_us.store(MsToUs(ms), std::memory_order_release);
}

void Clock::Advance(TimeDelta delta) {
  std::lock_guard<std::mutex> lock(g_ticks_mu);
  ToManualLocked();
  g_manual_wall_us.fetch_add(delta.InMicroseconds(), std::memory_order_acq_rel);
  if (delta.InMicroseconds() > 0) g_manual_ticks_us += delta.InMicroseconds();
}

void Clock::ShiftWallClock(TimeDelta delta) {
  std::lock_guard<std::mutex> lock(g_ticks_mu);
  if (g_manual.load(std::memory_order_relaxed)) {
    g_manual_wall_us.fetch_add(delta.InMicroseconds(), std::memory_order_acq_rel);
  } else {
    g_wall_shift_us.fetch_add(delta.InMicroseconds(), std::memory_order_acq_rel);
  }
}

void Clock::UseRealTime() {
  std::lock_guard<std::mutex> lock(g_ticks_mu);
  if (g_manual.load(std::memory_order_relaxed)) {
    const int64_t behind = g_manual_ticks_us - (RealTicksUs() + g_ticks_offset_us);
    if (behind > 0) g_ticks_offset_us += behind;
  }
  g_wall_shift_us.store(0, std::memory_order_release);
  g_manual.store(false, std::memory_order_release);
}

bool Clock::IsManual() { return g_manual.load(std::memory_order_acquire); }

Time Time::Now() { return Time::FromMilliseconds(Clock::NowMilliseconds()); }

TimeTicks TimeTicks::Now() { return TimeTicks::FromMicroseconds(Clock::NowTicksMicroseconds()); }

}  // namespace Hmx
