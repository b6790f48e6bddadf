/*
 * Creates a temporary file for each test and checks on it that the macOS time-stamp names alias
 * the usual fields and that the full-sync and preallocation requests fail with EINVAL.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(FileControlTest, StatusRecordHasMacOSTimeStampNames) {
  // mkstemp writes the chosen name over the six X's, so path must be writable and afterwards holds
  // the name that unlink needs.
  std::string path = testing::TempDir() + "compat_stat_XXXXXX";
  const int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(0, fstat(fd, &st));
  EXPECT_EQ(st.st_mtime, st.st_mtimespec.tv_sec);
  EXPECT_EQ(st.st_atime, st.st_atimespec.tv_sec);
  EXPECT_EQ(st.st_ctime, st.st_ctimespec.tv_sec);

  // The full-sync request is refused, which sends callers to fsync.
  errno = 0;
  EXPECT_EQ(-1, fcntl(fd, F_FULLFSYNC));
  EXPECT_EQ(EINVAL, errno);
  close(fd);
  unlink(path.c_str());
}

TEST(FileControlTest, PreallocationIsRefusedAndReservesNothing) {
  std::string path = testing::TempDir() + "compat_prealloc_XXXXXX";
  const int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  // Asks for 1 << 20 bytes, 1 MiB; fst_bytesalloc, the last field, starts at 0 and has to stay
  // there.
  fstore_t store = {F_ALLOCATEALL, F_PEOFPOSMODE, 0, 1 << 20, 0};
  errno = 0;
  EXPECT_EQ(-1, fcntl(fd, F_PREALLOCATE, &store));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(0, store.fst_bytesalloc);
  struct stat st;
  ASSERT_EQ(0, fstat(fd, &st));
  EXPECT_EQ(0, st.st_size);
  close(fd);
  unlink(path.c_str());
}

}  // namespace
