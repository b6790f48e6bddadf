/*
 * Carries out arithmetic, conversion, calendar and text work on times kept as signed 64-bit
 * microseconds. Values that count from 1970 are scaled to microseconds and shifted by kEpoch on
 * the way in, and the shift is taken away again on the way out. The two 64-bit limits act as
 * infinities and 0 as the null time, so many conversions test for them first, before a division or
 * shift turns them into ordinary numbers. Sums go through the two saturating helpers, which end
 * the process when opposite infinities meet. Midnight builds on Explode and FromExploded, and
 * parsing builds on NSPR.
 */
#include "base/time/time.h"

#include <prtime.h>
#include <stdio.h>

#include <cmath>
#include <ostream>

#include "base/check.h"

namespace base {

namespace time_internal {

int64_t SaturatedAddMicroseconds(int64_t value, TimeDelta delta) {
  // An infinite delta decides the result, unless it meets the opposite
  // infinity: that sum has no answer.
  if (delta.is_max()) {
    CHECK_GT(value, std::numeric_limits<int64_t>::min());
    return std::numeric_limits<int64_t>::max();
  }
  if (delta.is_min()) {
    CHECK_LT(value, std::numeric_limits<int64_t>::max());
    return std::numeric_limits<int64_t>::min();
  }
  // Two finite values overflow only when they have the same sign, so the sign of delta alone tells
  // which limit was passed: (max - 5) + 10 gives max. The builtin reports the overflow without the
  // undefined behaviour of a plain signed addition.
  int64_t result = 0;
  if (__builtin_add_overflow(value, delta.InMicroseconds(), &result)) {
    return delta.InMicroseconds() < 0 ? std::numeric_limits<int64_t>::min()
                                      : std::numeric_limits<int64_t>::max();
  }
  return result;
}

// The mirror image of the addition: taking away plus infinity gives minus infinity, and the fatal
// case is an infinity minus itself. It can't be written as adding -delta, because the 64-bit
// minimum has no positive counterpart.
int64_t SaturatedSubMicroseconds(int64_t value, TimeDelta delta) {
  if (delta.is_max()) {
    CHECK_LT(value, std::numeric_limits<int64_t>::max());
    return std::numeric_limits<int64_t>::min();
  }
  if (delta.is_min()) {
    CHECK_GT(value, std::numeric_limits<int64_t>::min());
    return std::numeric_limits<int64_t>::max();
  }
  int64_t result = 0;
  // A difference overflows only when the operands differ in sign, so a negative delta means the
  // result went past the top.
  if (__builtin_sub_overflow(value, delta.InMicroseconds(), &result)) {
    return delta.InMicroseconds() < 0 ? std::numeric_limits<int64_t>::max()
                                      : std::numeric_limits<int64_t>::min();
  }
  return result;
}

}  // namespace time_internal

namespace {

using time_internal::ClampedMultiply;
using time_internal::SaturatedAddMicroseconds;
using time_internal::SaturatedFromDouble;
using time_internal::SaturatedSubMicroseconds;

// Time counts from 1601 and the Unix forms from 1970. Adding this offset turns a Unix count into a
// Time count.
constexpr int64_t kEpoch = Time::kTimeTToMicrosecondsOffset;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A quotient that does not fit an int saturates.
int ClampToInt(int64_t value) {
  if (value > std::numeric_limits<int>::max())
    return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min())
    return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// value − epoch without leaving the 64-bit range, for values so close to
// the minimum that no caller passes them.
int64_t SinceUnixEpoch(int64_t us) {
  return SaturatedSubMicroseconds(us, TimeDelta::FromMicroseconds(kEpoch));
}

}  // namespace

// TimeDelta ------------------------------------------------------------------

// static
TimeDelta TimeDelta::FromTimeSpec(const timespec& ts) {
  // Nanoseconds below a whole microsecond are dropped: {1, 2500} gives 1000002 microseconds.
  return TimeDelta(SaturatedAddMicroseconds(
      ClampedMultiply(ts.tv_sec, kMicrosecondsPerSecond),
      TimeDelta(ts.tv_nsec / kNanosecondsPerMicrosecond)));
}

timespec TimeDelta::ToTimeSpec() const {
  // InSeconds passes infinity through, and its seconds times a million would
  // overflow into a negative remainder.
  if (is_max())
    return {std::numeric_limits<time_t>::max(), kNanosecondsPerSecond - 1};
  int64_t microseconds = InMicroseconds();
  time_t seconds = 0;
  // From one second up, the whole seconds move out and the rest is scaled: 1500000 microseconds
  // become {1, 500000000}. Below that, seconds stays 0 and the full count is scaled.
  if (microseconds >= kMicrosecondsPerSecond) {
    seconds = InSeconds();
    microseconds -= seconds * kMicrosecondsPerSecond;
  }
  return {seconds, static_cast<long>(ClampedMultiply(
                       microseconds, kNanosecondsPerMicrosecond))};
}

int TimeDelta::InDays() const {
  if (is_max())
    return std::numeric_limits<int>::max();
  if (is_min())
    return std::numeric_limits<int>::min();
  // No clamp is needed: the whole 64-bit range of microseconds is only about 107 million days,
  // which fits an int.
  return static_cast<int>(delta_ / kMicrosecondsPerDay);
}

int TimeDelta::InDaysFloored() const {
  if (is_max())
    return std::numeric_limits<int>::max();
  if (is_min())
    return std::numeric_limits<int>::min();
  int64_t days = delta_ / kMicrosecondsPerDay;
  // Division truncates toward zero, so a negative remainder means the quotient lies one day too
  // high: -1 microsecond gives 0 and then -1, where InDays gives 0.
  if (delta_ % kMicrosecondsPerDay < 0)
    --days;
  return static_cast<int>(days);
}

int TimeDelta::InHours() const {
  if (is_max())
    return std::numeric_limits<int>::max();
  if (is_min())
    return std::numeric_limits<int>::min();
  // Unlike days, hours can exceed an int: the largest finite spans are about 2.56 billion hours,
  // and a plain cast would change their value.
  return ClampToInt(delta_ / kMicrosecondsPerHour);
}

int TimeDelta::InMinutes() const {
  if (is_max())
    return std::numeric_limits<int>::max();
  if (is_min())
    return std::numeric_limits<int>::min();
  return ClampToInt(delta_ / kMicrosecondsPerMinute);
}

double TimeDelta::InSecondsF() const {
  if (is_max())
    return kInfinity;
  if (is_min())
    return -kInfinity;
  return static_cast<double>(delta_) / kMicrosecondsPerSecond;
}

int64_t TimeDelta::InSeconds() const {
  // Dividing an infinity would leave a large but finite number of seconds, which callers could no
  // longer recognise, so both limits are returned unchanged.
  if (is_inf())
    return delta_;
  return delta_ / kMicrosecondsPerSecond;
}

double TimeDelta::InMillisecondsF() const {
  if (is_max())
    return kInfinity;
  if (is_min())
    return -kInfinity;
  return static_cast<double>(delta_) / kMicrosecondsPerMillisecond;
}

int64_t TimeDelta::InMilliseconds() const {
  if (is_inf())
    return delta_;
  return delta_ / kMicrosecondsPerMillisecond;
}

int64_t TimeDelta::InMillisecondsRoundedUp() const {
  if (is_inf())
    return delta_;
  int64_t result = delta_ / kMicrosecondsPerMillisecond;
  // Truncation already rounds negative spans up, so only a positive remainder adds one: 1001
  // microseconds give 2, and -1001 give -1.
  if (delta_ % kMicrosecondsPerMillisecond > 0)
    ++result;
  return result;
}

double TimeDelta::InMicrosecondsF() const {
  if (is_max())
    return kInfinity;
  if (is_min())
    return -kInfinity;
  return static_cast<double>(delta_);
}

int64_t TimeDelta::InNanoseconds() const {
  if (is_inf())
    return delta_;
  // Finite spans beyond about 292 years don't fit in nanoseconds and come out as the limit of
  // their sign.
  return ClampedMultiply(delta_, kNanosecondsPerMicrosecond);
}

// Time -----------------------------------------------------------------------

// static
Time Time::FromTimeT(time_t tt) {
  // Zero is read as the null time, not as 1970. ToTimeT returns 0 for both, so Time::UnixEpoch()
  // sent through the pair comes back null.
  if (tt == 0)
    return Time();
  if (tt == std::numeric_limits<time_t>::max())
    return Max();
  return Time(SaturatedAddMicroseconds(
      kEpoch, TimeDelta::FromSeconds(static_cast<int64_t>(tt))));
}

time_t Time::ToTimeT() const {
  if (is_null())
    return 0;
  if (is_max())
    return std::numeric_limits<time_t>::max();
  if (is_min())
    return std::numeric_limits<time_t>::min();
  if (std::numeric_limits<int64_t>::max() - kEpoch <= us_)
    return std::numeric_limits<time_t>::max();
  // The division truncates toward zero, so half a second before 1970 gives 0, not -1.
  return SinceUnixEpoch(us_) / kMicrosecondsPerSecond;
}

// static
Time Time::FromDoubleT(double dt) {
  // NaN, like 0, means no time.
  if (dt == 0 || std::isnan(dt))
    return Time();
  // An infinite dt needs no case of its own: FromSecondsD saturates it to an infinite delta, and
  // the addition then returns the matching infinity.
  return Time(SaturatedAddMicroseconds(kEpoch, TimeDelta::FromSecondsD(dt)));
}

double Time::ToDoubleT() const {
  if (is_null())
    return 0;
  if (is_max())
    return kInfinity;
  if (is_min())
    return -kInfinity;
  return static_cast<double>(SinceUnixEpoch(us_)) / kMicrosecondsPerSecond;
}

// static
Time Time::FromTimeSpec(const timespec& ts) {
  // Going through FromDoubleT makes {0, 0} the null time.
  return FromDoubleT(static_cast<double>(ts.tv_sec) +
                     static_cast<double>(ts.tv_nsec) / kNanosecondsPerSecond);
}

// static
Time Time::FromTimeVal(struct timeval t) {
  if (t.tv_usec == 0 && t.tv_sec == 0)
    return Time();
  // This pair is what ToTimeVal writes for Max(), so the infinity survives a round trip.
  if (t.tv_usec == static_cast<suseconds_t>(kMicrosecondsPerSecond) - 1 &&
      t.tv_sec == std::numeric_limits<time_t>::max()) {
    return Max();
  }
  // Both parts are joined before the epoch is added: {1, 500000} gives 1500000. If the seconds
  // saturate at the maximum, the sum stays there and the second addition sees an infinite delta,
  // giving Max().
  int64_t since_epoch = SaturatedAddMicroseconds(
      ClampedMultiply(t.tv_sec, kMicrosecondsPerSecond),
      TimeDelta::FromMicroseconds(t.tv_usec));
  return Time(SaturatedAddMicroseconds(
      kEpoch, TimeDelta::FromMicroseconds(since_epoch)));
}

struct timeval Time::ToTimeVal() const {
  struct timeval result;
  if (is_null()) {
    result.tv_sec = 0;
    result.tv_usec = 0;
    return result;
  }
  if (is_max()) {
    result.tv_sec = std::numeric_limits<time_t>::max();
    result.tv_usec = static_cast<suseconds_t>(kMicrosecondsPerSecond) - 1;
    return result;
  }
  int64_t us = SinceUnixEpoch(us_);
  result.tv_sec = us / kMicrosecondsPerSecond;
  result.tv_usec = us % kMicrosecondsPerSecond;
  return result;
}

// static
Time Time::FromJsTime(double ms_since_epoch) {
  // There is no null case: 0 adds nothing to kEpoch and gives the Unix epoch. NaN does the same,
  // since it converts to 0, whereas FromDoubleT turns it into the null time.
  return Time(SaturatedAddMicroseconds(
      kEpoch, TimeDelta::FromMillisecondsD(ms_since_epoch)));
}

double Time::ToJsTime() const {
  if (is_null())
    return 0;
  return ToJsTimeIgnoringNull();
}

// Here the null time is treated as the instant 1601-01-01 and gives -11644473600000, where
// ToJsTime gives 0.
double Time::ToJsTimeIgnoringNull() const {
  if (is_max())
    return kInfinity;
  if (is_min())
    return -kInfinity;
  return static_cast<double>(SinceUnixEpoch(us_)) / kMicrosecondsPerMillisecond;
}

// static
Time Time::FromJavaTime(int64_t ms_since_epoch) {
  return Time(SaturatedAddMicroseconds(
      kEpoch, TimeDelta::FromMilliseconds(ms_since_epoch)));
}

int64_t Time::ToJavaTime() const {
  // These raw values serve as their own Java counterparts. FromJavaTime maps the limits back to
  // the infinities, but turns 0 into the Unix epoch.
  if (is_null() || is_inf())
    return us_;
  return SinceUnixEpoch(us_) / kMicrosecondsPerMillisecond;
}

// static
bool Time::FromMillisecondsSinceUnixEpoch(int64_t unix_ms, Time* time) {
  int64_t us = 0;
  // The scaling must come first, and a failure there skips the addition. Out-of-range input is
  // reported, not saturated. Success can still yield the null time, since -11644473600000 lands
  // exactly on 0, so callers should test the return value.
  if (__builtin_mul_overflow(unix_ms, kMicrosecondsPerMillisecond, &us) ||
      __builtin_add_overflow(us, kEpoch, &us)) {
    *time = Time();
    return false;
  }
  *time = Time(us);
  return true;
}

int64_t Time::ToRoundedDownMillisecondsSinceUnixEpoch() const {
  // The epoch is a whole number of milliseconds, so flooring before taking
  // it away cannot overflow.
  constexpr int64_t kEpochMs = kEpoch / kMicrosecondsPerMillisecond;
  int64_t ms = us_ / kMicrosecondsPerMillisecond;
  // Only counts before 1601 are negative and need this step. One microsecond before 1970 is still
  // a positive count, so plain division floors it and the result is -1, where ToJavaTime gives 0.
  if (us_ % kMicrosecondsPerMillisecond < 0)
    --ms;
  return ms - kEpochMs;
}

// static
bool Time::ExplodedMostlyEquals(const Exploded& lhs, const Exploded& rhs) {
  return lhs.year == rhs.year && lhs.month == rhs.month &&
         lhs.day_of_month == rhs.day_of_month && lhs.hour == rhs.hour &&
         lhs.minute == rhs.minute && lhs.second == rhs.second &&
         lhs.millisecond == rhs.millisecond;
}

// Each field is checked on its own, so 30 February passes here. Whether the date exists is for
// FromExploded to decide.
bool Time::Exploded::HasValidValues() const {
  auto in_range = [](int value, int lo, int hi) {
    return lo <= value && value <= hi;
  };
  return in_range(month, 1, 12) && in_range(day_of_week, 0, 6) &&
         in_range(day_of_month, 1, 31) && in_range(hour, 0, 23) &&
         in_range(minute, 0, 59) && in_range(second, 0, 60) &&
         in_range(millisecond, 0, 999);
}

// Clears the time of day in the calendar form and converts back, so the day is the one seen in the
// chosen zone. The result is null if no conversion succeeds.
Time Time::Midnight(bool is_local) const {
  Exploded exploded;
  Explode(is_local, &exploded);
  exploded.hour = 0;
  exploded.minute = 0;
  exploded.second = 0;
  exploded.millisecond = 0;
  Time out_time;
  if (FromExploded(is_local, exploded, &out_time))
    return out_time;
  if (is_local) {
    // A daylight-saving change at midnight skips it: 01:00 is the day's
    // first hour then.
    exploded.hour = 1;
    if (FromExploded(is_local, exploded, &out_time))
      return out_time;
  }
  return Time();
}

// static
bool Time::FromStringInternal(const char* time_string,
                              bool is_local,
                              Time* parsed_time) {
  // Both failure returns leave *parsed_time untouched. time_string must not be null, as its first
  // character is read at once.
  if (time_string[0] == '\0')
    return false;
  PRTime result_time = 0;
  // The second argument tells NSPR to assume GMT when the text names no zone. The result counts
  // microseconds from 1970, hence the epoch added below.
  PRStatus result = PR_ParseTimeString(
      time_string, is_local ? PR_FALSE : PR_TRUE, &result_time);
  if (result != PR_SUCCESS)
    return false;
  *parsed_time = Time(SaturatedAddMicroseconds(
      kEpoch, TimeDelta::FromMicroseconds(result_time)));
  return true;
}

// TimeTicks ------------------------------------------------------------------

TimeTicks TimeTicks::SnappedToNextTick(TimeTicks tick_phase,
                                       TimeDelta tick_interval) const {
  // With phase 1000, interval 100 and this value 1030, the offset is -30, then 70, giving 1100. A
  // phase of 1250 gives 220, then 20, giving 1050. A value already on the grid has offset 0 and
  // stays. The interval must not be zero, because the remainder divides by it. An infinite
  // interval leaves the phase as the only grid point, so a value past it snaps to Max().
  TimeDelta offset = tick_phase - *this;
  if (!tick_interval.is_inf())
    offset = offset % tick_interval;
  // A phase behind this value leaves a negative remainder: the next grid
  // point is one interval further on.
  if (!offset.is_zero() && tick_phase < *this)
    offset += tick_interval;
  return *this + offset;
}

// Text forms -----------------------------------------------------------------

std::ostream& operator<<(std::ostream& os, TimeDelta time_delta) {
  return os << time_delta.InSecondsF() << " s";
}

std::ostream& operator<<(std::ostream& os, Time time) {
  Time::Exploded exploded;
  time.UTCExplode(&exploded);
  // Seven ints of up to 11 characters, the separators, the suffix and the terminator need at most
  // 88 bytes.
  char text[96];
  snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%03d UTC",
           exploded.year, exploded.month, exploded.day_of_month, exploded.hour,
           exploded.minute, exploded.second, exploded.millisecond);
  return os << text;
}

std::ostream& operator<<(std::ostream& os, TimeTicks time_ticks) {
  // Ticks have no calendar origin, so the raw count is printed, not a date.
  return os << time_ticks.ToInternalValue() << " bogo-microseconds";
}

std::ostream& operator<<(std::ostream& os, ThreadTicks thread_ticks) {
  return os << thread_ticks.ToInternalValue() << " bogo-thread-microseconds";
}

}  // namespace base
