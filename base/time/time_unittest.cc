/*
 * Pins down the arithmetic, conversions, calendar handling, text forms and clocks of the time
 * types. Most tests feed literal values through a conversion and compare the microsecond count,
 * with the extreme int64_t values standing for the infinities. Two kinds of process-wide state are
 * touched: the TZ variable, which needs a tzset() after each change, and the clock table, which is
 * replaced only inside a scope. The later clock tests read the real macOS clocks, so they check
 * bounds and order where exact values cannot be known.
 */
#include "base/time/time.h"

#include <stdlib.h>

#include <cmath>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "base/test/scoped_environment_variable.h"
#include "base/time/default_tick_clock.h"
#include "base/time/time_override.h"

namespace base {
namespace {

// The largest and smallest counts double as plus and minus infinity, so an overflowing result and
// an infinite one look the same.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Internal value of 1970-01-01 00:00 UTC. Internal value 0 is the null Time, so expected values
// are written as kEpoch plus or minus an offset.
constexpr int64_t kEpoch = Time::kTimeTToMicrosecondsOffset;

TimeDelta Us(int64_t us) {
  return TimeDelta::FromMicroseconds(us);
}

// 90061001000 us is 1 day, 1 hour, 1 minute and 1.001 s, so every unit gives a different number.
// The negative rows separate truncation from flooring: -1 us is 0 whole days but -1 floored, and
// minus 1 day and a bit floors to -2.
TEST(TimeDeltaTest, IntegerConversionsTruncateRoundOrPassInfinitiesThrough) {
  struct {
    int64_t us;
    // The columns from days to minutes saturate at the int limits, those from seconds down at the
    // int64_t limits. Rounding up goes towards plus infinity: 1001 us gives 2 ms, but -1001 us
    // gives -1 ms.
    int64_t days, days_floored, hours, minutes, seconds, ms, ms_rounded_up, ns;
  } kCases[] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0},
      {-1, 0, -1, 0, 0, 0, 0, 0, -1000},
      {1001, 0, 0, 0, 0, 0, 1, 2, 1001000},
      {-1001, 0, -1, 0, 0, 0, -1, -1, -1001000},
      {90061001000, 1, 1, 25, 1501, 90061, 90061001, 90061001, 90061001000000},
      {-90061001000, -1, -2, -25, -1501, -90061, -90061001, -90061001,
       -90061001000000},
      {kMax, kIntMax, kIntMax, kIntMax, kIntMax, kMax, kMax, kMax, kMax},
      {kMin, kIntMin, kIntMin, kIntMin, kIntMin, kMin, kMin, kMin, kMin},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.us);
    TimeDelta d = Us(c.us);
    EXPECT_EQ(d.InDays(), c.days);
    EXPECT_EQ(d.InDaysFloored(), c.days_floored);
    EXPECT_EQ(d.InHours(), c.hours);
    EXPECT_EQ(d.InMinutes(), c.minutes);
    EXPECT_EQ(d.InSeconds(), c.seconds);
    EXPECT_EQ(d.InMilliseconds(), c.ms);
    EXPECT_EQ(d.InMillisecondsRoundedUp(), c.ms_rounded_up);
    EXPECT_EQ(d.InNanoseconds(), c.ns);
  }
}

TEST(TimeDeltaTest, FloatingConversionsGiveInfinitiesForInfiniteSpans) {
  EXPECT_EQ(TimeDelta::Max().InSecondsF(), kInf);
  EXPECT_EQ(TimeDelta::Min().InSecondsF(), -kInf);
  EXPECT_EQ(TimeDelta::Max().InMillisecondsF(), kInf);
  EXPECT_EQ(TimeDelta::Min().InMillisecondsF(), -kInf);
  EXPECT_EQ(TimeDelta::Max().InMicrosecondsF(), kInf);
  EXPECT_EQ(TimeDelta::Min().InMicrosecondsF(), -kInf);
  // 1.5 is exact in binary, so plain equality is enough here.
  EXPECT_EQ(Us(1500000).InSecondsF(), 1.5);
  EXPECT_EQ(Us(1500).InMillisecondsF(), 1.5);
}

TEST(TimeDeltaTest, CoarseUnitsSaturate) {
  EXPECT_TRUE(
      TimeDelta::FromDays(std::numeric_limits<int64_t>::max() / 2).is_max());
  // One second apart from the next case in size: 9223372036855 s exceeds the int64_t range once
  // multiplied by 1000000, while 9223372036854 s still fits and must come back unchanged.
  EXPECT_TRUE(TimeDelta::FromSeconds(-9223372036855).is_min());
  EXPECT_EQ(TimeDelta::FromSeconds(9223372036854).InSeconds(), 9223372036854);
  EXPECT_TRUE(TimeDelta::FromSecondsD(1e300).is_max());
  EXPECT_TRUE(TimeDelta::FromSecondsD(-1e300).is_min());
  // NaN has no nearest limit to saturate to, so it becomes a zero span.
  EXPECT_TRUE(TimeDelta::FromSecondsD(std::nan("")).is_zero());
  EXPECT_TRUE((TimeDelta::Max() * 2).is_max());
  EXPECT_TRUE((TimeDelta::FromDays(1) * -kMax).is_min());
}

TEST(TimeDeltaTest, ArithmeticSaturatesAtTheInfinities) {
  // Only an infinite operand decides the result; a finite one moves even an
  // infinite value.
  EXPECT_EQ((TimeDelta::Max() + Us(-5)).InMicroseconds(), kMax - 5);
  // Both operands are finite here; the plain result would pass the int64_t limit, and the overflow
  // saturates instead of wrapping.
  EXPECT_TRUE((Us(kMax - 1) + Us(5)).is_max());
  EXPECT_TRUE((Us(kMin + 1) - Us(5)).is_min());
  // The infinite right operand decides, not overflow: 5 - kMax would fit in an int64_t.
  EXPECT_TRUE((Us(5) - TimeDelta::Max()).is_min());
  EXPECT_TRUE((Us(5) - TimeDelta::Min()).is_max());
  // Negating the smallest int64_t has no representable result, so it must map to the other
  // infinity.
  EXPECT_TRUE((-TimeDelta::Min()).is_max());
  EXPECT_TRUE((TimeTicks() + TimeDelta::Max()).is_max());
  // The same rule for a time point: 0 - kMax would be kMin + 1, which is not Min, so the infinite
  // span has to be recognised as such.
  EXPECT_TRUE((Time() - TimeDelta::Max()).is_min());
}

// The checked `value` is the left operand: it must not already be the infinity opposite to the one
// being applied. Subtracting Max counts as applying minus infinity, so Max - Max fails the same
// check as Max plus Min. EXPECT_DEATH runs the statement in a child process and matches its error
// output.
TEST(TimeDeltaDeathTest, OppositeInfinitiesHaveNoSum) {
  EXPECT_DEATH((void)(TimeDelta::Max() - TimeDelta::Max()),
               "Check failed: value < std::numeric_limits<int64_t>::max()");
  EXPECT_DEATH((void)(TimeDelta::Min() + TimeDelta::Max()),
               "Check failed: value > std::numeric_limits<int64_t>::min()");
  EXPECT_DEATH((void)(Time::Max() + TimeDelta::Min()),
               "Check failed: value < std::numeric_limits<int64_t>::max()");
}

// Whole seconds move into tv_sec for positive spans only. A negative span stays entirely in
// tv_nsec, so -1500000 us is 0 s and -1500000000 ns.
TEST(TimeDeltaTest, TimeSpecConversions) {
  struct {
    int64_t us;
    time_t sec;
    long nsec;
  } kCases[] = {
      {-5, 0, -5000},          {999999, 0, 999999000},     {1000000, 1, 0},
      {1500000, 1, 500000000}, {-1500000, 0, -1500000000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.us);
    timespec ts = Us(c.us).ToTimeSpec();
    EXPECT_EQ(ts.tv_sec, c.sec);
    EXPECT_EQ(ts.tv_nsec, c.nsec);
  }
  // The 1999 ns are cut to 1 us, not rounded to 2.
  EXPECT_EQ(TimeDelta::FromTimeSpec({2, 1999}).InMicroseconds(), 2000001);

  // Infinity becomes the largest timespec whose nanoseconds are still below one second.
  const timespec max = TimeDelta::Max().ToTimeSpec();
  EXPECT_EQ(max.tv_sec, std::numeric_limits<time_t>::max());
  EXPECT_EQ(max.tv_nsec, 999999999);
}

TEST(TimeTest, DifferencesBeyondTheRangeSaturate) {
  EXPECT_TRUE((Time::Max() - Time::Min()).is_max());
  EXPECT_TRUE((Time::Min() - Time::Max()).is_min());
  EXPECT_TRUE((TimeTicks::Max() - TimeTicks::Min()).is_max());
  EXPECT_TRUE((TimeTicks::Min() - TimeTicks::FromInternalValue(1)).is_min());
  // Differences inside the range stay plain.
  EXPECT_EQ(Time::Max() - Time::UnixEpoch(), Us(kMax - kEpoch));
  // Unlike an infinite TimeDelta on the right, a Max time point is subtracted as a plain number: 0
  // - kMax fits, so the result is kMin + 1 and not the infinity.
  EXPECT_EQ(TimeTicks() - TimeTicks::Max(), Us(-kMax));
  EXPECT_EQ(Time::FromInternalValue(5) - Time::FromInternalValue(7), Us(-2));
}

TEST(TimeTest, TimeTConversionsKeepNullAndInfinities) {
  // A time_t of 0 means "no time", so the Unix epoch itself cannot be brought in this way.
  EXPECT_TRUE(Time::FromTimeT(0).is_null());
  EXPECT_TRUE(Time::FromTimeT(std::numeric_limits<time_t>::max()).is_max());
  EXPECT_EQ(Time::FromTimeT(1).ToInternalValue(), kEpoch + 1000000);
  EXPECT_EQ(Time::FromTimeT(-1).ToInternalValue(), kEpoch - 1000000);
  // 9223372036855 s overflows when turned into microseconds, and the sign picks the infinity.
  EXPECT_TRUE(Time::FromTimeT(9223372036855).is_max());
  EXPECT_TRUE(Time::FromTimeT(-9223372036855).is_min());

  EXPECT_EQ(Time().ToTimeT(), 0);
  EXPECT_EQ(Time::Max().ToTimeT(), std::numeric_limits<time_t>::max());
  EXPECT_EQ(Time::Min().ToTimeT(), std::numeric_limits<time_t>::min());
  // A finite time this close to the top already converts to the time_t maximum, so that result
  // does not prove that the input was Max.
  EXPECT_EQ(Time::FromInternalValue(kMax - kEpoch).ToTimeT(),
            std::numeric_limits<time_t>::max());
  EXPECT_EQ(Time::FromTimeT(1234567890).ToTimeT(), 1234567890);
}

TEST(TimeTest, DoubleAndJsConversions) {
  EXPECT_TRUE(Time::FromDoubleT(0).is_null());
  // NaN is treated as absent, like 0.
  EXPECT_TRUE(Time::FromDoubleT(std::nan("")).is_null());
  EXPECT_TRUE(Time::FromDoubleT(kInf).is_max());
  EXPECT_TRUE(Time::FromDoubleT(-kInf).is_min());
  EXPECT_EQ(Time::FromDoubleT(1.5).ToInternalValue(), kEpoch + 1500000);
  EXPECT_EQ(Time().ToDoubleT(), 0);
  EXPECT_EQ(Time::Max().ToDoubleT(), kInf);
  EXPECT_EQ(Time::Min().ToDoubleT(), -kInf);

  // JavaScript's 0 is the epoch, not "no time".
  EXPECT_EQ(Time::FromJsTime(0), Time::UnixEpoch());
  // JavaScript times count milliseconds, so 1.5 is 1500 us, where the same number given to
  // FromDoubleT is 1500000 us.
  EXPECT_EQ(Time::FromJsTime(1.5).ToInternalValue(), kEpoch + 1500);
  // Null goes out as 0, yet 0 comes in as the epoch: a null Time does not survive this round trip.
  EXPECT_EQ(Time().ToJsTime(), 0);
  EXPECT_EQ(Time::Max().ToJsTime(), kInf);
  EXPECT_EQ(Time::Min().ToJsTime(), -kInf);
  // Without the null rule, internal value 0 is an ordinary moment kEpoch microseconds before 1970,
  // given here in milliseconds.
  EXPECT_EQ(Time().ToJsTimeIgnoringNull(), -kEpoch / 1000.0);
}

TEST(TimeTest, JavaAndMillisecondConversions) {
  EXPECT_EQ(Time::FromJavaTime(5).ToInternalValue(), kEpoch + 5000);
  // Times 1000 this still fits, 807 below kMax, and adding the epoch offset is what saturates. One
  // millisecond more overflows in the multiplication already.
  EXPECT_EQ(Time::FromJavaTime(9223372036854775).ToInternalValue(), kMax);
  EXPECT_TRUE(Time::FromJavaTime(9223372036854776).is_max());
  EXPECT_TRUE(Time::FromJavaTime(-9223372036854776).is_min());
  EXPECT_EQ(Time().ToJavaTime(), 0);
  EXPECT_EQ(Time::Max().ToJavaTime(), kMax);
  EXPECT_EQ(Time::Min().ToJavaTime(), kMin);

  Time t;
  EXPECT_TRUE(Time::FromMillisecondsSinceUnixEpoch(-1, &t));
  EXPECT_EQ(t.ToInternalValue(), kEpoch - 1000);
  // The same count that FromJavaTime saturates is refused here, and the earlier value of t is
  // replaced by null.
  EXPECT_FALSE(Time::FromMillisecondsSinceUnixEpoch(kMax / 1000, &t));
  EXPECT_TRUE(t.is_null());
  // One microsecond before the epoch floors to -1 ms; truncation would give 0. Time::Explode
  // relies on this to place such times in 1969.
  EXPECT_EQ(Time::FromInternalValue(kEpoch - 1)
                .ToRoundedDownMillisecondsSinceUnixEpoch(),
            -1);
  EXPECT_EQ(Time::FromInternalValue(kEpoch + 1999)
                .ToRoundedDownMillisecondsSinceUnixEpoch(),
            1);
}

TEST(TimeTest, TimeValConversions) {
  EXPECT_TRUE(Time::FromTimeVal({0, 0}).is_null());
  EXPECT_TRUE(
      Time::FromTimeVal({std::numeric_limits<time_t>::max(), 999999}).is_max());
  EXPECT_EQ(Time::FromTimeVal({1, 5}).ToInternalValue(), kEpoch + 1000005);
  timeval tv = Time().ToTimeVal();
  EXPECT_EQ(tv.tv_sec, 0);
  EXPECT_EQ(tv.tv_usec, 0);
  tv = Time::Max().ToTimeVal();
  EXPECT_EQ(tv.tv_sec, std::numeric_limits<time_t>::max());
  EXPECT_EQ(tv.tv_usec, 999999);
  // Both fields are truncated towards zero and share the sign: -1.5 s is -1 s and -500000 us, so
  // tv_usec can be negative.
  tv = Time::FromInternalValue(kEpoch - 1500000).ToTimeVal();
  EXPECT_EQ(tv.tv_sec, -1);
  EXPECT_EQ(tv.tv_usec, -500000);
  EXPECT_EQ(Time::FromTimeSpec({1, 500000000}).ToInternalValue(),
            kEpoch + 1500000);
}

TEST(TimeTest, ExplodeAndFromExplodedRoundTripInUtc) {
  Time::Exploded exploded;
  (Time::UnixEpoch() - TimeDelta::FromMilliseconds(1)).UTCExplode(&exploded);
  EXPECT_EQ(exploded.year, 1969);
  EXPECT_EQ(exploded.month, 12);
  EXPECT_EQ(exploded.day_of_month, 31);
  // Weekdays count from Sunday as 0; 31 December 1969 was a Wednesday.
  EXPECT_EQ(exploded.day_of_week, 3);
  EXPECT_EQ(exploded.hour, 23);
  EXPECT_EQ(exploded.minute, 59);
  EXPECT_EQ(exploded.second, 59);
  EXPECT_EQ(exploded.millisecond, 999);

  struct {
    // The weekday is the third field, before the day of the month: {1970, 1, 4, 1, ...} is
    // Thursday, 1 January. The 1969 row converts to -1 second, which is also the C library's error
    // value, and must still be accepted. The last three rows are normalised to other dates, such
    // as 31 April to 1 May, and so fail the round trip.
    Time::Exploded exploded;
    bool ok;
    int64_t us;
  } kCases[] = {
      {{1970, 1, 4, 1, 0, 0, 0, 0}, true, kEpoch},
      {{1969, 12, 3, 31, 23, 59, 59, 0}, true, kEpoch - 1000000},
      {{2020, 2, 6, 29, 12, 30, 15, 250}, true, kEpoch + 1582979415250000},
      {{2019, 2, 0, 31, 0, 0, 0, 0}, false, 0},
      {{2019, 4, 0, 31, 0, 0, 0, 0}, false, 0},
      {{2019, 1, 0, 1, 24, 0, 0, 0}, false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.exploded.year << "-" << c.exploded.month << "-"
                 << c.exploded.day_of_month);
    // Starts at a value no row expects, so a failed conversion has to overwrite it with null to
    // pass.
    Time t = Time::Max();
    EXPECT_EQ(Time::FromUTCExploded(c.exploded, &t), c.ok);
    EXPECT_EQ(t.ToInternalValue(), c.us);
  }
}

TEST(TimeTest, LocalExplodeRoundTripsAndMidnightIsTheDaysStart) {
  {
    ScopedEnvironmentVariable tz("TZ", "America/New_York");
    // The C library keeps the zone it last read; tzset() makes it read the changed TZ. The block
    // closes before the final tzset(), so that call comes after the destructor of `tz`.
    tzset();
    // 2021-03-14 02:30 does not exist in New York: the clocks jump an hour.
    Time::Exploded skipped = {2021, 3, 0, 14, 2, 30, 0, 0};
    Time t;
    // The C library shifts the missing 02:30 to an hour that exists, and exploding the result no
    // longer gives 02:30.
    EXPECT_FALSE(Time::FromLocalExploded(skipped, &t));
    EXPECT_TRUE(t.is_null());

    // A day without a clock change, so noon is exactly 12 hours after local midnight.
    Time::Exploded noon = {2021, 6, 2, 15, 12, 0, 0, 0};
    ASSERT_TRUE(Time::FromLocalExploded(noon, &t));
    Time::Exploded back;
    t.LocalExplode(&back);
    EXPECT_TRUE(Time::ExplodedMostlyEquals(back, noon));
    EXPECT_EQ(t - t.LocalMidnight(), TimeDelta::FromHours(12));
    Time::Exploded midnight;
    t.UTCMidnight().UTCExplode(&midnight);
    EXPECT_EQ(midnight.hour + midnight.minute + midnight.second, 0);
  }
  tzset();
}

TEST(TimeTest, HasValidValuesChecksEveryFieldButTheYear) {
  // A second of 60 is accepted, leaving room for a leap second, and the negative year is not
  // looked at.
  Time::Exploded e = {-5, 1, 0, 1, 0, 0, 60, 999};
  EXPECT_TRUE(e.HasValidValues());
  e.millisecond = 1000;
  EXPECT_FALSE(e.HasValidValues());
  e = {2000, 13, 0, 1, 0, 0, 0, 0};
  EXPECT_FALSE(e.HasValidValues());
}

TEST(TimeTest, FromStringParsesZonesAndRejectsJunk) {
  Time t;
  ASSERT_TRUE(Time::FromString("Thu, 01 Jan 1970 00:00:01 GMT", &t));
  EXPECT_EQ(t.ToInternalValue(), kEpoch + 1000000);
  // Without a zone: UTC when asked, else local time.
  ASSERT_TRUE(Time::FromUTCString("01 Jan 1970 00:01:00", &t));
  EXPECT_EQ(t.ToInternalValue(), kEpoch + 60000000);
  {
    ScopedEnvironmentVariable tz("TZ", "Asia/Tokyo");
    tzset();
    // Tokyo is nine hours ahead of UTC, so 09:01 there is 00:01 UTC, 60 seconds after the epoch.
    ASSERT_TRUE(Time::FromString("01 Jan 1970 09:01:00", &t));
    EXPECT_EQ(t.ToInternalValue(), kEpoch + 60000000);
  }
  tzset();
  // A failed parse leaves the output alone, unlike a failed FromUTCExploded, which sets it to
  // null.
  Time unchanged = Time::UnixEpoch();
  EXPECT_FALSE(Time::FromString("", &unchanged));
  EXPECT_FALSE(Time::FromString("not a date at all", &unchanged));
  EXPECT_EQ(unchanged, Time::UnixEpoch());
}

TEST(TimeTest, TextForms) {
  std::ostringstream out;
  // Only Time prints as a date; tick values print their bare count, as they are not calendar
  // times.
  out << Time::UnixEpoch() << "|" << TimeDelta::FromMilliseconds(1500) << "|"
      << TimeTicks::FromInternalValue(7) << "|"
      << ThreadTicks::FromInternalValue(8);
  EXPECT_EQ(out.str(),
            "1970-01-01 00:00:00.000 UTC|1.5 s|7 bogo-microseconds|8 "
            "bogo-thread-microseconds");
}

// The grid runs through phase in both directions. With phase 1000 and interval 300 it holds 100,
// 400, 700, 1000 and 1300, so 5 snaps to 100 and 1001 to 1300. A value already on the grid, such
// as 900 with phase 0, stays put.
TEST(TimeTicksTest, SnappedToNextTickMovesForwardToTheGrid) {
  struct {
    int64_t value, phase, interval, expected;
  } kCases[] = {
      {1000, 0, 300, 1200},    {900, 0, 300, 900},  {900, 1000, 300, 1000},
      {1001, 1000, 300, 1300}, {5, 1000, 300, 100},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(TimeTicks::FromInternalValue(c.value)
                  .SnappedToNextTick(TimeTicks::FromInternalValue(c.phase),
                                     Us(c.interval))
                  .ToInternalValue(),
              c.expected);
  }
}

}  // namespace
}  // namespace base

namespace base {
namespace {

TEST(TimeTest, CFAbsoluteTimeConversions) {
  EXPECT_TRUE(Time::FromCFAbsoluteTime(0).is_null());
  EXPECT_TRUE(Time::FromCFAbsoluteTime(std::numeric_limits<double>::infinity())
                  .is_max());
  // Core Foundation counts seconds from the start of 2001, 978307200 s after the Unix epoch; 1.5
  // more makes 978307201500000 us.
  EXPECT_EQ(Time::FromCFAbsoluteTime(1.5).ToInternalValue(),
            Time::kTimeTToMicrosecondsOffset + 978307201500000);
  EXPECT_EQ(Time().ToCFAbsoluteTime(), 0);
  EXPECT_EQ(Time::Max().ToCFAbsoluteTime(),
            std::numeric_limits<double>::infinity());
  EXPECT_EQ(Time::UnixEpoch().ToCFAbsoluteTime(), -978307200.0);
}

TEST(ClockTest, PlatformClocksAdvance) {
  // Read first, so that the later tick readings can be checked not to run backwards.
  TimeTicks ticks = TimeTicks::Now();
  Time now = Time::Now();
  EXPECT_FALSE(ticks.is_null());
  // Later than 2020-01-01 and within a day of the C library's clock.
  EXPECT_GT(now.ToTimeT(), 1577836800);
  // A day is loose enough for two separate reads but still exposes a wrong epoch or unit.
  EXPECT_LT((now - Time::FromTimeT(::time(nullptr))).magnitude(),
            TimeDelta::FromDays(1));
  EXPECT_LE(ticks, TimeTicks::Now());
  EXPECT_TRUE(TimeTicks::IsHighResolution());
  EXPECT_EQ(TimeTicks::GetClock(), TimeTicks::Clock::MAC_MACH_ABSOLUTE_TIME);
  // The ticks value of the Unix epoch lies one "time since 1970" back.
  EXPECT_LT((TimeTicks::Now() - TimeTicks::UnixEpoch() -
             (Time::Now() - Time::UnixEpoch()))
                .magnitude(),
            TimeDelta::FromSeconds(5));

  // Burn some CPU so that the thread's clock moves.
  ThreadTicks start = ThreadTicks::Now();
  // volatile keeps the compiler from dropping the additions. The loop ends once the thread has
  // used 2 ms of CPU time, so a thread clock that stood still would never let it finish.
  volatile uint64_t sink = 0;
  while (ThreadTicks::Now() - start < TimeDelta::FromMilliseconds(2))
    sink = sink + 1;
  EXPECT_GE(DefaultTickClock::GetInstance()->NowTicks(), ticks);
  EXPECT_EQ(DefaultTickClock::GetInstance(), DefaultTickClock::GetInstance());
}

TEST(ClockTest, MachTimeIsTruncatedToMicroseconds) {
  // The platform's timebase here is 1/1: Mach time counts nanoseconds.
  struct {
    // The expected values are mach_time / 1000, which holds only when the timebase scales nothing.
    // Even the largest uint64_t fits an int64_t after that division, so the range trap is not
    // reached.
    uint64_t mach_time;
    int64_t microseconds;
  } cases[] = {
      {0, 0},
      {999, 0},
      {1999, 1},
      {uint64_t{1} << 40, (uint64_t{1} << 40) / 1000},
      {std::numeric_limits<uint64_t>::max(), 18446744073709551},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mach_time);
    EXPECT_EQ(internal::MachAbsoluteTimeToMicroseconds(c.mach_time),
              c.microseconds);
  }
}

// The clock table takes plain function pointers, so the fakes are free functions returning
// constants that a running clock would not show.
Time FixedTime() {
  return Time::UnixEpoch();
}
TimeTicks FixedTicks() {
  return TimeTicks::FromInternalValue(42);
}

TEST(ClockTest, OverridesReplaceTheClocksUntilTheScopeEnds) {
  EXPECT_FALSE(ScopedTimeClockOverrides::IsActive());
  {
    // The null third argument leaves ThreadTicks::Now on the platform clock.
    ScopedTimeClockOverrides overrides(&FixedTime, &FixedTicks, nullptr);
    EXPECT_TRUE(ScopedTimeClockOverrides::IsActive());
    EXPECT_EQ(Time::Now(), Time::UnixEpoch());
    EXPECT_EQ(Time::NowFromSystemTime(), Time::UnixEpoch());
    EXPECT_EQ(TimeTicks::Now().ToInternalValue(), 42);
    // The default tick clock follows the override too, so code that is handed a TickClock sees the
    // same fake time.
    EXPECT_EQ(DefaultTickClock::GetInstance()->NowTicks().ToInternalValue(),
              42);
    // The platform clocks are still there for those who must not be fooled.
    EXPECT_NE(TimeNowIgnoringOverride(), Time::UnixEpoch());
    EXPECT_NE(TimeTicksNowIgnoringOverride().ToInternalValue(), 42);
  }
  // The closing brace above ran the destructor, which cleared the flag and restored the clocks.
  EXPECT_FALSE(ScopedTimeClockOverrides::IsActive());
  EXPECT_NE(Time::Now(), Time::UnixEpoch());
}

}  // namespace
}  // namespace base
