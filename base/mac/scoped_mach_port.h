// Move-only owners of one user reference of a Mach right: a send right, a
// receive right or a port set. A failed release is logged, not fatal.
//
//   base::mac::ScopedMachReceiveRight receive;
//   base::mac::ScopedMachSendRight send;
//   if (!base::mac::CreateMachPort(&receive, &send, /*queue_limit=*/1))
//     return;
//   // Both rights live under one name, receive.get() == send.get().
#ifndef BASE_MAC_SCOPED_MACH_PORT_H_
#define BASE_MAC_SCOPED_MACH_PORT_H_

#include <mach/mach.h>

#include <optional>

#include "base/scoped_generic.h"

namespace base::mac {

struct ScopedMachSendRightTraits {
  static mach_port_t InvalidValue() { return MACH_PORT_NULL; }
  // mach_port_deallocate of the send right.
  static void Free(mach_port_t port);
};

struct ScopedMachReceiveRightTraits {
  static mach_port_t InvalidValue() { return MACH_PORT_NULL; }
  // Drops the receive right (mach_port_mod_refs by -1).
  static void Free(mach_port_t port);
};

struct ScopedMachPortSetTraits {
  static mach_port_t InvalidValue() { return MACH_PORT_NULL; }
  // Destroys the port set (mach_port_mod_refs by -1).
  static void Free(mach_port_t port);
};

using ScopedMachSendRight =
    ScopedGeneric<mach_port_t, ScopedMachSendRightTraits>;
using ScopedMachReceiveRight =
    ScopedGeneric<mach_port_t, ScopedMachReceiveRightTraits>;
using ScopedMachPortSet = ScopedGeneric<mach_port_t, ScopedMachPortSetTraits>;

// A new receive right in `receive` and, when `send` is given, a send right
// under the same name in `send`; the port queues at most `queue_limit`
// messages when one is given. On failure (logged) `receive` is null and
// `send` is untouched.
bool CreateMachPort(
    ScopedMachReceiveRight* receive,
    ScopedMachSendRight* send,
    std::optional<mach_port_msgcount_t> queue_limit = std::nullopt);

// An owner of one more user reference of the send right `port`; null when
// the reference cannot be added.
ScopedMachSendRight RetainMachSendRight(mach_port_t port);

}  // namespace base::mac

#endif  // BASE_MAC_SCOPED_MACH_PORT_H_
