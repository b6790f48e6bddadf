#include "base/process/process.h"

#include <sys/sysctl.h>

#include <memory>

namespace base {

Time Process::CreationTime() const {
  int mib[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, Pid()};
  size_t length = 0;
  if (sysctl(mib, sizeof(mib) / sizeof(mib[0]), nullptr, &length, nullptr, 0) <
      0)
    return Time();
  // A process that is gone answers with no data; a record shorter than the
  // kernel's own would be read past its end.
  if (length < sizeof(struct kinfo_proc))
    return Time();
  auto info = std::make_unique<struct kinfo_proc[]>(
      (length + sizeof(struct kinfo_proc) - 1) / sizeof(struct kinfo_proc));
  if (sysctl(mib, sizeof(mib) / sizeof(mib[0]), info.get(), &length, nullptr,
             0) < 0 ||
      length < sizeof(struct kinfo_proc)) {
    return Time();
  }
  return Time::FromTimeVal(info[0].kp_proc.p_starttime);
}

}  // namespace base
