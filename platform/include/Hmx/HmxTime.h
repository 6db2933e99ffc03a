// Host time: Hmx::Time (a date: milliseconds since the Unix epoch, read from
// the wall clock), Hmx::TimeTicks (a point on a monotonic clock, for every
// interval and duration) and Hmx::TimeDelta (microseconds).
//
// The wall clock jumps: a user corrects the date, the network time corrects a
// clock that started wrong. The monotonic clock only moves on, with real
// elapsed time (time asleep included), so a wait measured on it neither stalls
// when the date goes back nor ends at once when it goes forward. Dates that are
// shown, sent or stored use Time; "has this long passed" uses TimeTicks.
//
// Both clocks are real by default. Tests switch them to manual clocks that only
// move when they set or advance them (Hmx::Clock::SetManual / Advance, or the
// scoped Hmx::ScopedManualClock), so every interval rule can be tested without
// sleeping; Hmx::Clock::ShiftWallClock moves the wall clock alone, as a jump.
#pragma once

#include <cstdint>
#include <ostream>

namespace Hmx {

class TimeDelta {
 public:
  constexpr TimeDelta() = default;

  static constexpr TimeDelta FromMicroseconds(int64_t us) { return TimeDelta(us); }
  static constexpr TimeDelta FromMilliseconds(int64_t ms) { return TimeDelta(ms * 1000); }
  static constexpr TimeDelta FromSeconds(int64_t s) { return TimeDelta(s * 1000000); }
  static constexpr TimeDelta FromMinutes(int64_t m) { return TimeDelta(m * 60000000); }
  static constexpr TimeDelta FromHours(int64_t h) { return TimeDelta(h * 3600000000LL); }

  constexpr int64_t InMicroseconds() const { return us_; }
  // Truncated toward zero.
  constexpr int64_t InMilliseconds() const { return us_ / 1000; }
  constexpr int64_t InSeconds() const { return us_ / 1000000; }
  constexpr double InSecondsF() const { return static_cast<double>(us_) / 1e6; }
  constexpr bool is_zero() const { return us_ == 0; }

  constexpr TimeDelta operator+(TimeDelta o) const { return TimeDelta(us_ + o.us_); }
  constexpr TimeDelta operator-(TimeDelta o) const { return TimeDelta(us_ - o.us_); }
  constexpr TimeDelta operator-() const { return TimeDelta(-us_); }
  TimeDelta& operator+=(TimeDelta o) { us_ += o.us_; return *this; }
  TimeDelta& operator-=(TimeDelta o) { us_ -= o.us_; return *this; }
  constexpr TimeDelta operator*(int64_t k) const { return TimeDelta(us_ * k); }
  constexpr TimeDelta operator/(int64_t k) const { return TimeDelta(us_ / k); }

  constexpr bool operator==(TimeDelta o) const { return us_ == o.us_; }
  constexpr bool operator!=(TimeDelta o) const { return us_ != o.us_; }
  constexpr bool operator<(TimeDelta o) const { return us_ < o.us_; }
  constexpr bool operator<=(TimeDelta o) const { return us_ <= o.us_; }
  constexpr bool operator>(TimeDelta o) const { return us_ > o.us_; }
  constexpr bool operator>=(TimeDelta o) const { return us_ >= o.us_; }

 private:
  explicit constexpr TimeDelta(int64_t us) : us_(us) {}
  int64_t us_ = 0;
};

// A point in time, milliseconds since the Unix epoch; 0 is "null" (never).
class Time {
 public:
  constexpr Time() = default;

  // The process clock's current time.
  static Time Now();
  static constexpr Time FromMilliseconds(int64_t ms) { return Time(ms); }
  // Same as FromMilliseconds (milliseconds since the epoch, as Java uses).
  static constexpr Time FromJavaTime(int64_t ms) { return Time(ms); }

  constexpr int64_t ToMilliseconds() const { return ms_; }
  constexpr int64_t ToJavaTime() const { return ms_; }
  constexpr int64_t ToTimeT() const { return ms_ >= 0 ? ms_ / 1000 : -((-ms_ + 999) / 1000); }
  constexpr bool is_null() const { return ms_ == 0; }

  constexpr TimeDelta operator-(Time o) const { return TimeDelta::FromMilliseconds(ms_ - o.ms_); }
  constexpr Time operator+(TimeDelta d) const { return Time(ms_ + d.InMilliseconds()); }
  constexpr Time operator-(TimeDelta d) const { return Time(ms_ - d.InMilliseconds()); }
  Time& operator+=(TimeDelta d) { ms_ += d.InMilliseconds(); return *this; }
  Time& operator-=(TimeDelta d) { ms_ -= d.InMilliseconds(); return *this; }

  constexpr bool operator==(Time o) const { return ms_ == o.ms_; }
  constexpr bool operator!=(Time o) const { return ms_ != o.ms_; }
  constexpr bool operator<(Time o) const { return ms_ < o.ms_; }
  constexpr bool operator<=(Time o) const { return ms_ <= o.ms_; }
  constexpr bool operator>(Time o) const { return ms_ > o.ms_; }
  constexpr bool operator>=(Time o) const { return ms_ >= o.ms_; }

 private:
  explicit constexpr Time(int64_t ms) : ms_(ms) {}
  int64_t ms_ = 0;
};

// A point on the monotonic clock, microseconds from an origin of the clock's
// own (not a date: only differences mean anything); 0 is "null" (never).
class TimeTicks {
 public:
  constexpr TimeTicks() = default;

  // The monotonic clock's current reading.
  static TimeTicks Now();
  static constexpr TimeTicks FromMicroseconds(int64_t us) { return TimeTicks(us); }

  constexpr int64_t ToMicroseconds() const { return us_; }
  constexpr bool is_null() const { return us_ == 0; }

  constexpr TimeDelta operator-(TimeTicks o) const { return TimeDelta::FromMicroseconds(us_ - o.us_); }
  constexpr TimeTicks operator+(TimeDelta d) const { return TimeTicks(us_ + d.InMicroseconds()); }
  constexpr TimeTicks operator-(TimeDelta d) const { return TimeTicks(us_ - d.InMicroseconds()); }

  constexpr bool operator==(TimeTicks o) const { return us_ == o.us_; }
  constexpr bool operator!=(TimeTicks o) const { return us_ != o.us_; }
  constexpr bool operator<(TimeTicks o) const { return us_ < o.us_; }
  constexpr bool operator<=(TimeTicks o) const { return us_ <= o.us_; }
  constexpr bool operator>(TimeTicks o) const { return us_ > o.us_; }
  constexpr bool operator>=(TimeTicks o) const { return us_ >= o.us_; }

 private:
  explicit constexpr TimeTicks(int64_t us) : us_(us) {}
  int64_t us_ = 0;
};

inline std::ostream& operator<<(std::ostream& os, Time t) { return os << t.ToMilliseconds(); }
inline std::ostream& operator<<(std::ostream& os, TimeTicks t) { return os << t.ToMicroseconds() << "us"; }
inline std::ostream& operator<<(std::ostream& os, TimeDelta d) { return os << d.InMilliseconds() << "ms"; }

// The process-wide clocks behind Time::Now and TimeTicks::Now. Thread-safe.
class Clock {
 public:
  // Milliseconds since the epoch: the wall clock (plus any shift), or the
  // manual time when set. The clocks keep microseconds: this is the millisecond
  // that has begun.
  static int64_t NowMilliseconds();
  // Microseconds on the monotonic clock, or its manual reading when set. Never
  // 0 and never smaller than an earlier reading on any thread, also while
  // another thread switches between manual and real time.
  static int64_t NowTicksMicroseconds();
  // Switches to manual clocks: the wall clock stands at `ms` (milliseconds
  // since the epoch). The monotonic clock stands where it was (at its real
  // reading when the clocks were real): setting the date is no elapsed time.
  static void SetManual(int64_t ms);
  // Lets `delta` of real time pass on the manual clocks (switching to manual at
  // the current readings first when the clocks are real): both move by `delta`,
  // steps below a millisecond included. Real time does not go back: a negative
  // delta moves the wall clock back alone, as ShiftWallClock does.
  static void Advance(TimeDelta delta);
  static void AdvanceMilliseconds(int64_t ms) { Advance(TimeDelta::FromMilliseconds(ms)); }
  // Moves the wall clock alone, either way, as when the date is corrected: the
  // manual wall clock when manual, else the real one's reading from now on.
  static void ShiftWallClock(TimeDelta delta);
  // Back to real time, without a shift.
  static void UseRealTime();
  static bool IsManual();
};

// Manual clock for the scope of a test; real time again afterwards.
class ScopedManualClock {
 public:
  explicit ScopedManualClock(int64_t startMs) { Clock::SetManual(startMs); }
  ~ScopedManualClock() { Clock::UseRealTime(); }
  ScopedManualClock(const ScopedManualClock&) = delete;
  ScopedManualClock& operator=(const ScopedManualClock&) = delete;
  void Advance(TimeDelta d) { Clock::Advance(d); }
  void AdvanceMilliseconds(int64_t ms) { Clock::AdvanceMilliseconds(ms); }
  void Set(int64_t ms) { Clock::SetManual(ms); }
  void ShiftWallClock(TimeDelta d) { Clock::ShiftWallClock(d); }
};

}  // namespace Hmx
