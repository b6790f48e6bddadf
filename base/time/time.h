// Time values: TimeDelta (a signed span), Time (wall-clock time since
// 1601-01-01 00:00:00 UTC), TimeTicks (the monotonic clock) and ThreadTicks
// (CPU time of the calling thread). All count signed 64-bit microseconds;
// the minimum and maximum stand for minus and plus infinity, and arithmetic
// saturates at them instead of overflowing.
//
//   TimeTicks start = TimeTicks::Now();
//   ...
//   TimeDelta elapsed = TimeTicks::Now() - start;
//   if (elapsed > TimeDelta::FromMilliseconds(100)) ...
//
// Adding plus and minus infinity together (or subtracting an infinity from
// itself) has no meaningful answer and ends the process.
#ifndef BASE_TIME_TIME_H_
#define BASE_TIME_TIME_H_

#include <stdint.h>
#include <sys/time.h>
#include <time.h>

#include <compare>
#include <iosfwd>
#include <limits>
#include <type_traits>

namespace base {

class TimeDelta;

namespace time_internal {

// value + delta and value - delta on microseconds, clamped to the 64-bit
// range. An infinite delta gives the matching infinity; combining it with
// the opposite infinity is a fatal check.
int64_t SaturatedAddMicroseconds(int64_t value, TimeDelta delta);
int64_t SaturatedSubMicroseconds(int64_t value, TimeDelta delta);

// a * b clamped to the 64-bit range.
constexpr int64_t ClampedMultiply(int64_t a, int64_t b) {
  int64_t result = 0;
  if (__builtin_mul_overflow(a, b, &result)) {
    return ((a < 0) != (b < 0)) ? std::numeric_limits<int64_t>::min()
                                : std::numeric_limits<int64_t>::max();
  }
  return result;
}

// a - b clamped to the 64-bit range.
constexpr int64_t ClampedSubtract(int64_t a, int64_t b) {
  int64_t result = 0;
  if (__builtin_sub_overflow(a, b, &result)) {
    return a < 0 ? std::numeric_limits<int64_t>::min()
                 : std::numeric_limits<int64_t>::max();
  }
  return result;
}

// A double converted to 64 bits: NaN gives 0, values beyond the range the
// nearest limit.
constexpr int64_t SaturatedFromDouble(double value) {
  if (value != value)
    return 0;
  if (value >= 9223372036854775807.0)
    return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0)
    return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

}  // namespace time_internal

constexpr int64_t kMicrosecondsPerMillisecond = 1000;
constexpr int64_t kMicrosecondsPerSecond = 1000000;
constexpr int64_t kMicrosecondsPerMinute = 60000000;
constexpr int64_t kMicrosecondsPerHour = 3600000000;
constexpr int64_t kMicrosecondsPerDay = 86400000000;
constexpr int64_t kNanosecondsPerMicrosecond = 1000;
constexpr int64_t kNanosecondsPerSecond = 1000000000;

class TimeDelta {
 public:
  constexpr TimeDelta() = default;

  // Spans from a count of a unit; coarse units saturate at the infinities.
  static constexpr TimeDelta FromDays(int64_t days) {
    return TimeDelta(time_internal::ClampedMultiply(days, kMicrosecondsPerDay));
  }
  static constexpr TimeDelta FromHours(int64_t hours) {
    return TimeDelta(
        time_internal::ClampedMultiply(hours, kMicrosecondsPerHour));
  }
  static constexpr TimeDelta FromMinutes(int64_t minutes) {
    return TimeDelta(
        time_internal::ClampedMultiply(minutes, kMicrosecondsPerMinute));
  }
  static constexpr TimeDelta FromSeconds(int64_t seconds) {
    return TimeDelta(
        time_internal::ClampedMultiply(seconds, kMicrosecondsPerSecond));
  }
  static constexpr TimeDelta FromMilliseconds(int64_t milliseconds) {
    return TimeDelta(time_internal::ClampedMultiply(
        milliseconds, kMicrosecondsPerMillisecond));
  }
  static constexpr TimeDelta FromMicroseconds(int64_t microseconds) {
    return TimeDelta(microseconds);
  }
  static constexpr TimeDelta FromNanoseconds(int64_t nanoseconds) {
    return TimeDelta(nanoseconds / kNanosecondsPerMicrosecond);
  }
  static constexpr TimeDelta FromSecondsD(double seconds) {
    return TimeDelta(
        time_internal::SaturatedFromDouble(seconds * kMicrosecondsPerSecond));
  }
  static constexpr TimeDelta FromMillisecondsD(double milliseconds) {
    return TimeDelta(time_internal::SaturatedFromDouble(
        milliseconds * kMicrosecondsPerMillisecond));
  }
  static constexpr TimeDelta FromMicrosecondsD(double microseconds) {
    return TimeDelta(time_internal::SaturatedFromDouble(microseconds));
  }
  // seconds × 1000000 + nanoseconds / 1000, truncated.
  static TimeDelta FromTimeSpec(const timespec& ts);

  static constexpr TimeDelta FromInternalValue(int64_t delta) {
    return TimeDelta(delta);
  }

  static constexpr TimeDelta Max() {
    return TimeDelta(std::numeric_limits<int64_t>::max());
  }
  static constexpr TimeDelta Min() {
    return TimeDelta(std::numeric_limits<int64_t>::min());
  }

  constexpr bool is_zero() const { return delta_ == 0; }
  constexpr bool is_max() const { return *this == Max(); }
  constexpr bool is_min() const { return *this == Min(); }
  constexpr bool is_inf() const { return is_min() || is_max(); }
  constexpr int64_t ToInternalValue() const { return delta_; }

  // A span below one second (negative ones included) is {0, all of it in
  // nanoseconds}; otherwise whole seconds and the rest in nanoseconds. Plus
  // infinity is the largest timespec.
  timespec ToTimeSpec() const;

  // Conversions, truncating toward zero unless the name says otherwise. An
  // infinite span gives the infinity of the result type.
  int InDays() const;
  int InDaysFloored() const;
  int InHours() const;
  int InMinutes() const;
  double InSecondsF() const;
  int64_t InSeconds() const;
  double InMillisecondsF() const;
  int64_t InMilliseconds() const;
  int64_t InMillisecondsRoundedUp() const;
  constexpr int64_t InMicroseconds() const { return delta_; }
  double InMicrosecondsF() const;
  int64_t InNanoseconds() const;

  TimeDelta operator+(TimeDelta other) const {
    return TimeDelta(time_internal::SaturatedAddMicroseconds(delta_, other));
  }
  TimeDelta operator-(TimeDelta other) const {
    return TimeDelta(time_internal::SaturatedSubMicroseconds(delta_, other));
  }
  TimeDelta& operator+=(TimeDelta other) { return *this = *this + other; }
  TimeDelta& operator-=(TimeDelta other) { return *this = *this - other; }
  constexpr TimeDelta operator-() const {
    return delta_ == std::numeric_limits<int64_t>::min() ? Max()
                                                         : TimeDelta(-delta_);
  }
  constexpr TimeDelta magnitude() const { return delta_ < 0 ? -*this : *this; }

  // Multiplying or dividing by a number saturates; dividing by zero gives
  // the infinity of the span's sign.
  template <typename T>
  requires std::is_arithmetic_v<T>
  constexpr TimeDelta operator*(T a) const {
    if constexpr (std::is_integral_v<T>) {
      return TimeDelta(
          time_internal::ClampedMultiply(delta_, static_cast<int64_t>(a)));
    } else {
      return TimeDelta(
          time_internal::SaturatedFromDouble(static_cast<double>(delta_) * a));
    }
  }
  template <typename T>
  requires std::is_arithmetic_v<T>
  constexpr TimeDelta operator/(T a) const {
    if constexpr (std::is_integral_v<T>) {
      if (a == 0)
        return delta_ < 0 ? Min() : Max();
      if (static_cast<int64_t>(a) == -1)
        return -*this;
      return TimeDelta(delta_ / static_cast<int64_t>(a));
    } else {
      return TimeDelta(
          time_internal::SaturatedFromDouble(static_cast<double>(delta_) / a));
    }
  }
  TimeDelta& operator*=(int64_t a) { return *this = *this * a; }
  TimeDelta& operator/=(int64_t a) { return *this = *this / a; }
  // The number of whole `other` spans in this one.
  constexpr int64_t IntDiv(TimeDelta other) const {
    return delta_ / other.delta_;
  }
  constexpr double operator/(TimeDelta other) const {
    return static_cast<double>(delta_) / static_cast<double>(other.delta_);
  }
  constexpr TimeDelta operator%(TimeDelta other) const {
    return TimeDelta(delta_ % other.delta_);
  }

  constexpr bool operator==(TimeDelta other) const {
    return delta_ == other.delta_;
  }
  constexpr auto operator<=>(TimeDelta other) const {
    return delta_ <=> other.delta_;
  }

 private:
  constexpr explicit TimeDelta(int64_t delta_us) : delta_(delta_us) {}

  int64_t delta_ = 0;
};

template <typename T>
requires std::is_arithmetic_v<T>
constexpr TimeDelta operator*(T a, TimeDelta td) {
  return td * a;
}

namespace time_internal {

// What Time, TimeTicks and ThreadTicks share: a count of microseconds since
// the type's origin.
template <class TimeClass>
class TimeBase {
 public:
  static constexpr int64_t kHoursPerDay = 24;
  static constexpr int64_t kSecondsPerMinute = 60;
  static constexpr int64_t kSecondsPerHour = 3600;

  // The null value (0) means "no time".
  constexpr bool is_null() const { return us_ == 0; }
  constexpr bool is_max() const { return *this == Max(); }
  constexpr bool is_min() const { return *this == Min(); }
  constexpr bool is_inf() const { return is_min() || is_max(); }

  static constexpr TimeClass Max() {
    return TimeClass(std::numeric_limits<int64_t>::max());
  }
  static constexpr TimeClass Min() {
    return TimeClass(std::numeric_limits<int64_t>::min());
  }

  constexpr int64_t ToInternalValue() const { return us_; }
  static constexpr TimeClass FromInternalValue(int64_t us) {
    return TimeClass(us);
  }
  constexpr TimeDelta since_origin() const {
    return TimeDelta::FromMicroseconds(us_);
  }

  // The difference of the two counts; one that leaves the 64-bit range (the
  // maximum minus the minimum) is the infinity of its sign.
  constexpr TimeDelta operator-(const TimeClass& other) const {
    return TimeDelta::FromMicroseconds(
        time_internal::ClampedSubtract(us_, other.us_));
  }
  TimeClass operator+(TimeDelta delta) const {
    return TimeClass(time_internal::SaturatedAddMicroseconds(us_, delta));
  }
  TimeClass operator-(TimeDelta delta) const {
    return TimeClass(time_internal::SaturatedSubMicroseconds(us_, delta));
  }
  TimeClass& operator+=(TimeDelta delta) {
    return static_cast<TimeClass&>(*this = (*this + delta));
  }
  TimeClass& operator-=(TimeDelta delta) {
    return static_cast<TimeClass&>(*this = (*this - delta));
  }

  constexpr bool operator==(const TimeBase& other) const {
    return us_ == other.us_;
  }
  constexpr auto operator<=>(const TimeBase& other) const {
    return us_ <=> other.us_;
  }

 protected:
  constexpr explicit TimeBase(int64_t us) : us_(us) {}

  int64_t us_;
};

}  // namespace time_internal

template <class TimeClass>
inline TimeClass operator+(TimeDelta delta, TimeClass t) {
  return t + delta;
}

// Wall-clock time. Time::Now follows the system clock, which may jump.
class Time : public time_internal::TimeBase<Time> {
 public:
  // Microseconds between 1601-01-01 and 1970-01-01.
  static constexpr int64_t kTimeTToMicrosecondsOffset = 11644473600000000;

  // The calendar form. Fields use human conventions: month 1 to 12,
  // day_of_week 0 (Sunday) to 6, second up to 60 for a leap second.
  struct Exploded {
    int year;
    int month;
    int day_of_week;
    int day_of_month;
    int hour;
    int minute;
    int second;
    int millisecond;

    // Every field but the year is within its range.
    bool HasValidValues() const;
  };

  constexpr Time() : TimeBase(0) {}

  static constexpr Time UnixEpoch() { return Time(kTimeTToMicrosecondsOffset); }

  // The current time through the installed clock (see time_override.h).
  static Time Now();
  static Time NowFromSystemTime();

  static constexpr Time FromDeltaSince1601(TimeDelta delta) {
    return Time(delta.InMicroseconds());
  }
  constexpr TimeDelta ToDeltaSince1601() const {
    return TimeDelta::FromMicroseconds(us_);
  }

  // Conversions to and from the Unix and other representations. The null
  // time and the infinities map to their counterparts where one exists.
  static Time FromTimeT(time_t tt);
  time_t ToTimeT() const;
  static Time FromDoubleT(double dt);
  double ToDoubleT() const;
  static Time FromTimeSpec(const timespec& ts);
  static Time FromTimeVal(struct timeval t);
  struct timeval ToTimeVal() const;
  // Milliseconds since the Unix epoch as JavaScript counts them; 0 is the
  // Unix epoch, not the null time.
  static Time FromJsTime(double ms_since_epoch);
  double ToJsTime() const;
  double ToJsTimeIgnoringNull() const;
  static Time FromJavaTime(int64_t ms_since_epoch);
  int64_t ToJavaTime() const;
  // Seconds since 2001-01-01 00:00:00 UTC.
  static Time FromCFAbsoluteTime(double t);
  double ToCFAbsoluteTime() const;

  // False (with the null time) when the value does not fit.
  [[nodiscard]] static bool FromMillisecondsSinceUnixEpoch(int64_t unix_ms,
                                                           Time* time);
  int64_t ToRoundedDownMillisecondsSinceUnixEpoch() const;

  // Calendar conversions in the local zone or in UTC. FromExploded fails,
  // giving the null time, on fields that name no time (the 31st of a 30-day
  // month, a local time skipped by a daylight-saving change).
  void UTCExplode(Exploded* exploded) const { Explode(false, exploded); }
  void LocalExplode(Exploded* exploded) const { Explode(true, exploded); }
  [[nodiscard]] static bool FromUTCExploded(const Exploded& exploded,
                                            Time* time) {
    return FromExploded(false, exploded, time);
  }
  [[nodiscard]] static bool FromLocalExploded(const Exploded& exploded,
                                              Time* time) {
    return FromExploded(true, exploded, time);
  }
  Time UTCMidnight() const { return Midnight(false); }
  Time LocalMidnight() const { return Midnight(true); }

  // Parses date-time text such as "Tue, 15 Nov 1994 12:45:26 GMT". A text
  // without a zone is taken as local time (FromString) or as UTC
  // (FromUTCString).
  [[nodiscard]] static bool FromString(const char* time_string,
                                       Time* parsed_time) {
    return FromStringInternal(time_string, true, parsed_time);
  }
  [[nodiscard]] static bool FromUTCString(const char* time_string,
                                          Time* parsed_time) {
    return FromStringInternal(time_string, false, parsed_time);
  }

  // All fields equal but the day of the week.
  static bool ExplodedMostlyEquals(const Exploded& lhs, const Exploded& rhs);

  void Explode(bool is_local, Exploded* exploded) const;
  static bool FromExploded(bool is_local, const Exploded& exploded, Time* time);
  Time Midnight(bool is_local) const;
  static bool FromStringInternal(const char* time_string,
                                 bool is_local,
                                 Time* parsed_time);

 private:
  friend class time_internal::TimeBase<Time>;
  constexpr explicit Time(int64_t us) : TimeBase(us) {}
};

// The monotonic clock: Mach absolute time in microseconds. It never goes
// back and does not follow changes of the wall clock.
class TimeTicks : public time_internal::TimeBase<TimeTicks> {
 public:
  // Where the values come from; this platform has one clock.
  enum class Clock {
    FUCHSIA_ZX_CLOCK_MONOTONIC,
    LINUX_CLOCK_MONOTONIC,
    IOS_CF_ABSOLUTE_TIME_MINUS_KERN_BOOTTIME,
    MAC_MACH_ABSOLUTE_TIME,
    WIN_QPC,
    WIN_ROLLOVER_PROTECTED_TIME_GET_TIME
  };

  constexpr TimeTicks() : TimeBase(0) {}

  // Now through the installed clock (see time_override.h).
  static TimeTicks Now();
  static bool IsHighResolution() { return true; }
  static bool IsConsistentAcrossProcesses() { return true; }
  static Clock GetClock() { return Clock::MAC_MACH_ABSOLUTE_TIME; }

  // The ticks value of the Unix epoch, computed once.
  static TimeTicks UnixEpoch();

  // The first point of the grid tick_phase + k × tick_interval at or after
  // this value.
  TimeTicks SnappedToNextTick(TimeTicks tick_phase,
                              TimeDelta tick_interval) const;

 private:
  friend class time_internal::TimeBase<TimeTicks>;
  constexpr explicit TimeTicks(int64_t us) : TimeBase(us) {}
};

namespace internal {

// A Mach absolute time, or a difference of two, in microseconds.
int64_t MachAbsoluteTimeToMicroseconds(uint64_t mach_time);

}  // namespace internal

// User plus system CPU time of the calling thread.
class ThreadTicks : public time_internal::TimeBase<ThreadTicks> {
 public:
  constexpr ThreadTicks() : TimeBase(0) {}

  static ThreadTicks Now();

 private:
  friend class time_internal::TimeBase<ThreadTicks>;
  constexpr explicit ThreadTicks(int64_t us) : TimeBase(us) {}
};

// "1.5 s"; "2020-01-02 03:04:05.006 UTC"; "<n> bogo-microseconds".
std::ostream& operator<<(std::ostream& os, TimeDelta time_delta);
std::ostream& operator<<(std::ostream& os, Time time);
std::ostream& operator<<(std::ostream& os, TimeTicks time_ticks);
std::ostream& operator<<(std::ostream& os, ThreadTicks thread_ticks);

}  // namespace base

#endif  // BASE_TIME_TIME_H_
