#include <CoreFoundation/CFDate.h>
#include <time.h>

#include <gtest/gtest.h>

namespace {

TEST(CFDateTest, AbsoluteTimeCountsFrom2001) {
  struct timespec before;
  clock_gettime(CLOCK_REALTIME, &before);
  CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
  double unix_seconds = now + kCFAbsoluteTimeIntervalSince1970;
  // Within a few seconds of the C library's clock, and well after 2001.
  EXPECT_NEAR(unix_seconds, static_cast<double>(before.tv_sec), 5.0);
  EXPECT_GT(now, 0.0);
  EXPECT_EQ(kCFAbsoluteTimeIntervalSince1970, 978307200.0);
}

}  // namespace
