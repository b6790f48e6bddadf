/*
 * Checks that the debugger answer is cached and that the breakpoint is fatal without a debugger.
 * The caching test forks a child that asks once, requests tracing, confirms it with the kernel and
 * asks again. One byte sent through a pipe tells the parent how far the child got.
 */
#include "base/debug/debugger.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/sysctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace base {
namespace debug {
namespace {

bool KernelSaysTraced() {
  int mib[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, getpid()};
  struct kinfo_proc info;
  size_t length = sizeof(info);
  return sysctl(mib, 4, &info, &length, nullptr, 0) == 0 &&
         length == sizeof(info) && (info.kp_proc.p_flag & P_TRACED);
}

TEST(DebuggerTest, NotBeingDebuggedUnderTheTestRunner) {
  EXPECT_FALSE(BeingDebugged());
  EXPECT_FALSE(BeingDebugged());
}

TEST(DebuggerTest, KeepsTheFirstAnswerAfterATracerAttaches) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 'a': the first answer was wrong; 's': tracing is not permitted here;
    // 'k': the kernel does not see the tracer; 'r': the answer changed.
    char result = 'o';
    if (BeingDebugged())
      result = 'a';
    else if (ptrace(PT_TRACE_ME, 0, nullptr, 0) != 0)
      result = 's';
    else if (!KernelSaysTraced())
      result = 'k';
    else if (BeingDebugged())
      result = 'r';
    (void)!write(fds[1], &result, 1);
    // Leaves without returning into the test runner or running exit handlers inherited from the
    // parent.
    _exit(0);
  }
  // With the parent's write end closed, a child that dies before writing makes the read return 0
  // instead of blocking.
  close(fds[1]);
  char result = 0;
  ASSERT_EQ(1, read(fds[0], &result, 1));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  if (result == 's')
    GTEST_SKIP() << "tracing is not permitted here";
  EXPECT_EQ('o', result);
}

TEST(DebuggerDeathTest, BreakDebuggerEndsTheProcessWithTheTrapSignal) {
  EXPECT_EXIT(BreakDebugger(), testing::KilledBySignal(SIGTRAP), "");
}

}  // namespace
}  // namespace debug
}  // namespace base
