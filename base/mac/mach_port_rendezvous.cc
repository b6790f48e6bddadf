/*
 * Passes Mach port rights from a process to its children with one request and one reply. A
 * registration waits in a table under the child's process id, beside a watcher for that child's
 * exit; the request handler and the exit handler both take it out through the same locked removal,
 * so a set of rights has a single taker. The client asks while its singleton is being built, and
 * the reply check decides whether the received rights enter the map they are later taken from by
 * key. Port entries are plain values, so a path that drops a set has to destroy it or have sent
 * it.
 */
#include "base/mac/mach_port_rendezvous.h"

#include <bsm/libbsm.h>
#include <mach/notify.h>
#include <servers/bootstrap.h>
#include <string.h>
#include <unistd.h>

#include <utility>

#include "base/logging.h"
#include "base/mac/foundation_util.h"
#include "base/mac/mach_logging.h"
#include "base/strings/stringprintf.h"

namespace base {
namespace {

constexpr size_t kHeaderSize = sizeof(mach_msg_header_t);
constexpr size_t kDescriptorsAt = kHeaderSize + sizeof(mach_msg_body_t);
constexpr size_t kDescriptorSize = sizeof(mach_msg_port_descriptor_t);
// A port descriptor and its key.
constexpr size_t kBytesPerPort = kDescriptorSize + sizeof(uint32_t);
// 24 bytes of header and 4 of descriptor count put the descriptors at 28; a 12-byte descriptor and
// its 4-byte key make 16 per right. The writer and the reader of the reply both compute their
// offsets from these constants.
static_assert(kDescriptorsAt == 28 && kBytesPerPort == 16);

// What the server receives a request into: the header-only request and
// the audit trailer, which names the asking process.
struct RequestBuffer {
  mach_msg_header_t header;
  mach_msg_audit_trailer_t trailer;
};
// 24 bytes of header and 52 of trailer, with no gap: the kernel writes the trailer straight after
// the message, so padding here would shift the fields read from it.
static_assert(sizeof(RequestBuffer) == 76);

// The receive passes a timeout of 0 with these options, so a wake-up that finds no message returns
// at once instead of blocking the server's queue. The audit token has to be asked for; the default
// trailer does not include it.
constexpr mach_msg_option_t kRequestReceiveOptions =
    MACH_RCV_MSG | MACH_RCV_TIMEOUT |
    MACH_RCV_TRAILER_TYPE(MACH_MSG_TRAILER_FORMAT_0) |
    MACH_RCV_TRAILER_ELEMENTS(MACH_RCV_TRAILER_AUDIT);
static_assert(kRequestReceiveOptions == 0x3000102);

// Receive errors share one block of codes; a send that ends in one went.
bool IsReceiveError(mach_msg_return_t mr) {
  // Dropping the low byte leaves the block. MACH_RCV_TOO_LARGE, 0x10004004, becomes 0x10004000
  // like MACH_RCV_IN_PROGRESS; MACH_SEND_INVALID_DEST, 0x10000003, becomes 0x10000000 and does not
  // match.
  return (static_cast<uint32_t>(mr) & ~0xffu) ==
         (static_cast<uint32_t>(MACH_RCV_IN_PROGRESS) & ~0xffu);
}

void DestroyAll(MachPortsForRendezvous& ports) {
  for (auto& [key, port] : ports)
    port.Destroy();
}

}  // namespace

MachRendezvousPort::MachRendezvousPort(mach_port_t name,
                                       mach_msg_type_name_t disposition)
    : name_(name), disposition_(disposition) {}

// release() empties the scoped owner, so from here on the right goes away only by a message that
// moves it or by Destroy.
MachRendezvousPort::MachRendezvousPort(mac::ScopedMachSendRight send_right)
    : name_(send_right.release()), disposition_(MACH_MSG_TYPE_MOVE_SEND) {}

MachRendezvousPort::MachRendezvousPort(
    mac::ScopedMachReceiveRight receive_right)
    : name_(receive_right.release()),
      disposition_(MACH_MSG_TYPE_MOVE_RECEIVE) {}

// Also serves rights that were received: a send right arrives as MACH_MSG_TYPE_PORT_SEND, which
// has the value of MACH_MSG_TYPE_MOVE_SEND. A right sent as a copy is therefore released on the
// receiving side, though not on the sending one.
void MachRendezvousPort::Destroy() {
  mach_port_right_t right;
  switch (disposition_) {
    case MACH_MSG_TYPE_MOVE_RECEIVE:
      right = MACH_PORT_RIGHT_RECEIVE;
      break;
    case MACH_MSG_TYPE_MOVE_SEND:
      right = MACH_PORT_RIGHT_SEND;
      break;
    case MACH_MSG_TYPE_MOVE_SEND_ONCE:
      right = MACH_PORT_RIGHT_SEND_ONCE;
      break;
    default:
      return;  // A copied right stays its owner's.
  }
  mach_port_mod_refs(mach_task_self(), name_, right, -1);
  // Forgetting the name keeps a second call from dropping a reference on a name the kernel may
  // have given to another right since.
  name_ = MACH_PORT_NULL;
}

// static
MachPortRendezvousServer* MachPortRendezvousServer::GetInstance() {
  static MachPortRendezvousServer* const server =
      new MachPortRendezvousServer();
  return server;
}

MachPortRendezvousServer::MachPortRendezvousServer() {
  const std::string name = internal::MachRendezvousServiceName(getpid());
  kern_return_t kr = bootstrap_check_in(
      bootstrap_port, name.c_str(),
      mac::ScopedMachReceiveRight::Receiver(server_port_).get());
  BOOTSTRAP_CHECK(kr == KERN_SUCCESS, kr) << "bootstrap_check_in " << name;
  dispatch_source_ = std::make_unique<mac::DispatchSourceMach>(
      name.c_str(), server_port_.get(), this,
      &MachPortRendezvousServer::OnRequest);
  // Resumed last, because OnRequest can run on the queue from this moment and receives from
  // server_port_.
  dispatch_source_->Resume();
}

void MachPortRendezvousServer::RegisterPortsForPid(
    pid_t pid,
    const MachPortsForRendezvous& ports) {
  // This lock closes the gap between launch and registration: when a child asks at once, the
  // lookup in PortsForPid waits for the launcher to let go, and by then the entry exists.
  lock_.AssertAcquired();
  if (client_data_.count(pid)) {
    // The first registration stands; the rights of this one would be held
    // by nobody.
    MachPortsForRendezvous discarded = ports;
    DestroyAll(discarded);
    return;
  }
  dispatch_source_t exit_watcher = dispatch_source_create(
      DISPATCH_SOURCE_TYPE_PROC, static_cast<uintptr_t>(pid),
      DISPATCH_PROC_EXIT, dispatch_source_->queue());
  // The process id itself travels as the context pointer, so there is nothing to allocate or to
  // free with the watcher.
  dispatch_set_context(exit_watcher,
                       reinterpret_cast<void*>(static_cast<intptr_t>(pid)));
  dispatch_source_set_event_handler_f(
      exit_watcher, &MachPortRendezvousServer::OnClientExitedThunk);
  // The child may be gone already and the handler may run before the entry is added. It then waits
  // in PortsForPid for the lock held here, and finds the entry.
  dispatch_resume(exit_watcher);
  // The entry takes over the watcher's reference from dispatch_source_create; PortsForPid gives it
  // back.
  client_data_.emplace(pid, ClientData{exit_watcher, ports});
}

// static
void MachPortRendezvousServer::OnRequest(void* self) {
  static_cast<MachPortRendezvousServer*>(self)->HandleRequest();
}

// static
void MachPortRendezvousServer::OnClientExitedThunk(void* pid) {
  GetInstance()->OnClientExited(
      static_cast<pid_t>(reinterpret_cast<intptr_t>(pid)));
}

void MachPortRendezvousServer::HandleRequest() {
  RequestBuffer request = {};
  mach_msg_return_t mr =
      mach_msg(&request.header, kRequestReceiveOptions, 0, sizeof(request),
               server_port_.get(), 0, MACH_PORT_NULL);
  if (mr != KERN_SUCCESS) {
    MACH_LOG(ERROR, mr) << "mach_msg receive";
    return;
  }
  // The size matters for the sender's identity too: the trailer follows the message itself, so it
  // lies at request.trailer only when the message is exactly the 24-byte header.
  if (request.header.msgh_id != internal::kMachRendezvousRequestId ||
      request.header.msgh_size != sizeof(mach_msg_header_t)) {
    mach_msg_destroy(&request.header);
    return;
  }

  const pid_t pid = audit_token_to_pid(request.trailer.msgh_audit);
  // The registration is gone after this call. The rights now belong to this function, which must
  // send them or destroy them.
  MachPortsForRendezvous ports = PortsForPid(pid);
  if (ports.empty()) {
    // Destroying the reply right tells the child there is nothing for it.
    mach_msg_destroy(&request.header);
    return;
  }

  mach_msg_size_t size = 0;
  std::unique_ptr<uint8_t[]> reply =
      CreateReplyMessage(request.header.msgh_remote_port, ports, &size);
  auto* header = reinterpret_cast<mach_msg_header_t*>(reply.get());
  // No timeout is needed: a message to a send-once right is queued whatever the port's queue
  // limit, so a child that does not read cannot hold up the server.
  mr = mach_msg(header, MACH_SEND_MSG, size, 0, MACH_PORT_NULL,
                MACH_MSG_TIMEOUT_NONE, MACH_PORT_NULL);
  if (mr != KERN_SUCCESS) {
    MACH_LOG(ERROR, mr) << "mach_msg send";
    // A send that failed took nothing: the rights are still here, and
    // nobody else will ever ask for them.
    DestroyAll(ports);
    mach_msg_destroy(&request.header);
  }
  // On success the reply consumed the reply right; the request holds no
  // other.
}

// static
std::unique_ptr<uint8_t[]> MachPortRendezvousServer::CreateReplyMessage(
    mach_port_t reply_port,
    const MachPortsForRendezvous& ports,
    mach_msg_size_t* size) {
  const size_t count = ports.size();
  *size = static_cast<mach_msg_size_t>(kDescriptorsAt + count * kBytesPerPort);
  // Zeroed: the pads of the descriptors and the voucher go out as 0.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[*size]());
  mach_msg_header_t header = {};
  // The complex bit makes the kernel process the descriptors and transfer the rights; without it
  // the names would arrive as mere numbers.
  header.msgh_bits =
      MACH_MSGH_BITS(MACH_MSG_TYPE_MOVE_SEND_ONCE, 0) | MACH_MSGH_BITS_COMPLEX;
  header.msgh_size = *size;
  header.msgh_remote_port = reply_port;
  header.msgh_local_port = MACH_PORT_NULL;
  header.msgh_id = internal::kMachRendezvousReplyId;
  memcpy(buffer.get(), &header, sizeof(header));
  const mach_msg_size_t descriptor_count = static_cast<mach_msg_size_t>(count);
  memcpy(buffer.get() + kHeaderSize, &descriptor_count,
         sizeof(descriptor_count));
  uint8_t* descriptor_at = buffer.get() + kDescriptorsAt;
  // The keys start where the last descriptor ends: for 3 rights at 28 + 3 x 12 = 64, for a total
  // of 76 bytes.
  uint8_t* key_at = descriptor_at + count * kDescriptorSize;
  // The map's order is the keys' ascending order: descriptor i goes with
  // key i.
  for (const auto& [key, port] : ports) {
    mach_msg_port_descriptor_t d = {};
    d.name = port.name();
    d.disposition = port.disposition();
    d.type = MACH_MSG_PORT_DESCRIPTOR;
    memcpy(descriptor_at, &d, sizeof(d));
    memcpy(key_at, &key, sizeof(key));
    descriptor_at += kDescriptorSize;
    key_at += sizeof(key);
  }
  return buffer;
}

// The one way out of the table, used for an answer and for an exit. Whichever comes second finds
// no entry and gets an empty map, so no right is sent and destroyed both.
MachPortsForRendezvous MachPortRendezvousServer::PortsForPid(pid_t pid) {
  MachPortsForRendezvous ports;
  dispatch_source_t exit_watcher = nullptr;
  {
    AutoLock lock(lock_);
    auto it = client_data_.find(pid);
    if (it == client_data_.end())
      return ports;
    ports = std::move(it->second.ports);
    exit_watcher = it->second.exit_watcher;
    client_data_.erase(it);
  }
  // The entry has been erased, so the saved pointer is the last hold on the watcher. When the exit
  // handler is the caller, this cancels the source whose handler is running, which libdispatch
  // permits.
  dispatch_source_cancel(exit_watcher);
  dispatch_release(exit_watcher);
  return ports;
}

void MachPortRendezvousServer::OnClientExited(pid_t pid) {
  MachPortsForRendezvous ports = PortsForPid(pid);
  DestroyAll(ports);
}

// static
MachPortRendezvousClient* MachPortRendezvousClient::GetInstance() {
  // The initializer of a static local runs once, and concurrent first callers wait for it. A null
  // result is stored like any other, so a failure is not retried.
  static MachPortRendezvousClient* const client =
      []() -> MachPortRendezvousClient* {
    auto* candidate = new MachPortRendezvousClient();
    // A failed attempt has put nothing in the map, so deleting the candidate loses no right.
    if (!candidate->AcquirePorts()) {
      delete candidate;
      return nullptr;
    }
    return candidate;
  }();
  return client;
}

MachPortRendezvousClient::MachPortRendezvousClient() = default;

mac::ScopedMachSendRight MachPortRendezvousClient::TakeSendRight(uint32_t key) {
  return mac::ScopedMachSendRight(PortForKey(key));
}

mac::ScopedMachReceiveRight MachPortRendezvousClient::TakeReceiveRight(
    uint32_t key) {
  return mac::ScopedMachReceiveRight(PortForKey(key));
}

size_t MachPortRendezvousClient::GetPortCount() {
  AutoLock lock(lock_);
  return ports_.size();
}

// static
std::string MachPortRendezvousClient::GetBootstrapName() {
  return internal::MachRendezvousServiceName(getppid());
}

bool MachPortRendezvousClient::AcquirePorts() {
  AutoLock lock(lock_);
  mac::ScopedMachSendRight server_port;
  const std::string name = GetBootstrapName();
  kern_return_t kr =
      bootstrap_look_up(bootstrap_port, name.c_str(),
                        mac::ScopedMachSendRight::Receiver(server_port).get());
  if (kr != KERN_SUCCESS) {
    BOOTSTRAP_LOG(ERROR, kr) << "bootstrap_look_up " << name;
    return false;
  }
  return SendRequest(std::move(server_port));
}

bool MachPortRendezvousClient::SendRequest(
    mac::ScopedMachSendRight server_port) {
  // Room for a reply of five rights and the smallest trailer; freed
  // whatever the outcome.
  union {
    mach_msg_header_t header;
    uint8_t bytes[internal::kMachRendezvousReceiveSize];
  } buffer = {};
  buffer.header.msgh_bits =
      MACH_MSGH_BITS(MACH_MSG_TYPE_MOVE_SEND, MACH_MSG_TYPE_MAKE_SEND_ONCE);
  buffer.header.msgh_size = sizeof(mach_msg_header_t);
  buffer.header.msgh_remote_port = server_port.get();
  buffer.header.msgh_local_port = mig_get_reply_port();
  buffer.header.msgh_id = internal::kMachRendezvousRequestId;
  const mach_port_t reply_port = buffer.header.msgh_local_port;

  // Sends 24 bytes and waits for the answer in the same buffer. The kernel makes the send-once
  // reply right from reply_port; a parent that drops it unused still causes an answer, the
  // send-once notification.
  mach_msg_return_t mr = mach_msg(
      &buffer.header, MACH_SEND_MSG | MACH_RCV_MSG, sizeof(mach_msg_header_t),
      sizeof(buffer), reply_port, MACH_MSG_TIMEOUT_NONE, MACH_PORT_NULL);
  // A request that was sent took the service's right with it; one that
  // failed to go left it here, for the owner to release.
  if (mr == MACH_MSG_SUCCESS || IsReceiveError(mr))
    (void)server_port.release();
  if (mr != MACH_MSG_SUCCESS) {
    MACH_LOG(ERROR, mr) << "mach_msg";
    return false;
  }
  return internal::AcceptMachRendezvousReply(&buffer.header, &ports_);
}

mach_port_t MachPortRendezvousClient::PortForKey(uint32_t key) {
  AutoLock lock(lock_);
  auto it = ports_.find(key);
  if (it == ports_.end())
    return MACH_PORT_NULL;
  // Erasing the entry releases nothing, so the reference passes to the caller, whose scoped
  // wrapper then owns it.
  const mach_port_t name = it->second.name();
  ports_.erase(it);
  return name;
}

namespace internal {

std::string MachRendezvousServiceName(pid_t server_pid) {
  return StringPrintf("%s.MachPortRendezvousServer.%d", mac::BaseBundleID(),
                      static_cast<int>(server_pid));
}

bool AcceptMachRendezvousReply(mach_msg_header_t* reply,
                               MachPortsForRendezvous* ports) {
  // Tested before the layout, since the notification is a bare 24-byte header and would fail the
  // minimum of 28 bytes.
  if (reply->msgh_id == MACH_NOTIFY_SEND_ONCE) {
    // The parent registered nothing for this process. The kernel's
    // notification carries no rights; one that does came from the parent
    // and is not taken.
    const bool carries_rights = reply->msgh_bits & MACH_MSGH_BITS_COMPLEX;
    mach_msg_destroy(reply);
    return !carries_rights;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(reply);
  mach_msg_size_t count = 0;
  // The count is read only once the size shows it is there, and is bounded before it is
  // multiplied. Two rights need exactly 28 + 2 x 16 = 60 bytes; five need 108, the largest size
  // that passes.
  bool acceptable = reply->msgh_id == kMachRendezvousReplyId &&
                    (reply->msgh_bits & MACH_MSGH_BITS_COMPLEX) &&
                    reply->msgh_size >= kDescriptorsAt &&
                    reply->msgh_size <= kMachRendezvousReceiveSize;
  if (acceptable) {
    memcpy(&count, bytes + kHeaderSize, sizeof(count));
    acceptable = count <= kMachRendezvousMaxPorts &&
                 reply->msgh_size == kDescriptorsAt + count * kBytesPerPort;
  }
  // All descriptors are checked before any right is taken. Were rights stored along the way, a
  // later refusal would destroy them through the message while the map still named them.
  for (mach_msg_size_t i = 0; acceptable && i < count; ++i) {
    mach_msg_port_descriptor_t d;
    memcpy(&d, bytes + kDescriptorsAt + i * kDescriptorSize, sizeof(d));
    acceptable = d.type == MACH_MSG_PORT_DESCRIPTOR;
  }
  if (!acceptable) {
    // Whatever it holds is released: nothing of a reply refused is kept.
    mach_msg_destroy(reply);
    return false;
  }
  const uint8_t* keys = bytes + kDescriptorsAt + count * kDescriptorSize;
  for (mach_msg_size_t i = 0; i < count; ++i) {
    mach_msg_port_descriptor_t d;
    memcpy(&d, bytes + kDescriptorsAt + i * kDescriptorSize, sizeof(d));
    uint32_t key;
    memcpy(&key, keys + i * sizeof(key), sizeof(key));
    MachRendezvousPort port(d.name, d.disposition);
    if (!ports->emplace(key, port).second)
      port.Destroy();  // The first right under a key is the one kept.
  }
  return true;
}

}  // namespace internal
}  // namespace base
