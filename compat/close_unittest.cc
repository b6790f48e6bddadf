#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern "C" int close$NOCANCEL(int fd);

namespace {

TEST(CloseNocancelTest, ClosesOnceAndReportsBadDescriptors) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(close$NOCANCEL(fds[0]), 0);
  EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);
  errno = 0;
  EXPECT_EQ(close$NOCANCEL(fds[0]), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(close$NOCANCEL(fds[1]), 0);
}

TEST(CloseNocancelTest, DescriptorsNoOneHoldsAreBad) {
  // Below zero, and beyond the range whose kqueues are marked, where the
  // registry is asked instead.
  for (int fd : {-1, 1 << 20}) {
    SCOPED_TRACE(fd);
    errno = 0;
    EXPECT_EQ(close$NOCANCEL(fd), -1);
    EXPECT_EQ(errno, EBADF);
  }
}

}  // namespace
