// Links, permission bits, the look-up along "PATH", pipes, descriptor flags,
// the ownership of a path, and allocating file regions.

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "base/environment.h"
#include "base/files/file_test_util_for_testing.h"
#include "base/files/file_util.h"
#include "base/mac/log_capture_for_testing.h"

namespace base {
namespace {

// Runs the file utilities against real files, links and descriptors, while the map in this class
// replaces the process environment so that a test decides what "PATH" holds or that it is absent.
// The fixture turns relative names into paths below its own directory, where the tests build what
// they need before calling the function under test. Tables of cases share that directory within
// one test, so a round that changes a link, a mode or a group has to leave things as the next
// round expects them. Some ownership checks need root and are passed over without it.
class FakeEnvironment : public Environment {
 public:
  explicit FakeEnvironment(std::map<std::string, std::string> variables)
      : variables_(std::move(variables)) {}

  // A null `result` asks merely whether the variable is set; when the name is not found, `result`
  // keeps its old value.
  bool GetVariable(StringPiece variable_name, std::string* result) override {
    const auto found = variables_.find(std::string(variable_name));
    if (found == variables_.end())
      return false;
    if (result)
      *result = found->second;
    return true;
  }

 private:
  std::map<std::string, std::string> variables_;
};

class FileUtilPermissionsTest : public testing::Test {
 protected:
  FilePath Path(const std::string& relative) const {
    return dir_.path().Append(relative);
  }
  // The mode given to mkdir is cut down by the process's umask (0775 becomes 0755 under 022), so
  // chmod then sets it exactly. One level is made at a time: "a" must exist before "a/b".
  FilePath MakeDir(const std::string& relative, mode_t mode = 0755) {
    const FilePath path = Path(relative);
    EXPECT_EQ(0, mkdir(path.value().c_str(), mode));
    EXPECT_EQ(0, chmod(path.value().c_str(), mode));
    return path;
  }

  // The ownership test takes this directory as its base, so it must belong to the user running the
  // tests, be no link and be closed to writing by others.
  ScopedTestDir dir_;
};

// Links ----------------------------------------------------------------------

TEST_F(FileUtilPermissionsTest, SymbolicLinksRoundTripTheirText) {
  // The longest text that still leaves room for a terminating null within PATH_MAX.
  // ReadSymbolicLink's buffer holds PATH_MAX bytes, so the text must come back uncut. None of the
  // targets has to exist, since a link just stores its text.
  const std::string long_target(PATH_MAX - 1, 'x');
  for (const std::string& target :
       {std::string("relative/target"), Path("missing").value(), long_target}) {
    SCOPED_TRACE(target.size());
    const FilePath link = Path("link");
    ASSERT_TRUE(CreateSymbolicLink(FilePath(target), link));
    FilePath read;
    EXPECT_TRUE(ReadSymbolicLink(link, &read));
    EXPECT_EQ(target, read.value());
    // The next round creates a link of the same name, which symlink refuses while this one exists.
    ASSERT_TRUE(DeleteFile(link));
  }

  // Not a link, or nothing at all.
  WriteTestFile(Path("file"), "");
  // readlink fails for both, and the output must then be cleared rather than keep "stale".
  for (const char* name : {"file", "missing"}) {
    FilePath read("stale");
    EXPECT_FALSE(ReadSymbolicLink(Path(name), &read));
    EXPECT_TRUE(read.empty());
  }
  // A link is never created over an existing entry.
  EXPECT_FALSE(CreateSymbolicLink(FilePath("x"), Path("file")));
}

// Permission bits -------------------------------------------------------------

TEST_F(FileUtilPermissionsTest, PermissionBitsChangeAloneLeavingTheOthers) {
  const FilePath file = Path("file");
  WriteTestFile(file, "");
  // The leading 4 is the set-user-id bit, put there so that the loop can see it survive each
  // change.
  ASSERT_EQ(0, chmod(file.value().c_str(), 04755));
  const FilePath link = Path("link");
  ASSERT_TRUE(CreateSymbolicLink(file, link));

  // The last case asks for bits above 0777, which are masked off: 07700 & 0777 is 0700, and the
  // file ends as 04700.
  struct {
    int set;
    int expected_bits;
  } const kCases[] = {{0, 0}, {0640, 0640}, {0777, 0777}, {07700, 0700}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.set);
    EXPECT_TRUE(SetPosixFilePermissions(file, c.set));
    int mode = -1;
    EXPECT_TRUE(GetPosixFilePermissions(file, &mode));
    EXPECT_EQ(c.expected_bits, mode);
    // Through the link: what it points to.
    EXPECT_TRUE(GetPosixFilePermissions(link, &mode));
    EXPECT_EQ(c.expected_bits, mode);
    // GetPosixFilePermissions hides the bits above 0777, so stat is asked directly. After setting
    // 0640, the full mode must be 04640.
    struct stat st;
    ASSERT_EQ(0, stat(file.value().c_str(), &st));
    EXPECT_EQ(04000 | c.expected_bits, static_cast<int>(st.st_mode & 07777));
  }

  int mode = 1234;
  EXPECT_FALSE(GetPosixFilePermissions(Path("missing"), &mode));
  EXPECT_EQ(1234, mode);
  EXPECT_FALSE(SetPosixFilePermissions(Path("missing"), 0600));
}

// Executables along PATH ----------------------------------------------------

TEST_F(FileUtilPermissionsTest, ExecutableExistsInPathLooksAtTheOwnerBit) {
  MakeDir("first");
  MakeDir("second");
  WriteTestFile(Path("first/tool"), "");
  WriteTestFile(Path("second/tool"), "");
  WriteTestFile(Path("first/plain"), "");
  // The first "tool" cannot be executed and the second can, so the search has to go on past a
  // match that fails. Mode 0677 gives execute to group and others but not to the owner.
  ASSERT_EQ(0, chmod(Path("first/tool").value().c_str(), 0644));
  ASSERT_EQ(0, chmod(Path("second/tool").value().c_str(), 0700));
  ASSERT_EQ(0, chmod(Path("first/plain").value().c_str(), 0677));
  const std::string first = Path("first").value();
  const std::string second = Path("second").value();

  // Empty entries are dropped, not taken as the current directory, so "::" leaves nothing to
  // search.
  struct {
    std::string path;
    const char* name;
    bool expected;
  } const kCases[] = {
      {first + ":" + second, "tool", true},
      {"::" + first + "::" + second + ":", "tool", true},
      {first, "tool", false},
      // Group and others may execute it, the owner may not.
      {first, "plain", false},
      {"::", "tool", false},
      {"", "tool", false},
      {first + ":" + second, "missing", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path + " " + c.name);
    FakeEnvironment env({{"PATH", c.path}});
    mac::ScopedLogCapture log;
    EXPECT_EQ(c.expected, ExecutableExistsInPath(&env, c.name));
    // A "PATH" that is set, even to the empty text, logs nothing; the error is kept for a missing
    // variable.
    EXPECT_TRUE(log.lines().empty());
  }
}

TEST_F(FileUtilPermissionsTest, ExecutableExistsInPathLogsAMissingPath) {
  FakeEnvironment env({});
  mac::ScopedLogCapture log;
  EXPECT_FALSE(ExecutableExistsInPath(&env, "tool"));
  ASSERT_EQ(1u, log.lines().size());
  EXPECT_EQ("No $PATH variable. Assuming no tool.", log.lines()[0]);
}

// Pipes and descriptor flags -------------------------------------------------

bool HasFlag(int fd, int get, int flag) {
  // A failing fcntl counts as the flag being absent, so a false result does not prove that the
  // descriptor is open.
  const int flags = fcntl(fd, get);
  return flags != -1 && (flags & flag) != 0;
}

TEST_F(FileUtilPermissionsTest, PipesCarryDataWithTheFlagsAskedFor) {
  for (bool non_blocking : {false, true}) {
    SCOPED_TRACE(non_blocking);
    ScopedFD read_end(open("/dev/null", O_RDONLY)), write_end;
    // The pipe is created while this descriptor is still open, so neither end can be given its
    // number. If fcntl fails on the number afterwards, CreatePipe has closed it.
    const int previous = read_end.get();
    ASSERT_GE(previous, 0);
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, non_blocking));
    // The descriptor held before is released.
    EXPECT_EQ(-1, fcntl(previous, F_GETFD));
    EXPECT_EQ(non_blocking, HasFlag(read_end.get(), F_GETFL, O_NONBLOCK));
    EXPECT_EQ(non_blocking, HasFlag(write_end.get(), F_GETFL, O_NONBLOCK));
    // Close-on-exec comes along with the non-blocking kind; a plain pipe gets neither flag.
    EXPECT_EQ(non_blocking, HasFlag(read_end.get(), F_GETFD, FD_CLOEXEC));
    EXPECT_EQ(non_blocking, HasFlag(write_end.get(), F_GETFD, FD_CLOEXEC));
    ASSERT_EQ(3, write(write_end.get(), "abc", 3));
    char buffer[3];
    ASSERT_EQ(3, read(read_end.get(), buffer, 3));
    EXPECT_EQ("abc", std::string(buffer, 3));
  }

  int fds[2];
  ASSERT_TRUE(CreateLocalNonBlockingPipe(fds));
  ScopedFD read_end(fds[0]), write_end(fds[1]);
  for (int fd : fds) {
    EXPECT_TRUE(HasFlag(fd, F_GETFL, O_NONBLOCK));
    EXPECT_TRUE(HasFlag(fd, F_GETFD, FD_CLOEXEC));
  }
  char buffer[1];
  // The write end must still be open here: with no writer left, reading an empty pipe returns 0
  // instead of failing with EAGAIN.
  EXPECT_EQ(-1, read(read_end.get(), buffer, 1));
  EXPECT_EQ(EAGAIN, errno);
}

TEST_F(FileUtilPermissionsTest, DescriptorFlagsAreAddedOnce) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  ScopedFD read_end(fds[0]), write_end(fds[1]);
  // The second round finds the flags already set, where AddFlag succeeds without setting them
  // again.
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(SetCloseOnExec(read_end.get()));
    EXPECT_TRUE(SetNonBlocking(read_end.get()));
    EXPECT_TRUE(HasFlag(read_end.get(), F_GETFD, FD_CLOEXEC));
    EXPECT_TRUE(HasFlag(read_end.get(), F_GETFL, O_NONBLOCK));
  }
  EXPECT_FALSE(HasFlag(write_end.get(), F_GETFL, O_NONBLOCK));

  // Releasing first keeps the ScopedFD from closing the number a second time. Nothing may open a
  // descriptor before the two checks, or it could take over this number and make them succeed.
  const int closed = write_end.release();
  close(closed);
  EXPECT_FALSE(SetCloseOnExec(closed));
  EXPECT_FALSE(SetNonBlocking(closed));
}

// Path ownership
// ---------------------------------------------------------------

TEST_F(FileUtilPermissionsTest, VerifyPathControlledByTestsEveryDirectoryDown) {
  // base/a/b/file, with one more group that is trusted and one that is not.
  const FilePath base = dir_.path();
  MakeDir("a");
  MakeDir("a/b");
  WriteTestFile(Path("a/b/file"), "");
  ASSERT_EQ(0, chmod(Path("a/b/file").value().c_str(), 0644));
  MakeDir("elsewhere");
  ASSERT_TRUE(CreateSymbolicLink(Path("a/b"), Path("a/link")));
  const FilePath file = Path("a/b/file");
  const uid_t owner = getuid();
  const gid_t group = getgid();
  // It has to differ from the one group passed as trusted; it need not name an existing group.
  const gid_t other_group = group + 1;

  struct {
    const char* what;
    // Null changes nothing, while the empty text stands for the base itself.
    const char* change;  // Path below base whose mode or group changes.
    mode_t mode;
    bool other_group_owns_it;
    FilePath path;
    bool expected;
  } const kCases[] = {
      {"every directory controlled", nullptr, 0, false, file, true},
      {"the base alone", nullptr, 0, false, base, true},
      {"a group-writable directory of a listed group", "a", 0775, false, file,
       true},
      {"a group-writable directory of another group", "a", 0775, true, file,
       false},
      {"a group-writable file of another group", "a/b/file", 0664, true, file,
       false},
      {"a directory others may write", "a/b", 0757, false, file, false},
      {"a sticky directory others may write", "a", 01777, false, file, false},
      {"the base writable by others", "", 0757, false, file, false},
      {"a link on the way", nullptr, 0, false, Path("a/link/file"), false},
      {"a missing path", nullptr, 0, false, Path("a/missing"), false},
      {"another directory below the base", nullptr, 0, false, Path("elsewhere"),
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Only root may give a file to a group it is not in.
    if (c.other_group_owns_it && geteuid() != 0)
      continue;
    std::string changed;
    struct stat saved;
    if (c.change) {
      // The earlier mode and group are saved before the change, because the cases that follow use
      // the same tree.
      changed = c.change[0] ? Path(c.change).value() : base.value();
      ASSERT_EQ(0, stat(changed.c_str(), &saved));
      ASSERT_EQ(0, chmod(changed.c_str(), c.mode));
      if (c.other_group_owns_it) {
        ASSERT_EQ(0,
                  chown(changed.c_str(), static_cast<uid_t>(-1), other_group));
      }
    }
    // The walk stops at the first component that fails. For "a/link/file" that is the link, though
    // the directory it points to would pass; for mode 01777 the sticky bit does not make up for
    // the write bit of others.
    EXPECT_EQ(c.expected, VerifyPathControlledBy(base, c.path, owner, {group}));
    if (c.change) {
      ASSERT_EQ(0, chmod(changed.c_str(), saved.st_mode & 07777));
      ASSERT_EQ(0,
                chown(changed.c_str(), static_cast<uid_t>(-1), saved.st_gid));
    }
  }

  // Another owner; a base that is neither the path nor its parent.
  EXPECT_FALSE(VerifyPathControlledBy(base, file, owner + 1, {group}));
  EXPECT_FALSE(VerifyPathControlledBy(Path("elsewhere"), file, owner, {group}));
  EXPECT_FALSE(VerifyPathControlledBy(file, base, owner, {group}));
}

TEST_F(FileUtilPermissionsTest,
       VerifyPathControlledByAdminRefusesOrdinaryOwners) {
  if (geteuid() != 0)
    GTEST_SKIP() << "giving a directory to another user needs root";
  const std::optional<TestUser> nobody = NobodyUser();
  if (!nobody)
    GTEST_SKIP() << "no ordinary user to give a directory to";

  // Owned by root all the way from "/" to the test's directory, but for
  // the last directory, owned by an ordinary user.
  const FilePath owned = MakeDir("owned", 0755);
  ASSERT_EQ(0, chown(owned.value().c_str(), nobody->uid, nobody->gid));
  // The base passes by itself in the next check, so this refusal comes from the last directory's
  // owner.
  EXPECT_FALSE(VerifyPathControlledBy(dir_.path(), owned, 0, {}));
  EXPECT_TRUE(VerifyPathControlledBy(dir_.path(), dir_.path(), 0, {}));
  EXPECT_FALSE(VerifyPathControlledByAdmin(owned));

  // Where the machine's own directories are controlled by root, "/" and
  // they pass.
  struct stat root;
  ASSERT_EQ(0, lstat("/", &root));
  // Stricter than the function, which lets the groups "admin" and "wheel" write: a group-writable
  // "/" is skipped here whichever group it has.
  if (root.st_uid != 0 || (root.st_mode & (S_IWGRP | S_IWOTH)))
    GTEST_SKIP() << "\"/\" is not controlled by root here";
  EXPECT_TRUE(VerifyPathControlledByAdmin(FilePath("/")));
}

// Allocating file regions
// --------------------------------------------------------

TEST_F(FileUtilPermissionsTest, AllocateFileRegionCoversTheRegionExactly) {
  // The expected length is the larger of the old length and offset + size: 5000 + 100 gives 5100,
  // while 10 + 100 stays below 8192 and must not shorten the file.
  struct {
    const char* what;
    std::string contents;
    int64_t offset;
    size_t size;
    int64_t expected_length;
  } const kCases[] = {
      {"an empty file", "", 0, 10000, 10000},
      {"a region past the end", "abc", 5000, 100, 5100},
      {"a region ending inside the file", std::string(8192, 'x'), 10, 100,
       8192},
      {"an empty region", "abc", 0, 0, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const FilePath path = Path("file");
    WriteTestFile(path, c.contents);
    // Reading is needed as well as writing, because the fallback for file systems that cannot
    // reserve space reads a byte of each new block before writing it.
    File file(path, File::FLAG_OPEN | File::FLAG_READ | File::FLAG_WRITE);
    ASSERT_TRUE(file.IsValid());
    EXPECT_TRUE(AllocateFileRegion(&file, c.offset, c.size));
    EXPECT_EQ(c.expected_length, file.GetLength());
    // What was there stays; the rest reads as zero.
    const std::string now = ReadTestFile(path);
    EXPECT_EQ(c.contents, now.substr(0, c.contents.size()));
    EXPECT_EQ(std::string(now.size() - c.contents.size(), '\0'),
              now.substr(c.contents.size()));
    // The new blocks take disk space.
    struct stat st;
    ASSERT_EQ(0, stat(path.value().c_str(), &st));
    // st_blocks counts units of 512 bytes. With 4096 bytes of leeway, the 10000-byte file must
    // occupy at least 5904; for the 3-byte file the bound is negative and holds trivially.
    EXPECT_GE(st.st_blocks * 512, c.expected_length - 4096);
  }
}

TEST_F(FileUtilPermissionsTest,
       AllocateFileRegionRefusesRegionsPastTheLargestOffset) {
  const FilePath path = Path("file");
  WriteTestFile(path, "abc");
  File file(path, File::FLAG_OPEN | File::FLAG_READ | File::FLAG_WRITE);
  ASSERT_TRUE(file.IsValid());
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Each case breaks the range check differently: a negative offset, no room left after the
  // largest offset, a size far too big, and a size one more than fits from offset 0.
  struct {
    int64_t offset;
    size_t size;
  } const kCases[] = {
      {-1, 1},
      {kMax, 1},
      {1, std::numeric_limits<size_t>::max()},
      {0, static_cast<size_t>(kMax) + 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.offset);
    EXPECT_FALSE(AllocateFileRegion(&file, c.offset, c.size));
  }
  // The range is checked before the file is lengthened, so a refused region leaves the length
  // alone.
  EXPECT_EQ(3, file.GetLength());

  // The region from 0 to 10 is valid in itself, so the refusal has to come from the file, which
  // was never opened.
  File closed;
  EXPECT_FALSE(AllocateFileRegion(&closed, 0, 10));
}

}  // namespace
}  // namespace base
