#include "Hmx/HmxTime.h"

#include <time.h>

#include <atomic>
#include <chrono>

namespace Hmx {
namespace {

std::atomic<bool> g_manual{false};
std::atomic<int64_t> g_manual_ms{0};
std::atomic<int64_t> g_manual_ticks_us{0};
// Added to the real wall clock's reading (ShiftWallClock while real).
std::atomic<int64_t> g_wall_shift_ms{0};
// Added to the real monotonic reading, so that the monotonic clock does not go back when a
// manual clock that was advanced past it is switched back to real time.
std::atomic<int64_t> g_ticks_offset_us{0};

int64_t RealNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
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

int64_t RealTicksWithOffsetUs() { return RealTicksUs() + g_ticks_offset_us.load(std::memory_order_acquire); }

}  // namespace

int64_t Clock::NowMilliseconds() {
  if (g_manual.load(std::memory_order_acquire)) return g_manual_ms.load(std::memory_order_acquire);
  return RealNowMs() + g_wall_shift_ms.load(std::memory_order_acquire);
}

int64_t Clock::NowTicksMicroseconds() {
  if (g_manual.load(std::memory_order_acquire)) return g_manual_ticks_us.load(std::memory_order_acquire);
  return RealTicksWithOffsetUs();
}

void Clock::SetManual(int64_t ms) {
  if (!g_manual.load(std::memory_order_acquire))
    g_manual_ticks_us.store(RealTicksWithOffsetUs(), std::memory_order_release);
  g_manual_ms.store(ms, std::memory_order_release);
  g_manual.store(true, std::memory_order_release);
}

void Clock::Advance(TimeDelta delta) {
  if (!g_manual.load(std::memory_order_acquire)) SetManual(NowMilliseconds());
  g_manual_ms.fetch_add(delta.InMilliseconds(), std::memory_order_acq_rel);
  if (delta.InMicroseconds() > 0) g_manual_ticks_us.fetch_add(delta.InMicroseconds(), std::memory_order_acq_rel);
}

void Clock::ShiftWallClock(TimeDelta delta) {
  if (g_manual.load(std::memory_order_acquire)) {
    g_manual_ms.fetch_add(delta.InMilliseconds(), std::memory_order_acq_rel);
  } else {
    g_wall_shift_ms.fetch_add(delta.InMilliseconds(), std::memory_order_acq_rel);
  }
}

void Clock::UseRealTime() {
  if (g_manual.load(std::memory_order_acquire)) {
    const int64_t behind = g_manual_ticks_us.load(std::memory_order_acquire) - RealTicksWithOffsetUs();
    if (behind > 0) g_ticks_offset_us.fetch_add(behind, std::memory_order_acq_rel);
  }
  g_wall_shift_ms.store(0, std::memory_order_release);
  g_manual.store(false, std::memory_order_release);
}

bool Clock::IsManual() { return g_manual.load(std::memory_order_acquire); }

Time Time::Now() { return Time::FromMilliseconds(Clock::NowMilliseconds()); }

TimeTicks TimeTicks::Now() { return TimeTicks::FromMicroseconds(Clock::NowTicksMicroseconds()); }

}  // namespace Hmx
