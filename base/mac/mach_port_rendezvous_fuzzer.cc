// The rendezvous reply as a child reads it from a parent that may be
// hostile: any bytes, up to the client's buffer, as they would lie there
// after the receive. The reader may refuse, never crash; what it refuses
// it releases, and what it takes it holds once per key.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "base/mac/mach_port_rendezvous.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  union {
    mach_msg_header_t header;
    uint8_t bytes[base::internal::kMachRendezvousReceiveSize];
  } buffer = {};
  if (size < sizeof(mach_msg_header_t) || size > sizeof(buffer))
    return 0;
  memcpy(buffer.bytes, data, size);
  // The receive writes the message's true size; the rest is the parent's.
  buffer.header.msgh_size = static_cast<mach_msg_size_t>(size);
  base::MachPortsForRendezvous ports;
  if (base::internal::AcceptMachRendezvousReply(&buffer.header, &ports)) {
    if (ports.size() > base::internal::kMachRendezvousMaxPorts)
      __builtin_trap();
  } else if (!ports.empty()) {
    __builtin_trap();
  }
  return 0;
}
