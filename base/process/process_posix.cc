#include "base/process/process.h"

#include <errno.h>
#include <signal.h>
#include <sys/event.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "base/check.h"
#include "base/debug/activity_tracker.h"
#include "base/files/internal/eintr.h"
#include "base/files/scoped_file.h"
#include "base/location.h"
#include "base/logging.h"

namespace base {

namespace {

// How long a process asked to end may take before it is killed.
constexpr TimeDelta kTerminateTimeout = TimeDelta::FromSeconds(60);

// The first pause between polls of a child, and the longest one. The pause
// doubles after the first poll and then after every fourth, so a quick exit
// is seen quickly and a long wait costs few wake-ups.
constexpr int64_t kFirstPollSleepMicroseconds = 1 << 10;
constexpr int64_t kMaxPollSleepMicroseconds = 1 << 18;

// Waits for a child with waitpid; false when no status was reaped (time-out
// or error).
bool WaitpidWithTimeout(ProcessHandle handle, int* status, TimeDelta wait) {
  if (wait.is_max())
    return internal::RetryOnEintr([&] { return waitpid(handle, status, 0); }) >
           0;

  auto poll = [&] {
    return internal::RetryOnEintr(
        [&] { return waitpid(handle, status, WNOHANG); });
  };
  pid_t result = poll();
  const TimeTicks deadline = TimeTicks::Now() + wait;
  int64_t max_sleep = kFirstPollSleepMicroseconds;
  int sleeps = 0;
  while (result == 0) {
    TimeTicks now = TimeTicks::Now();
    if (now > deadline)
      break;
    int64_t sleep = std::min((deadline - now).InMicroseconds(), max_sleep);
    usleep(static_cast<useconds_t>(sleep));
    result = poll();
    if (max_sleep < kMaxPollSleepMicroseconds && sleeps++ % 4 == 0)
      max_sleep *= 2;
  }
  return result > 0;
}

// Waits for a process that is not our child to end, without reaping it (it
// is not ours to reap). True when it ended or was already gone.
bool WaitForSingleNonChildProcess(ProcessHandle handle, TimeDelta wait) {
  ScopedFD kq(kqueue());
  if (!kq.is_valid()) {
    DPLOG(ERROR) << "kqueue";
    return false;
  }

  struct kevent change = {};
  EV_SET(&change, handle, EVFILT_PROC, EV_ADD, NOTE_EXIT, 0, nullptr);
  int result = internal::RetryOnEintr(
      [&] { return kevent(kq.get(), &change, 1, nullptr, 0, nullptr); });
  if (result < 0) {
    // ESRCH: the process is already gone.
    return errno == ESRCH;
  }

  const bool wait_forever = wait.is_max();
  const TimeTicks deadline =
      wait_forever ? TimeTicks() : TimeTicks::Now() + wait;
  struct kevent event = {};
  // An interrupted wait resumes for what is left of the span.
  bool timed_out = false;
  result = internal::RetryOnEintr([&] {
    struct timespec remaining_spec;
    struct timespec* timeout = nullptr;
    if (!wait_forever) {
      TimeDelta remaining = deadline - TimeTicks::Now();
      if (remaining <= TimeDelta()) {
        timed_out = true;
        return 0;
      }
      remaining_spec = remaining.ToTimeSpec();
      timeout = &remaining_spec;
    }
    return kevent(kq.get(), nullptr, 0, &event, 1, timeout);
  });
  if (timed_out)
    return false;
  return result == 1 && event.filter == EVFILT_PROC &&
         (event.fflags & NOTE_EXIT) &&
         event.ident == static_cast<uintptr_t>(handle);
}

}  // namespace

Process::Process(ProcessHandle handle) : process_(handle) {}

Process::Process(Process&& other) : process_(other.process_) {
  other.process_ = kNullProcessHandle;
}

Process& Process::operator=(Process&& other) {
  process_ = other.process_;
  other.process_ = kNullProcessHandle;
  return *this;
}

Process::~Process() = default;

// static
Process Process::Current() {
  return Process(GetCurrentProcessHandle());
}

// static
Process Process::Open(ProcessId pid) {
  if (pid == GetCurrentProcId())
    return Current();
  return Process(pid);
}

// static
void Process::TerminateCurrentProcessImmediately(int exit_code) {
  _exit(exit_code);
}

bool Process::IsValid() const {
  return process_ != kNullProcessHandle;
}

ProcessHandle Process::Handle() const {
  return process_;
}

ProcessId Process::Pid() const {
  return GetProcId(process_);
}

bool Process::is_current() const {
  return process_ == GetCurrentProcessHandle();
}

Process Process::Duplicate() const {
  return Process(process_);
}

int Process::GetPriority() const {
  return getpriority(PRIO_PROCESS, static_cast<id_t>(process_));
}

bool Process::Terminate(int exit_code, bool wait) const {
  CHECK_GT(process_, 0);
  bool result = kill(process_, SIGTERM) == 0;
  if (!result || !wait)
    return result;
  if (WaitForExitWithTimeout(kTerminateTimeout, nullptr))
    return true;
  if (kill(process_, SIGKILL) != 0)
    return false;
  return WaitForExit(nullptr);
}

bool Process::WaitForExit(int* exit_code) const {
  return WaitForExitWithTimeout(TimeDelta::Max(), exit_code);
}

bool Process::WaitForExitWithTimeout(TimeDelta timeout, int* exit_code) const {
  debug::ScopedProcessWaitActivity process_activity(GetProgramCounter(), this);

  // waitpid of 0 or of a negative id waits for any child of a process group:
  // it would reap someone else's child.
  if (process_ <= 0)
    return false;
  // A process never sees its own exit.
  if (is_current())
    return false;

  const ProcessId parent_pid = GetParentProcessId(process_);
  const bool exited = parent_pid < 0;
  if (!exited && parent_pid != GetCurrentProcId()) {
    if (!WaitForSingleNonChildProcess(process_, timeout))
      return false;
    if (exit_code)
      *exit_code = 0;
    return true;
  }

  int status = -1;
  bool reaped = WaitpidWithTimeout(process_, &status, timeout);
  int code;
  if (reaped && WIFSIGNALED(status)) {
    code = -1;
  } else if (reaped && WIFEXITED(status)) {
    code = WEXITSTATUS(status);
  } else if (exited) {
    // Gone before we asked, so its status is not ours to know.
    code = 0;
  } else {
    return false;
  }
  if (exit_code)
    *exit_code = code;
  return true;
}

}  // namespace base
