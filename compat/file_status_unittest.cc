/*
 * Compares the compat status calls with the C library's own on a file, a link, a directory and a
 * device, then checks failures and the birth time. The fixture builds a private directory holding
 * a five-byte file and a symbolic link to it, and keeps the file open for the length of the test.
 * The expected birth time comes from a direct statx call, so the tests adapt to file systems that
 * keep none.
 */
#include "compat/file_status.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// gtest's EXPECT_EQ would not find this operator, since timespec belongs to the global namespace
// and argument-dependent lookup does not reach in here; the tests therefore write EXPECT_TRUE(a ==
// b).
bool operator==(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool IsZero(const struct timespec& ts) {
  return ts.tv_sec == 0 && ts.tv_nsec == 0;
}

// What the file system itself says of the birth time, asked directly.
bool KernelBirthTime(int fd, struct timespec* birth) {
  struct statx sx;
  // statx can succeed and still have no birth time to give, which shows in the mask alone. On
  // false, birth is left unwritten.
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) != 0 ||
      !(sx.stx_mask & STATX_BTIME)) {
    return false;
  }
  birth->tv_sec = static_cast<time_t>(sx.stx_btime.tv_sec);
  birth->tv_nsec = static_cast<long>(sx.stx_btime.tv_nsec);
  return true;
}

// Leaves out the birth time, which the C library's records lack. The checks are non-fatal, so one
// run reports each field that differs.
void ExpectSameRecord(const struct stat& expected, const struct stat& actual) {
  EXPECT_EQ(expected.st_dev, actual.st_dev);
  EXPECT_EQ(expected.st_ino, actual.st_ino);
  EXPECT_EQ(expected.st_mode, actual.st_mode);
  EXPECT_EQ(expected.st_nlink, actual.st_nlink);
  EXPECT_EQ(expected.st_uid, actual.st_uid);
  EXPECT_EQ(expected.st_gid, actual.st_gid);
  EXPECT_EQ(expected.st_rdev, actual.st_rdev);
  EXPECT_EQ(expected.st_size, actual.st_size);
  EXPECT_EQ(expected.st_blksize, actual.st_blksize);
  EXPECT_EQ(expected.st_blocks, actual.st_blocks);
  EXPECT_TRUE(expected.st_atimespec == actual.st_atimespec);
  EXPECT_TRUE(expected.st_mtimespec == actual.st_mtimespec);
  EXPECT_TRUE(expected.st_ctimespec == actual.st_ctimespec);
}

class FileStatusTest : public testing::Test {
 protected:
  // A failed ASSERT here skips the test body, but TearDown still runs; fd_ may then be -1, and
  // close just fails.
  void SetUp() override {
    std::string templ = testing::TempDir() + "compat_status_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(templ.data()));
    dir_ = templ;
    file_ = dir_ + "/file";
    link_ = dir_ + "/link";
    fd_ = open(file_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0640);
    ASSERT_GE(fd_, 0);
    ASSERT_EQ(5, write(fd_, "hello", 5));
    // The target is relative and resolves against the link's own directory, so it names file_
    // wherever the tests run from.
    ASSERT_EQ(0, symlink("file", link_.c_str()));
  }
  // rmdir removes empty directories only, so the link and the file have to go first.
  void TearDown() override {
    close(fd_);
    unlink(link_.c_str());
    unlink(file_.c_str());
    rmdir(dir_.c_str());
  }

  std::string dir_;
  std::string file_;
  std::string link_;
  int fd_ = -1;
};

TEST_F(FileStatusTest, RecordsMatchTheCLibrarysCalls) {
  struct stat expected;
  struct stat actual;

  // Nothing touches the file between the paired calls, so even the time stamps must agree.
  ASSERT_EQ(0, fstat(fd_, &expected));
  ASSERT_EQ(0, compat::Fstat(fd_, &actual));
  {
    SCOPED_TRACE("Fstat of a file");
    ExpectSameRecord(expected, actual);
  }

  ASSERT_EQ(0, stat(link_.c_str(), &expected));
  ASSERT_EQ(0, compat::Stat(link_.c_str(), &actual));
  {
    SCOPED_TRACE("Stat follows the link");
    ExpectSameRecord(expected, actual);
    EXPECT_TRUE(S_ISREG(actual.st_mode));
  }

  ASSERT_EQ(0, lstat(link_.c_str(), &expected));
  ASSERT_EQ(0, compat::Lstat(link_.c_str(), &actual));
  {
    SCOPED_TRACE("Lstat describes the link");
    ExpectSameRecord(expected, actual);
    EXPECT_TRUE(S_ISLNK(actual.st_mode));
  }

  ASSERT_EQ(0, stat(dir_.c_str(), &expected));
  ASSERT_EQ(0, compat::Stat(dir_.c_str(), &actual));
  {
    SCOPED_TRACE("Stat of a directory");
    ExpectSameRecord(expected, actual);
  }

  const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(null_fd, 0);
  ASSERT_EQ(0, fstat(null_fd, &expected));
  ASSERT_EQ(0, compat::Fstat(null_fd, &actual));
  close(null_fd);
  {
    SCOPED_TRACE("Fstat of a device");
    ExpectSameRecord(expected, actual);
    // A device node has a device number of its own, so this case shows that st_rdev is filled in
    // and not merely zero on both sides.
    EXPECT_NE(0u, actual.st_rdev);
  }
}

TEST_F(FileStatusTest, FailuresSetErrnoAsTheCLibrarysCallsDo) {
  const std::string missing = dir_ + "/missing";
  const std::string through_file = file_ + "/child";
  // The empty path has to fail with ENOENT: Stat does not pass AT_EMPTY_PATH, so "" is not taken
  // for the working directory. A regular file cannot have children, hence ENOTDIR for the last
  // case.
  struct {
    const char* name;
    int (*call)(const char*, struct stat*);
    const char* path;
    int expected_errno;
  } cases[] = {
      {"Stat of a missing path", compat::Stat, missing.c_str(), ENOENT},
      {"Lstat of a missing path", compat::Lstat, missing.c_str(), ENOENT},
      {"Stat of the empty path", compat::Stat, "", ENOENT},
      {"Stat through a file", compat::Stat, through_file.c_str(), ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat st;
    // Cleared first, so that a value left by the previous case cannot pass for this one's.
    errno = 0;
    EXPECT_EQ(-1, c.call(c.path, &st));
    EXPECT_EQ(c.expected_errno, errno);
  }

  // A negative descriptor is a bad one, never the working directory that
  // statx's AT_FDCWD would name.
  for (int fd : {-1, AT_FDCWD, 1 << 20}) {
    // The two negative values are turned away before any system call; 1 << 20 gets past that check
    // and draws its EBADF from the system, as no such descriptor is open.
    SCOPED_TRACE(fd);
    struct stat st;
    errno = 0;
    EXPECT_EQ(-1, compat::Fstat(fd, &st));
    EXPECT_EQ(EBADF, errno);
  }
}

TEST_F(FileStatusTest, RecordCarriesTheBirthTimeTheFileSystemKeeps) {
  struct stat st;
  ASSERT_EQ(0, compat::Fstat(fd_, &st));
  struct timespec kernel_birth;
  // Without a kernel birth time the record must read as zero, and the remaining checks are
  // skipped.
  if (!KernelBirthTime(fd_, &kernel_birth)) {
    EXPECT_TRUE(IsZero(compat::BirthTimespec(st)));
    GTEST_SKIP() << "the file system under " << dir_ << " keeps no birth times";
  }
  EXPECT_TRUE(kernel_birth == compat::BirthTimespec(st));
  EXPECT_FALSE(IsZero(compat::BirthTimespec(st)));

  // Changing the status moves the status-change time, never the birth time.
  ASSERT_EQ(0, fchmod(fd_, 0600));
  ASSERT_EQ(0, compat::Stat(file_.c_str(), &st));
  EXPECT_TRUE(kernel_birth == compat::BirthTimespec(st));
  // Compares whole seconds with LE, since creation and fchmod can fall within the same second.
  EXPECT_LE(kernel_birth.tv_sec, st.st_ctimespec.tv_sec);

  // The birth time travels with copies of the record.
  const struct stat copy = st;
  EXPECT_TRUE(kernel_birth == compat::BirthTimespec(copy));
}

// Fills the records with plain fstat and lstat; BirthTimespec must then find zeros in the spare
// words, for the file and the link alike.
TEST_F(FileStatusTest, CLibraryRecordsCarryNoBirthTime) {
  struct stat st;
  ASSERT_EQ(0, fstat(fd_, &st));
  EXPECT_TRUE(IsZero(compat::BirthTimespec(st)));
  ASSERT_EQ(0, lstat(link_.c_str(), &st));
  EXPECT_TRUE(IsZero(compat::BirthTimespec(st)));
}

}  // namespace
