/*
 * Forks real children and checks how Process waits for them, ends them, reads their creation time
 * and moves processes to the background. A Child stays alive on a pipe until the test releases it,
 * while ExitedChild gives a process that ends by itself, so a test can choose a running or a
 * finishing process without sleeping. Exit codes start from a marker such as -5, which shows
 * whether a wait wrote its output. The test that turns backgrounding on swaps the global
 * FeatureList and puts the saved one back at the end.
 */
#include "base/process/process.h"

#include <errno.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mach/mach.h>

#include <gtest/gtest.h>

#include "base/feature_list.h"
#include "base/process/port_provider_mac.h"

namespace base {
namespace {

// A child that lives until its pipe is closed; then it exits with `code`.
class Child {
 public:
  explicit Child(int code = 0) {
    int fds[2];
    EXPECT_EQ(0, pipe(fds));
    pid_ = fork();
    if (pid_ == 0) {
      // The child drops its own copy of the write end; otherwise read would never see end of file
      // and the child would never exit.
      close(fds[1]);
      char c;
      while (read(fds[0], &c, 1) > 0) {
      }
      // _exit skips the exit handlers and the stdio buffers copied from the test process.
      _exit(code);
    }
    close(fds[0]);
    write_end_ = fds[1];
  }
  // The pipe is closed before the wait, since waiting for a child that still blocks in read would
  // hang.
  ~Child() {
    Release();
    if (pid_ > 0)
      waitpid(pid_, nullptr, 0);  // reaps it unless the test already did
  }

  void Release() {
    if (write_end_ >= 0)
      close(write_end_);
    // The marker makes a second call harmless: the descriptor number may belong to another file by
    // then.
    write_end_ = -1;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int write_end_ = -1;
};

// The child remains a zombie until it is waited for, so its pid is not reused in the meantime.
pid_t ExitedChild(int code) {
  pid_t pid = fork();
  if (pid == 0)
    _exit(code);
  return pid;
}

TEST(ProcessTest, IdentityAndMoves) {
  EXPECT_FALSE(Process().IsValid());
  Process current = Process::Open(getpid());
  EXPECT_TRUE(current.is_current());
  EXPECT_EQ(getpid(), current.Pid());
  EXPECT_EQ(getpid(), Process::Current().Handle());
  EXPECT_FALSE(Process(1).is_current());

  Process moved(std::move(current));
  EXPECT_EQ(getpid(), moved.Pid());
  // Moving a Process leaves the source invalid, so only one object refers to the process.
  EXPECT_FALSE(current.IsValid());
  EXPECT_EQ(getpid(), moved.Duplicate().Pid());

  errno = 0;
  int expected = getpriority(PRIO_PROCESS, 0);
  EXPECT_EQ(expected, moved.GetPriority());
}

TEST(ProcessTest, TheCurrentProcessIsNeverWaitedFor) {
  int code = 7;
  EXPECT_FALSE(Process::Current().WaitForExitWithTimeout(TimeDelta(), &code));
  // A refused wait leaves the caller's code untouched.
  EXPECT_EQ(7, code);
}

TEST(ProcessTest, ExitCodesOfChildren) {
  pid_t exited = ExitedChild(3);
  int code = -5;
  EXPECT_TRUE(Process(exited).WaitForExit(&code));
  EXPECT_EQ(3, code);

  Child killed;
  ASSERT_EQ(0, kill(killed.pid(), SIGKILL));
  code = -5;
  EXPECT_TRUE(Process(killed.pid())
                  .WaitForExitWithTimeout(TimeDelta::FromSeconds(60), &code));
  // A child ended by a signal has no exit status of its own: the wait succeeds and reports -1.
  EXPECT_EQ(-1, code);
}

TEST(ProcessTest, WaitingForARunningChildTimesOut) {
  Child child(4);
  int code = -5;
  TimeTicks start = TimeTicks::Now();
  EXPECT_FALSE(
      Process(child.pid())
          .WaitForExitWithTimeout(TimeDelta::FromMilliseconds(10), &code));
  // The wait may overrun its time-out but must not give up early.
  EXPECT_GE(TimeTicks::Now() - start, TimeDelta::FromMilliseconds(10));
  EXPECT_EQ(-5, code);

  // The timed-out wait did not reap the child, so once the pipe closes a second wait still
  // collects its status, 4.
  child.Release();
  EXPECT_TRUE(Process(child.pid()).WaitForExit(&code));
  EXPECT_EQ(4, code);
}

TEST(ProcessTest, ProcessThatIsAlreadyGoneCountsAsExited) {
  pid_t pid = ExitedChild(9);
  // This takes the only copy of the status, so the 9 is lost and the wait below can report just 0.
  ASSERT_EQ(pid, waitpid(pid, nullptr, 0));  // reaped by someone else
  int code = -5;
  EXPECT_TRUE(Process(pid).WaitForExitWithTimeout(
      TimeDelta::FromMilliseconds(10), &code));
  EXPECT_EQ(0, code);
}

TEST(ProcessTest, NonPositiveIdsAreNeverWaitedFor) {
  // An exited child whose status is still to be collected: a wait for "any
  // child" would take it.
  pid_t zombie = ExitedChild(5);
  // To waitpid, 0 means any child in the caller's group, -1 any child, and -zombie any child in
  // the group with that id.
  for (ProcessHandle handle : {0, -1, -zombie}) {
    SCOPED_TRACE(handle);
    int code = -5;
    EXPECT_FALSE(Process(handle).WaitForExitWithTimeout(
        TimeDelta::FromMilliseconds(1), &code));
    EXPECT_EQ(-5, code);
  }
  int status = 0;
  // The status is still here to collect, which proves that none of the waits above took it.
  ASSERT_EQ(zombie, waitpid(zombie, &status, 0));
  EXPECT_EQ(5, WEXITSTATUS(status));
}

TEST(ProcessTest, WaitsForAProcessThatIsNotAChild) {
  // A grandchild: its parent exits at once, so it is not ours to reap.
  int pid_pipe[2];
  // The grandchild's pid comes back through pid_pipe, while hold_pipe keeps the grandchild alive
  // until the test closes it.
  int hold_pipe[2];
  ASSERT_EQ(0, pipe(pid_pipe));
  ASSERT_EQ(0, pipe(hold_pipe));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pid_t grandchild = fork();
    if (grandchild == 0) {
      close(hold_pipe[1]);
      char c;
      while (read(hold_pipe[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    (void)!write(pid_pipe[1], &grandchild, sizeof(grandchild));
    _exit(0);
  }
  close(hold_pipe[0]);
  pid_t grandchild = -1;
  ASSERT_EQ(static_cast<ssize_t>(sizeof(grandchild)),
            read(pid_pipe[0], &grandchild, sizeof(grandchild)));
  close(pid_pipe[0]);
  close(pid_pipe[1]);
  // The middle process has now exited and dropped its copies of the pipes, so the test holds the
  // last write end of hold_pipe.
  ASSERT_EQ(child, waitpid(child, nullptr, 0));

  Process process(grandchild);
  int code = -5;
  EXPECT_FALSE(
      process.WaitForExitWithTimeout(TimeDelta::FromMilliseconds(10), &code));
  // End of file on the pipe lets the grandchild exit. Its status cannot be collected by waitpid
  // here, as it is not a child of the test.
  close(hold_pipe[1]);
  EXPECT_TRUE(process.WaitForExit(&code));
  EXPECT_EQ(0, code);
}

TEST(ProcessTest, TerminateEndsAndReapsAChild) {
  Child child;
  EXPECT_TRUE(Process(child.pid()).Terminate(0, true));
  errno = 0;
  // ECHILD means there is no such child left: Terminate had already collected it.
  EXPECT_EQ(-1, waitpid(child.pid(), nullptr, WNOHANG));
  EXPECT_EQ(ECHILD, errno);
}

TEST(ProcessDeathTest, TerminatingAnInvalidProcessIsFatal) {
  EXPECT_DEATH(Process().Terminate(0, false), "process_ > 0");
}

TEST(ProcessTest, CreationTime) {
  Time now = Time::Now();
  Time created = Process::Current().CreationTime();
  // The bounds are loose, one second ahead and one hour back, because the process started some
  // time before the test and clock readings may differ slightly.
  EXPECT_LE(created, now + TimeDelta::FromSeconds(1));
  EXPECT_GE(created, now - TimeDelta::FromHours(1));

  Child child;
  Time child_created = Process(child.pid()).CreationTime();
  EXPECT_GE(child_created, created);

  pid_t gone = ExitedChild(0);
  ASSERT_EQ(gone, waitpid(gone, nullptr, 0));
  EXPECT_TRUE(Process(gone).CreationTime().is_null());
}

// Knows the task port of the test process alone; for other pids it answers MACH_PORT_NULL.
class SelfPortProvider : public PortProvider {
 public:
  mach_port_t TaskForPid(ProcessHandle process) const override {
    return process == getpid() ? mach_task_self() : MACH_PORT_NULL;
  }
};

TEST(ProcessTest, BackgroundingIsOffWithoutTheFeature) {
  EXPECT_FALSE(Process::CanBackgroundProcesses());
  SelfPortProvider provider;
  Process current = Process::Current();
  // With the feature off, even a provider that can supply the port must not make a difference.
  for (PortProvider* p : {static_cast<PortProvider*>(nullptr),
                          static_cast<PortProvider*>(&provider)}) {
    EXPECT_FALSE(current.IsProcessBackgrounded(p));
    EXPECT_FALSE(current.SetProcessBackgrounded(p, true));
    EXPECT_FALSE(current.IsProcessBackgrounded(p));
  }
}

TEST(ProcessTest, BackgroundingWorksWithTheFeatureOn) {
  // The feature list is shared by the whole process, so the current one is set aside before the
  // test installs its own.
  std::unique_ptr<FeatureList> saved = FeatureList::ClearInstanceForTesting();
  ASSERT_TRUE(
      FeatureList::InitializeInstance("MacAllowBackgroundingProcesses", ""));
  EXPECT_TRUE(Process::CanBackgroundProcesses());

  SelfPortProvider provider;
  Process current = Process::Current();
  EXPECT_FALSE(current.SetProcessBackgrounded(nullptr, true));
  EXPECT_TRUE(current.SetProcessBackgrounded(&provider, true));
  EXPECT_TRUE(current.IsProcessBackgrounded(&provider));
  EXPECT_FALSE(current.IsProcessBackgrounded(nullptr));
  // Already in the background: nothing to change.
  EXPECT_TRUE(current.SetProcessBackgrounded(&provider, true));
  EXPECT_TRUE(current.SetProcessBackgrounded(&provider, false));
  EXPECT_FALSE(current.IsProcessBackgrounded(&provider));

  // The provider has no task port for another process.
  Child child;
  Process other(child.pid());
  EXPECT_FALSE(other.SetProcessBackgrounded(&provider, true));
  EXPECT_FALSE(other.IsProcessBackgrounded(&provider));

  // The test's list goes first; a null saved list means there was none before, and then none is
  // restored.
  FeatureList::ClearInstanceForTesting();
  if (saved)
    FeatureList::RestoreInstanceForTesting(std::move(saved));
}

}  // namespace
}  // namespace base
