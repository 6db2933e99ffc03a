#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Hmx/HmxTime.h"

using Hmx::Clock;
using Hmx::Time;
using Hmx::TimeDelta;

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

}  // namespace
