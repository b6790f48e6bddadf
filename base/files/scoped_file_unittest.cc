/*
 * Follows descriptors by raw numbers kept outside their owners, to check that ScopedFD closes what
 * it holds and leaves alone what it has given up.
 */
#include "base/files/scoped_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include <gtest/gtest.h>

namespace base {
namespace {

// F_GETFD changes nothing and fails with EBADF for a number that is not open.
bool IsOpen(int fd) {
  return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

TEST(ScopedFDTest, ClosesOnResetAndDestructionButNotAfterRelease) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    ScopedFD read_end(fds[0]);
    ScopedFD write_end(fds[1]);
    EXPECT_TRUE(read_end.is_valid());
    read_end.reset();
    EXPECT_FALSE(read_end.is_valid());
    EXPECT_EQ(read_end.get(), -1);
    EXPECT_FALSE(IsOpen(fds[0]));

    // The number leaves unclosed and passes through moved to target, the one owner left to close
    // it at the scope's end.
    const int kept = write_end.release();
    EXPECT_FALSE(write_end.is_valid());
    ScopedFD moved(kept);
    ScopedFD target(std::move(moved));
    EXPECT_FALSE(moved.is_valid());
    EXPECT_EQ(target.get(), fds[1]);
    EXPECT_TRUE(IsOpen(fds[1]));
  }
  EXPECT_FALSE(IsOpen(fds[1]));
}

TEST(ScopedFDTest, ReceiverTakesTheDescriptorACallWrites) {
  ScopedFD original(open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(original.is_valid());
  // The Receiver is a temporary, gone when its statement ends; copy must own the duplicate by
  // then.
  ScopedFD copy;
  *ScopedFD::Receiver(copy).get() = dup(original.get());
  ASSERT_TRUE(copy.is_valid());
  EXPECT_NE(copy.get(), original.get());
  const int copied = copy.get();
  copy.reset();
  EXPECT_FALSE(IsOpen(copied));
  EXPECT_TRUE(IsOpen(original.get()));
}

}  // namespace
}  // namespace base
