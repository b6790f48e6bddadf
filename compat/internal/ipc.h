// The Mach port model: the task's name space, ports with their message
// queues and queue limits, port sets, and the rights that messages carry.
// Everything here is guarded by one lock, g_ipc_lock, the way a kernel
// would serialise port operations; blocking receives wait on wait queues
// of the port or set, blocking sends on a condition variable of the port.
//
// A port whose receive right is in another process is a proxy here: it
// holds the names of this task's rights to it, and the transport
// (transport.h) carries what is sent through them to its owner.
#ifndef COMPAT_INTERNAL_IPC_H_
#define COMPAT_INTERNAL_IPC_H_

#include <pthread.h>
#include <sys/types.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <mach/mach.h>

#include "compat/internal/mutex.h"
#include "compat/internal/peer.h"
#include "compat/internal/wait_queue.h"

namespace compat::internal {

extern Mutex g_ipc_lock;

struct MemoryObject;
struct Port;
struct PortSet;

class DeferredWake;

// Told when a port, or a member of a port set, has had a message queued
// (or the port or set went away). Called with the lock held: observers only
// record the fact and wake whoever waits; they never call back into ports.
// With `deferred`, an observer may leave its wake-up to it, for after the
// unlock.
class PortObserver {
 public:
  virtual void OnPortChanged(DeferredWake* deferred)
      COMPAT_REQUIRES(g_ipc_lock) = 0;

 protected:
  ~PortObserver() = default;
};

// A wake-up an observer leaves to a DeferredWake.
class LateWake {
 public:
  virtual void WakeNow() = 0;

 protected:
  ~LateWake() = default;
};

enum class RightType { kSend, kSendOnce, kReceive };

// A right outside any name space: in a message on its way.
struct Right {
  std::shared_ptr<Port> port;
  RightType type;
  // A send-once right to a port of another process: the secret its owner
  // knows that right by.
  uint64_t token = 0;
};

struct Message {
  // Complex flag and the sender's local (reply) disposition as sent.
  mach_msg_bits_t bits = 0;
  mach_msg_id_t id = 0;
  // Whether the message was sent through a send-once right.
  bool to_send_once = false;
  // Everything after the header. Port descriptors keep their layout; their
  // names are filled in at receive time from `descriptor_rights`.
  std::vector<uint8_t> body;
  std::optional<Right> reply;
  // Offsets into `body` of the port descriptors, with their rights (none
  // for MACH_PORT_NULL or a dead name).
  std::vector<std::pair<size_t, std::optional<Right>>> descriptor_rights;
  pid_t sender_pid = 0;
  uid_t sender_uid = 0;
  gid_t sender_gid = 0;

  mach_msg_size_t size() const {
    return static_cast<mach_msg_size_t>(sizeof(mach_msg_header_t) +
                                        body.size());
  }
};

struct Port {
  // A memory entry has no receive right in the task: messages cannot be
  // sent to it, and it lives while send rights to it do.
  enum class Kind { kIpc, kThread, kTask, kBootstrap, kMemoryEntry };

  explicit Port(Kind kind) : kind(kind) {}

  const Kind kind;
  // False once the receive right is destroyed (for a thread port: once the
  // thread has ended).
  bool alive COMPAT_GUARDED_BY(g_ipc_lock) = true;
  // The name of the receive right in the space; 0 while the right travels
  // in a message.
  mach_port_name_t receive_name COMPAT_GUARDED_BY(g_ipc_lock) = 0;
  std::deque<std::unique_ptr<Message>> queue COMPAT_GUARDED_BY(g_ipc_lock);
  mach_port_msgcount_t qlimit COMPAT_GUARDED_BY(g_ipc_lock) =
      MACH_PORT_QLIMIT_DEFAULT;
  // Sequence number of the next message to be received.
  mach_port_seqno_t seqno COMPAT_GUARDED_BY(g_ipc_lock) = 0;
  mach_port_context_t context COMPAT_GUARDED_BY(g_ipc_lock) = 0;
  std::vector<PortSet*> sets COMPAT_GUARDED_BY(g_ipc_lock);
  std::vector<PortObserver*> observers COMPAT_GUARDED_BY(g_ipc_lock);
  // A message arrived, or the port died or moved. A message wakes one
  // receiver; one that leaves it queued (MACH_RCV_LARGE) wakes the next.
  WaitQueue receivers;
  CondVar senders;  // room in the queue, or the port died

  // Thread ports only.
  pthread_t thread{};
  pid_t tid = 0;
  std::map<int, std::vector<integer_t>> policies COMPAT_GUARDED_BY(g_ipc_lock);

  // Memory entries only; set before the port is named and never changed.
  std::shared_ptr<MemoryObject> memory;

  // Across processes. Null until a right to the port first leaves the
  // process; never changed after.
  PortIdentity identity COMPAT_GUARDED_BY(g_ipc_lock);
  // The process holding the receive right; null while it is this one.
  PeerKey owner COMPAT_GUARDED_BY(g_ipc_lock);
  // The receive right is on its way to another process: senders wait until
  // it has arrived there (or come back).
  bool moving COMPAT_GUARDED_BY(g_ipc_lock) = false;
  // Send-once rights to this port that other processes hold, by token,
  // with the process holding each.
  std::unordered_map<uint64_t, PeerKey> once_tokens
      COMPAT_GUARDED_BY(g_ipc_lock);
  // Processes that may hold rights to this port, told when it dies or
  // moves.
  std::vector<PeerKey> holders COMPAT_GUARDED_BY(g_ipc_lock);
  // Messages from other processes waiting for room in the queue.
  uint32_t remote_waiting COMPAT_GUARDED_BY(g_ipc_lock) = 0;

  bool remote() const COMPAT_REQUIRES(g_ipc_lock) { return !owner.null(); }
};

struct PortSet {
  bool alive COMPAT_GUARDED_BY(g_ipc_lock) = true;
  std::vector<std::shared_ptr<Port>> members COMPAT_GUARDED_BY(g_ipc_lock);
  std::vector<PortObserver*> observers COMPAT_GUARDED_BY(g_ipc_lock);
  WaitQueue receivers;
};

// One receiver of a port, and the observers' wake-ups, to deliver once the
// caller has released the lock. A receiver (or a kqueue wait) woken while
// its waker still holds the lock would only block on the lock in turn:
// waking it afterwards spares it that second sleep. Hold one in a scope
// around the lock, so that it wakes after the unlock.
class DeferredWake {
 public:
  DeferredWake() = default;
  DeferredWake(const DeferredWake&) = delete;
  DeferredWake& operator=(const DeferredWake&) = delete;
  // The port and the wakes are kept alive until they are delivered.
  ~DeferredWake() {
    if (port_)
      port_->receivers.Signal();
    for (size_t i = 0; i < late_count_ && i < kInlineLate; ++i)
      late_[i]->WakeNow();
    for (auto& wake : more_late_)
      wake->WakeNow();
  }

  void Set(std::shared_ptr<Port> port) { port_ = std::move(port); }
  void Defer(std::shared_ptr<LateWake> wake) {
    if (late_count_ < kInlineLate)
      late_[late_count_] = std::move(wake);
    else
      more_late_.push_back(std::move(wake));
    ++late_count_;
  }

 private:
  // A message wakes its port's observers: usually one.
  static constexpr size_t kInlineLate = 2;

  std::shared_ptr<Port> port_;
  std::shared_ptr<LateWake> late_[kInlineLate];
  size_t late_count_ = 0;
  std::vector<std::shared_ptr<LateWake>> more_late_;
};

// What one name holds. A task names every send right to one port, and the
// receive right of that port, with a single name; each send-once right and
// each port set has a name of its own.
struct Entry {
  std::shared_ptr<Port> port;
  std::shared_ptr<PortSet> set;
  bool receive = false;
  mach_port_urefs_t send = 0;
  bool send_once = false;
  // The token of a send-once right to a port of another process.
  uint64_t once_token = 0;
  mach_port_urefs_t dead = 0;

  bool empty() const {
    return !receive && send == 0 && !send_once && dead == 0 && !set;
  }
};

// The task's name space.
class Space {
 public:
  static Space& Get();

  static constexpr mach_port_name_t kTaskName = 0x103;
  static constexpr mach_port_name_t kBootstrapName = 0x107;

  mach_port_name_t task_name() const { return kTaskName; }

  Entry* Find(mach_port_name_t name) COMPAT_REQUIRES(g_ipc_lock);
  // A fresh name holding `entry`.
  mach_port_name_t Insert(Entry entry) COMPAT_REQUIRES(g_ipc_lock);
  // Gives `name` back a right taken from it with `disposition` by a send
  // that failed: the name holds it again as if it had never been sent (a
  // right to a port that died meanwhile comes back as a dead name). Rights
  // only copied or made are just dropped.
  void PutBack(mach_port_name_t name,
               mach_msg_type_name_t disposition,
               Right right,
               const std::vector<std::shared_ptr<PortSet>>& sets)
      COMPAT_REQUIRES(g_ipc_lock);
  // The port sets `port` is a member of, owned.
  std::vector<std::shared_ptr<PortSet>> SetsOf(const Port* port)
      COMPAT_REQUIRES(g_ipc_lock);
  // Lets go of the port once the name holds no right to it, and forgets
  // the name once it holds nothing at all.
  void Tidy(mach_port_name_t name) COMPAT_REQUIRES(g_ipc_lock);
  // The name under which the task holds send or receive rights to `port`.
  mach_port_name_t NameOf(const Port* port) COMPAT_REQUIRES(g_ipc_lock);

  // Gives the task a right taken out of a message; returns its name
  // (MACH_PORT_DEAD for a right to a dead port).
  mach_port_name_t CopyOut(Right right) COMPAT_REQUIRES(g_ipc_lock);

  // Destroys the receive right of `port`: the port dies, its queued
  // messages are destroyed, the task's rights to it become dead names and
  // everyone waiting on it is woken.
  void KillPort(const std::shared_ptr<Port>& port) COMPAT_REQUIRES(g_ipc_lock);
  void DestroyRight(Right right) COMPAT_REQUIRES(g_ipc_lock);
  // Queues the notification that a send-once right to `port` (here) was
  // destroyed unused.
  void NotifySendOnceDestroyed(const std::shared_ptr<Port>& port)
      COMPAT_REQUIRES(g_ipc_lock);
  void DestroyMessage(std::unique_ptr<Message> message)
      COMPAT_REQUIRES(g_ipc_lock);
  void DestroyPortSet(mach_port_name_t name) COMPAT_REQUIRES(g_ipc_lock);

  // In a forked child: the task starts with a fresh name space holding only
  // its own port and its bootstrap port.
  void ForgetAllAfterFork() COMPAT_REQUIRES(g_ipc_lock);

  // Queues a message on a live port and wakes its receivers and observers.
  // With `deferred_wake`, the port's own receivers are not woken here: one
  // of them is woken through it once the lock is released (one message
  // needs one receiver; a receiver that leaves the message queued passes
  // the wake on).
  void Enqueue(std::shared_ptr<Port> port,
               std::unique_ptr<Message> message,
               DeferredWake* deferred_wake = nullptr)
      COMPAT_REQUIRES(g_ipc_lock);
  // Wakes receivers and observers of the port and of the sets holding it;
  // with `deferred_wake`, the port's own receivers as Enqueue says.
  void NotifyChanged(std::shared_ptr<Port> port,
                     DeferredWake* deferred_wake = nullptr)
      COMPAT_REQUIRES(g_ipc_lock);

 private:
  Space();

  mach_port_name_t next_name_ COMPAT_GUARDED_BY(g_ipc_lock) = 0x10b;
  std::unordered_map<mach_port_name_t, Entry> entries_
      COMPAT_GUARDED_BY(g_ipc_lock);
  std::unordered_map<const Port*, mach_port_name_t> names_
      COMPAT_GUARDED_BY(g_ipc_lock);
};

// Whether `task` names this task.
bool IsSelf(ipc_space_t task);

// The port of a thread, registered on first use. Null for a thread port
// name that is not one.
std::shared_ptr<Port> ThreadPortForName(mach_port_name_t name)
    COMPAT_REQUIRES(g_ipc_lock);

// In a forked child: forgets the threads' ports and the forking thread's
// names, which the fresh name space no longer holds.
void ForgetThreadsAfterFork() COMPAT_REQUIRES(g_ipc_lock);

}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_IPC_H_
