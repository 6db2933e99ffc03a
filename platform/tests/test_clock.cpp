#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Hmx/HmxTime.h"

using Hmx::Clock;
using Hmx::Time;
using Hmx::TimeDelta;
using Hmx::TimeTicks;

namespace {

int64_t RealMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

TEST(ClockTest, RealTimeByDefaultAndAgainAfterManual) {
  ASSERT_FALSE(Clock::IsManual());
  int64_t before = RealMs();
  int64_t now = Time::Now().ToMilliseconds();
  int64_t after = RealMs();
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
  {
    Hmx::ScopedManualClock clock(1000);
    EXPECT_TRUE(Clock::IsManual());
    EXPECT_EQ(Time::Now().ToMilliseconds(), 1000);
  }
  EXPECT_FALSE(Clock::IsManual());
  EXPECT_GE(Time::Now().ToMilliseconds(), before);
}

TEST(ClockTest, ManualClockMovesOnlyWhenSetOrAdvanced) {
  Hmx::ScopedManualClock clock(1'700'000'000'000);
  Time t0 = Time::Now();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(Time::Now(), t0);
  clock.AdvanceMilliseconds(499);
  EXPECT_EQ((Time::Now() - t0).InMilliseconds(), 499);
  clock.Advance(TimeDelta::FromSeconds(2));
  EXPECT_EQ((Time::Now() - t0).InMilliseconds(), 2499);
  clock.Advance(TimeDelta::FromMilliseconds(-3000));  // the clock may go back
  EXPECT_EQ((Time::Now() - t0).InMilliseconds(), -501);
  clock.Set(5);
  EXPECT_EQ(Time::Now().ToMilliseconds(), 5);
}

TEST(ClockTest, AdvanceFromRealTimeStartsAtTheCurrentRealTime) {
  int64_t before = RealMs();
  Clock::Advance(TimeDelta::FromHours(2));
  int64_t after = RealMs();
  EXPECT_TRUE(Clock::IsManual());
  int64_t now = Time::Now().ToMilliseconds();
  Clock::UseRealTime();
  EXPECT_GE(now, before + 7'200'000);
  EXPECT_LE(now, after + 7'200'000);
}

// The monotonic clock moves with real time only: Advance moves it with the wall clock, while
// setting or shifting the date, or advancing by a negative delta, moves the wall clock alone.
TEST(ClockTest, TicksMoveWithRealTimeAndTheWallClockCanJumpAlone) {
  Hmx::ScopedManualClock clock(1'700'000'000'000);
  const TimeTicks t0 = TimeTicks::Now();
  EXPECT_FALSE(t0.is_null());
  clock.AdvanceMilliseconds(1500);
  EXPECT_EQ((TimeTicks::Now() - t0).InMilliseconds(), 1500);
  EXPECT_EQ(Time::Now().ToMilliseconds(), 1'700'000'001'500);

  struct Case {
    const char* what;
    void (*move)();
    int64_t wall_ms;  // the wall clock after the move
  } cases[] = {
      {"shifted a day back", [] { Clock::ShiftWallClock(TimeDelta::FromHours(-24)); }, 1'700'000'001'500 - 86'400'000},
      {"shifted a day ahead", [] { Clock::ShiftWallClock(TimeDelta::FromHours(24)); }, 1'700'000'001'500},
      {"set to a date", [] { Clock::SetManual(5); }, 5},
      {"advanced by a negative delta", [] { Clock::Advance(TimeDelta::FromSeconds(-3)); }, -2995},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TimeTicks before = TimeTicks::Now();
    c.move();
    EXPECT_EQ(Time::Now().ToMilliseconds(), c.wall_ms);
    EXPECT_EQ(TimeTicks::Now(), before) << "no real time passed";
  }
}

// The real monotonic clock never goes back, neither while it runs nor when a manual clock that
// ran ahead of it is switched back to real time; a shift of the real wall clock moves its
// reading alone and ends with the real time.
TEST(ClockTest, RealTicksNeverGoBackAndARealShiftMovesTheDateAlone) {
  ASSERT_FALSE(Clock::IsManual());
  TimeTicks last = TimeTicks::Now();
  for (int i = 0; i < 1000; ++i) {
    const TimeTicks now = TimeTicks::Now();
    EXPECT_GE(now, last);
    last = now;
  }
  Clock::Advance(TimeDelta::FromHours(5));
  const TimeTicks ahead = TimeTicks::Now();
  Clock::UseRealTime();
  EXPECT_GE(TimeTicks::Now(), ahead) << "switching back to real time does not go back";

  const TimeTicks ticks = TimeTicks::Now();
  const int64_t before = RealMs();
  Clock::ShiftWallClock(TimeDelta::FromHours(-24));
  const int64_t shifted = Time::Now().ToMilliseconds();
  const int64_t after = RealMs();
  EXPECT_GE(shifted, before - 86'400'000);
  EXPECT_LE(shifted, after - 86'400'000);
  EXPECT_LT((TimeTicks::Now() - ticks).InSeconds(), 60) << "the monotonic clock did not move a day";
  Clock::UseRealTime();
  EXPECT_GE(Time::Now().ToMilliseconds(), after);
}

TEST(ClockTest, TimeAndDeltaArithmetic) {
  Time a = Time::FromMilliseconds(10'000);
  Time b = a + TimeDelta::FromMilliseconds(7'200'001);
  EXPECT_EQ((b - a).InMilliseconds(), 7'200'001);
  EXPECT_GT(b - a, TimeDelta::FromHours(2));
  EXPECT_EQ((b - a).InSeconds(), 7200);
  EXPECT_EQ(TimeDelta::FromMicroseconds(1'000'000), TimeDelta::FromSeconds(1));
  EXPECT_EQ(TimeDelta::FromMicroseconds(1'999).InMilliseconds(), 1);
  EXPECT_EQ(TimeDelta::FromMilliseconds(-1'500).InSeconds(), -1);
  EXPECT_TRUE(Time().is_null());
  EXPECT_FALSE(a.is_null());
  EXPECT_EQ(Time::FromMilliseconds(-1).ToTimeT(), -1);
  EXPECT_EQ(Time::FromMilliseconds(1999).ToTimeT(), 1);
  Time c = a;
  c += TimeDelta::FromSeconds(1);
  EXPECT_EQ(c.ToJavaTime(), 11'000);
  EXPECT_LT(a, c);
}

TEST(ClockTest, ConcurrentReadersSeeMonotonicManualTime) {
  Hmx::ScopedManualClock clock(0);
  std::atomic<bool> stop{false};
  std::atomic<bool> went_back{false};
  std::thread reader([&] {
    int64_t last = 0;
    while (!stop.load()) {
      int64_t n = Time::Now().ToMilliseconds();
      if (n < last) went_back = true;
      last = n;
    }
  });
  for (int i = 0; i < 10000; ++i) clock.AdvanceMilliseconds(1);
  stop = true;
  reader.join();
  EXPECT_FALSE(went_back.load());
  EXPECT_EQ(Time::Now().ToMilliseconds(), 10000);
}

// Readers on other threads never see the monotonic clock go back while a test switches between
// manual and real time, advances the manual clock and moves the date. Each reader checks its own
// readings, and every reading against the highest one another thread published before it (so
// the order holds across threads too).
TEST(ClockTest, TicksNeverGoBackOnAnyThreadAcrossManualAndRealSwitches) {
  ASSERT_FALSE(Clock::IsManual());
  std::atomic<bool> stop{false};
  std::atomic<int64_t> published{0};
  std::atomic<int64_t> worst_us{0};  // the largest step back seen
  auto note_back = [&worst_us](int64_t back) {
    int64_t worst = worst_us.load();
    while (back > worst && !worst_us.compare_exchange_weak(worst, back)) {
    }
  };
  auto read = [&](int64_t& last) {
    const int64_t before = published.load(std::memory_order_acquire);
    const int64_t now = TimeTicks::Now().ToMicroseconds();
    if (now < last) note_back(last - now);
    if (now < before) note_back(before - now);
    last = now;
    int64_t seen = published.load(std::memory_order_relaxed);
    while (now > seen && !published.compare_exchange_weak(seen, now, std::memory_order_release)) {
    }
  };
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      int64_t last = 0;
      while (!stop.load(std::memory_order_relaxed)) read(last);
    });
  }
  int64_t last = 0;
  for (int i = 0; i < 3000; ++i) {
    switch (i % 4) {
      case 0: Clock::SetManual(1'700'000'000'000 + i); break;
      case 1: Clock::Advance(TimeDelta::FromMicroseconds(1 + i % 7)); break;
      case 2: Clock::ShiftWallClock(TimeDelta::FromSeconds(-1)); break;
      default: Clock::UseRealTime(); break;
    }
    read(last);
    if (i % 8 == 7) Clock::Advance(TimeDelta::FromMilliseconds(2));  // from real time
    read(last);
    if (i % 8 == 7) Clock::UseRealTime();
  }
  Clock::UseRealTime();
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(0, worst_us.load()) << "microseconds back";
}

// Advance moves both clocks by the same delta, in steps below a millisecond too: the wall clock
// keeps the microseconds it has not shown yet. A shift of the date in such steps adds up alike.
TEST(ClockTest, AdvanceInStepsBelowAMillisecondMovesBothClocksAlike) {
  struct Case {
    const char* what;
    int steps;
    int64_t step_us;
    int64_t moved_us;  // the real time that passed
  } const cases[] = {
      {"1,000 steps of 999 us", 1000, 999, 999'000},
      {"1,500 steps of 1 us", 1500, 1, 1'500},
      {"3 steps of 1,500 us", 3, 1500, 4'500},
      {"7 steps of 1 ms", 7, 1000, 7'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Hmx::ScopedManualClock clock(1'700'000'000'000);
    const TimeTicks ticks = TimeTicks::Now();
    for (int i = 0; i < c.steps; ++i) clock.Advance(TimeDelta::FromMicroseconds(c.step_us));
    EXPECT_EQ(c.moved_us, (TimeTicks::Now() - ticks).InMicroseconds());
    EXPECT_EQ(1'700'000'000'000 + c.moved_us / 1000, Time::Now().ToMilliseconds());
    for (int i = 0; i < c.steps; ++i) clock.ShiftWallClock(TimeDelta::FromMicroseconds(-c.step_us));
    EXPECT_EQ(1'700'000'000'000, Time::Now().ToMilliseconds()) << "shifted back by as much";
    EXPECT_EQ(c.moved_us, (TimeTicks::Now() - ticks).InMicroseconds()) << "a shift is no elapsed time";
  }
}

}  // namespace
