/*
 * Checks the process id functions against the system's own answers, for the calling process and
 * for a forked child.
 */
#include "base/process/process_handle.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/files/file_path.h"

namespace base {
namespace {

TEST(ProcessHandleTest, CurrentProcessIdentity) {
  EXPECT_EQ(getpid(), GetCurrentProcId());
  EXPECT_EQ(getpid(), GetCurrentProcessHandle());
  EXPECT_EQ(getpid(), GetProcessUniqueId());
  EXPECT_EQ(1234, GetProcId(1234));
}

TEST(ProcessHandleTest, ParentOfTheCurrentProcessAndOfAChild) {
  EXPECT_EQ(getppid(), GetParentProcessId(GetCurrentProcessHandle()));

  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char c;
    // The child must close its copy of the write end. Otherwise its read would not see the end of
    // the pipe when the parent closes the other copy, and waitpid would wait forever.
    close(fds[1]);
    (void)!read(fds[0], &c, 1);  // lives until the parent has asked
    _exit(0);
  }
  close(fds[0]);
  EXPECT_EQ(getpid(), GetParentProcessId(child));
  close(fds[1]);
  int status;
  ASSERT_EQ(child, waitpid(child, &status, 0));

  // Reaped: the process is gone.
  EXPECT_EQ(-1, GetParentProcessId(child));
}

TEST(ProcessHandleTest, ExecutablePath) {
  FilePath path = GetProcessExecutablePath(GetCurrentProcessHandle());
  EXPECT_TRUE(path.IsAbsolute());
  EXPECT_EQ("base_process_unittests", path.BaseName().value());
  // No process has a negative id, so the lookup fails.
  EXPECT_TRUE(GetProcessExecutablePath(-5).empty());
}

}  // namespace
}  // namespace base
