/*
 * Runs the process-information calls on the test process itself, comparing the results with
 * descriptors it opens and with /proc/self/exe, and checks how short buffers and bad arguments are
 * answered.
 */
#include <libproc.h>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Asks for the size first, then fetches. The 8 spare records leave room for descriptors opened
// between the two calls.
std::vector<int> Descriptors() {
  int bytes = proc_pidinfo(getpid(), PROC_PIDLISTFDS, 0, nullptr, 0);
  EXPECT_GT(bytes, 0);
  std::vector<proc_fdinfo> records(
      static_cast<size_t>(bytes) / sizeof(proc_fdinfo) + 8);
  int written =
      proc_pidinfo(getpid(), PROC_PIDLISTFDS, 0, records.data(),
                   static_cast<int>(records.size() * sizeof(proc_fdinfo)));
  EXPECT_GE(written, 0);
  EXPECT_EQ(0u, static_cast<size_t>(written) % sizeof(proc_fdinfo));
  std::vector<int> fds;
  for (int i = 0; i < written / static_cast<int>(sizeof(proc_fdinfo)); ++i)
    fds.push_back(records[static_cast<size_t>(i)].proc_fd);
  return fds;
}

TEST(LibprocTest, ListsOpenDescriptors) {
  std::vector<int> before = Descriptors();
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::vector<int> with = Descriptors();
  close(fd);
  // Only the new descriptor may be added; the one used for the listing itself must not be counted.
  EXPECT_EQ(before.size() + 1, with.size());
  EXPECT_NE(with.end(), std::find(with.begin(), with.end(), fd));
  EXPECT_NE(with.end(), std::find(with.begin(), with.end(), STDERR_FILENO));
  EXPECT_EQ(before.size(), Descriptors().size());
}

TEST(LibprocTest, ShortBufferGetsWhatFits) {
  proc_fdinfo one[1];
  // At least the standard streams are open, so one record is filled and the rest dropped without
  // an error.
  EXPECT_EQ(static_cast<int>(sizeof(proc_fdinfo)),
            proc_pidinfo(getpid(), PROC_PIDLISTFDS, 0, one, sizeof(one)));
  EXPECT_EQ(-1, proc_pidinfo(getpid(), 99, 0, one, sizeof(one)));
  // No process has a negative id, so its /proc directory cannot be opened.
  EXPECT_EQ(-1, proc_pidinfo(-5, PROC_PIDLISTFDS, 0, nullptr, 0));
}

TEST(LibprocTest, PathOfTheExecutable) {
  char path[PROC_PIDPATHINFO_MAXSIZE];
  int length = proc_pidpath(getpid(), path, sizeof(path));
  ASSERT_GT(length, 0);
  char expected[PATH_MAX];
  ASSERT_NE(nullptr, realpath("/proc/self/exe", expected));
  EXPECT_EQ(std::string(expected),
            std::string(path, static_cast<size_t>(length)));

  // One character and a terminator cannot hold an absolute path to a file.
  char tiny[2];
  EXPECT_EQ(0, proc_pidpath(getpid(), tiny, sizeof(tiny)));
  EXPECT_EQ(0, proc_pidpath(-5, path, sizeof(path)));
}

}  // namespace
