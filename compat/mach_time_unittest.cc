/*
 * Checks that scaled ticks are nanoseconds of CLOCK_MONOTONIC and do not run backwards between two
 * calls.
 */
#include <mach/mach_time.h>

#include <time.h>

#include <gtest/gtest.h>

namespace {

TEST(MachTimeTest, TicksScaledByTheTimebaseFollowTheMonotonicClock) {
  mach_timebase_info_data_t timebase = {0, 0};
  ASSERT_EQ(mach_timebase_info(&timebase), KERN_SUCCESS);
  ASSERT_NE(timebase.denom, 0u);

  // The clock readings bracket the tick count, so the bounds hold without a tolerance, however
  // long the thread is held up.
  struct timespec before, after;
  clock_gettime(CLOCK_MONOTONIC, &before);
  uint64_t ticks = mach_absolute_time();
  clock_gettime(CLOCK_MONOTONIC, &after);

  uint64_t ns = ticks * timebase.numer / timebase.denom;
  auto to_ns = [](const timespec& ts) {
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + ts.tv_nsec;
  };
  EXPECT_GE(ns, to_ns(before));
  EXPECT_LE(ns, to_ns(after));
  EXPECT_GE(mach_absolute_time(), ticks);
}

}  // namespace
