// Process: names one process by its id and performs the operations the
// foundation needs on it: identity, termination, waiting for its exit (also
// for processes that are not our children), its priority and creation time.
//
//   base::Process child(pid);
//   int exit_code = 0;
//   if (child.WaitForExitWithTimeout(base::TimeDelta::FromSeconds(5),
//                                    &exit_code)) { ... }
//
// A Process holds only the number: it releases nothing when destroyed. It is
// movable, not copyable; a move leaves the source invalid.
#ifndef BASE_PROCESS_PROCESS_H_
#define BASE_PROCESS_PROCESS_H_

#include "base/process/process_handle.h"
#include "base/time/time.h"

namespace base {

class PortProvider;
struct Feature;

// Allows Process::SetProcessBackgrounded to change a process's role; off
// by default.
extern const Feature kMacAllowBackgroundingProcesses;

class Process {
 public:
  explicit Process(ProcessHandle handle = kNullProcessHandle);
  Process(Process&& other);
  Process& operator=(Process&& other);
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  // The calling process.
  static Process Current();
  // The process with this id (the calling process when it is its id).
  static Process Open(ProcessId pid);

  // Ends the calling process at once with `exit_code`, running no exit-time
  // handlers.
  [[noreturn]] static void TerminateCurrentProcessImmediately(int exit_code);

  bool IsValid() const;
  ProcessHandle Handle() const;
  ProcessId Pid() const;
  bool is_current() const;
  Process Duplicate() const;

  // The scheduling priority (nice value).
  int GetPriority() const;

  // Asks the process to end (SIGTERM). With `wait`, waits up to 60 seconds
  // for it and then ends it by force (SIGKILL) and waits for that. True when
  // the signal was sent and, when waiting, the process ended. The exit code
  // is not used on this platform. The process must be valid.
  bool Terminate(int exit_code, bool wait) const;

  // Waits for the process to end and reaps it when it is a child. True when
  // it ended (or was already gone): `exit_code` then receives its exit
  // status, or -1 when a signal ended it, or 0 when its status could not be
  // known. False on a time-out or an error, and at once for the calling
  // process and for an invalid one.
  bool WaitForExit(int* exit_code) const;
  bool WaitForExitWithTimeout(TimeDelta timeout, int* exit_code) const;

  // When the process started; the null time when that cannot be read.
  Time CreationTime() const;

  // Whether processes may be put in the background role: the feature
  // kMacAllowBackgroundingProcesses.
  static bool CanBackgroundProcesses();

  // Whether the process has the background role. False without a provider,
  // when backgrounding is not allowed, or when the provider has no task port
  // for the process.
  bool IsProcessBackgrounded(PortProvider* port_provider) const;

  // Gives the process the background or the foreground role. False under
  // the same conditions, or when the role cannot be set (logged).
  bool SetProcessBackgrounded(PortProvider* port_provider, bool background);

 private:
  ProcessHandle process_;
};

}  // namespace base

#endif  // BASE_PROCESS_PROCESS_H_
