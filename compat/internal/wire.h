// The frames that carry Mach messages and the news about ports between
// processes, and their encoding: what one process writes on a
// SOCK_SEQPACKET connection to another and the reader of it.
//
//   std::vector<UniqueFd> fds = ...;  // from the frame's SCM_RIGHTS
//   std::string error;
//   std::optional<wire::Frame> frame =
//       wire::Decode(bytes, std::move(fds), &error);
//   if (!frame) ...  // drop the connection: the peer speaks nonsense
//
// Decode is the one reader of bytes that come from another process: it
// checks every length, count, index and nesting against what it was given
// and never trusts a number it reads, so that a connecting process can
// neither crash the reader nor make it hold more than the frame itself.
// Kernel objects are checked apart (CheckMemoryDescriptor), when a frame's
// memory entries are adopted.
#ifndef COMPAT_INTERNAL_WIRE_H_
#define COMPAT_INTERNAL_WIRE_H_

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <mach/mach_types.h>
#include <mach/message.h>
#include <mach/vm_prot.h>

#include "compat/internal/descriptors.h"
#include "compat/internal/peer.h"

namespace compat::internal {

namespace wire {

inline constexpr uint32_t kMagic = 0x6d63706d;  // "mpcm"
inline constexpr uint32_t kVersion = 1;

// Bounds of what one frame may describe; a frame beyond them is refused.
// Moved receive rights nest: a queued message may carry a receive right
// whose queue holds messages with more.
inline constexpr int kMaxDepth = 8;
inline constexpr size_t kMaxMessages = 4096;
inline constexpr size_t kMaxRights = 4096;
// SCM_RIGHTS carries at most this many descriptors in one message.
inline constexpr size_t kMaxDescriptors = 253;
// The largest frame read; larger ones do not fit a socket buffer anyway.
inline constexpr size_t kMaxFrameSize = 1 << 20;
inline constexpr size_t kMaxServiceName = 127;

enum class Kind : uint32_t {
  // First frame of every connection, from the process that connected.
  kHello = 1,
  // A message for a port of the receiving process; answered.
  kSend = 2,
  // The answer to a kSend.
  kAnswer = 3,
  // The port died (from its owner to the processes holding rights to it).
  kDied = 4,
  // The port's receive right moved to `peer` (from its former owner).
  kMoved = 5,
  // The sender now holds a right to the port (to the port's owner).
  kHold = 6,
  // A send-once right to the port was destroyed unused (to its owner).
  kOnceDestroyed = 7,
  // A send-once right to the port now lives in `peer` (to its owner).
  kRehome = 8,
  // What a bootstrap service's socket tells a process looking it up.
  kLookupAnswer = 9,
};

// What a kSend frame learned.
enum class Result : uint32_t {
  kQueued = 0,
  kTimedOut = 1,
  kDead = 2,
  // The receive right has moved to `peer`: send there.
  kMoved = 3,
  // The frame made no sense to the receiver.
  kRefused = 4,
};

enum class RightKind : uint8_t {
  kNone = 0,  // MACH_PORT_NULL or a dead name in a descriptor
  kSend = 1,
  kSendOnce = 2,
  kReceive = 3,
  kMemory = 4,
  kDead = 5,  // a right to a port that died on the way
};

struct Message;

// One right in a frame.
struct Right {
  RightKind kind = RightKind::kNone;
  PortIdentity identity;
  // kSend, kSendOnce: the process holding the port's receive right.
  PeerKey owner;
  // kSendOnce: the secret that names this one send-once right.
  uint64_t token = 0;
  // kReceive: the port's queue and state.
  mach_port_msgcount_t qlimit = 0;
  mach_port_seqno_t seqno = 0;
  // The send-once rights to the port held in other processes.
  std::vector<std::pair<uint64_t, PeerKey>> once_tokens;
  std::vector<Message> queue;
  // kMemory.
  vm_prot_t max_protection = 0;
  uint64_t size = 0;
  // Where the descriptor is: in the decoded frame's `fds`, or, for a frame
  // to encode, the caller's open descriptor.
  uint32_t fd_index = 0;
  int send_fd = -1;
};

// A Mach message: everything after the header, with the rights it carries.
struct Message {
  mach_msg_id_t id = 0;
  bool complex = false;
  bool to_send_once = false;
  std::vector<uint8_t> body;
  std::optional<Right> reply;
  // One per port descriptor of the body, in order.
  std::vector<Right> descriptors;
};

struct Frame {
  Kind kind = Kind::kHello;
  // Pairs an answer with its request.
  uint64_t request = 0;

  // kHello: the connecting process's start time.
  uint64_t start = 0;

  // kSend.
  PortIdentity dest;
  // Non-zero when sent through a send-once right.
  uint64_t dest_token = 0;
  // CLOCK_MONOTONIC nanoseconds: -1 waits without limit, 0 not at all.
  int64_t deadline_ns = -1;
  Message message;

  // kAnswer.
  Result result = Result::kQueued;

  // Notices and kAnswer's kMoved: the port, a process, a send-once token.
  PortIdentity identity;
  PeerKey peer;
  uint64_t token = 0;

  // kLookupAnswer: the service's name; `identity` and `peer` name its
  // port and owner.
  std::string name;

  // The descriptors that came with the frame; kMemory rights index them.
  std::vector<UniqueFd> fds;
};

// The bytes of `frame`; `fds` gets the descriptors to send with them: the
// `send_fd` of each kMemory right, in the order Encode numbers them (not
// owned: the caller keeps them open until sent).
std::vector<uint8_t> Encode(const Frame& frame, std::vector<int>* fds);

// The frame in `bytes` with the descriptors that came with it; nullopt,
// with the reason in `error`, for anything malformed (the descriptors are
// then closed).
std::optional<Frame> Decode(const uint8_t* bytes,
                            size_t size,
                            std::vector<UniqueFd> fds,
                            std::string* error);

// Every right of `message`, nested ones included, depth first.
void ForEachRight(Message& message, const std::function<void(Right&)>& visit);

// Whether `fd` can back a memory entry another process sent: a memfd
// sealed against growing and shrinking (so the sender cannot cut a
// mapping short under us), of whole pages. Gives its size and the access
// its descriptor allows.
bool CheckMemoryDescriptor(int fd, uint64_t* size, vm_prot_t* allowed);

}  // namespace wire
}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_WIRE_H_
