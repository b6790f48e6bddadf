// The transport that lets Mach messages, rights and memory entries cross
// to other processes of the same user, the way the kernel carries them
// between tasks.
//
// Each process has one endpoint, a listening SOCK_SEQPACKET socket in the
// user's private directory, named from the user id, the process id and
// the process's start time, and one compat thread that serves it: it
// accepts connections, reads frames (wire.h) and queues the messages they
// carry on local ports, answering each sender whether its message was
// queued, must wait for room, or found the port dead. A port a right to
// which leaves the process gets a random 128-bit identity; other processes
// hold proxies for it (Port::owner names the process with the receive
// right). The kernel's credentials on every frame (SO_PASSCRED) fill the
// receiver's audit trailer. Process descriptors tell when a peer exits:
// the ports it owned die, and the send-once rights it held are reported
// destroyed.
//
// A thread sends through its own connection to the owner and waits for the
// answer; news the thread's port operations produce (a port died, a
// send-once right destroyed) is sent on the same connection once the
// thread has released g_ipc_lock, so that it reaches the peer before
// anything the thread sends later:
//
//   transport::AfterUnlock after;  // before the lock: flushes after it
//   MutexLock lock(g_ipc_lock);
//   space.KillPort(port);
//
// Bootstrap services are named listening sockets in the same directory.
#ifndef COMPAT_INTERNAL_TRANSPORT_H_
#define COMPAT_INTERNAL_TRANSPORT_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include <mach/mach.h>

#include "compat/internal/ipc.h"

namespace compat::internal::transport {

// Sends the notices the calling thread queued while it held the lock, and
// releases the service names it gave up, when the scope ends.
class AfterUnlock {
 public:
  AfterUnlock() = default;
  AfterUnlock(const AfterUnlock&) = delete;
  AfterUnlock& operator=(const AfterUnlock&) = delete;
  ~AfterUnlock() COMPAT_EXCLUDES(g_ipc_lock);
};

// A right taken from a name for a send: where to put it back if the send
// fails. `sets` are the port sets a receive right left.
struct TakenRight {
  mach_port_name_t name = MACH_PORT_NULL;
  mach_msg_type_name_t disposition = 0;
  std::vector<std::shared_ptr<PortSet>> sets;
};

// A message on its way to a port of another process.
struct Outgoing;
struct OutgoingDeleter {
  void operator()(Outgoing* outgoing) const;
};
using OutgoingPtr = std::unique_ptr<Outgoing, OutgoingDeleter>;

// CompleteSend's answer when the port's receive right moved on: the caller
// sends again, to where it went.
inline constexpr mach_msg_return_t kSendAgain = -1;

// Builds the frame that carries `message` to the proxy `dest`, which the
// sender reaches through `dest_right` (taken from `dest_taken`). `taken`
// says where each right of the message came from: the reply port's first,
// when it has one, then one per port descriptor (a null name where a
// descriptor carries no right). On failure every right is back where it was
// taken from and the error is returned.
mach_msg_return_t PrepareSend(std::shared_ptr<Port> dest,
                              Right dest_right,
                              TakenRight dest_taken,
                              std::unique_ptr<Message> message,
                              std::vector<TakenRight> taken,
                              int64_t deadline_ns,
                              OutgoingPtr* outgoing)
    COMPAT_REQUIRES(g_ipc_lock);

// Sends the frame and waits for the owner's answer, then gives the rights
// up (the message was queued) or puts them back (it was not).
mach_msg_return_t CompleteSend(OutgoingPtr outgoing)
    COMPAT_EXCLUDES(g_ipc_lock);

// A message left `port`'s queue: messages from other processes waiting for
// room may come in. Called when port->remote_waiting is not 0.
void OnRoom(Port* port) COMPAT_REQUIRES(g_ipc_lock);

// The port, which has an identity, is about to die.
void OnPortKilled(const std::shared_ptr<Port>& port)
    COMPAT_REQUIRES(g_ipc_lock);

// A send-once right to the proxy `port` was destroyed unused.
void OnSendOnceDestroyed(Port* port, uint64_t token)
    COMPAT_REQUIRES(g_ipc_lock);

// Registers what a forked child does first: forget every connection, the
// endpoint and the services of its parent, and start from a fresh name
// space.
void InstallForkHandlers();

// The bootstrap server's two calls, over the user's directory of service
// sockets.
kern_return_t CheckIn(const std::string& name, mach_port_name_t* port)
    COMPAT_EXCLUDES(g_ipc_lock);
kern_return_t LookUp(const std::string& name, mach_port_name_t* port)
    COMPAT_EXCLUDES(g_ipc_lock);

// Makes the directory at `path` with mode 0700 unless it exists, and says
// whether it is one that only this user can enter: a directory another
// user made first, a link, or one others may enter is refused, since
// whoever controls it could take the names in it.
bool MakePrivateDirectory(const std::string& path);

// For tests: the directory of endpoints and services, the socket of a
// service, and this process's endpoint (empty until the transport has
// started).
std::string DirectoryForTesting();
std::string ServicePathForTesting(const std::string& name);
std::string EndpointPathForTesting();

}  // namespace compat::internal::transport

#endif  // COMPAT_INTERNAL_TRANSPORT_H_
