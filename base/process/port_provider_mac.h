// PortProvider: where the task ports of other processes come from. The
// process metrics and the background role of a process need a process's
// task port; how a program obtains those is up to it.
#ifndef BASE_PROCESS_PORT_PROVIDER_MAC_H_
#define BASE_PROCESS_PORT_PROVIDER_MAC_H_

#include <mach/mach.h>

#include "base/process/process_handle.h"

namespace base {

class PortProvider {
 public:
  virtual ~PortProvider() = default;

  // The task port of `process`, or MACH_PORT_NULL when there is none.
  virtual mach_port_t TaskForPid(ProcessHandle process) const = 0;
};

}  // namespace base

#endif  // BASE_PROCESS_PORT_PROVIDER_MAC_H_
