/*
 * Asks the kernel about a process, using sysctl for its parent and proc_pidpath for its
 * executable, and turns a failure into -1 or an empty path.
 */
#include "base/process/process_handle.h"

#include <libproc.h>
#include <sys/sysctl.h>

#include "base/files/file_path.h"

namespace base {

ProcessId GetParentProcessId(ProcessHandle process) {
  struct kinfo_proc info;
  // Goes in as the buffer size and comes back as the number of bytes filled in.
  size_t length = sizeof(info);
  int mib[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, process};
  if (sysctl(mib, sizeof(mib) / sizeof(mib[0]), &info, &length, nullptr, 0) < 0)
    return -1;
  // A process that no longer exists is answered with no data.
  if (length < sizeof(info))
    return -1;
  return info.kp_eproc.e_ppid;
}

FilePath GetProcessExecutablePath(ProcessHandle process) {
  char path[PROC_PIDPATHINFO_MAXSIZE];
  int length = proc_pidpath(process, path, sizeof(path));
  if (length <= 0)
    return FilePath();
  return FilePath(std::string(path, static_cast<size_t>(length)));
}

}  // namespace base
