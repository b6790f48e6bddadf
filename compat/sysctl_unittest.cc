/*
 * Checks the process query of sysctl against live processes: the test itself, a reaped child,
 * another thread's id and a child that asks to be traced. The queries go through one helper that
 * builds the four-part name, except where a test needs a malformed name or a new value. A process
 * that does not exist is a success with length 0, so the tests look at the length as well as the
 * return value.
 */
#include <sys/sysctl.h>

#include <errno.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

namespace {

int QueryProcess(pid_t pid, struct kinfo_proc* info, size_t* length) {
  int mib[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid};
  return sysctl(mib, 4, info, length, nullptr, 0);
}

TEST(SysctlTest, DescribesTheCallingProcess) {
  struct kinfo_proc info;
  size_t length = sizeof(info);
  ASSERT_EQ(0, QueryProcess(getpid(), &info, &length));
  ASSERT_EQ(sizeof(info), length);
  EXPECT_EQ(getpid(), info.kp_proc.p_pid);
  EXPECT_EQ(getppid(), info.kp_eproc.e_ppid);
  // Holds only while no debugger or tracer is attached to the test run.
  EXPECT_EQ(0, info.kp_proc.p_flag & P_TRACED);

  // The process started in the past, and not before the clock's epoch.
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  EXPECT_GT(info.kp_proc.p_starttime.tv_sec, 0);
  EXPECT_LE(info.kp_proc.p_starttime.tv_sec, now.tv_sec);
  EXPECT_GE(info.kp_proc.p_starttime.tv_usec, 0);
  EXPECT_LT(info.kp_proc.p_starttime.tv_usec, 1000000);
}

TEST(SysctlTest, SizeQueryReportsTheRecordSize) {
  // With no buffer the incoming length is not compared with the record size, so 0 is accepted.
  size_t length = 0;
  ASSERT_EQ(0, QueryProcess(getpid(), nullptr, &length));
  EXPECT_EQ(sizeof(struct kinfo_proc), length);
}

TEST(SysctlTest, ProcessThatIsGoneGivesNoData) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
    _exit(0);
  int status;
  // Reaping comes first: until it is waited for, an exited child remains a zombie that still has
  // its /proc entries.
  ASSERT_EQ(child, waitpid(child, &status, 0));

  struct kinfo_proc info;
  size_t length = sizeof(info);
  ASSERT_EQ(0, QueryProcess(child, &info, &length));
  EXPECT_EQ(0u, length);
}

TEST(SysctlTest, RejectsWhatItCannotAnswer) {
  struct kinfo_proc info;
  // One byte less than the record, the largest size that must be refused.
  size_t length = sizeof(info) - 1;
  errno = 0;
  EXPECT_EQ(-1, QueryProcess(getpid(), &info, &length));
  EXPECT_EQ(ENOMEM, errno);

  int other[] = {CTL_KERN, 99, 0, 0};
  length = sizeof(info);
  EXPECT_EQ(-1, sysctl(other, 4, &info, &length, nullptr, 0));
  EXPECT_EQ(ENOTSUP, errno);

  int mib[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, getpid()};
  int value = 1;
  EXPECT_EQ(-1, sysctl(mib, 4, &info, &length, &value, sizeof(value)));
  EXPECT_EQ(EPERM, errno);
}

TEST(SysctlTest, ThreadOfAProcessIsNotAProcess) {
  // The main thread's id is the process id; any other thread id must not
  // answer as a process of its own.
  pid_t thread_id = -1;
  std::thread([&] { thread_id = gettid(); }).join();
  ASSERT_NE(thread_id, getpid());
  struct kinfo_proc info;
  size_t length = sizeof(info);
  ASSERT_EQ(0, QueryProcess(thread_id, &info, &length));
  EXPECT_EQ(0u, length);
}

TEST(SysctlTest, TracedProcessCarriesTheTracedFlag) {
  int pipe_fds[2];
  ASSERT_EQ(0, pipe(pipe_fds));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child reports one letter: 'x' when tracing was refused, 'y' when the flag was seen, 'n'
    // otherwise.
    char answer = 'x';
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0) {
      struct kinfo_proc info;
      size_t length = sizeof(info);
      answer = QueryProcess(getpid(), &info, &length) == 0 &&
                       length == sizeof(info) &&
                       (info.kp_proc.p_flag & P_TRACED)
                   ? 'y'
                   : 'n';
    }
    (void)!write(pipe_fds[1], &answer, 1);
    _exit(0);
  }
  // With the parent's write end closed, a child that dies without answering gives end of file here
  // instead of a read that blocks forever.
  close(pipe_fds[1]);
  char answer = 0;
  ASSERT_EQ(1, read(pipe_fds[0], &answer, 1));
  close(pipe_fds[0]);
  int status;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  if (answer == 'x')
    GTEST_SKIP() << "tracing is not permitted here";
  EXPECT_EQ('y', answer);
}

}  // namespace
