// LaunchOptions: how a child process is to be launched. The launcher hands
// the rights in `mach_ports_for_rendezvous` to the child through the port
// rendezvous (base/mac/mach_port_rendezvous.h), registering them under the
// child's process id before the child can ask.
#ifndef BASE_PROCESS_LAUNCH_H_
#define BASE_PROCESS_LAUNCH_H_

#include "base/mac/mach_port_rendezvous.h"

namespace base {

struct LaunchOptions {
  // The rights the child fetches once at start-up, by key.
  MachPortsForRendezvous mach_ports_for_rendezvous;
};

}  // namespace base

#endif  // BASE_PROCESS_LAUNCH_H_
