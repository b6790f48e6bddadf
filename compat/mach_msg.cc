// mach_msg over the port model: queue limits, time-outs, rights carried in
// headers and port descriptors, trailers.

#include <mach/mach.h>
#include <pthread.h>
#include <unistd.h>

#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>

#include "compat/internal/ipc.h"
#include "compat/internal/transport.h"

using compat::internal::CondVar;
using compat::internal::DeferredWake;
using compat::internal::Entry;
using compat::internal::g_ipc_lock;
using compat::internal::Message;
using compat::internal::MutexLock;
using compat::internal::Port;
using compat::internal::PortSet;
using compat::internal::Right;
using compat::internal::RightType;
using compat::internal::Space;
using compat::internal::WaitQueue;
namespace transport = compat::internal::transport;

namespace {

constexpr size_t kPortDescriptorSize = sizeof(mach_msg_port_descriptor_t);
static_assert(kPortDescriptorSize == 12);
static_assert(sizeof(mach_msg_audit_trailer_t) == 52);

// The end of a call's time-out, if it has one. A time-out of 0 is over
// from the start and reads no clock: polls of a port, such as those of an
// event's state, make such calls all the time.
class Deadline {
 public:
  using Clock = CondVar::Clock;

  Deadline(bool timed, mach_msg_timeout_t ms)
      : timed_(timed), immediate_(timed && ms == 0) {
    if (timed_ && !immediate_)
      at_ = Clock::now() + std::chrono::milliseconds(ms);
  }

  bool timed() const { return timed_; }
  bool Passed() const { return immediate_ || (timed_ && Clock::now() >= at_); }
  // For a timed call that has not passed its deadline.
  Clock::time_point at() const { return at_; }

 private:
  const bool timed_;
  const bool immediate_;
  Clock::time_point at_;
};

// The received kind of a right sent with a disposition.
mach_msg_type_name_t ReceivedType(RightType type) {
  switch (type) {
    case RightType::kSend:
      return MACH_MSG_TYPE_PORT_SEND;
    case RightType::kSendOnce:
      return MACH_MSG_TYPE_PORT_SEND_ONCE;
    case RightType::kReceive:
      return MACH_MSG_TYPE_PORT_RECEIVE;
  }
  return MACH_MSG_TYPE_PORT_NONE;
}

// What the ports of one message take from one name so far.
struct RightUse {
  mach_port_urefs_t moved_send = 0;
  int moved_send_once = 0;
  int moved_receive = 0;
};

// What taking a right with one disposition out of the space needs, and
// does. Rights are checked for every port of a message first (Plan) and
// taken only once the whole message can be sent (Take), so that a failed
// send leaves the caller's rights as they were.
class CopyIn {
 public:
  explicit CopyIn(Space& space) COMPAT_REQUIRES(g_ipc_lock) : space_(space) {}

  // Whether `name` holds what `disposition` takes, counting what earlier
  // ports of the message take from the same name.
  bool Plan(mach_port_name_t name, mach_msg_type_name_t disposition)
      COMPAT_REQUIRES(g_ipc_lock) {
    Entry* entry = space_.Find(name);
    if (!entry || !entry->port)
      return false;
    RightUse& use = UseOf(name);
    switch (disposition) {
      case MACH_MSG_TYPE_MOVE_SEND:
        return entry->send >= ++use.moved_send;
      case MACH_MSG_TYPE_COPY_SEND:
        return entry->send > use.moved_send;
      case MACH_MSG_TYPE_MAKE_SEND:
      case MACH_MSG_TYPE_MAKE_SEND_ONCE:
        return entry->receive && !use.moved_receive;
      case MACH_MSG_TYPE_MOVE_SEND_ONCE:
        return entry->send_once && !use.moved_send_once++;
      case MACH_MSG_TYPE_MOVE_RECEIVE:
        return entry->receive && !use.moved_receive++;
      default:
        return false;
    }
  }

  Right Take(mach_port_name_t name, mach_msg_type_name_t disposition)
      COMPAT_REQUIRES(g_ipc_lock) {
    Entry* entry = space_.Find(name);
    Right right{entry->port, RightType::kSend};
    switch (disposition) {
      case MACH_MSG_TYPE_MOVE_SEND:
        --entry->send;
        break;
      case MACH_MSG_TYPE_COPY_SEND:
      case MACH_MSG_TYPE_MAKE_SEND:
        break;
      case MACH_MSG_TYPE_MAKE_SEND_ONCE:
        right.type = RightType::kSendOnce;
        break;
      case MACH_MSG_TYPE_MOVE_SEND_ONCE:
        right.type = RightType::kSendOnce;
        right.token = entry->once_token;
        entry->send_once = false;
        entry->once_token = 0;
        break;
      case MACH_MSG_TYPE_MOVE_RECEIVE: {
        right.type = RightType::kReceive;
        entry->receive = false;
        Port* port = entry->port.get();
        port->receive_name = 0;
        // A receive right leaves its port sets when it leaves the task.
        for (PortSet* set : port->sets) {
          set->members.erase(
              std::find(set->members.begin(), set->members.end(), entry->port));
        }
        port->sets.clear();
        port->receivers.Broadcast();
        break;
      }
    }
    space_.Tidy(name);
    return right;
  }

 private:
  // Most messages name one or two ports: those are kept in place, so that
  // an ordinary send allocates nothing here.
  RightUse& UseOf(mach_port_name_t name) {
    for (size_t i = 0; i < inline_count_; ++i) {
      if (inline_uses_[i].first == name)
        return inline_uses_[i].second;
    }
    if (inline_count_ < kInlineUses) {
      inline_uses_[inline_count_] = {name, RightUse()};
      return inline_uses_[inline_count_++].second;
    }
    return more_uses_[name];
  }

  static constexpr size_t kInlineUses = 4;
  Space& space_;
  std::pair<mach_port_name_t, RightUse> inline_uses_[kInlineUses];
  size_t inline_count_ = 0;
  std::map<mach_port_name_t, RightUse> more_uses_;
};

bool IsPortName(mach_port_name_t name) {
  return MACH_PORT_VALID(name);
}

// How often a send follows a receive right that keeps moving on before it
// gives up.
constexpr int kMaxHops = 16;

// The process id, read once per process: a system call on every send costs
// more than the rest of a short message's delivery. A forked child reads
// its own.
std::atomic<pid_t> g_pid{0};

void ForgetPid() {
  g_pid.store(0, std::memory_order_relaxed);
}

pid_t CurrentPid() {
  pid_t pid = g_pid.load(std::memory_order_relaxed);
  if (pid == 0) [[unlikely]] {
    static const bool registered =
        pthread_atfork(nullptr, nullptr, &ForgetPid) == 0;
    (void)registered;
    pid = getpid();
    g_pid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

// The port descriptors of a complex message, read where they lie: the
// caller's buffer need not be aligned for the descriptor type.
class PortDescriptors {
 public:
  // The first descriptor follows the header and the descriptor count.
  static constexpr size_t kFirstAt =
      sizeof(mach_msg_header_t) + sizeof(mach_msg_body_t);

  PortDescriptors() = default;
  PortDescriptors(const uint8_t* message, mach_msg_size_t count)
      : message_(message), count_(count) {}

  mach_msg_size_t count() const { return count_; }
  // Where descriptor `i` starts, from the start of the message.
  static size_t OffsetOf(mach_msg_size_t i) {
    return kFirstAt + i * kPortDescriptorSize;
  }
  mach_msg_port_descriptor_t operator[](mach_msg_size_t i) const {
    mach_msg_port_descriptor_t d;
    memcpy(&d, message_ + OffsetOf(i), sizeof(d));
    return d;
  }

 private:
  const uint8_t* message_ = nullptr;
  mach_msg_size_t count_ = 0;
};

// The descriptors of a message of `send_size` bytes, checked once before
// any right is looked at: they fit the message and are all port
// descriptors.
mach_msg_return_t ReadDescriptors(const uint8_t* bytes,
                                  mach_msg_size_t send_size,
                                  PortDescriptors* descriptors) {
  if (send_size < PortDescriptors::kFirstAt)
    return MACH_SEND_MSG_TOO_SMALL;
  mach_msg_size_t count;
  memcpy(&count, bytes + sizeof(mach_msg_header_t), sizeof(count));
  if (count > (send_size - PortDescriptors::kFirstAt) / kPortDescriptorSize)
    return MACH_SEND_MSG_TOO_SMALL;
  *descriptors = PortDescriptors(bytes, count);
  for (mach_msg_size_t i = 0; i < count; ++i) {
    if ((*descriptors)[i].type != MACH_MSG_PORT_DESCRIPTOR)
      return MACH_SEND_INVALID_TYPE;
  }
  return MACH_MSG_SUCCESS;
}

// Whether the space holds every right the message takes: the reply port's
// and the descriptors' (the destination is checked by the caller).
mach_msg_return_t PlanCarriedRights(CopyIn& copy_in,
                                    const mach_msg_header_t* msg,
                                    const PortDescriptors& descriptors)
    COMPAT_REQUIRES(g_ipc_lock) {
  if (IsPortName(msg->msgh_local_port) &&
      !copy_in.Plan(msg->msgh_local_port, MACH_MSGH_BITS_LOCAL(msg->msgh_bits)))
    return MACH_SEND_INVALID_REPLY;
  for (mach_msg_size_t i = 0; i < descriptors.count(); ++i) {
    const mach_msg_port_descriptor_t d = descriptors[i];
    if (IsPortName(d.name) && !copy_in.Plan(d.name, d.disposition))
      return MACH_SEND_INVALID_RIGHT;
  }
  return MACH_MSG_SUCCESS;
}

// Takes the reply port's and the descriptors' rights into the message,
// once they were planned.
void TakeCarriedRights(CopyIn& copy_in,
                       const mach_msg_header_t* msg,
                       const PortDescriptors& descriptors,
                       Message* message) COMPAT_REQUIRES(g_ipc_lock) {
  if (IsPortName(msg->msgh_local_port)) {
    message->reply = copy_in.Take(msg->msgh_local_port,
                                  MACH_MSGH_BITS_LOCAL(msg->msgh_bits));
  }
  for (mach_msg_size_t i = 0; i < descriptors.count(); ++i) {
    const mach_msg_port_descriptor_t d = descriptors[i];
    std::optional<Right> right;
    if (IsPortName(d.name))
      right = copy_in.Take(d.name, d.disposition);
    message->descriptor_rights.emplace_back(
        PortDescriptors::OffsetOf(i) - sizeof(mach_msg_header_t),
        std::move(right));
  }
}

// A receive right leaves its port sets when it is taken; a failed send
// puts it back into those still there.
std::vector<std::shared_ptr<PortSet>> SetsLeft(Space& space,
                                               mach_port_name_t name,
                                               mach_msg_type_name_t disposition)
    COMPAT_REQUIRES(g_ipc_lock) {
  std::vector<std::shared_ptr<PortSet>> sets;
  if (disposition == MACH_MSG_TYPE_MOVE_RECEIVE) {
    if (Entry* entry = space.Find(name); entry && entry->port)
      sets = space.SetsOf(entry->port.get());
  }
  return sets;
}

// A message for a port whose receive right is in another process: its
// rights are taken now, as for any send, and the transport builds the
// frame that carries them; nothing is queued here.
mach_msg_return_t TakeForRemote(Space& space,
                                CopyIn& copy_in,
                                const mach_msg_header_t* msg,
                                mach_msg_size_t send_size,
                                const PortDescriptors& descriptors,
                                const Deadline& deadline,
                                transport::OutgoingPtr* outgoing)
    COMPAT_REQUIRES(g_ipc_lock) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(msg);
  const mach_msg_type_name_t remote_disposition =
      MACH_MSGH_BITS_REMOTE(msg->msgh_bits);
  const mach_msg_type_name_t local_disposition =
      MACH_MSGH_BITS_LOCAL(msg->msgh_bits);
  std::shared_ptr<Port> dest = space.Find(msg->msgh_remote_port)->port;
  transport::TakenRight dest_taken{msg->msgh_remote_port, remote_disposition,
                                   {}};
  Right dest_right = copy_in.Take(msg->msgh_remote_port, remote_disposition);

  auto message = std::make_unique<Message>();
  message->id = msg->msgh_id;
  message->bits = msg->msgh_bits & MACH_MSGH_BITS_COMPLEX;
  message->body.assign(bytes + sizeof(mach_msg_header_t), bytes + send_size);
  // Where each right came from, in the order the transport reads them: the
  // reply port's, then one per descriptor.
  std::vector<transport::TakenRight> taken;
  if (IsPortName(msg->msgh_local_port)) {
    taken.push_back(
        {msg->msgh_local_port, local_disposition,
         SetsLeft(space, msg->msgh_local_port, local_disposition)});
  }
  for (mach_msg_size_t i = 0; i < descriptors.count(); ++i) {
    const mach_msg_port_descriptor_t d = descriptors[i];
    if (IsPortName(d.name))
      taken.push_back({d.name, d.disposition,
                       SetsLeft(space, d.name, d.disposition)});
    else
      taken.push_back({});
  }
  TakeCarriedRights(copy_in, msg, descriptors, message.get());

  int64_t deadline_ns = -1;
  if (deadline.Passed()) {
    deadline_ns = 0;
  } else if (deadline.timed()) {
    deadline_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      deadline.at().time_since_epoch())
                      .count();
  }
  return transport::PrepareSend(std::move(dest), std::move(dest_right),
                                std::move(dest_taken), std::move(message),
                                std::move(taken), deadline_ns, outgoing);
}

// The send, with the lock held: queues the message on a port of this
// process, or, for a port of another one, leaves it in `*outgoing`.
mach_msg_return_t SendLocked(const mach_msg_header_t* msg,
                             mach_msg_size_t send_size,
                             const PortDescriptors& descriptors,
                             const Deadline& deadline,
                             pid_t sender_pid,
                             uid_t sender_uid,
                             gid_t sender_gid,
                             DeferredWake* wake,
                             transport::OutgoingPtr* outgoing)
    COMPAT_REQUIRES(g_ipc_lock) {
  const mach_msg_bits_t bits = msg->msgh_bits;
  const mach_msg_type_name_t remote_disposition = MACH_MSGH_BITS_REMOTE(bits);
  const bool complex = bits & MACH_MSGH_BITS_COMPLEX;
  const auto* bytes = reinterpret_cast<const uint8_t*>(msg);
  Space& space = Space::Get();
  for (;;) {
    CopyIn copy_in(space);
    Entry* dest_entry = space.Find(msg->msgh_remote_port);
    if (!dest_entry || !dest_entry->port ||
        !copy_in.Plan(msg->msgh_remote_port, remote_disposition))
      return MACH_SEND_INVALID_DEST;
    Port* dest = dest_entry->port.get();
    if (dest->kind != Port::Kind::kIpc || !dest->alive)
      return MACH_SEND_INVALID_DEST;
    const mach_msg_return_t planned =
        PlanCarriedRights(copy_in, msg, descriptors);
    if (planned != MACH_MSG_SUCCESS)
      return planned;

    if (dest->remote()) {
      return TakeForRemote(space, copy_in, msg, send_size, descriptors,
                           deadline, outgoing);
    }

    // A message sent through a send-once right never waits for room; one
    // for a port whose receive right is on its way to another process
    // waits until it has arrived (and then goes there) or come back.
    const bool to_send_once =
        remote_disposition == MACH_MSG_TYPE_MAKE_SEND_ONCE ||
        remote_disposition == MACH_MSG_TYPE_MOVE_SEND_ONCE;
    if (dest->moving ||
        (!to_send_once && dest->queue.size() >= dest->qlimit)) {
      if (deadline.Passed())
        return MACH_SEND_TIMED_OUT;
      // The port outlives the wait even if its rights go meanwhile.
      const std::shared_ptr<Port> hold = dest_entry->port;
      if (deadline.timed())
        dest->senders.WaitUntil(g_ipc_lock, deadline.at());
      else
        dest->senders.Wait(g_ipc_lock);
      continue;  // Rights may have changed while waiting: check again.
    }

    auto message = std::make_unique<Message>();
    message->id = msg->msgh_id;
    message->to_send_once = to_send_once;
    message->bits = complex ? MACH_MSGH_BITS_COMPLEX : 0;
    message->body.assign(bytes + sizeof(mach_msg_header_t), bytes + send_size);
    message->sender_pid = sender_pid;
    message->sender_uid = sender_uid;
    message->sender_gid = sender_gid;
    // Keeps the port alive while the other rights are taken, and goes to
    // the queue and the wake-up without further reference counting.
    Right remote = copy_in.Take(msg->msgh_remote_port, remote_disposition);
    TakeCarriedRights(copy_in, msg, descriptors, message.get());
    space.Enqueue(std::move(remote.port), std::move(message), wake);
    return MACH_MSG_SUCCESS;
  }
}

mach_msg_return_t Send(mach_msg_header_t* msg,
                       mach_msg_option_t option,
                       mach_msg_size_t send_size,
                       mach_msg_timeout_t timeout) {
  if (send_size < sizeof(mach_msg_header_t))
    return MACH_SEND_MSG_TOO_SMALL;
  if (send_size % 4 != 0)
    return MACH_SEND_INVALID_DATA;
  const bool complex = msg->msgh_bits & MACH_MSGH_BITS_COMPLEX;
  const auto* bytes = reinterpret_cast<const uint8_t*>(msg);

  PortDescriptors descriptors;
  if (complex) {
    const mach_msg_return_t mr =
        ReadDescriptors(bytes, send_size, &descriptors);
    if (mr != MACH_MSG_SUCCESS)
      return mr;
  }

  const Deadline deadline(option & MACH_SEND_TIMEOUT, timeout);
  // The sender's identity for the trailers, taken before the lock: system
  // calls would lengthen the critical section that every port operation
  // of the process waits on.
  const pid_t sender_pid = CurrentPid();
  const uid_t sender_uid = geteuid();
  const gid_t sender_gid = getegid();
  for (int hops = 0;; ++hops) {
    transport::OutgoingPtr outgoing;
    {
      // Declared before the lock, so that the receiver is woken after the
      // unlock.
      DeferredWake wake;
      MutexLock lock(g_ipc_lock);
      const mach_msg_return_t mr =
          SendLocked(msg, send_size, descriptors, deadline, sender_pid,
                     sender_uid, sender_gid, &wake, &outgoing);
      if (!outgoing)
        return mr;
    }
    // The port's receive right is in another process: the message goes
    // there, without the lock.
    const mach_msg_return_t mr = transport::CompleteSend(std::move(outgoing));
    if (mr != transport::kSendAgain)
      return mr;
    if (hops == kMaxHops)
      return MACH_SEND_INVALID_DEST;
  }
}

// The trailer size that the receive option asks for, or 0 when it asks for
// a trailer that is not modelled.
mach_msg_size_t TrailerSize(mach_msg_option_t option) {
  if ((static_cast<unsigned>(option) >> 28) != MACH_MSG_TRAILER_FORMAT_0)
    return 0;
  switch (GET_RCV_ELEMENTS(option)) {
    case MACH_RCV_TRAILER_NULL:
      return sizeof(mach_msg_trailer_t);
    case MACH_RCV_TRAILER_SEQNO:
      return sizeof(mach_msg_seqno_trailer_t);
    case MACH_RCV_TRAILER_SENDER:
      return sizeof(mach_msg_security_trailer_t);
    case MACH_RCV_TRAILER_AUDIT:
      return sizeof(mach_msg_audit_trailer_t);
    default:
      return 0;
  }
}

void WriteTrailer(const Message& message,
                  mach_port_seqno_t seqno,
                  mach_msg_size_t size,
                  uint8_t* out) {
  mach_msg_audit_trailer_t trailer = {};
  trailer.msgh_trailer_type = MACH_MSG_TRAILER_FORMAT_0;
  trailer.msgh_trailer_size = size;
  trailer.msgh_seqno = seqno;
  const uid_t uid = message.sender_uid;
  const gid_t gid = message.sender_gid;
  trailer.msgh_sender.val[0] = uid;
  trailer.msgh_sender.val[1] = gid;
  trailer.msgh_audit.val[0] = uid;
  trailer.msgh_audit.val[1] = uid;
  trailer.msgh_audit.val[2] = gid;
  trailer.msgh_audit.val[3] = uid;
  trailer.msgh_audit.val[4] = gid;
  trailer.msgh_audit.val[5] = static_cast<unsigned>(message.sender_pid);
  memcpy(out, &trailer, size);
}

// The port whose queue a receive on `port` or `set` takes from next.
Port* Source(Port* port, PortSet* set) COMPAT_REQUIRES(g_ipc_lock) {
  if (port)
    return port->queue.empty() ? nullptr : port;
  for (auto& member : set->members) {
    if (!member->queue.empty())
      return member.get();
  }
  return nullptr;
}

// Waits for a message on the receive right or port set `entry` names (as
// `rcv_name`), until the deadline: the port holding it, or null with the
// reason in `*result`.
Port* WaitForMessage(Entry* entry,
                     mach_port_name_t rcv_name,
                     const Deadline& deadline,
                     mach_msg_return_t* result) COMPAT_REQUIRES(g_ipc_lock) {
  Port* const port = entry->receive ? entry->port.get() : nullptr;
  PortSet* const set = entry->set.get();
  // Taken before the first wait, and held across waits: the right may be
  // destroyed meanwhile. A message already queued needs neither.
  std::shared_ptr<Port> port_hold;
  std::shared_ptr<PortSet> set_hold;

  Port* source;
  while (!(source = Source(port, set))) {
    if ((port && !port->alive) || (set && !set->alive)) {
      *result = MACH_RCV_PORT_DIED;
      return nullptr;
    }
    if (port && port->receive_name != rcv_name) {
      *result = MACH_RCV_PORT_CHANGED;  // The right left the task.
      return nullptr;
    }
    if (deadline.Passed()) {
      *result = MACH_RCV_TIMED_OUT;
      return nullptr;
    }
    if (!port_hold && !set_hold) {
      // `entry` is still valid: the lock has been held since the look-up.
      if (port)
        port_hold = entry->port;
      else
        set_hold = entry->set;
    }
    WaitQueue& receivers = port ? port->receivers : set->receivers;
    if (deadline.timed())
      receivers.WaitUntil(g_ipc_lock, deadline.at());
    else
      receivers.Wait(g_ipc_lock);
  }
  return source;
}

// The front message of `source` does not fit the buffer: says how much room
// it needs, when the buffer holds a header, and destroys the message unless
// the caller asked to keep it queued.
mach_msg_return_t RefuseTooLarge(Space& space,
                                 Port* source,
                                 mach_msg_size_t needed,
                                 mach_msg_header_t* msg,
                                 mach_msg_option_t option,
                                 mach_msg_size_t rcv_size)
    COMPAT_REQUIRES(g_ipc_lock) {
  if (rcv_size >= sizeof(mach_msg_header_t)) {
    msg->msgh_size = needed;
    if (option & MACH_RCV_LARGE_IDENTITY)
      msg->msgh_local_port = source->receive_name;
  }
  if (!(option & MACH_RCV_LARGE)) {
    std::unique_ptr<Message> dropped = std::move(source->queue.front());
    source->queue.pop_front();
    ++source->seqno;
    source->senders.Broadcast();
    if (source->remote_waiting)
      transport::OnRoom(source);
    space.DestroyMessage(std::move(dropped));
  } else {
    // The message stays for someone else: pass the wake on to the next
    // receiver of its port (receivers of sets are all woken anyway).
    source->receivers.Signal();
  }
  return MACH_RCV_TOO_LARGE;
}

// Writes a taken message into the caller's buffer: the body, the rights of
// its descriptors and reply port under names of this space, the header and
// the trailer.
void CopyOutMessage(Space& space,
                    Port* source,
                    Message* taken,
                    mach_port_seqno_t seqno,
                    mach_msg_size_t trailer_size,
                    mach_msg_header_t* msg) COMPAT_REQUIRES(g_ipc_lock) {
  auto* out = reinterpret_cast<uint8_t*>(msg);
  mach_msg_type_name_t reply_type = MACH_MSG_TYPE_PORT_NONE;
  mach_port_name_t reply_name = MACH_PORT_NULL;
  if (taken->reply) {
    reply_type = ReceivedType(taken->reply->type);
    reply_name = space.CopyOut(std::move(*taken->reply));
  }
  if (!taken->body.empty()) {
    memcpy(out + sizeof(mach_msg_header_t), taken->body.data(),
           taken->body.size());
  }
  for (auto& [offset, right] : taken->descriptor_rights) {
    mach_msg_port_descriptor_t d;
    uint8_t* at = out + sizeof(mach_msg_header_t) + offset;
    memcpy(&d, at, sizeof(d));
    if (right) {
      d.disposition = ReceivedType(right->type);
      d.name = space.CopyOut(std::move(*right));
    }
    memcpy(at, &d, sizeof(d));
  }
  mach_msg_header_t header;
  header.msgh_bits =
      MACH_MSGH_BITS(reply_type, taken->to_send_once
                                     ? MACH_MSG_TYPE_PORT_SEND_ONCE
                                     : MACH_MSG_TYPE_PORT_SEND) |
      taken->bits;
  header.msgh_size = taken->size();
  header.msgh_remote_port = reply_name;
  header.msgh_local_port = source->receive_name;
  header.msgh_voucher_port = MACH_PORT_NULL;
  header.msgh_id = taken->id;
  memcpy(out, &header, sizeof(header));
  WriteTrailer(*taken, seqno, trailer_size, out + taken->size());
}

mach_msg_return_t Receive(mach_msg_header_t* msg,
                          mach_msg_option_t option,
                          mach_msg_size_t rcv_size,
                          mach_port_name_t rcv_name,
                          mach_msg_timeout_t timeout) {
  const mach_msg_size_t trailer_size = TrailerSize(option);
  if (trailer_size == 0)
    return MACH_RCV_INVALID_TRAILER;
  const Deadline deadline(option & MACH_RCV_TIMEOUT, timeout);

  MutexLock lock(g_ipc_lock);
  Space& space = Space::Get();
  Entry* entry = space.Find(rcv_name);
  if (!entry || !(entry->receive || entry->set))
    return MACH_RCV_INVALID_NAME;
  mach_msg_return_t result = MACH_MSG_SUCCESS;
  Port* const source = WaitForMessage(entry, rcv_name, deadline, &result);
  if (!source)
    return result;

  const mach_msg_size_t needed = source->queue.front()->size() + trailer_size;
  if (needed > rcv_size)
    return RefuseTooLarge(space, source, needed, msg, option, rcv_size);

  std::unique_ptr<Message> taken = std::move(source->queue.front());
  source->queue.pop_front();
  const mach_port_seqno_t seqno = source->seqno++;
  source->senders.Broadcast();
  if (source->remote_waiting)
    transport::OnRoom(source);
  CopyOutMessage(space, source, taken.get(), seqno, trailer_size, msg);
  return MACH_MSG_SUCCESS;
}

void DestroyReceivedRight(mach_port_name_t name, mach_msg_type_name_t type) {
  if (!MACH_PORT_VALID(name))
    return;
  switch (type) {
    case MACH_MSG_TYPE_PORT_SEND:
    case MACH_MSG_TYPE_PORT_SEND_ONCE:
      mach_port_deallocate(mach_task_self(), name);
      break;
    case MACH_MSG_TYPE_PORT_RECEIVE:
      mach_port_mod_refs(mach_task_self(), name, MACH_PORT_RIGHT_RECEIVE, -1);
      break;
    default:
      break;  // Rights the message only named, or made: nothing is owned.
  }
}

}  // namespace

extern "C" {

mach_msg_return_t mach_msg(mach_msg_header_t* msg,
                           mach_msg_option_t option,
                           mach_msg_size_t send_size,
                           mach_msg_size_t rcv_size,
                           mach_port_name_t rcv_name,
                           mach_msg_timeout_t timeout,
                           mach_port_name_t notify) {
  // What the call destroys may need telling to other processes.
  transport::AfterUnlock after;
  if (option & MACH_SEND_MSG) {
    mach_msg_return_t mr = Send(msg, option, send_size, timeout);
    if (mr != MACH_MSG_SUCCESS)
      return mr;
  }
  if (option & MACH_RCV_MSG)
    return Receive(msg, option, rcv_size, rcv_name, timeout);
  return MACH_MSG_SUCCESS;
}

mach_msg_return_t mach_msg_send(mach_msg_header_t* msg) {
  return mach_msg(msg, MACH_SEND_MSG, msg->msgh_size, 0, MACH_PORT_NULL,
                  MACH_MSG_TIMEOUT_NONE, MACH_PORT_NULL);
}

mach_msg_return_t mach_msg_receive(mach_msg_header_t* msg) {
  return mach_msg(msg, MACH_RCV_MSG, 0, msg->msgh_size, msg->msgh_local_port,
                  MACH_MSG_TIMEOUT_NONE, MACH_PORT_NULL);
}

void mach_msg_destroy(mach_msg_header_t* msg) {
  DestroyReceivedRight(msg->msgh_remote_port,
                       MACH_MSGH_BITS_REMOTE(msg->msgh_bits));
  if (!(msg->msgh_bits & MACH_MSGH_BITS_COMPLEX))
    return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(msg);
  mach_msg_size_t count;
  memcpy(&count, bytes + sizeof(mach_msg_header_t), sizeof(count));
  const PortDescriptors descriptors(bytes, count);
  for (mach_msg_size_t i = 0; i < count; ++i) {
    if (PortDescriptors::OffsetOf(i) + kPortDescriptorSize > msg->msgh_size)
      break;
    const mach_msg_port_descriptor_t d = descriptors[i];
    if (d.type == MACH_MSG_PORT_DESCRIPTOR)
      DestroyReceivedRight(d.name, d.disposition);
  }
}

kern_return_t mach_port_peek(ipc_space_t task,
                             mach_port_name_t name,
                             mach_msg_trailer_type_t trailer_type,
                             mach_port_seqno_t* seqno,
                             mach_msg_size_t* msg_size,
                             mach_msg_id_t* msg_id,
                             mach_msg_trailer_info_t trailer_info,
                             mach_msg_type_number_t* trailer_info_size) {
  if (!compat::internal::IsSelf(task))
    return KERN_INVALID_TASK;
  const mach_msg_size_t trailer_size = TrailerSize(trailer_type);
  if (trailer_size == 0)
    return KERN_INVALID_VALUE;
  MutexLock lock(g_ipc_lock);
  Entry* entry = Space::Get().Find(name);
  if (!entry)
    return KERN_INVALID_NAME;
  if (!entry->receive)
    return KERN_INVALID_RIGHT;
  Port* port = entry->port.get();
  if (port->queue.empty())
    return KERN_FAILURE;
  size_t index = 0;
  if (*seqno != 0) {
    if (*seqno < port->seqno || *seqno - port->seqno >= port->queue.size())
      return KERN_FAILURE;
    index = *seqno - port->seqno;
  }
  const Message& message = *port->queue[index];
  *seqno = port->seqno + static_cast<mach_port_seqno_t>(index);
  *msg_size = message.size();
  *msg_id = message.id;
  if (trailer_info && trailer_info_size) {
    uint8_t trailer[sizeof(mach_msg_audit_trailer_t)];
    WriteTrailer(message, *seqno, trailer_size, trailer);
    mach_msg_type_number_t n = std::min(*trailer_info_size, trailer_size);
    memcpy(trailer_info, trailer, n);
    *trailer_info_size = n;
  }
  return KERN_SUCCESS;
}

}  // extern "C"
