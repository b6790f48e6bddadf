/*
 * Releases each kind of Mach right with the kernel call that fits it, and creates or retains
 * rights so that each owner holds exactly one user reference. Failed releases and a failed
 * construction are logged.
 */
#include "base/mac/scoped_mach_port.h"

#include "base/mac/mach_logging.h"

namespace base::mac {

// static
void ScopedMachSendRightTraits::Free(mach_port_t port) {
  kern_return_t kr = mach_port_deallocate(mach_task_self(), port);
  MACH_LOG_IF(ERROR, kr != KERN_SUCCESS, kr)
      << "ScopedMachSendRight mach_port_deallocate";
}

// static
void ScopedMachReceiveRightTraits::Free(mach_port_t port) {
  // mach_port_deallocate does not release receive rights, so the count of this right is lowered
  // directly, which destroys the port.
  kern_return_t kr =
      mach_port_mod_refs(mach_task_self(), port, MACH_PORT_RIGHT_RECEIVE, -1);
  MACH_LOG_IF(ERROR, kr != KERN_SUCCESS, kr)
      << "ScopedMachReceiveRight mach_port_mod_refs";
}

// static
void ScopedMachPortSetTraits::Free(mach_port_t port) {
  kern_return_t kr =
      mach_port_mod_refs(mach_task_self(), port, MACH_PORT_RIGHT_PORT_SET, -1);
  MACH_LOG_IF(ERROR, kr != KERN_SUCCESS, kr)
      << "ScopedMachPortSet mach_port_mod_refs";
}

bool CreateMachPort(ScopedMachReceiveRight* receive,
                    ScopedMachSendRight* send,
                    std::optional<mach_port_msgcount_t> queue_limit) {
  mach_port_options_t options = {};
  options.flags = send ? MPO_INSERT_SEND_RIGHT : 0;
  // The kernel reads mpl_qlimit only when the flag is set; without a limit the port keeps the
  // system default.
  if (queue_limit) {
    options.flags |= MPO_QLIMIT;
    options.mpl.mpl_qlimit = *queue_limit;
  }

  // Written through a receiver, so that `receive` is reset (to null) even
  // when the call fails.
  kern_return_t kr =
      mach_port_construct(mach_task_self(), &options, 0,
                          ScopedMachReceiveRight::Receiver(*receive).get());
  if (kr != KERN_SUCCESS) {
    MACH_LOG(ERROR, kr) << "mach_port_construct";
    return false;
  }

  // The send right was inserted under the receive right's name.
  if (send)
    send->reset(receive->get());
  return true;
}

// The reference is added before an owner exists, so a failure returns a null owner that will
// release nothing. The failure is not logged, unlike one in CreateMachPort.
ScopedMachSendRight RetainMachSendRight(mach_port_t port) {
  kern_return_t kr =
      mach_port_mod_refs(mach_task_self(), port, MACH_PORT_RIGHT_SEND, 1);
  if (kr == KERN_SUCCESS)
    return ScopedMachSendRight(port);
  return ScopedMachSendRight();
}

}  // namespace base::mac
