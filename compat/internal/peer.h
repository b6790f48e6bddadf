// How the transport between processes names ports and processes.
#ifndef COMPAT_INTERNAL_PEER_H_
#define COMPAT_INTERNAL_PEER_H_

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

namespace compat::internal {

// The random 128-bit name a port gets once a right to it leaves its
// process: knowing it is what lets a process speak of the port, so it is
// drawn from the kernel's random source and never derived.
struct PortIdentity {
  uint64_t hi = 0;
  uint64_t lo = 0;

  bool null() const { return hi == 0 && lo == 0; }
  bool operator==(const PortIdentity&) const = default;
};

struct PortIdentityHash {
  size_t operator()(const PortIdentity& id) const {
    return static_cast<size_t>(id.hi ^ (id.lo * 0x9e3779b97f4a7c15ull));
  }
};

// A process, as the transport names it: its id and its start time (clock
// ticks since boot), so that a reused process id names another process.
struct PeerKey {
  pid_t pid = 0;
  uint64_t start = 0;

  bool null() const { return pid == 0; }
  bool operator==(const PeerKey&) const = default;
};

struct PeerKeyHash {
  size_t operator()(const PeerKey& key) const {
    return static_cast<size_t>(key.start * 0x9e3779b97f4a7c15ull) ^
           static_cast<size_t>(key.pid);
  }
};

}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_PEER_H_
