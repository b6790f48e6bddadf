// Process ids and handles. On this platform a process handle is its process
// id: the same signed 32-bit number, with 0 meaning no process.
#ifndef BASE_PROCESS_PROCESS_HANDLE_H_
#define BASE_PROCESS_PROCESS_HANDLE_H_

#include <sys/types.h>

namespace base {

class FilePath;

using ProcessHandle = pid_t;
using ProcessId = pid_t;

constexpr ProcessHandle kNullProcessHandle = 0;
constexpr ProcessId kNullProcessId = 0;

// The calling process's id, and its handle (the same number).
ProcessId GetCurrentProcId();
ProcessHandle GetCurrentProcessHandle();

// The id named by a handle: the handle itself.
ProcessId GetProcId(ProcessHandle process);

// The id written into log prefixes and metrics: the current process id.
ProcessId GetProcessUniqueId();

// The parent of `process`, or -1 when the process does not exist or cannot
// be queried.
ProcessId GetParentProcessId(ProcessHandle process);

// The path of the process's executable; empty when it cannot be read.
FilePath GetProcessExecutablePath(ProcessHandle process);

}  // namespace base

#endif  // BASE_PROCESS_PROCESS_HANDLE_H_
