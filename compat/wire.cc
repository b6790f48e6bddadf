// The transport's frames: encoding, and the checked reading of frames
// another process wrote.

#include "compat/internal/wire.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mach/port.h>

namespace compat::internal::wire {
namespace {

// Flags of a message record.
constexpr uint8_t kComplex = 1;
constexpr uint8_t kToSendOnce = 2;
// A record that is complex and has a reply carries 1 | 4 = 5. GetMessage refuses bits outside
// these three, so a new flag must be added to its mask too.
constexpr uint8_t kHasReply = 4;

constexpr size_t kPortDescriptorSize = sizeof(mach_msg_port_descriptor_t);
// The descriptor's type sits in its last byte.
constexpr size_t kDescriptorTypeAt = kPortDescriptorSize - 1;

// Appends values back to back, with no padding and in the host's byte order. Reader has to ask for
// the same types in the same order, so a change to one side needs the matching change on the
// other. Descriptors do not go into the bytes: they are collected in a separate list and the bytes
// hold their index.
class Writer {
 public:
  explicit Writer(std::vector<int>* fds) : fds_(fds) {}

  // The width on the wire is the width of T. The casts at the call sites therefore fix the format,
  // and each must match the type given to Reader::Get.
  template <typename T>
  void Put(T value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out_.insert(out_.end(), p, p + sizeof(T));
  }
  void PutBytes(const uint8_t* bytes, size_t size) {
    out_.insert(out_.end(), bytes, bytes + size);
  }
  void PutIdentity(const PortIdentity& id) {
    Put(id.hi);
    Put(id.lo);
  }
  // Takes 4 + 8 = 12 bytes. With the 8 bytes of a token before it this makes the 20 that GetRight
  // divides by.
  void PutPeer(const PeerKey& peer) {
    Put(static_cast<int32_t>(peer.pid));
    Put(peer.start);
  }

  // Writes the kind, then just the fields that kind has. A receive right writes its queued
  // messages through PutMessage, which comes back here for their rights. Nothing limits the
  // nesting on this side; Reader does that.
  void PutRight(const Right& right) {
    Put(static_cast<uint8_t>(right.kind));
    switch (right.kind) {
      case RightKind::kNone:
      case RightKind::kDead:
        return;
      case RightKind::kSend:
        PutIdentity(right.identity);
        PutPeer(right.owner);
        return;
      case RightKind::kSendOnce:
        PutIdentity(right.identity);
        PutPeer(right.owner);
        Put(right.token);
        return;
      case RightKind::kReceive:
        PutIdentity(right.identity);
        Put(right.qlimit);
        Put(right.seqno);
        Put(static_cast<uint32_t>(right.once_tokens.size()));
        for (const auto& [token, holder] : right.once_tokens) {
          Put(token);
          PutPeer(holder);
        }
        Put(static_cast<uint32_t>(right.queue.size()));
        for (const Message& message : right.queue)
          PutMessage(message);
        return;
      case RightKind::kMemory:
        PutIdentity(right.identity);
        Put(static_cast<uint32_t>(right.max_protection));
        Put(right.size);
        // The index is the list's size before the push, so the first memory right of a frame
        // writes 0 and the second 1. Pushing first would make each index one too high.
        Put(static_cast<uint32_t>(fds_->size()));
        // The number is passed on as it is, neither duplicated nor closed, so the sender's
        // descriptor has to stay open until the frame has been sent.
        fds_->push_back(right.send_fd);
        return;
    }
  }

  void PutMessage(const Message& message) {
    Put(static_cast<int32_t>(message.id));
    uint8_t flags = 0;
    if (message.complex)
      flags |= kComplex;
    if (message.to_send_once)
      flags |= kToSendOnce;
    if (message.reply)
      flags |= kHasReply;
    Put(flags);
    Put(static_cast<uint32_t>(message.body.size()));
    PutBytes(message.body.data(), message.body.size());
    // A missing reply takes no bytes at all; the flag is what tells the reader whether a right
    // follows here.
    if (message.reply)
      PutRight(*message.reply);
    Put(static_cast<uint32_t>(message.descriptors.size()));
    for (const Right& right : message.descriptors)
      PutRight(right);
  }

  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  std::vector<uint8_t> out_;
  // Belongs to the caller and is shared by all nested messages, so indexes count through the whole
  // frame.
  std::vector<int>* const fds_;
};

// Reads what Writer wrote, refusing at the first thing that does not fit.
// Once failed it stays failed and reads zeros.
class Reader {
 public:
  // Keeps pointers into the caller's bytes, which must outlive the reader. Of the descriptors it
  // needs just the number, to check indexes and mark which were named.
  Reader(const uint8_t* bytes, size_t size, size_t fd_count)
      : at_(bytes), end_(bytes + size), fd_used_(fd_count, false) {}

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  // Keeps the first reason and jumps to the end, so that later reads come up short and give zeros.
  // Callers can thus read several fields in a row and test failed() once. The text must not be
  // empty, because an empty error means no failure.
  void Fail(const char* why) {
    if (error_.empty())
      error_ = why;
    at_ = end_;
  }
  // Also true after a failure, since Fail moves to the end. Test failed() first.
  bool done() const { return at_ == end_; }

  template <typename T>
  T Get() {
    T value{};
    if (static_cast<size_t>(end_ - at_) < sizeof(T)) {
      Fail("frame ends early");
      return value;
    }
    // Fields follow each other unpadded, so one may start at any address; copying avoids a
    // misaligned load.
    memcpy(&value, at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }
  // The size is compared with what is left before anything is allocated, so a false length costs
  // no memory.
  bool GetBytes(size_t size, std::vector<uint8_t>* out) {
    if (static_cast<size_t>(end_ - at_) < size) {
      Fail("frame ends inside a byte string");
      return false;
    }
    out->assign(at_, at_ + size);
    at_ += size;
    return true;
  }
  PortIdentity GetIdentity() {
    PortIdentity id;
    id.hi = Get<uint64_t>();
    id.lo = Get<uint64_t>();
    return id;
  }
  PeerKey GetPeer() {
    PeerKey peer;
    peer.pid = Get<int32_t>();
    peer.start = Get<uint64_t>();
    if (peer.pid <= 0 && !failed())
      Fail("process id is not positive");
    return peer;
  }
  PortIdentity GetLiveIdentity() {
    PortIdentity id = GetIdentity();
    if (id.null())
      Fail("port identity is null");
    return id;
  }

  // Reads one right and, for a receive right, the messages queued in it. The depth is that of the
  // message holding the right. On false the right may be half filled and the whole frame is
  // refused.
  bool GetRight(Right* right, int depth, bool in_descriptor) {
    // Counts rights over the whole frame, not per message, so that nesting cannot multiply the
    // limit.
    if (++rights_ > kMaxRights) {
      Fail("too many rights");
      return false;
    }
    const auto kind = Get<uint8_t>();
    // The range is checked on the raw number, before it becomes an enum. A kind placed after kDead
    // must move this bound.
    if (kind > static_cast<uint8_t>(RightKind::kDead)) {
      Fail("unknown right kind");
      return false;
    }
    right->kind = static_cast<RightKind>(kind);
    switch (right->kind) {
      case RightKind::kNone:
        // Only a descriptor may carry no right; a reply is left out
        // instead.
        if (!in_descriptor)
          Fail("reply without a right");
        break;
      case RightKind::kDead:
        break;
      case RightKind::kSend:
        right->identity = GetLiveIdentity();
        right->owner = GetPeer();
        break;
      case RightKind::kSendOnce:
        right->identity = GetLiveIdentity();
        right->owner = GetPeer();
        right->token = Get<uint64_t>();
        if (right->token == 0 && !failed())
          Fail("send-once right without a token");
        break;
      case RightKind::kReceive: {
        right->identity = GetLiveIdentity();
        right->qlimit = Get<uint32_t>();
        if (right->qlimit > MACH_PORT_QLIMIT_MAX)
          Fail("queue limit out of range");
        right->seqno = Get<uint32_t>();
        const auto tokens = Get<uint32_t>();
        // Each token takes 20 bytes: a count beyond what is left is a lie
        // that must not size an allocation.
        if (tokens > Remaining() / 20) {
          Fail("more send-once tokens than bytes");
          break;
        }
        for (uint32_t i = 0; i < tokens && !failed(); ++i) {
          const auto token = Get<uint64_t>();
          const PeerKey holder = GetPeer();
          if (token == 0)
            Fail("send-once token is zero");
          right->once_tokens.emplace_back(token, holder);
        }
        const auto count = Get<uint32_t>();
        // Queued messages lie one level deeper than the right that holds them. A receive right in
        // a message at depth kMaxDepth is still accepted, provided its queue is empty.
        if (depth + 1 > kMaxDepth) {
          if (count != 0)
            Fail("receive rights nest too deep");
          break;
        }
        // A message record takes at least 13 bytes.
        if (count > Remaining() / 13) {
          Fail("more queued messages than bytes");
          break;
        }
        // Grown as records are read, so that the allocation follows what
        // the frame holds rather than what it claims.
        for (uint32_t i = 0; i < count && !failed(); ++i)
          GetMessage(&right->queue.emplace_back(), depth + 1);
        break;
      }
      case RightKind::kMemory: {
        right->identity = GetLiveIdentity();
        right->max_protection = static_cast<vm_prot_t>(Get<uint32_t>());
        if (right->max_protection & ~VM_PROT_ALL)
          Fail("memory protection out of range");
        right->size = Get<uint64_t>();
        right->fd_index = Get<uint32_t>();
        // After a short read the index is 0, which would mark a descriptor that the frame did not
        // name.
        if (failed())
          break;
        if (right->fd_index >= fd_used_.size()) {
          Fail("memory right names a missing descriptor");
        } else if (fd_used_[right->fd_index]) {
          Fail("memory rights share a descriptor");
        } else {
          // Marking each index once, together with AllDescriptorsUsed at the end, pairs every
          // memory right with exactly one received descriptor.
          fd_used_[right->fd_index] = true;
        }
        break;
      }
    }
    return !failed();
  }

  // Reads one message record and, through GetRight, everything nested in it. The smallest record
  // is an id, flags, a body size and a descriptor count, 4 + 1 + 4 + 4 = 13 bytes, which is the
  // divisor GetRight uses. A new field changes that number.
  bool GetMessage(Message* message, int depth) {
    if (++messages_ > kMaxMessages) {
      Fail("too many messages");
      return false;
    }
    message->id = Get<int32_t>();
    const auto flags = Get<uint8_t>();
    if (flags & ~(kComplex | kToSendOnce | kHasReply))
      Fail("unknown message flags");
    message->complex = flags & kComplex;
    message->to_send_once = flags & kToSendOnce;
    const auto body_size = Get<uint32_t>();
    if (failed() || !GetBytes(body_size, &message->body))
      return false;
    // The body is what follows the header, which is counted in 32 bits.
    if (message->body.size() % 4 != 0 ||
        message->body.size() > UINT32_MAX - sizeof(mach_msg_header_t) -
                                   sizeof(mach_msg_audit_trailer_t)) {
      // A body of 12 bytes passes and one of 13 does not. The same refusal covers a body so long
      // that header, body and trailer together would overflow the 32-bit size.
      Fail("message body size is not a whole number of words");
      return false;
    }
    if (flags & kHasReply) {
      message->reply.emplace();
      if (!GetRight(&*message->reply, depth, false))
        return false;
    }
    const auto count = Get<uint32_t>();
    // A right takes at least a byte.
    if (count > Remaining()) {
      Fail("more descriptors than bytes");
      return false;
    }
    for (uint32_t i = 0; i < count && !failed(); ++i)
      GetRight(&message->descriptors.emplace_back(), depth, true);
    // The layout check compares the body with the complete list of rights, so it has to wait until
    // all of them were read.
    if (failed())
      return false;
    return CheckDescriptorLayout(*message);
  }

  // The body holds what the rights say: a complex message begins with the
  // descriptor count and one port descriptor per right; a simple one has
  // none.
  bool CheckDescriptorLayout(const Message& message) {
    if (!message.complex) {
      if (!message.descriptors.empty())
        Fail("simple message carries descriptors");
      return !failed();
    }
    const std::vector<uint8_t>& body = message.body;
    mach_msg_size_t count = 0;
    if (body.size() < sizeof(count)) {
      Fail("complex message without a descriptor count");
      return false;
    }
    memcpy(&count, body.data(), sizeof(count));
    if (count != message.descriptors.size()) {
      Fail("descriptor count differs from the rights");
      return false;
    }
    // Dividing the space avoids a product of count and size that could overflow. Bytes after the
    // last descriptor are allowed: with two descriptors and 8 more bytes the quotient is still at
    // least 2.
    if ((body.size() - sizeof(count)) / kPortDescriptorSize < count) {
      Fail("descriptors run past the body");
      return false;
    }
    for (size_t i = 0; i < count; ++i) {
      // For the second descriptor, i = 1, this is 4 + kPortDescriptorSize + kPortDescriptorSize -
      // 1. The check above ensures that it lies inside the body.
      const size_t type_at =
          sizeof(count) + i * kPortDescriptorSize + kDescriptorTypeAt;
      if (body[type_at] != MACH_MSG_PORT_DESCRIPTOR) {
        Fail("descriptor is not a port descriptor");
        return false;
      }
    }
    return true;
  }

  bool AllDescriptorsUsed() const {
    for (bool used : fd_used_) {
      if (!used)
        return false;
    }
    return true;
  }

 private:
  size_t Remaining() const { return static_cast<size_t>(end_ - at_); }

  const uint8_t* at_;
  const uint8_t* const end_;
  std::vector<bool> fd_used_;
  // Both counters run over the whole frame, through every level of nesting.
  size_t messages_ = 0;
  size_t rights_ = 0;
  std::string error_;
};

}  // namespace

// Writes a header of magic, version, kind and request number (4 + 4 + 4 + 8 = 20 bytes), then the
// fields of the frame's kind. It checks nothing, so a frame with bad values is written as it
// stands and refused by Decode. The descriptors to send along are returned in fds in index order.
std::vector<uint8_t> Encode(const Frame& frame, std::vector<int>* fds) {
  // Memory rights take their index from the list's size, so leftovers from an earlier frame would
  // shift them.
  fds->clear();
  Writer w(fds);
  w.Put(kMagic);
  w.Put(kVersion);
  w.Put(static_cast<uint32_t>(frame.kind));
  w.Put(frame.request);
  switch (frame.kind) {
    case Kind::kHello:
      w.Put(frame.start);
      break;
    case Kind::kSend:
      w.PutIdentity(frame.dest);
      w.Put(frame.dest_token);
      w.Put(frame.deadline_ns);
      w.PutMessage(frame.message);
      break;
    case Kind::kAnswer:
      w.Put(static_cast<uint32_t>(frame.result));
      w.PutPeer(frame.peer);
      break;
    case Kind::kDied:
    case Kind::kHold:
      w.PutIdentity(frame.identity);
      break;
    case Kind::kMoved:
      w.PutIdentity(frame.identity);
      w.PutPeer(frame.peer);
      break;
    case Kind::kOnceDestroyed:
      w.PutIdentity(frame.identity);
      w.Put(frame.token);
      break;
    case Kind::kRehome:
      w.PutIdentity(frame.identity);
      w.Put(frame.token);
      w.PutPeer(frame.peer);
      break;
    case Kind::kLookupAnswer:
      w.Put(static_cast<uint32_t>(frame.name.size()));
      w.PutBytes(reinterpret_cast<const uint8_t*>(frame.name.data()),
                 frame.name.size());
      w.PutIdentity(frame.identity);
      w.PutPeer(frame.peer);
      break;
  }
  return w.Take();
}

// Reads one frame and returns it only if all bytes were used and all descriptors named; otherwise
// error gets the first reason. It takes ownership of the descriptors in either case.
std::optional<Frame> Decode(const uint8_t* bytes,
                            size_t size,
                            std::vector<UniqueFd> fds,
                            std::string* error) {
  Frame frame;
  // Moved in before the first check, so that every early return closes the descriptors along with
  // the frame.
  frame.fds = std::move(fds);
  if (frame.fds.size() > kMaxDescriptors) {
    *error = "too many descriptors";
    return std::nullopt;
  }
  Reader r(bytes, size, frame.fds.size());
  if (r.Get<uint32_t>() != kMagic) {
    *error = "not a transport frame";
    return std::nullopt;
  }
  if (r.Get<uint32_t>() != kVersion) {
    *error = "unknown frame version";
    return std::nullopt;
  }
  const auto kind = r.Get<uint32_t>();
  frame.request = r.Get<uint64_t>();
  if (kind < static_cast<uint32_t>(Kind::kHello) ||
      kind > static_cast<uint32_t>(Kind::kLookupAnswer)) {
    r.Fail("unknown frame kind");
  }
  frame.kind = static_cast<Kind>(kind);
  // An unknown kind was already cast to the enum above; this test keeps it out of the switch.
  if (!r.failed()) {
    switch (frame.kind) {
      case Kind::kHello:
        frame.start = r.Get<uint64_t>();
        break;
      case Kind::kSend:
        frame.dest = r.GetLiveIdentity();
        frame.dest_token = r.Get<uint64_t>();
        frame.deadline_ns = r.Get<int64_t>();
        // -1 is the lowest value accepted, so -2 is refused.
        if (frame.deadline_ns < -1)
          r.Fail("deadline out of range");
        if (!r.failed())
          r.GetMessage(&frame.message, 0);
        break;
      case Kind::kAnswer: {
        const auto result = r.Get<uint32_t>();
        if (result > static_cast<uint32_t>(Result::kRefused))
          r.Fail("unknown send result");
        frame.result = static_cast<Result>(result);
        // Read field by field because GetPeer would refuse a pid of 0, which is accepted here for
        // any result but kMoved.
        frame.peer.pid = r.Get<int32_t>();
        frame.peer.start = r.Get<uint64_t>();
        if (frame.result == Result::kMoved && frame.peer.pid <= 0)
          r.Fail("moved to no process");
        break;
      }
      case Kind::kDied:
      case Kind::kHold:
        frame.identity = r.GetLiveIdentity();
        break;
      case Kind::kMoved:
        frame.identity = r.GetLiveIdentity();
        frame.peer = r.GetPeer();
        break;
      case Kind::kOnceDestroyed:
        frame.identity = r.GetLiveIdentity();
        frame.token = r.Get<uint64_t>();
        break;
      case Kind::kRehome:
        frame.identity = r.GetLiveIdentity();
        frame.token = r.Get<uint64_t>();
        frame.peer = r.GetPeer();
        break;
      case Kind::kLookupAnswer: {
        const auto length = r.Get<uint32_t>();
        std::vector<uint8_t> name;
        if (length > kMaxServiceName)
          r.Fail("service name too long");
        else if (r.GetBytes(length, &name))
          frame.name.assign(name.begin(), name.end());
        frame.identity = r.GetLiveIdentity();
        frame.peer = r.GetPeer();
        break;
      }
    }
  }
  // These two checks make sense just for a frame that was read to its end without failure. Only
  // memory rights mark descriptors, so any other kind of frame that arrives with one, such as a
  // hello, is refused by the second.
  if (!r.failed() && !r.done())
    r.Fail("bytes after the frame");
  if (!r.failed() && !r.AllDescriptorsUsed())
    r.Fail("descriptor that no right names");
  if (r.failed()) {
    *error = r.error();
    return std::nullopt;
  }
  return frame;
}

// Visits the reply first, then the descriptors in order, each right before the rights in its own
// queue. That is the order in which PutMessage writes them. The visitor may change a right, but
// the queue is walked after the visit, so changes to it are seen.
void ForEachRight(Message& message, const std::function<void(Right&)>& visit) {
  auto one = [&](Right& right) {
    visit(right);
    for (Message& queued : right.queue)
      ForEachRight(queued, visit);
  };
  if (message.reply)
    one(*message.reply);
  for (Right& right : message.descriptors)
    one(right);
}

// Decides whether a descriptor can back a memory right, and reports its size and the access it
// allows. The two results are written only on success.
bool CheckMemoryDescriptor(int fd, uint64_t* size, vm_prot_t* allowed) {
  // Asking for seals fails on files that do not support them, which already turns away pipes and
  // devices.
  const int seals = fcntl(fd, F_GET_SEALS);
  if (seals == -1 || (seals & (F_SEAL_GROW | F_SEAL_SHRINK)) !=
                         (F_SEAL_GROW | F_SEAL_SHRINK)) {
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
    return false;
  // With pages of 4096 bytes a file of 8192 passes and one of 2048 does not.
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0 || st.st_size % page != 0)
    return false;
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1)
    return false;
  vm_prot_t access = VM_PROT_READ | VM_PROT_EXECUTE;
  // Writing needs both a descriptor open for reading and writing and a file without a write seal.
  // F_SEAL_FUTURE_WRITE counts too, because it forbids new writable shared mappings.
  if ((flags & O_ACCMODE) == O_RDWR &&
      !(seals & (F_SEAL_WRITE | F_SEAL_FUTURE_WRITE))) {
    access |= VM_PROT_WRITE;
  }
  *size = static_cast<uint64_t>(st.st_size);
  *allowed = access;
  return true;
}

}  // namespace compat::internal::wire
