// The Mach port rendezvous: how a parent hands Mach rights to the child
// processes it launches. The parent registers, under the child's process
// id, a few rights each under a 32-bit key; the child asks its parent's
// bootstrap service once, receives them all in one reply and hands them
// out by key. The kernel's audit token of the request tells the parent
// which child asks, so no child can obtain another's rights.
//
//   // Parent, holding the server's lock from before the launch until the
//   // rights are registered, so that the child cannot ask too early:
//   auto* server = base::MachPortRendezvousServer::GetInstance();
//   base::AutoLock lock(server->GetLock());
//   pid_t pid = Launch(...);
//   server->RegisterPortsForPid(pid, {{kKey, MachRendezvousPort(send)}});
//
//   // Child:
//   if (auto* client = base::MachPortRendezvousClient::GetInstance())
//     base::mac::ScopedMachSendRight right = client->TakeSendRight(kKey);
#ifndef BASE_MAC_MACH_PORT_RENDEZVOUS_H_
#define BASE_MAC_MACH_PORT_RENDEZVOUS_H_

#include <mach/mach.h>
#include <stdint.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <string>

#include "base/mac/dispatch_source_mach.h"
#include "base/mac/scoped_mach_port.h"
#include "base/synchronization/lock.h"
#include "base/thread_annotations.h"

namespace base {

// One right to hand over, with the disposition it travels with:
// MACH_MSG_TYPE_MOVE_RECEIVE, MACH_MSG_TYPE_MOVE_SEND,
// MACH_MSG_TYPE_MOVE_SEND_ONCE, or MACH_MSG_TYPE_COPY_SEND (the sender
// keeps its own right). A plain value: destruction releases nothing;
// Destroy does.
class MachRendezvousPort {
 public:
  MachRendezvousPort() = default;
  MachRendezvousPort(mach_port_t name, mach_msg_type_name_t disposition);
  // Takes the right: MACH_MSG_TYPE_MOVE_SEND.
  explicit MachRendezvousPort(mac::ScopedMachSendRight send_right);
  // Takes the right: MACH_MSG_TYPE_MOVE_RECEIVE.
  explicit MachRendezvousPort(mac::ScopedMachReceiveRight receive_right);
  ~MachRendezvousPort() = default;

  // Releases the right as its disposition says (a copied right is not this
  // object's to release) and forgets the name.
  void Destroy();

  mach_port_t name() const { return name_; }
  mach_msg_type_name_t disposition() const { return disposition_; }

 private:
  mach_port_t name_ = MACH_PORT_NULL;
  mach_msg_type_name_t disposition_ = 0;
};

// The rights of one child, by key.
using MachPortsForRendezvous = std::map<uint32_t, MachRendezvousPort>;

// The parent's side: a bootstrap service named from the base bundle
// identifier and this process's id, served on its own serial queue. One
// per process, created on first use and never destroyed.
class MachPortRendezvousServer {
 public:
  static MachPortRendezvousServer* GetInstance();

  MachPortRendezvousServer(const MachPortRendezvousServer&) = delete;
  MachPortRendezvousServer& operator=(const MachPortRendezvousServer&) = delete;

  // Held by the launcher from before it launches a child until the child's
  // rights are registered.
  Lock& GetLock() LOCK_RETURNED(lock_) { return lock_; }

  // Registers 1 to 5 rights for the child `pid`, before the child can ask
  // and at most once per child. A child answered, or one that exits without
  // asking, loses its registration; the rights of one that exits are
  // destroyed. A second registration for the same child is refused and its
  // rights destroyed: the first stands.
  void RegisterPortsForPid(pid_t pid, const MachPortsForRendezvous& ports)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);

  // The reply to `reply_port` carrying `ports`, laid out for the wire: the
  // header, the descriptor count, one port descriptor per right and the
  // keys after them, in ascending key order; `size` gets its length.
  static std::unique_ptr<uint8_t[]> CreateReplyMessage(
      mach_port_t reply_port,
      const MachPortsForRendezvous& ports,
      mach_msg_size_t* size);

 private:
  struct ClientData {
    // Fires when the child exits.
    dispatch_source_t exit_watcher;
    MachPortsForRendezvous ports;
  };

  MachPortRendezvousServer();
  ~MachPortRendezvousServer() = delete;

  static void OnRequest(void* self);
  static void OnClientExitedThunk(void* pid);

  // Answers one request, on the server's queue.
  void HandleRequest();
  // Removes the registration of `pid` and gives its rights; empty when
  // there is none.
  MachPortsForRendezvous PortsForPid(pid_t pid) LOCKS_EXCLUDED(lock_);
  void OnClientExited(pid_t pid);

  mac::ScopedMachReceiveRight server_port_;
  std::unique_ptr<mac::DispatchSourceMach> dispatch_source_;
  Lock lock_;
  std::map<pid_t, ClientData> client_data_ GUARDED_BY(lock_);
};

// The child's side: the rights the parent registered for this process,
// fetched once. One per process, created on first use and never
// destroyed.
class MachPortRendezvousClient {
 public:
  // The client, or null when the rendezvous failed (a result kept for the
  // life of the process). The first call waits for the parent's answer.
  static MachPortRendezvousClient* GetInstance();

  MachPortRendezvousClient(const MachPortRendezvousClient&) = delete;
  MachPortRendezvousClient& operator=(const MachPortRendezvousClient&) = delete;

  // The right under `key`, given once; null when there is none (or it was
  // taken). The kind asked for is what the caller gets: the disposition is
  // not examined.
  mac::ScopedMachSendRight TakeSendRight(uint32_t key);
  mac::ScopedMachReceiveRight TakeReceiveRight(uint32_t key);
  // The rights not taken yet.
  size_t GetPortCount();

  // The parent's service name.
  static std::string GetBootstrapName();

 private:
  MachPortRendezvousClient();
  ~MachPortRendezvousClient() = default;

  bool AcquirePorts();
  bool SendRequest(mac::ScopedMachSendRight server_port)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);
  mach_port_t PortForKey(uint32_t key);

  Lock lock_;
  MachPortsForRendezvous ports_ GUARDED_BY(lock_);
};

namespace internal {

// The message ids of the request and the reply.
inline constexpr mach_msg_id_t kMachRendezvousRequestId = 0x6d727a76;
inline constexpr mach_msg_id_t kMachRendezvousReplyId = 0x4d525a56;
// The most rights one reply holds: what fits the client's buffer.
inline constexpr size_t kMachRendezvousMaxPorts = 5;
// The client's receive buffer: a reply of five rights and the smallest
// trailer.
inline constexpr mach_msg_size_t kMachRendezvousReceiveSize = 116;

// The service name: the base bundle identifier, then the server's process
// id.
std::string MachRendezvousServiceName(pid_t server_pid);

// Takes the rights of a reply the client received into its buffer (a
// parent may be hostile): only a complex reply of 28 + 16 x n bytes for at
// most five rights, all in port descriptors, is accepted. A rejected reply
// is destroyed with every right it carries; of two rights under one key
// the second is destroyed. True when the rights were taken, or when the
// reply is the notification that the parent registered nothing (which
// carries no rights: one that does is refused).
bool AcceptMachRendezvousReply(mach_msg_header_t* reply,
                               MachPortsForRendezvous* ports);

}  // namespace internal
}  // namespace base

#endif  // BASE_MAC_MACH_PORT_RENDEZVOUS_H_
