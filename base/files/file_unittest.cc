/*
 * Runs File against the real file system, so the expected values show how its flags, results and
 * error codes relate to what the system does. Two table tests and a string test cover the
 * conversion of errno values to codes, numbers and names. The FileTest cases work inside a
 * directory owned by the fixture and cover opening, transfers, file information, ownership of
 * descriptors and locking. Fatal checks are tested as death tests, whose statement runs in a child
 * process so that the test program survives. Later steps within a test often rely on the file that
 * earlier steps left behind, so their order matters.
 */
#include "base/files/file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "base/files/file_test_util_for_testing.h"

namespace base {
namespace {

// The mapping is many to one: EPERM, EACCES, EISDIR and EROFS all become FILE_ERROR_ACCESS_DENIED.
// An errno of 0 gives FILE_ERROR_FAILED, not FILE_OK, so the conversion must be called after a
// failure and cannot be used to test for success.
TEST(FileErrorTest, OSErrorToFileError) {
  struct {
    int os_error;
    File::Error expected;
  } cases[] = {
      {0, File::FILE_ERROR_FAILED},
      {EBUSY, File::FILE_ERROR_IN_USE},
      {ETXTBSY, File::FILE_ERROR_IN_USE},
      {EEXIST, File::FILE_ERROR_EXISTS},
      {ENOENT, File::FILE_ERROR_NOT_FOUND},
      {EPERM, File::FILE_ERROR_ACCESS_DENIED},
      {EACCES, File::FILE_ERROR_ACCESS_DENIED},
      {EISDIR, File::FILE_ERROR_ACCESS_DENIED},
      {EROFS, File::FILE_ERROR_ACCESS_DENIED},
      {ENFILE, File::FILE_ERROR_TOO_MANY_OPENED},
      {EMFILE, File::FILE_ERROR_TOO_MANY_OPENED},
      {ENOMEM, File::FILE_ERROR_NO_MEMORY},
      {ENOSPC, File::FILE_ERROR_NO_SPACE},
      {ENOTDIR, File::FILE_ERROR_NOT_A_DIRECTORY},
      {EIO, File::FILE_ERROR_IO},
      {EINVAL, File::FILE_ERROR_FAILED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.os_error);
    EXPECT_EQ(c.expected, File::OSErrorToFileError(c.os_error));
  }
  // GetLastFileError takes its input from errno, so the value is set directly before the call.
  errno = ENOENT;
  EXPECT_EQ(File::FILE_ERROR_NOT_FOUND, File::GetLastFileError());
}

TEST(FileErrorTest, ErrorToString) {
  EXPECT_EQ("FILE_OK", File::ErrorToString(File::FILE_OK));
  EXPECT_EQ("FILE_ERROR_FAILED", File::ErrorToString(File::FILE_ERROR_FAILED));
  EXPECT_EQ("FILE_ERROR_NOT_A_DIRECTORY",
            File::ErrorToString(File::FILE_ERROR_NOT_A_DIRECTORY));
  // The casts build codes from raw numbers. -16 is the lowest value that has an enumerator, while
  // -17 and 1 lie just outside the range on either side.
  EXPECT_EQ("FILE_ERROR_IO",
            File::ErrorToString(static_cast<File::Error>(-16)));
  EXPECT_EQ("", File::ErrorToString(static_cast<File::Error>(-17)));
  EXPECT_EQ("", File::ErrorToString(static_cast<File::Error>(1)));
}

// Callers store the numbers, so each code keeps its value as well as its name.
TEST(FileErrorTest, EveryCodeHasItsValueAndName) {
  struct {
    File::Error error;
    int value;
    const char* name;
  } cases[] = {
      {File::FILE_OK, 0, "FILE_OK"},
      {File::FILE_ERROR_FAILED, -1, "FILE_ERROR_FAILED"},
      {File::FILE_ERROR_IN_USE, -2, "FILE_ERROR_IN_USE"},
      {File::FILE_ERROR_EXISTS, -3, "FILE_ERROR_EXISTS"},
      {File::FILE_ERROR_NOT_FOUND, -4, "FILE_ERROR_NOT_FOUND"},
      {File::FILE_ERROR_ACCESS_DENIED, -5, "FILE_ERROR_ACCESS_DENIED"},
      {File::FILE_ERROR_TOO_MANY_OPENED, -6, "FILE_ERROR_TOO_MANY_OPENED"},
      {File::FILE_ERROR_NO_MEMORY, -7, "FILE_ERROR_NO_MEMORY"},
      {File::FILE_ERROR_NO_SPACE, -8, "FILE_ERROR_NO_SPACE"},
      {File::FILE_ERROR_NOT_A_DIRECTORY, -9, "FILE_ERROR_NOT_A_DIRECTORY"},
      {File::FILE_ERROR_INVALID_OPERATION, -10, "FILE_ERROR_INVALID_OPERATION"},
      {File::FILE_ERROR_SECURITY, -11, "FILE_ERROR_SECURITY"},
      {File::FILE_ERROR_ABORT, -12, "FILE_ERROR_ABORT"},
      {File::FILE_ERROR_NOT_A_FILE, -13, "FILE_ERROR_NOT_A_FILE"},
      {File::FILE_ERROR_NOT_EMPTY, -14, "FILE_ERROR_NOT_EMPTY"},
      {File::FILE_ERROR_INVALID_URL, -15, "FILE_ERROR_INVALID_URL"},
      {File::FILE_ERROR_IO, -16, "FILE_ERROR_IO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The number is checked from the enumerator and the name is then looked up from the number, so
    // renumbering a code and misplacing its name each fail on their own line.
    EXPECT_EQ(c.value, static_cast<int>(c.error));
    EXPECT_EQ(c.name, File::ErrorToString(static_cast<File::Error>(c.value)));
  }
}

}  // namespace
}  // namespace base

namespace base {
namespace {

// Creates or empties the file and returns Write's count, which callers compare with the length
// they passed, such as 3 for "abc". The size is narrowed to int, so the data must be shorter than
// 2^31 bytes.
int WriteAll(const FilePath& path, const std::string& data) {
  File file(path, File::FLAG_CREATE_ALWAYS | File::FLAG_WRITE);
  return file.Write(0, data.data(), static_cast<int>(data.size()));
}

class FileTest : public testing::Test {
 protected:
  ScopedTestDir dir_;
  // Members are initialized in the order of their declaration, so root_ must stay below dir_,
  // whose path it copies.
  const FilePath root_ = dir_.path();
};

TEST_F(FileTest, OpeningFlags) {
  const FilePath path = root_.Append("f");

  // Clearing errno first shows that EOPNOTSUPP comes from this constructor. FLAG_READ states an
  // access but no way of opening or creating, and such a combination is refused.
  errno = 0;
  File only_read(path, File::FLAG_READ);
  EXPECT_FALSE(only_read.IsValid());
  EXPECT_EQ(File::FILE_ERROR_FAILED, only_read.error_details());
  EXPECT_EQ(EOPNOTSUPP, errno);

  // The refused open above created nothing, and FLAG_OPEN does not create either, so the path is
  // still missing here.
  File missing(path, File::FLAG_OPEN | File::FLAG_READ);
  EXPECT_EQ(File::FILE_ERROR_NOT_FOUND, missing.error_details());

  File created(path, File::FLAG_OPEN_ALWAYS | File::FLAG_WRITE);
  ASSERT_TRUE(created.IsValid());
  EXPECT_TRUE(created.created());
  EXPECT_EQ(File::FILE_OK, created.error_details());
  struct stat st;
  ASSERT_EQ(0, stat(path.value().c_str(), &st));
  // New files are for their owner alone. A mask such as 022 clears group and other bits only, so
  // it leaves 0600 unchanged.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_EQ(3, created.Write(0, "abc", 3));
  created.Close();
  EXPECT_FALSE(created.IsValid());

  // The same flags as for the first open now find the file, and created() is what tells the two
  // outcomes apart.
  File reopened(path, File::FLAG_OPEN_ALWAYS | File::FLAG_WRITE);
  EXPECT_TRUE(reopened.IsValid());
  EXPECT_FALSE(reopened.created());

  File exclusive(path, File::FLAG_CREATE | File::FLAG_WRITE);
  EXPECT_EQ(File::FILE_ERROR_EXISTS, exclusive.error_details());

  // FLAG_CREATE_ALWAYS reports the file as created even though it existed. The three bytes written
  // earlier are gone, hence the length of 0.
  File truncated(path, File::FLAG_CREATE_ALWAYS | File::FLAG_WRITE);
  ASSERT_TRUE(truncated.IsValid());
  EXPECT_TRUE(truncated.created());
  EXPECT_EQ(0, truncated.GetLength());

  // There is no directory "x", so the system itself would answer ENOENT. Getting EACCES shows that
  // File refuses a path containing ".." before trying to open it.
  errno = 0;
  File parent(root_.Append("x/../f"), File::FLAG_OPEN | File::FLAG_READ);
  EXPECT_EQ(File::FILE_ERROR_ACCESS_DENIED, parent.error_details());
  EXPECT_EQ(EACCES, errno);

  const FilePath doomed = root_.Append("doomed");
  File temporary(doomed, File::FLAG_CREATE | File::FLAG_WRITE |
                             File::FLAG_READ | File::FLAG_DELETE_ON_CLOSE);
  ASSERT_TRUE(temporary.IsValid());
  // The name is already gone while the file is open, not just after it is closed. The data stays
  // reachable through the descriptor, so the write and read below still work.
  EXPECT_NE(0, access(doomed.value().c_str(), F_OK));
  EXPECT_EQ(2, temporary.Write(0, "ok", 2));
  char buffer[2];
  EXPECT_EQ(2, temporary.Read(0, buffer, 2));
}

// The access mode and status flags the descriptor was opened with.
int StatusFlags(const File& file) {
  // F_GETFL may report other bits that differ between systems, so the result is masked to those
  // the tests compare. O_ACCMODE covers the whole access mode, which is a small number and not a
  // set of independent bits.
  return fcntl(file.GetPlatformFile(), F_GETFL) & (O_ACCMODE | O_APPEND);
}

// Without an access flag the file opens for reading. FLAG_APPEND implies writing, so FLAG_WRITE
// adds nothing to it, whereas FLAG_READ turns O_WRONLY into O_RDWR.
TEST_F(FileTest, AccessFlagsTranslateToTheOpenMode) {
  const FilePath path = root_.Append("f");
  // Each case uses FLAG_OPEN, which needs an existing file.
  ASSERT_EQ(0, WriteAll(path, ""));
  struct {
    uint32_t flags;
    int expected;
  } cases[] = {
      {File::FLAG_OPEN, O_RDONLY},
      {File::FLAG_OPEN | File::FLAG_READ, O_RDONLY},
      {File::FLAG_OPEN | File::FLAG_WRITE, O_WRONLY},
      {File::FLAG_OPEN | File::FLAG_READ | File::FLAG_WRITE, O_RDWR},
      {File::FLAG_OPEN | File::FLAG_APPEND, O_WRONLY | O_APPEND},
      {File::FLAG_OPEN | File::FLAG_APPEND | File::FLAG_READ,
       O_RDWR | O_APPEND},
      {File::FLAG_OPEN | File::FLAG_APPEND | File::FLAG_WRITE,
       O_WRONLY | O_APPEND},
      // Bits without a meaning are accepted and ignored.
      {File::FLAG_OPEN | File::FLAG_READ | 0x800 | 0x1000 | 0x80000000u,
       O_RDONLY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    File file(path, c.flags);
    ASSERT_TRUE(file.IsValid());
    EXPECT_EQ(c.expected, StatusFlags(file));
    EXPECT_FALSE(file.async());
  }
}

TEST_F(FileTest, TerminalDeviceOpensWithoutWaiting) {
  File file(FilePath("/dev/null"),
            File::FLAG_OPEN | File::FLAG_READ | File::FLAG_TERMINAL_DEVICE);
  ASSERT_TRUE(file.IsValid());
  EXPECT_TRUE(fcntl(file.GetPlatformFile(), F_GETFL) & O_NONBLOCK);

  // The same device opened without FLAG_TERMINAL_DEVICE blocks, which shows that the flag, and not
  // the device, brings O_NONBLOCK.
  File plain(FilePath("/dev/null"), File::FLAG_OPEN | File::FLAG_READ);
  ASSERT_TRUE(plain.IsValid());
  EXPECT_FALSE(fcntl(plain.GetPlatformFile(), F_GETFL) & O_NONBLOCK);
}

// Of the creation flags the last in the order CREATE, CREATE_ALWAYS,
// OPEN_TRUNCATED decides; only the two creating ones report the file created.
TEST_F(FileTest, CreationModeLastFlagWins) {
  const uint32_t kWrite = File::FLAG_WRITE;
  struct {
    const char* name;
    uint32_t flags;
    bool exists;
    File::Error expected_error;
    bool expected_created;
    int64_t expected_length;  // Of the file afterwards, -1 for none.
  } cases[] = {
      {"create, missing", File::FLAG_CREATE | kWrite, false, File::FILE_OK,
       true, 0},
      {"create, existing", File::FLAG_CREATE | kWrite, true,
       File::FILE_ERROR_EXISTS, false, 3},
      {"create always, existing", File::FLAG_CREATE_ALWAYS | kWrite, true,
       File::FILE_OK, true, 0},
      {"create and create always, existing",
       File::FLAG_CREATE | File::FLAG_CREATE_ALWAYS | kWrite, true,
       File::FILE_OK, true, 0},
      {"open truncated, existing", File::FLAG_OPEN_TRUNCATED | kWrite, true,
       File::FILE_OK, false, 0},
      {"open truncated, missing", File::FLAG_OPEN_TRUNCATED | kWrite, false,
       File::FILE_ERROR_NOT_FOUND, false, -1},
      {"create and open truncated, missing",
       File::FLAG_CREATE | File::FLAG_OPEN_TRUNCATED | kWrite, false,
       File::FILE_ERROR_NOT_FOUND, false, -1},
      {"open always, missing", File::FLAG_OPEN_ALWAYS | kWrite, false,
       File::FILE_OK, true, 0},
      {"open always, existing", File::FLAG_OPEN_ALWAYS | kWrite, true,
       File::FILE_OK, false, 3},
      {"open always and exclusive, missing",
       File::FLAG_OPEN_ALWAYS | File::FLAG_EXCLUSIVE_WRITE | kWrite, false,
       File::FILE_OK, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FilePath path = root_.Append("f");
    // Each case starts from a known state whatever the previous one left. The result is ignored
    // because on the first pass there is nothing to remove.
    unlink(path.value().c_str());
    if (c.exists) {
      ASSERT_EQ(3, WriteAll(path, "abc"));
    }
    File file(path, c.flags);
    EXPECT_EQ(c.expected_error, file.error_details());
    EXPECT_EQ(c.expected_error == File::FILE_OK, file.IsValid());
    EXPECT_EQ(c.expected_created, file.created());
    struct stat st;
    // The disk is checked after failed opens too. FLAG_CREATE on an existing file must leave its 3
    // bytes, and FLAG_CREATE with FLAG_OPEN_TRUNCATED on a missing one must not create it.
    if (c.expected_length < 0) {
      EXPECT_NE(0, stat(path.value().c_str(), &st));
    } else {
      ASSERT_EQ(0, stat(path.value().c_str(), &st));
      EXPECT_EQ(c.expected_length, st.st_size);
    }
  }
}

TEST_F(FileTest, ReadsAndWrites) {
  File file(root_.Append("f"),
            File::FLAG_CREATE | File::FLAG_READ | File::FLAG_WRITE);
  ASSERT_TRUE(file.IsValid());
  EXPECT_EQ(12, file.Write(0, "0123456789ab", 12));
  char buffer[16];
  // Only 12 - 5 = 7 bytes follow offset 5, so the count is short without being an error. Starting
  // exactly at the end, at offset 12, gives 0, which keeps end of file distinct from the -1 of a
  // failure.
  EXPECT_EQ(7, file.Read(5, buffer, 10));
  EXPECT_EQ("56789ab", std::string(buffer, 7));
  EXPECT_EQ(0, file.Read(12, buffer, 10));
  EXPECT_EQ(-1, file.Read(0, buffer, -1));
  EXPECT_EQ(-1, file.ReadAtCurrentPos(buffer, -1));
  EXPECT_EQ(-1, file.WriteAtCurrentPos(buffer, -1));
  EXPECT_EQ(-1, file.ReadAtCurrentPosNoBestEffort(buffer, -1));
  EXPECT_EQ(-1, file.WriteAtCurrentPosNoBestEffort(buffer, -1));
  // This one hands the size to the system, which refuses it.
  EXPECT_EQ(-1, file.ReadNoBestEffort(0, buffer, -1));

  // Seek returns the new offset from the start of the file, and reads at the current position
  // continue from there. FROM_END with -2 therefore gives 12 - 2 = 10 and leaves 2 bytes for a
  // request of 16.
  EXPECT_EQ(2, file.Seek(File::FROM_BEGIN, 2));
  EXPECT_EQ(3, file.ReadAtCurrentPos(buffer, 3));
  EXPECT_EQ("234", std::string(buffer, 3));
  EXPECT_EQ(10, file.Seek(File::FROM_END, -2));
  EXPECT_EQ(2, file.ReadAtCurrentPosNoBestEffort(buffer, 16));
  EXPECT_EQ(4, file.ReadNoBestEffort(8, buffer, 4));

  uint8_t bytes[4] = {'w', 'x', 'y', 'z'};
  // The four bytes go to offsets 12 to 15 and extend the file to 16. Reading them back at 12 just
  // fits, but at 14 only two remain, and a partly filled span counts as failure.
  EXPECT_TRUE(file.WriteAndCheck(12, bytes));
  EXPECT_TRUE(file.ReadAndCheck(12, bytes));
  EXPECT_FALSE(file.ReadAndCheck(14, bytes));
  EXPECT_EQ(16, file.GetLength());
  EXPECT_TRUE(file.SetLength(3));
  EXPECT_EQ(3, file.GetLength());
  EXPECT_TRUE(file.Flush());
}

TEST_F(FileTest, WriteInAppendModeIgnoresOffset) {
  const FilePath path = root_.Append("f");
  ASSERT_EQ(3, WriteAll(path, "abc"));
  File file(path, File::FLAG_OPEN | File::FLAG_APPEND);
  ASSERT_TRUE(file.IsValid());
  // The offset of 0 would overwrite "ab" in a file opened without FLAG_APPEND; here the bytes land
  // after "abc".
  EXPECT_EQ(2, file.Write(0, "de", 2));
  file.Close();
  // FLAG_APPEND alone gives a write-only descriptor, so the contents are read through a second
  // File.
  File reader(path, File::FLAG_OPEN | File::FLAG_READ);
  char buffer[8];
  EXPECT_EQ(5, reader.Read(0, buffer, sizeof(buffer)));
  EXPECT_EQ("abcde", std::string(buffer, 5));
}

TEST_F(FileTest, InfoTimesAndDirectories) {
  File file(root_.Append("f"), File::FLAG_CREATE | File::FLAG_WRITE);
  ASSERT_TRUE(file.IsValid());
  // Writing changes the modification time, so it has to come before SetTimes.
  EXPECT_EQ(3, file.WriteAtCurrentPos("abc", 3));
  // The two times differ, so swapped arguments would show. The quarter second in the modification
  // time shows that fractions of a second survive being set and read back.
  const Time accessed = Time::FromTimeT(1000000000);
  const Time modified =
      Time::FromTimeT(1200000000) + TimeDelta::FromMicroseconds(250000);
  ASSERT_TRUE(file.SetTimes(accessed, modified));
  File::Info info;
  ASSERT_TRUE(file.GetInfo(&info));
  EXPECT_EQ(3, info.size);
  EXPECT_FALSE(info.is_directory);
  EXPECT_EQ(accessed, info.last_accessed);
  EXPECT_EQ(modified, info.last_modified);

  File dir(ScopedFD(open(root_.value().c_str(), O_RDONLY)));
  ASSERT_TRUE(dir.IsValid());
  ASSERT_TRUE(dir.GetInfo(&info));
  EXPECT_TRUE(info.is_directory);

  // The value 42 is a marker: a failed GetInfo must leave the caller's structure as it was.
  File::Info untouched;
  untouched.size = 42;
  File invalid;
  EXPECT_FALSE(invalid.GetInfo(&untouched));
  EXPECT_EQ(42, untouched.size);
}

TEST_F(FileTest, CreationTimeIsTheBirthTime) {
  const FilePath path = root_.Append("f");
  const Time before = Time::Now();
  File file(path, File::FLAG_CREATE | File::FLAG_WRITE);
  ASSERT_TRUE(file.IsValid());
  File::Info info;
  ASSERT_TRUE(file.GetInfo(&info));
  // A null creation time means that none is available, in which case the comparisons below would
  // have no meaning.
  if (info.creation_time.is_null()) {
    GTEST_SKIP() << "the file system under " << root_.value()
                 << " keeps no birth times";
  }
  // File systems stamp times from a clock that may lag the wall clock by a
  // tick; a second of slack covers it.
  EXPECT_GE(info.creation_time, before - TimeDelta::FromSeconds(1));
  EXPECT_LE(info.creation_time, Time::Now());
  EXPECT_LE(info.creation_time, info.last_modified);
  // Kept in a copy because the next GetInfo overwrites info.
  const Time creation_time = info.creation_time;

  // Setting the other times, which changes the status, leaves it alone.
  const Time past = Time::FromTimeT(1000000000);
  ASSERT_TRUE(file.SetTimes(past, past));
  ASSERT_TRUE(file.GetInfo(&info));
  EXPECT_EQ(past, info.last_modified);
  EXPECT_EQ(creation_time, info.creation_time);

  // The status of the path tells the same.
  stat_wrapper_t st;
  ASSERT_EQ(0, File::Stat(path.value().c_str(), &st));
  File::Info by_path;
  by_path.FromStat(st);
  EXPECT_EQ(creation_time, by_path.creation_time);
  EXPECT_EQ(past, by_path.last_modified);
}

TEST(FileDeathTest, CheckedTransfersRefuseSpansOf2GiBAndMore) {
  // Reserved address space only: the check fires before any byte is touched.
  const size_t kSize = size_t{1} << 31;
  // With PROT_NONE any access to the pages would fault, so a transfer that started before its size
  // was checked would die without the expected message. The size of 2^31 is one more than the
  // largest 32-bit int, making it the smallest length that must be refused.
  void* reserved = mmap(nullptr, kSize, PROT_NONE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(MAP_FAILED, reserved);
  const span<uint8_t> too_long(static_cast<uint8_t*>(reserved), kSize);
  // Reading access is enough for the write calls as well, since they end at the size check before
  // they reach the descriptor.
  File file(FilePath("/dev/null"), File::FLAG_OPEN | File::FLAG_READ);
  ASSERT_TRUE(file.IsValid());
  // The calls never return, so there is no result to look at.
  EXPECT_DEATH((void)file.ReadAndCheck(0, too_long), "Check failed");
  EXPECT_DEATH(file.ReadAtCurrentPosAndCheck(too_long), "Check failed");
  EXPECT_DEATH((void)file.WriteAndCheck(0, too_long), "Check failed");
  EXPECT_DEATH(file.WriteAtCurrentPosAndCheck(too_long), "Check failed");
  munmap(reserved, kSize);
}

TEST_F(FileTest, AdoptionMovesAndDuplicates) {
  // The braces make this a variable; with ScopedFD() the line would declare a function. No open
  // was attempted, so the File is invalid yet holds FILE_OK, and error_details() alone cannot tell
  // whether a File is usable.
  File empty(ScopedFD{});
  EXPECT_FALSE(empty.IsValid());
  EXPECT_EQ(File::FILE_OK, empty.error_details());
  EXPECT_FALSE(File(-1).IsValid());

  File invalid;
  File copy = invalid.Duplicate();
  EXPECT_FALSE(copy.IsValid());
  EXPECT_EQ(File::FILE_ERROR_FAILED, copy.error_details());
  EXPECT_EQ(File::FILE_ERROR_IO, File(File::FILE_ERROR_IO).error_details());

  File file(root_.Append("f"),
            File::FLAG_CREATE | File::FLAG_WRITE | File::FLAG_ASYNC);
  ASSERT_TRUE(file.IsValid());
  EXPECT_TRUE(file.async());
  // The duplicate has a descriptor of its own and carries over the async setting.
  File duplicate = file.Duplicate();
  ASSERT_TRUE(duplicate.IsValid());
  EXPECT_TRUE(duplicate.async());
  EXPECT_NE(file.GetPlatformFile(), duplicate.GetPlatformFile());

  // Moving hands over the descriptor together with the created state and leaves the source
  // invalid, so the descriptor keeps a single owner.
  File moved(std::move(file));
  EXPECT_TRUE(moved.IsValid());
  EXPECT_TRUE(moved.created());
  EXPECT_FALSE(file.IsValid());  // NOLINT(bugprone-use-after-move)
  // TakePlatformFile ends the File's ownership, so the test must close the descriptor itself. The
  // successful close shows that it was still open.
  const int fd = moved.TakePlatformFile();
  EXPECT_FALSE(moved.IsValid());
  EXPECT_EQ(0, close(fd));
}

TEST_F(FileTest, LockFailsAtOnceWhenAnotherProcessHoldsIt) {
  const FilePath path = root_.Append("f");
  File file(path, File::FLAG_CREATE | File::FLAG_READ | File::FLAG_WRITE);
  ASSERT_TRUE(file.IsValid());
  ASSERT_EQ(File::FILE_OK, file.Lock(true));

  const pid_t child = fork();
  if (child == 0) {
    // The child opens the path anew instead of using the inherited File, so the request comes from
    // another process through its own open file.
    File other(path, File::FLAG_OPEN | File::FLAG_READ | File::FLAG_WRITE);
    // The exit code carries the result to the parent: 1 if the lock was granted, 0 if not. _exit
    // ends the child here, without running destructors or exit handlers that belong to the
    // parent's test run.
    _exit(other.Lock(true) == File::FILE_OK ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  // Both parts are needed, since a child ended by a signal has no exit code to trust.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(File::FILE_OK, file.Unlock());
}

// The number is expected not to be an open descriptor, so close fails when the block ends and the
// destructor's check stops the process.
TEST(ScopedFDDeathTest, ClosingAStaleDescriptorIsFatal) {
  EXPECT_DEATH({ ScopedFD stale(12345); }, "Check failed: 0 == ret");
}

}  // namespace
}  // namespace base
