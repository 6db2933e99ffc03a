// Host time: Hmx::Time (milliseconds since the Unix epoch) and Hmx::TimeDelta
// (microseconds), both read from one process-wide clock.
//
// The clock is real time by default. Tests switch it to a manual clock that
// only moves when they set or advance it (Hmx::Clock::SetManual / Advance, or
// the scoped Hmx::ScopedManualClock), so every interval rule can be tested
// without sleeping.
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

inline std::ostream& operator<<(std::ostream& os, Time t) { return os << t.ToMilliseconds(); }
inline std::ostream& operator<<(std::ostream& os, TimeDelta d) { return os << d.InMilliseconds() << "ms"; }

// The one process-wide clock behind Time::Now. Thread-safe.
class Clock {
 public:
  // Milliseconds since the epoch: real time, or the manual time when set.
  static int64_t NowMilliseconds();
  // Switches to a manual clock standing at `ms` (milliseconds since the epoch).
  static void SetManual(int64_t ms);
  // Moves the manual clock (switches to manual at the current time first when
  // the clock is real). Negative deltas move it back.
  static void Advance(TimeDelta delta);
  static void AdvanceMilliseconds(int64_t ms) { Advance(TimeDelta::FromMilliseconds(ms)); }
  // Back to real time.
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
};

}  // namespace Hmx
