/*
 * The current handle and the unique id both go through GetCurrentProcId(), so the three agree.
 */
#include "base/process/process_handle.h"

#include <unistd.h>

namespace base {

ProcessId GetCurrentProcId() {
  return getpid();
}

ProcessHandle GetCurrentProcessHandle() {
  return GetCurrentProcId();
}

ProcessId GetProcId(ProcessHandle process) {
  return process;
}

ProcessId GetProcessUniqueId() {
  return GetCurrentProcId();
}

}  // namespace base
