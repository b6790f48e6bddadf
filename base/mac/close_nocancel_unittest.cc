#include <errno.h>
#include <sys/event.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(CloseTest, InvalidDescriptorIsEbadf) {
  errno = 0;
  EXPECT_EQ(close(-1), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(CloseTest, TheSystemsCloseIsTheNonCancellableOne) {
  // Closing a kqueue through the platform's non-cancellable close drops its
  // registrations; the C library's close would leave them behind, and a new
  // descriptor with the same number would be taken for the old queue.
  int kq = kqueue();
  ASSERT_GE(kq, 0);
  ASSERT_EQ(close(kq), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int reused = fds[0] == kq ? fds[0] : fds[1];
  ASSERT_EQ(reused, kq) << "the pipe did not get the kqueue's number";
  kevent64_s event;
  errno = 0;
  EXPECT_EQ(
      kevent64(reused, nullptr, 0, &event, 1, KEVENT_FLAG_IMMEDIATE, nullptr),
      -1);
  EXPECT_EQ(errno, EBADF);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
