// The transport between processes: the endpoint and its compat thread,
// connections, proxies, the sending and the delivery of messages, peers'
// exits, and the bootstrap services' sockets.

#include "compat/internal/transport.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <mach/notify.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <servers/bootstrap.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "compat/internal/descriptors.h"
#include "compat/internal/eintr.h"
#include "compat/internal/memory_entry.h"
#include "compat/internal/spin.h"
#include "compat/internal/wire.h"

namespace compat::internal {
namespace transport {
namespace {

using wire::Frame;
using wire::Kind;
using wire::Result;
using wire::RightKind;

// ---------------------------------------------------------------------------
// Who this process is, and where the user's sockets live.

// The start time of process `pid` in clock ticks since boot, field 22 of
// its stat file; nullopt when there is no such process.
std::optional<uint64_t> StartTime(pid_t pid) {
  char path[48];
  snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(pid));
  const int fd = RetryOnEintr([&] { return open(path, O_RDONLY | O_CLOEXEC); });
  if (fd == -1)
    return std::nullopt;
  char buffer[1024];
  const ssize_t n =
      RetryOnEintr([&] { return read(fd, buffer, sizeof(buffer) - 1); });
  RawClose(fd);
  if (n <= 0)
    return std::nullopt;
  buffer[n] = '\0';
  // The command name, in parentheses, may hold spaces and parentheses: the
  // fields are counted from the last ')'.
  const char* at = strrchr(buffer, ')');
  if (!at)
    return std::nullopt;
  ++at;
  for (int field = 3; field <= 22; ++field) {
    while (*at == ' ')
      ++at;
    if (!*at)
      return std::nullopt;
    if (field == 22) {
      char* end;
      errno = 0;
      const unsigned long long start = strtoull(at, &end, 10);
      if (errno != 0 || end == at)
        return std::nullopt;
      return start;
    }
    while (*at && *at != ' ')
      ++at;
  }
  return std::nullopt;
}

// The user's directory of endpoints and services.
bool PrivateDirectory(std::string* dir) {
  std::string path = "/tmp/compat-mach-" + std::to_string(geteuid());
  if (!MakePrivateDirectory(path))
    return false;
  *dir = std::move(path);
  return true;
}

uint64_t Fnv1a(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string EndpointName(const PeerKey& key) {
  return "ep-" + std::to_string(geteuid()) + "-" + std::to_string(key.pid) +
         "-" + std::to_string(key.start);
}

// Service names are up to 127 bytes, more than a socket path holds: the
// socket is named by a hash, and the look-up answer names the service,
// which the client checks.
std::string ServiceFileName(const std::string& name) {
  char hex[17];
  snprintf(hex, sizeof(hex), "%016llx",
           static_cast<unsigned long long>(Fnv1a(name)));
  return std::string("svc-") + hex;
}

bool MakeAddress(const std::string& path, sockaddr_un* address) {
  memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof(address->sun_path))
    return false;
  memcpy(address->sun_path, path.data(), path.size());
  return true;
}

void RandomBytes(void* out, size_t size) {
  auto* p = static_cast<uint8_t*>(out);
  while (size > 0) {
    const ssize_t n = getrandom(p, size, 0);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
    }
  }
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---------------------------------------------------------------------------
// Frames on sockets.

struct Credentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Sends one frame; false with errno on failure. Blocking unless
// `nonblocking`.
bool SendFrame(int fd,
               const std::vector<uint8_t>& bytes,
               const std::vector<int>& fds,
               bool nonblocking) {
  iovec iov = {const_cast<uint8_t*>(bytes.data()), bytes.size()};
  msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(
      cmsghdr) char control[CMSG_SPACE(sizeof(int) * wire::kMaxDescriptors)];
  if (!fds.empty()) {
    if (fds.size() > wire::kMaxDescriptors) {
      errno = EMSGSIZE;
      return false;
    }
    const size_t length = sizeof(int) * fds.size();
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(length);
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(length);
    memcpy(CMSG_DATA(c), fds.data(), length);
  }
  const int flags = MSG_NOSIGNAL | (nonblocking ? MSG_DONTWAIT : 0);
  const ssize_t n = RetryOnEintr([&] { return sendmsg(fd, &msg, flags); });
  return n == static_cast<ssize_t>(bytes.size());
}

enum class ReadResult { kFrame, kAgain, kClosed, kBroken };

// Room for the frames a thread reads back: answers and look-up answers.
constexpr size_t kSmallFrameSize = 512;

// Reads one frame of at most `capacity` bytes into `buffer`, with its
// descriptors and credentials. Descriptors that arrive are owned at once,
// so that none leaks whatever the frame holds; a larger frame is broken.
ReadResult ReadFrame(int fd,
                     bool nonblocking,
                     uint8_t* buffer,
                     size_t capacity,
                     size_t* size,
                     std::vector<UniqueFd>* fds,
                     Credentials* credentials) {
  iovec iov = {buffer, capacity};
  msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(
      cmsghdr) char control[CMSG_SPACE(sizeof(int) * wire::kMaxDescriptors) +
                            CMSG_SPACE(sizeof(ucred))];
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  const int flags = MSG_CMSG_CLOEXEC | (nonblocking ? MSG_DONTWAIT : 0);
  const ssize_t n = RetryOnEintr([&] { return recvmsg(fd, &msg, flags); });
  if (n == -1) {
    return errno == EAGAIN || errno == EWOULDBLOCK ? ReadResult::kAgain
                                                   : ReadResult::kBroken;
  }
  fds->clear();
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET)
      continue;
    if (c->cmsg_type == SCM_RIGHTS) {
      const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int received;
        memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
        fds->emplace_back(received);
      }
    } else if (c->cmsg_type == SCM_CREDENTIALS &&
               c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
      ucred cred;
      memcpy(&cred, CMSG_DATA(c), sizeof(cred));
      credentials->pid = cred.pid;
      credentials->uid = cred.uid;
      credentials->gid = cred.gid;
    }
  }
  if (n == 0 && fds->empty())
    return ReadResult::kClosed;
  if (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC))
    return ReadResult::kBroken;
  *size = static_cast<size_t>(n);
  return ReadResult::kFrame;
}

bool PeerCredentials(int fd, ucred* cred) {
  socklen_t length = sizeof(*cred);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, cred, &length) == 0 &&
         length == sizeof(*cred);
}

std::vector<uint8_t> EncodeNotice(const Frame& frame) {
  std::vector<int> fds;
  return wire::Encode(frame, &fds);
}

// ---------------------------------------------------------------------------
// The process's transport state. Guarded by g_ipc_lock; the descriptors it
// names are read and written without the lock (answers to senders are
// written under it), and closed only under it, by the compat thread (or by
// a forked child, which has no other thread).

struct Peer {
  UniqueFd pidfd;
  uint64_t watch = 0;
  // The compat thread's own connection to the peer, for its notices, with
  // what it could not write yet.
  UniqueFd conn;
  uint64_t conn_watch = 0;
  bool conn_failed = false;
  std::deque<std::vector<uint8_t>> outbox;
};

// A connection another process made to the endpoint.
struct Connection {
  UniqueFd fd;
  pid_t pid = 0;
  // Known once the connection's hello came.
  PeerKey peer;
};

struct Pending {
  uint64_t conn = 0;
  uint64_t request = 0;
  PeerKey from;
  Credentials credentials;
  Frame frame;
  std::shared_ptr<Port> port;
};

struct Service {
  std::string name;
  std::weak_ptr<Port> port;
  int listener = -1;
  uint64_t watch = 0;
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
};

// A service given up: its socket file goes (if it is still ours).
struct Released {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
};

enum class WatchType : uint8_t {
  kWake,
  kEndpoint,
  kConnection,
  kPidfd,
  kService,
  kPeerConn,
};

struct Watch {
  WatchType type;
  uint64_t conn = 0;
  PeerKey peer;
  std::string service;
};

struct State {
  bool started = false;
  bool failed = false;
  PeerKey self;
  std::string dir;
  int epoll = -1;
  int wake = -1;
  int endpoint = -1;
  uint64_t next_id = 1;
  std::unordered_map<uint64_t, Watch> watches;
  std::unordered_map<PortIdentity, std::weak_ptr<Port>, PortIdentityHash> ports;
  // Ports whose receive right moved from here to another process.
  std::unordered_map<PortIdentity, PeerKey, PortIdentityHash> forwarded;
  std::unordered_map<PeerKey, Peer, PeerKeyHash> peers;
  std::unordered_map<uint64_t, Connection> connections;
  std::unordered_map<Port*, std::deque<Pending>> pending;
  std::map<std::string, Service> services;
  // Listeners of released services, for the compat thread to close.
  std::vector<int> to_close;
  // Every thread's connections, which a forked child closes.
  std::unordered_set<int> thread_fds;
};

State& S() COMPAT_REQUIRES(g_ipc_lock) {
  // Never destroyed: the compat thread runs until the process ends.
  static State* state = new State();
  return *state;
}

thread_local bool t_compat_thread = false;

// What a thread queued under the lock for after it.
struct ThreadState {
  std::unordered_map<PeerKey, UniqueFd, PeerKeyHash> conns;
  std::vector<std::pair<PeerKey, std::vector<uint8_t>>> notices;
  std::vector<Released> released;
  uint64_t next_request = 1;
};

// Heap-held, so that it is still there while the thread's other
// thread-local objects are destroyed (a thread's reply port dies then).
thread_local ThreadState* t_state = nullptr;

void FlushThread(ThreadState& state);

struct ThreadStateOwner {
  ~ThreadStateOwner();
};

ThreadState& T() {
  if (!t_state) {
    t_state = new ThreadState();
    thread_local ThreadStateOwner owner;
    (void)owner;
  }
  return *t_state;
}

void CloseThreadConnections(ThreadState& state) {
  if (state.conns.empty())
    return;
  {
    MutexLock lock(g_ipc_lock);
    for (auto& [peer, fd] : state.conns)
      S().thread_fds.erase(fd.get());
  }
  state.conns.clear();
}

ThreadStateOwner::~ThreadStateOwner() {
  ThreadState* state = t_state;
  if (!state)
    return;
  FlushThread(*state);
  CloseThreadConnections(*state);
  delete state;
  t_state = nullptr;
}

void Poke() COMPAT_REQUIRES(g_ipc_lock) {
  if (S().wake == -1 || t_compat_thread)
    return;
  const uint64_t one = 1;
  ssize_t rv = write(S().wake, &one, sizeof(one));
  (void)rv;
}

uint64_t NewId() COMPAT_REQUIRES(g_ipc_lock) {
  return S().next_id++;
}

bool AddWatch(int fd, uint32_t events, Watch watch, uint64_t* id)
    COMPAT_REQUIRES(g_ipc_lock) {
  const uint64_t watch_id = NewId();
  epoll_event ev = {};
  ev.events = events;
  ev.data.u64 = watch_id;
  if (epoll_ctl(S().epoll, EPOLL_CTL_ADD, fd, &ev) != 0)
    return false;
  S().watches.emplace(watch_id, std::move(watch));
  *id = watch_id;
  return true;
}

void DropWatch(int fd, uint64_t id) COMPAT_REQUIRES(g_ipc_lock) {
  if (fd >= 0)
    epoll_ctl(S().epoll, EPOLL_CTL_DEL, fd, nullptr);
  S().watches.erase(id);
}

void QueueNotice(const PeerKey& to, const Frame& frame)
    COMPAT_REQUIRES(g_ipc_lock) {
  if (to.null() || to == S().self)
    return;
  T().notices.emplace_back(to, EncodeNotice(frame));
}

Frame Notice(Kind kind, const PortIdentity& identity) {
  Frame frame;
  frame.kind = kind;
  frame.identity = identity;
  return frame;
}

// Tells the sender on connection `conn` what became of its request, at
// once and under the lock. A queued message is receivable as soon as the
// lock is released, and its receiver may then end the process: an answer
// left for later would die with it, and the sender would take a message
// that was delivered for one sent to a dead port. A connection carries one
// request at a time, so the answer always finds room in the socket.
void SendAnswer(uint64_t conn,
                uint64_t request,
                Result result,
                PeerKey peer = PeerKey()) COMPAT_REQUIRES(g_ipc_lock) {
  auto it = S().connections.find(conn);
  if (it == S().connections.end())
    return;
  Frame frame;
  frame.kind = Kind::kAnswer;
  frame.request = request;
  frame.result = result;
  frame.peer = peer;
  SendFrame(it->second.fd.get(), EncodeNotice(frame), {}, true);
}

// ---------------------------------------------------------------------------
// Ports and peers.

PortIdentity NewIdentity() {
  PortIdentity id;
  while (id.null())
    RandomBytes(&id, sizeof(id));
  return id;
}

uint64_t NewToken() {
  uint64_t token = 0;
  while (token == 0)
    RandomBytes(&token, sizeof(token));
  return token;
}

void EnsureIdentity(const std::shared_ptr<Port>& port)
    COMPAT_REQUIRES(g_ipc_lock) {
  if (!port->identity.null())
    return;
  port->identity = NewIdentity();
  S().ports[port->identity] = port;
}

std::shared_ptr<Port> FindPort(const PortIdentity& id)
    COMPAT_REQUIRES(g_ipc_lock) {
  auto it = S().ports.find(id);
  if (it == S().ports.end())
    return nullptr;
  std::shared_ptr<Port> port = it->second.lock();
  if (!port)
    S().ports.erase(it);
  return port;
}

std::shared_ptr<Port> NewDeadPort() COMPAT_REQUIRES(g_ipc_lock) {
  auto dead = std::make_shared<Port>(Port::Kind::kIpc);
  dead->alive = false;
  return dead;
}

void AddHolder(Port* port, const PeerKey& peer) COMPAT_REQUIRES(g_ipc_lock) {
  if (peer.null() || peer == S().self)
    return;
  if (std::find(port->holders.begin(), port->holders.end(), peer) ==
      port->holders.end()) {
    port->holders.push_back(peer);
  }
}

// Watches `key`'s exit from now on; false when it has exited already (or
// never was).
bool EnsurePeer(const PeerKey& key) COMPAT_REQUIRES(g_ipc_lock) {
  State& s = S();
  if (key.null())
    return false;
  if (key == s.self)
    return true;
  if (s.peers.count(key))
    return true;
  if (!s.started)
    return false;
  UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, key.pid, 0)));
  if (!pidfd.valid())
    return false;
  // Checked after the descriptor is open: it pins the process, so a later
  // exit shows on the descriptor rather than as a reused id.
  const std::optional<uint64_t> start = StartTime(key.pid);
  if (!start || *start != key.start)
    return false;
  Watch watch;
  watch.type = WatchType::kPidfd;
  watch.peer = key;
  uint64_t id;
  if (!AddWatch(pidfd.get(), EPOLLIN, watch, &id))
    return false;
  Peer& peer = s.peers[key];
  peer.pidfd = std::move(pidfd);
  peer.watch = id;
  return true;
}

// The Port for a send right to `id`, whose receive right `owner` holds.
std::shared_ptr<Port> ProxyFor(const PortIdentity& id,
                               const PeerKey& owner,
                               const PeerKey& from)
    COMPAT_REQUIRES(g_ipc_lock) {
  if (std::shared_ptr<Port> port = FindPort(id))
    return port;  // Ours, or known already: what we know holds.
  if (owner == S().self || !EnsurePeer(owner))
    return NewDeadPort();
  auto port = std::make_shared<Port>(Port::Kind::kIpc);
  port->identity = id;
  port->owner = owner;
  S().ports[id] = port;
  // The owner knows of holders it gave rights to; of one that got its
  // right from a third process it learns here.
  if (!(owner == from))
    QueueNotice(owner, Notice(Kind::kHold, id));
  return port;
}

// ---------------------------------------------------------------------------
// Delivery: turning a frame's message into a queued message.

struct Origin {
  PeerKey peer;
  Credentials credentials;
};

// Whether the frame's rights can all be taken in: its memory descriptors
// are sealed memfds of the size claimed, and no receive right is one this
// process holds already.
bool Acceptable(wire::Message& message, Frame& frame)
    COMPAT_REQUIRES(g_ipc_lock) {
  bool ok = true;
  std::unordered_set<PortIdentity, PortIdentityHash> receives;
  wire::ForEachRight(
      message, [&](wire::Right& right) COMPAT_REQUIRES(g_ipc_lock) {
        if (!ok)
          return;
        if (right.kind == RightKind::kMemory) {
          uint64_t size;
          vm_prot_t allowed;
          if (!wire::CheckMemoryDescriptor(frame.fds[right.fd_index].get(),
                                           &size, &allowed) ||
              size != right.size) {
            ok = false;
          }
        } else if (right.kind == RightKind::kReceive) {
          if (!receives.insert(right.identity).second) {
            ok = false;
            return;
          }
          std::shared_ptr<Port> port = FindPort(right.identity);
          if (port && (!port->remote() || !port->alive ||
                       port->kind != Port::Kind::kIpc)) {
            ok = false;
          }
        }
      });
  return ok;
}

std::unique_ptr<Message> Materialize(wire::Message& in,
                                     Frame& frame,
                                     const Origin& from)
    COMPAT_REQUIRES(g_ipc_lock);

std::optional<Right> MaterializeRight(wire::Right& in,
                                      Frame& frame,
                                      const Origin& from)
    COMPAT_REQUIRES(g_ipc_lock) {
  State& s = S();
  switch (in.kind) {
    case RightKind::kNone:
      return std::nullopt;
    case RightKind::kDead:
      return Right{NewDeadPort(), RightType::kSend};
    case RightKind::kSend:
      return Right{ProxyFor(in.identity, in.owner, from.peer),
                   RightType::kSend};
    case RightKind::kSendOnce: {
      std::shared_ptr<Port> port = ProxyFor(in.identity, in.owner, from.peer);
      if (!port->alive)
        return Right{port, RightType::kSendOnce};
      if (!port->remote()) {
        // A send-once right to a port of ours comes home: it is ours to
        // account for again.
        if (port->once_tokens.erase(in.token) == 0)
          return Right{NewDeadPort(), RightType::kSendOnce};
        return Right{port, RightType::kSendOnce};
      }
      return Right{port, RightType::kSendOnce, in.token};
    }
    case RightKind::kReceive: {
      std::shared_ptr<Port> port = FindPort(in.identity);
      if (!port) {
        port = std::make_shared<Port>(Port::Kind::kIpc);
        port->identity = in.identity;
        s.ports[in.identity] = port;
      }
      // A proxy of ours becomes the port itself: the names holding send
      // rights to it stay.
      port->owner = PeerKey();
      s.forwarded.erase(in.identity);
      port->qlimit = in.qlimit;
      port->seqno = in.seqno;
      port->holders.clear();
      AddHolder(port.get(), from.peer);
      port->once_tokens.clear();
      std::vector<uint64_t> orphaned;
      for (const auto& [token, holder] : in.once_tokens) {
        if (EnsurePeer(holder))
          port->once_tokens[token] = holder;
        else
          orphaned.push_back(token);
      }
      for (wire::Message& queued : in.queue)
        port->queue.push_back(Materialize(queued, frame, from));
      // Send-once rights whose holder is gone were destroyed with it.
      for (size_t i = 0; i < orphaned.size(); ++i)
        Space::Get().NotifySendOnceDestroyed(port);
      return Right{port, RightType::kReceive};
    }
    case RightKind::kMemory: {
      std::shared_ptr<Port> port = FindPort(in.identity);
      if (port && port->kind == Port::Kind::kMemoryEntry && port->alive)
        return Right{port, RightType::kSend};
      UniqueFd fd = std::move(frame.fds[in.fd_index]);
      uint64_t size = 0;
      vm_prot_t allowed = 0;
      if (!wire::CheckMemoryDescriptor(fd.get(), &size, &allowed))
        return Right{NewDeadPort(), RightType::kSend};
      port = std::make_shared<Port>(Port::Kind::kMemoryEntry);
      port->memory = std::make_shared<MemoryObject>(
          fd.release(), size, in.max_protection & allowed);
      port->identity = in.identity;
      s.ports[in.identity] = port;
      return Right{port, RightType::kSend};
    }
  }
  return std::nullopt;
}

std::unique_ptr<Message> Materialize(wire::Message& in,
                                     Frame& frame,
                                     const Origin& from) {
  auto message = std::make_unique<Message>();
  message->id = in.id;
  message->bits = in.complex ? MACH_MSGH_BITS_COMPLEX : 0;
  message->to_send_once = in.to_send_once;
  message->body = std::move(in.body);
  message->sender_pid = from.credentials.pid;
  message->sender_uid = from.credentials.uid;
  message->sender_gid = from.credentials.gid;
  if (in.reply)
    message->reply = MaterializeRight(*in.reply, frame, from);
  for (size_t i = 0; i < in.descriptors.size(); ++i) {
    const size_t offset =
        sizeof(mach_msg_body_t) + i * sizeof(mach_msg_port_descriptor_t);
    std::optional<Right> right =
        MaterializeRight(in.descriptors[i], frame, from);
    if (!right) {
      // The sender's name means nothing here: only "none" and "dead" do.
      mach_port_name_t name;
      memcpy(&name, message->body.data() + offset, sizeof(name));
      if (name != MACH_PORT_DEAD) {
        name = MACH_PORT_NULL;
        memcpy(message->body.data() + offset, &name, sizeof(name));
      }
    }
    message->descriptor_rights.emplace_back(offset, std::move(right));
  }
  return message;
}

Result Deliver(const std::shared_ptr<Port>& port,
               Frame& frame,
               const Origin& from,
               DeferredWake* wake) COMPAT_REQUIRES(g_ipc_lock) {
  if (frame.dest_token != 0 && !port->once_tokens.count(frame.dest_token))
    return Result::kDead;
  if (!Acceptable(frame.message, frame))
    return Result::kRefused;
  if (frame.dest_token != 0)
    port->once_tokens.erase(frame.dest_token);
  std::unique_ptr<Message> message = Materialize(frame.message, frame, from);
  message->to_send_once = frame.dest_token != 0;
  Space::Get().Enqueue(port, std::move(message), wake);
  return Result::kQueued;
}

// Answers every message waiting for room in `port` with `result`.
void AnswerWaiting(Port* port, Result result, const PeerKey& peer)
    COMPAT_REQUIRES(g_ipc_lock) {
  auto it = S().pending.find(port);
  if (it == S().pending.end())
    return;
  for (Pending& p : it->second)
    SendAnswer(p.conn, p.request, result, peer);
  S().pending.erase(it);
  port->remote_waiting = 0;
}

void HandleSend(uint64_t conn,
                const PeerKey& from_peer,
                Frame& frame,
                const Credentials& credentials,
                DeferredWake* wake) COMPAT_REQUIRES(g_ipc_lock) {
  State& s = S();
  const Origin from{from_peer, credentials};
  std::shared_ptr<Port> port = FindPort(frame.dest);
  if (!port) {
    auto fwd = s.forwarded.find(frame.dest);
    if (fwd != s.forwarded.end())
      SendAnswer(conn, frame.request, Result::kMoved, fwd->second);
    else
      SendAnswer(conn, frame.request, Result::kDead);
    return;
  }
  if (port->remote()) {
    SendAnswer(conn, frame.request, Result::kMoved, port->owner);
    return;
  }
  if (!port->alive || port->kind != Port::Kind::kIpc) {
    SendAnswer(conn, frame.request, Result::kDead);
    return;
  }
  const bool to_send_once = frame.dest_token != 0;
  const bool full = !to_send_once && port->queue.size() >= port->qlimit;
  if (port->moving || full) {
    if (frame.deadline_ns == 0 ||
        (frame.deadline_ns > 0 && NowNs() >= frame.deadline_ns)) {
      SendAnswer(conn, frame.request, Result::kTimedOut);
      return;
    }
    Pending pending;
    pending.conn = conn;
    pending.request = frame.request;
    pending.from = from_peer;
    pending.credentials = credentials;
    pending.port = port;
    pending.frame = std::move(frame);
    s.pending[port.get()].push_back(std::move(pending));
    ++port->remote_waiting;
    return;
  }
  SendAnswer(conn, frame.request, Deliver(port, frame, from, wake));
}

void KillProxy(const std::shared_ptr<Port>& port) COMPAT_REQUIRES(g_ipc_lock) {
  if (port->alive)
    Space::Get().KillPort(port);
}

void HandleNotice(const PeerKey& from, Frame& frame)
    COMPAT_REQUIRES(g_ipc_lock) {
  State& s = S();
  std::shared_ptr<Port> port = FindPort(frame.identity);
  switch (frame.kind) {
    case Kind::kDied:
      // Only the owner speaks for its port.
      if (port && port->remote() && port->owner == from)
        KillProxy(port);
      if (auto it = s.forwarded.find(frame.identity);
          it != s.forwarded.end() && it->second == from) {
        s.forwarded.erase(it);
      }
      break;
    case Kind::kMoved:
      if (port && port->remote() && port->owner == from) {
        if (frame.peer == s.self)
          break;  // It came here; the frame that brought it says so.
        port->owner = frame.peer;
        if (!EnsurePeer(frame.peer))
          KillProxy(port);
        else
          QueueNotice(frame.peer, Notice(Kind::kHold, frame.identity));
      }
      break;
    case Kind::kHold:
      if (port && !port->remote()) {
        if (port->alive && EnsurePeer(from))
          AddHolder(port.get(), from);
        else if (!port->alive)
          QueueNotice(from, Notice(Kind::kDied, frame.identity));
      } else {
        PeerKey now;
        if (port)
          now = port->owner;
        else if (auto it = s.forwarded.find(frame.identity);
                 it != s.forwarded.end())
          now = it->second;
        Frame answer =
            Notice(now.null() ? Kind::kDied : Kind::kMoved, frame.identity);
        answer.peer = now;
        QueueNotice(from, answer);
      }
      break;
    case Kind::kOnceDestroyed:
    case Kind::kRehome: {
      if (port && !port->remote()) {
        auto it = port->once_tokens.find(frame.token);
        if (it == port->once_tokens.end())
          break;
        if (frame.kind == Kind::kRehome && EnsurePeer(frame.peer)) {
          it->second = frame.peer;
          break;
        }
        port->once_tokens.erase(it);
        Space::Get().NotifySendOnceDestroyed(port);
        break;
      }
      // The port moved on: its new owner keeps its tokens.
      PeerKey now;
      if (port)
        now = port->owner;
      else if (auto it = s.forwarded.find(frame.identity);
               it != s.forwarded.end())
        now = it->second;
      if (!now.null())
        QueueNotice(now, frame);
      break;
    }
    default:
      break;
  }
}

// `key` has exited: the ports it owned die, the send-once rights it held
// are destroyed, and what it was sending is forgotten.
void PeerExited(const PeerKey& key) COMPAT_REQUIRES(g_ipc_lock) {
  State& s = S();
  std::vector<std::shared_ptr<Port>> owned;
  std::vector<std::shared_ptr<Port>> orphaned;
  for (auto it = s.ports.begin(); it != s.ports.end();) {
    std::shared_ptr<Port> port = it->second.lock();
    if (!port) {
      it = s.ports.erase(it);
      continue;
    }
    if (port->remote()) {
      if (port->owner == key)
        owned.push_back(port);
    } else {
      for (auto t = port->once_tokens.begin(); t != port->once_tokens.end();) {
        if (t->second == key) {
          orphaned.push_back(port);
          t = port->once_tokens.erase(t);
        } else {
          ++t;
        }
      }
      port->holders.erase(
          std::remove(port->holders.begin(), port->holders.end(), key),
          port->holders.end());
    }
    ++it;
  }
  for (auto it = s.forwarded.begin(); it != s.forwarded.end();) {
    if (it->second == key)
      it = s.forwarded.erase(it);
    else
      ++it;
  }
  for (auto it = s.pending.begin(); it != s.pending.end();) {
    auto& queue = it->second;
    const size_t before = queue.size();
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [&](const Pending& p) { return p.from == key; }),
                queue.end());
    it->first->remote_waiting -= static_cast<uint32_t>(before - queue.size());
    if (queue.empty())
      it = s.pending.erase(it);
    else
      ++it;
  }
  for (auto& port : owned)
    KillProxy(port);
  for (auto& port : orphaned)
    Space::Get().NotifySendOnceDestroyed(port);
}

// ---------------------------------------------------------------------------
// Connections a thread makes.

// A connection to `key`'s endpoint, after checking that the process behind
// it is `key` and of this user; -1 when it cannot be reached.
int Connect(const std::string& dir,
            const PeerKey& key,
            const PeerKey& self,
            bool nonblocking) {
  sockaddr_un address;
  if (!MakeAddress(dir + "/" + EndpointName(key), &address))
    return -1;
  UniqueFd fd(socket(
      AF_UNIX,
      SOCK_SEQPACKET | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0));
  if (!fd.valid())
    return -1;
  const int rv = RetryOnEintr([&] {
    return connect(fd.get(), reinterpret_cast<sockaddr*>(&address),
                   sizeof(address));
  });
  if (rv != 0)
    return -1;
  ucred cred;
  if (!PeerCredentials(fd.get(), &cred) || cred.uid != geteuid() ||
      cred.pid != key.pid) {
    return -1;
  }
  Frame hello;
  hello.kind = Kind::kHello;
  hello.start = self.start;
  if (!SendFrame(fd.get(), EncodeNotice(hello), {}, nonblocking))
    return -1;
  return fd.release();
}

int ThreadConnection(const PeerKey& key) COMPAT_EXCLUDES(g_ipc_lock) {
  ThreadState& t = T();
  auto it = t.conns.find(key);
  if (it != t.conns.end())
    return it->second.get();
  std::string dir;
  PeerKey self;
  {
    MutexLock lock(g_ipc_lock);
    if (!S().started)
      return -1;
    dir = S().dir;
    self = S().self;
  }
  UniqueFd fd(Connect(dir, key, self, false));
  if (!fd.valid())
    return -1;
  {
    MutexLock lock(g_ipc_lock);
    S().thread_fds.insert(fd.get());
  }
  const int raw = fd.get();
  t.conns.emplace(key, std::move(fd));
  return raw;
}

void DropThreadConnection(const PeerKey& key) COMPAT_EXCLUDES(g_ipc_lock) {
  ThreadState& t = T();
  auto it = t.conns.find(key);
  if (it == t.conns.end())
    return;
  {
    MutexLock lock(g_ipc_lock);
    S().thread_fds.erase(it->second.get());
  }
  t.conns.erase(it);
}

void ReleaseServiceFile(const std::string& dir, const Released& released) {
  UniqueFd dir_fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.valid())
    flock(dir_fd.get(), LOCK_EX);
  struct stat st;
  // Only our own socket goes: another process may have replaced it.
  if (lstat(released.path.c_str(), &st) == 0 && st.st_dev == released.dev &&
      st.st_ino == released.ino) {
    unlink(released.path.c_str());
  }
}

void FlushThread(ThreadState& t) {
  if (t.notices.empty() && t.released.empty())
    return;
  std::vector<std::pair<PeerKey, std::vector<uint8_t>>> notices;
  notices.swap(t.notices);
  std::vector<Released> released;
  released.swap(t.released);
  for (auto& [peer, bytes] : notices) {
    const int fd = ThreadConnection(peer);
    if (fd == -1)
      continue;
    if (!SendFrame(fd, bytes, {}, false))
      DropThreadConnection(peer);
  }
  if (!released.empty()) {
    std::string dir;
    {
      MutexLock lock(g_ipc_lock);
      dir = S().dir;
    }
    for (const Released& r : released)
      ReleaseServiceFile(dir, r);
  }
}

// ---------------------------------------------------------------------------
// The compat thread.

void* CompatThreadMain(void*);

// Removes endpoints of processes that have ended: each process leaves its
// socket file behind.
void SweepEndpoints(const std::string& dir) {
  const std::string prefix = "ep-" + std::to_string(geteuid()) + "-";
  UniqueFd dir_fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.valid())
    return;
  DIR* listing = fdopendir(dup(dir_fd.get()));
  if (!listing)
    return;
  while (dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0)
      continue;
    unsigned long pid = 0;
    unsigned long long start = 0;
    if (sscanf(name.c_str() + prefix.size(), "%lu-%llu", &pid, &start) != 2)
      continue;
    const std::optional<uint64_t> now = StartTime(static_cast<pid_t>(pid));
    if (!now || *now != start)
      unlinkat(dir_fd.get(), name.c_str(), 0);
  }
  closedir(listing);
}

bool Start() COMPAT_REQUIRES(g_ipc_lock) {
  State& s = S();
  if (s.started)
    return true;
  if (s.failed)
    return false;
  std::string dir;
  const std::optional<uint64_t> start = StartTime(getpid());
  if (!PrivateDirectory(&dir) || !start) {
    s.failed = true;
    return false;
  }
  const PeerKey self{getpid(), *start};
  UniqueFd epoll(epoll_create1(EPOLL_CLOEXEC));
  UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  UniqueFd endpoint(
      socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  sockaddr_un address;
  const std::string path = dir + "/" + EndpointName(self);
  if (!epoll.valid() || !wake.valid() || !endpoint.valid() ||
      !MakeAddress(path, &address)) {
    s.failed = true;
    return false;
  }
  const int on = 1;
  setsockopt(endpoint.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof(on));
  SweepEndpoints(dir);
  // A file of this name is an earlier process's with our id and start
  // time, which cannot be alive: ours.
  unlink(path.c_str());
  if (bind(endpoint.get(), reinterpret_cast<sockaddr*>(&address),
           sizeof(address)) != 0 ||
      listen(endpoint.get(), SOMAXCONN) != 0) {
    s.failed = true;
    return false;
  }
  s.dir = dir;
  s.self = self;
  s.epoll = epoll.release();
  s.wake = wake.release();
  s.endpoint = endpoint.release();
  uint64_t id;
  AddWatch(s.wake, EPOLLIN, Watch{WatchType::kWake}, &id);
  AddWatch(s.endpoint, EPOLLIN, Watch{WatchType::kEndpoint}, &id);

  // The compat thread takes no signals: the program's handlers run on its
  // own threads.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int rv = pthread_create(&thread, &attr, &CompatThreadMain, nullptr);
  pthread_attr_destroy(&attr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (rv != 0) {
    s.failed = true;
    return false;
  }
  s.started = true;
  return true;
}

void CloseConnection(uint64_t id) COMPAT_REQUIRES(g_ipc_lock) {
  State& s = S();
  auto it = s.connections.find(id);
  if (it == s.connections.end())
    return;
  for (auto p = s.pending.begin(); p != s.pending.end();) {
    auto& queue = p->second;
    const size_t before = queue.size();
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [&](const Pending& x) { return x.conn == id; }),
                queue.end());
    p->first->remote_waiting -= static_cast<uint32_t>(before - queue.size());
    if (queue.empty())
      p = s.pending.erase(p);
    else
      ++p;
  }
  // The watch id of a connection is the connection's own id.
  DropWatch(it->second.fd.get(), id);
  s.connections.erase(it);
}

void AcceptConnections() {
  int endpoint;
  {
    MutexLock lock(g_ipc_lock);
    endpoint = S().endpoint;
  }
  for (;;) {
    UniqueFd fd(
        accept4(endpoint, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd.valid()) {
      if (errno == EINTR || errno == ECONNABORTED)
        continue;
      return;
    }
    ucred cred;
    // Only the user's own processes may speak to ours.
    if (!PeerCredentials(fd.get(), &cred) || cred.uid != geteuid())
      continue;
    const int on = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof(on));
    MutexLock lock(g_ipc_lock);
    State& s = S();
    const uint64_t id = NewId();
    epoll_event ev = {};
    ev.events = EPOLLIN;
    ev.data.u64 = id;
    if (epoll_ctl(s.epoll, EPOLL_CTL_ADD, fd.get(), &ev) != 0)
      continue;
    Watch watch;
    watch.type = WatchType::kConnection;
    watch.conn = id;
    s.watches.emplace(id, watch);
    Connection& conn = s.connections[id];
    conn.fd = std::move(fd);
    conn.pid = cred.pid;
  }
}

// One frame from connection `id`. False when the connection is to go.
bool HandleFrame(uint64_t id,
                 Frame& frame,
                 const Credentials& credentials,
                 DeferredWake* wake) COMPAT_REQUIRES(g_ipc_lock) {
  State& s = S();
  auto it = s.connections.find(id);
  if (it == s.connections.end())
    return false;
  Connection& conn = it->second;
  if (conn.peer.null()) {
    if (frame.kind != Kind::kHello)
      return false;
    const PeerKey peer{conn.pid, frame.start};
    const std::optional<uint64_t> start = StartTime(conn.pid);
    if (!start || *start != frame.start || !EnsurePeer(peer))
      return false;
    conn.peer = peer;
    return true;
  }
  switch (frame.kind) {
    case Kind::kSend:
      HandleSend(id, conn.peer, frame, credentials, wake);
      return true;
    case Kind::kDied:
    case Kind::kMoved:
    case Kind::kHold:
    case Kind::kOnceDestroyed:
    case Kind::kRehome:
      HandleNotice(conn.peer, frame);
      return true;
    default:
      return false;
  }
}

void ReadConnection(uint64_t id, std::vector<uint8_t>* buffer) {
  int fd;
  pid_t cred_pid;
  {
    MutexLock lock(g_ipc_lock);
    auto it = S().connections.find(id);
    if (it == S().connections.end())
      return;
    fd = it->second.fd.get();
    cred_pid = it->second.pid;
  }
  for (;;) {
    size_t size = 0;
    std::vector<UniqueFd> fds;
    Credentials credentials;
    credentials.pid = cred_pid;
    credentials.uid = geteuid();
    credentials.gid = getegid();
    const ReadResult r = ReadFrame(fd, true, buffer->data(), buffer->size(),
                                   &size, &fds, &credentials);
    if (r == ReadResult::kAgain)
      return;
    DeferredWake wake;
    MutexLock lock(g_ipc_lock);
    if (r != ReadResult::kFrame) {
      CloseConnection(id);
      return;
    }
    std::string error;
    std::optional<Frame> frame =
        wire::Decode(buffer->data(), size, std::move(fds), &error);
    if (!frame || !HandleFrame(id, *frame, credentials, &wake)) {
      CloseConnection(id);
      return;
    }
  }
}

void AnswerLookUp(const std::string& name) {
  int listener;
  {
    MutexLock lock(g_ipc_lock);
    auto it = S().services.find(name);
    if (it == S().services.end())
      return;
    listener = it->second.listener;
  }
  for (;;) {
    UniqueFd fd(
        accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd.valid()) {
      if (errno == EINTR || errno == ECONNABORTED)
        continue;
      return;
    }
    ucred cred;
    if (!PeerCredentials(fd.get(), &cred) || cred.uid != geteuid())
      continue;
    Frame answer;
    {
      MutexLock lock(g_ipc_lock);
      State& s = S();
      auto it = s.services.find(name);
      if (it == s.services.end())
        continue;
      std::shared_ptr<Port> port = it->second.port.lock();
      // A service whose port is gone answers nothing: the client finds no
      // service.
      if (!port || !port->alive)
        continue;
      EnsureIdentity(port);
      answer.kind = Kind::kLookupAnswer;
      answer.name = name;
      answer.identity = port->identity;
      answer.peer = port->remote() ? port->owner : s.self;
    }
    SendFrame(fd.get(), EncodeNotice(answer), {}, true);
  }
}

// A peer's process ended: first what it wrote before it ended is read, so
// that nothing it said (a right handed on, a send-once right used) is lost
// to the order in which the kernel reports the two.
void OnPeerExited(const PeerKey& key, std::vector<uint8_t>* buffer) {
  std::vector<uint64_t> conns;
  {
    MutexLock lock(g_ipc_lock);
    for (auto& [id, conn] : S().connections) {
      if (conn.peer == key || (conn.peer.null() && conn.pid == key.pid))
        conns.push_back(id);
    }
  }
  for (uint64_t id : conns)
    ReadConnection(id, buffer);
  DeferredWake wake;
  MutexLock lock(g_ipc_lock);
  State& s = S();
  for (uint64_t id : conns)
    CloseConnection(id);
  PeerExited(key);
  auto it = s.peers.find(key);
  if (it != s.peers.end()) {
    DropWatch(it->second.pidfd.get(), it->second.watch);
    if (it->second.conn.valid())
      DropWatch(it->second.conn.get(), it->second.conn_watch);
    s.peers.erase(it);
  }
}

void ExpirePending() COMPAT_REQUIRES(g_ipc_lock) {
  State& s = S();
  const int64_t now = NowNs();
  for (auto it = s.pending.begin(); it != s.pending.end();) {
    auto& queue = it->second;
    for (auto p = queue.begin(); p != queue.end();) {
      if (p->frame.deadline_ns > 0 && now >= p->frame.deadline_ns) {
        SendAnswer(p->conn, p->request, Result::kTimedOut);
        --it->first->remote_waiting;
        p = queue.erase(p);
      } else {
        ++p;
      }
    }
    if (queue.empty())
      it = s.pending.erase(it);
    else
      ++it;
  }
}

int NextTimeoutMs() COMPAT_REQUIRES(g_ipc_lock) {
  int64_t earliest = -1;
  for (auto& [port, queue] : S().pending) {
    for (const Pending& p : queue) {
      if (p.frame.deadline_ns > 0 &&
          (earliest == -1 || p.frame.deadline_ns < earliest)) {
        earliest = p.frame.deadline_ns;
      }
    }
  }
  if (earliest == -1)
    return -1;
  const int64_t left = earliest - NowNs();
  if (left <= 0)
    return 0;
  return static_cast<int>(
      std::min<int64_t>((left + 999999) / 1000000, INT32_MAX));
}

// Writes what the compat thread owes: its own notices (kept for later
// where a peer's socket is full).
void WriteOut() {
  std::vector<std::pair<PeerKey, std::vector<uint8_t>>> notices;
  std::vector<int> to_close;
  std::vector<Released> released;
  std::string dir;
  PeerKey self;
  {
    MutexLock lock(g_ipc_lock);
    State& s = S();
    to_close.swap(s.to_close);
    notices.swap(T().notices);
    released.swap(T().released);
    dir = s.dir;
    self = s.self;
  }
  for (int fd : to_close)
    RawClose(fd);
  for (const Released& r : released)
    ReleaseServiceFile(dir, r);

  MutexLock lock(g_ipc_lock);
  State& s = S();
  for (auto& [key, bytes] : notices) {
    auto it = s.peers.find(key);
    if (it != s.peers.end())
      it->second.outbox.push_back(std::move(bytes));
  }
  for (auto& [key, peer] : s.peers) {
    if (peer.outbox.empty())
      continue;
    if (!peer.conn.valid()) {
      if (peer.conn_failed) {
        peer.outbox.clear();
        continue;
      }
      // Connecting to a local socket does not wait, unless the peer's
      // backlog is full: then the notices are dropped.
      peer.conn.reset(Connect(dir, key, self, true));
      Watch watch;
      watch.type = WatchType::kPeerConn;
      watch.peer = key;
      if (!peer.conn.valid() ||
          !AddWatch(peer.conn.get(), EPOLLRDHUP, watch, &peer.conn_watch)) {
        peer.conn.reset();
        peer.conn_failed = true;
        peer.outbox.clear();
        continue;
      }
    }
    while (!peer.outbox.empty()) {
      if (!SendFrame(peer.conn.get(), peer.outbox.front(), {}, true)) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          epoll_event ev = {};
          ev.events = EPOLLOUT | EPOLLRDHUP;
          ev.data.u64 = peer.conn_watch;
          epoll_ctl(s.epoll, EPOLL_CTL_MOD, peer.conn.get(), &ev);
        } else {
          peer.outbox.clear();
        }
        break;
      }
      peer.outbox.pop_front();
    }
  }
}

// Whether the process may run on one processor only: then a thread that
// watches for work only keeps the one that would bring it from running.
bool OnOneProcessor() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) == 1;
}

// epoll_wait, watching for a short while before it sleeps, as the
// layer's receives do: the answer to a message just sent often comes
// within microseconds, and a thread woken from sleep costs both sides tens
// of them.
int WaitForEvents(int epoll,
                  epoll_event* events,
                  int max,
                  int timeout_ms,
                  SpinBudget* budget) {
  const SpinClock::time_point start = SpinClock::now();
  const SpinClock::duration spin = budget->Get();
  if (timeout_ms != 0 && spin.count() > 0 && !OnOneProcessor()) {
    SpinClock::time_point until = start + spin;
    if (timeout_ms > 0)
      until = std::min(until, start + std::chrono::milliseconds(timeout_ms));
    constexpr auto kYieldAfter = std::chrono::microseconds(5);
    for (;;) {
      const int n = epoll_wait(epoll, events, max, 0);
      if (n != 0) {
        budget->Spun();
        return n;
      }
      const SpinClock::time_point now = SpinClock::now();
      if (now >= until)
        break;
      if (now - start >= kYieldAfter)
        sched_yield();
    }
  }
  const int n =
      RetryOnEintr([&] { return epoll_wait(epoll, events, max, timeout_ms); });
  if (timeout_ms != 0)
    budget->Slept(SpinClock::now() - start, spin);
  return n;
}

void* CompatThreadMain(void*) {
  t_compat_thread = true;
  pthread_setname_np(pthread_self(), "compat-mach");
  // Every frame a connection brings is read into this one buffer.
  std::vector<uint8_t> buffer(wire::kMaxFrameSize);
  int epoll;
  {
    MutexLock lock(g_ipc_lock);
    epoll = S().epoll;
  }
  epoll_event events[64];
  SpinBudget spin_budget;
  for (;;) {
    int timeout;
    {
      MutexLock lock(g_ipc_lock);
      timeout = NextTimeoutMs();
    }
    const int n = WaitForEvents(epoll, events, 64, timeout, &spin_budget);
    for (int i = 0; i < n; ++i) {
      // epoll_event is packed: its member is read into a value of its own.
      const uint64_t id = events[i].data.u64;
      const uint32_t ready = events[i].events;
      Watch watch;
      {
        MutexLock lock(g_ipc_lock);
        auto it = S().watches.find(id);
        if (it == S().watches.end())
          continue;
        watch = it->second;
      }
      switch (watch.type) {
        case WatchType::kWake: {
          uint64_t count;
          MutexLock lock(g_ipc_lock);
          ssize_t rv = read(S().wake, &count, sizeof(count));
          (void)rv;
          break;
        }
        case WatchType::kEndpoint:
          AcceptConnections();
          break;
        case WatchType::kConnection:
          ReadConnection(watch.conn, &buffer);
          break;
        case WatchType::kPidfd:
          OnPeerExited(watch.peer, &buffer);
          break;
        case WatchType::kService:
          AnswerLookUp(watch.service);
          break;
        case WatchType::kPeerConn: {
          MutexLock lock(g_ipc_lock);
          auto it = S().peers.find(watch.peer);
          if (it == S().peers.end())
            break;
          Peer& peer = it->second;
          if (ready & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
            // The peer let go of our connection: notices go elsewhere.
            DropWatch(peer.conn.get(), peer.conn_watch);
            peer.conn.reset();
            peer.outbox.clear();
          } else {
            epoll_event ev = {};
            ev.events = EPOLLRDHUP;
            ev.data.u64 = peer.conn_watch;
            epoll_ctl(S().epoll, EPOLL_CTL_MOD, peer.conn.get(), &ev);
          }
          break;
        }
      }
    }
    {
      MutexLock lock(g_ipc_lock);
      ExpirePending();
    }
    WriteOut();
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Sending.

}  // namespace

bool MakePrivateDirectory(const std::string& path) {
  const uid_t uid = geteuid();
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return false;
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == uid && (st.st_mode & 077) == 0;
}

struct Outgoing {
  std::shared_ptr<Port> dest;
  PeerKey to;
  Right dest_right;
  TakenRight dest_taken;
  std::unique_ptr<Message> message;
  std::vector<TakenRight> taken;
  uint64_t request = 0;
  std::vector<uint8_t> bytes;
  std::vector<int> fds;

  // What building the frame did, to commit or undo.
  std::vector<std::shared_ptr<Port>> exported;
  std::vector<std::pair<std::shared_ptr<Port>, uint64_t>> new_tokens;
  std::vector<std::shared_ptr<Port>> moved;
  // The queues the moved ports had, parallel to `moved`.
  std::deque<std::deque<std::unique_ptr<Message>>> moved_queues;
  struct Rehome {
    PortIdentity identity;
    uint64_t token;
    PeerKey owner;
  };
  std::vector<Rehome> rehomes;
};

void OutgoingDeleter::operator()(Outgoing* outgoing) const {
  delete outgoing;
}

namespace {

mach_msg_return_t ExportMessage(Message& message,
                                wire::Message* out,
                                int depth,
                                Outgoing& outgoing) COMPAT_REQUIRES(g_ipc_lock);

mach_msg_return_t ExportRight(Right& right,
                              wire::Right* out,
                              int depth,
                              Outgoing& outgoing) COMPAT_REQUIRES(g_ipc_lock) {
  State& s = S();
  Port* port = right.port.get();
  if (!port->alive) {
    out->kind = RightKind::kDead;
    return MACH_MSG_SUCCESS;
  }
  if (port->kind == Port::Kind::kMemoryEntry) {
    EnsureIdentity(right.port);
    out->kind = RightKind::kMemory;
    out->identity = port->identity;
    out->max_protection = port->memory->max_protection;
    out->size = port->memory->size;
    // A read-only entry holds only its read-only descriptor: that is all
    // that leaves.
    out->send_fd = port->memory->fd;
    return MACH_MSG_SUCCESS;
  }
  if (port->kind != Port::Kind::kIpc)
    return MACH_SEND_INVALID_RIGHT;  // Thread and task ports stay here.
  switch (right.type) {
    case RightType::kSend:
      out->kind = RightKind::kSend;
      if (port->remote()) {
        out->identity = port->identity;
        out->owner = port->owner;
      } else {
        EnsureIdentity(right.port);
        out->identity = port->identity;
        out->owner = s.self;
        outgoing.exported.push_back(right.port);
      }
      return MACH_MSG_SUCCESS;
    case RightType::kSendOnce:
      out->kind = RightKind::kSendOnce;
      if (port->remote()) {
        out->identity = port->identity;
        out->owner = port->owner;
        out->token = right.token;
        if (!(port->owner == outgoing.to)) {
          outgoing.rehomes.push_back(
              {port->identity, right.token, port->owner});
        }
      } else {
        EnsureIdentity(right.port);
        const uint64_t token = NewToken();
        port->once_tokens[token] = outgoing.to;
        outgoing.new_tokens.emplace_back(right.port, token);
        out->identity = port->identity;
        out->owner = s.self;
        out->token = token;
      }
      return MACH_MSG_SUCCESS;
    case RightType::kReceive: {
      // A port already on its way holds itself, directly or not: such a
      // message could never be received.
      if (port->moving || depth >= wire::kMaxDepth)
        return MACH_SEND_INVALID_RIGHT;
      EnsureIdentity(right.port);
      port->moving = true;
      outgoing.moved.push_back(right.port);
      auto& queue = outgoing.moved_queues.emplace_back();
      queue.swap(port->queue);
      out->kind = RightKind::kReceive;
      out->identity = port->identity;
      out->qlimit = port->qlimit;
      out->seqno = port->seqno;
      for (const auto& [token, holder] : port->once_tokens)
        out->once_tokens.emplace_back(token, holder);
      for (auto& queued : queue) {
        const mach_msg_return_t mr = ExportMessage(
            *queued, &out->queue.emplace_back(), depth + 1, outgoing);
        if (mr != MACH_MSG_SUCCESS)
          return mr;
      }
      return MACH_MSG_SUCCESS;
    }
  }
  return MACH_SEND_INVALID_RIGHT;
}

mach_msg_return_t ExportMessage(Message& message,
                                wire::Message* out,
                                int depth,
                                Outgoing& outgoing) {
  out->id = message.id;
  out->complex = message.bits & MACH_MSGH_BITS_COMPLEX;
  out->to_send_once = message.to_send_once;
  out->body = message.body;
  if (message.reply) {
    out->reply.emplace();
    const mach_msg_return_t mr =
        ExportRight(*message.reply, &*out->reply, depth, outgoing);
    if (mr != MACH_MSG_SUCCESS)
      return mr;
  }
  for (auto& [offset, right] : message.descriptor_rights) {
    wire::Right& slot = out->descriptors.emplace_back();
    if (!right)
      continue;
    const mach_msg_return_t mr = ExportRight(*right, &slot, depth, outgoing);
    if (mr != MACH_MSG_SUCCESS)
      return mr;
  }
  return MACH_MSG_SUCCESS;
}

// Puts every right of the send back where it was and undoes what building
// the frame did: the send failed, and a failed send takes nothing.
void Undo(Outgoing& out) COMPAT_REQUIRES(g_ipc_lock) {
  Space& space = Space::Get();
  for (auto& [port, token] : out.new_tokens)
    port->once_tokens.erase(token);
  std::vector<Port*> reopened;
  for (size_t i = 0; i < out.moved.size(); ++i) {
    Port* port = out.moved[i].get();
    port->moving = false;
    // Nothing was queued while it moved: senders waited.
    port->queue.swap(out.moved_queues[i]);
    port->senders.Broadcast();
    reopened.push_back(port);
  }
  size_t next = 0;
  if (out.message->reply) {
    const TakenRight& taken = out.taken[next++];
    space.PutBack(taken.name, taken.disposition, std::move(*out.message->reply),
                  taken.sets);
  }
  for (auto& [offset, right] : out.message->descriptor_rights) {
    const TakenRight& taken = out.taken[next++];
    if (right)
      space.PutBack(taken.name, taken.disposition, std::move(*right),
                    taken.sets);
  }
  space.PutBack(out.dest_taken.name, out.dest_taken.disposition,
                std::move(out.dest_right), out.dest_taken.sets);
  for (Port* port : reopened) {
    if (port->remote_waiting)
      OnRoom(port);
  }
}

// The message was queued: the rights it carried now live in the other
// process.
void Commit(Outgoing& out) COMPAT_REQUIRES(g_ipc_lock) {
  State& s = S();
  for (auto& port : out.exported)
    AddHolder(port.get(), out.to);
  for (auto& port : out.moved) {
    port->moving = false;
    port->owner = out.to;
    for (const PeerKey& holder : port->holders) {
      if (holder == out.to)
        continue;
      Frame moved = Notice(Kind::kMoved, port->identity);
      moved.peer = out.to;
      QueueNotice(holder, moved);
    }
    port->holders.clear();
    port->once_tokens.clear();
    s.forwarded[port->identity] = out.to;
    AnswerWaiting(port.get(), Result::kMoved, out.to);
    port->senders.Broadcast();
    port->receivers.Broadcast();
  }
  for (const Outgoing::Rehome& r : out.rehomes) {
    Frame rehome = Notice(Kind::kRehome, r.identity);
    rehome.token = r.token;
    rehome.peer = out.to;
    QueueNotice(r.owner, rehome);
  }
}

// Reads the answer to a request just sent, watching the connection for a
// short while before sleeping on it: an owner whose compat thread is awake
// answers within microseconds, and waking a thread that slept would add
// its wake-up to every round trip.
ReadResult ReadAnswer(int fd,
                      uint8_t* buffer,
                      size_t capacity,
                      size_t* size,
                      std::vector<UniqueFd>* fds,
                      Credentials* credentials) {
  // One for the process: its threads' sends mostly go to the same owners.
  static SpinBudget spin_budget;
  const SpinClock::time_point start = SpinClock::now();
  const SpinClock::duration spin = spin_budget.Get();
  if (spin.count() > 0 && !OnOneProcessor()) {
    ReadResult r = ReadResult::kAgain;
    if (SpinUntil(
            [&] {
              r = ReadFrame(fd, true, buffer, capacity, size, fds, credentials);
              return r != ReadResult::kAgain;
            },
            start, start + spin)) {
      spin_budget.Spun();
      return r;
    }
  }
  const ReadResult r =
      ReadFrame(fd, false, buffer, capacity, size, fds, credentials);
  spin_budget.Slept(SpinClock::now() - start, spin);
  return r;
}

// One request and its answer on the thread's connection to `to`.
Result Exchange(const PeerKey& to,
                const std::vector<uint8_t>& bytes,
                const std::vector<int>& fds,
                uint64_t request,
                PeerKey* moved_to,
                bool* too_large) COMPAT_EXCLUDES(g_ipc_lock) {
  const int fd = ThreadConnection(to);
  if (fd == -1)
    return Result::kDead;
  if (!SendFrame(fd, bytes, fds, false)) {
    if (errno == EMSGSIZE || errno == ENOBUFS) {
      *too_large = true;
      return Result::kRefused;
    }
    DropThreadConnection(to);
    return Result::kDead;
  }
  uint8_t buffer[kSmallFrameSize];
  for (;;) {
    size_t size = 0;
    std::vector<UniqueFd> received;
    Credentials credentials;
    if (ReadAnswer(fd, buffer, sizeof(buffer), &size, &received,
                   &credentials) != ReadResult::kFrame) {
      DropThreadConnection(to);
      return Result::kDead;
    }
    std::string error;
    std::optional<Frame> answer =
        wire::Decode(buffer, size, std::move(received), &error);
    if (!answer || answer->kind != Kind::kAnswer) {
      DropThreadConnection(to);
      return Result::kDead;
    }
    if (answer->request != request)
      continue;  // Cannot happen: one request at a time.
    *moved_to = answer->peer;
    return answer->result;
  }
}

}  // namespace

AfterUnlock::~AfterUnlock() {
  if (t_compat_thread || !t_state)
    return;
  FlushThread(*t_state);
}

mach_msg_return_t PrepareSend(std::shared_ptr<Port> dest,
                              Right dest_right,
                              TakenRight dest_taken,
                              std::unique_ptr<Message> message,
                              std::vector<TakenRight> taken,
                              int64_t deadline_ns,
                              OutgoingPtr* outgoing) {
  OutgoingPtr out(new Outgoing());
  out->dest = std::move(dest);
  out->to = out->dest->owner;
  out->dest_right = std::move(dest_right);
  out->dest_taken = std::move(dest_taken);
  out->message = std::move(message);
  out->taken = std::move(taken);
  if (!Start()) {
    Undo(*out);
    return MACH_SEND_NO_BUFFER;
  }
  Frame frame;
  frame.kind = Kind::kSend;
  frame.request = out->request = T().next_request++;
  frame.dest = out->dest->identity;
  frame.dest_token =
      out->dest_right.type == RightType::kSendOnce ? out->dest_right.token : 0;
  frame.deadline_ns = deadline_ns;
  mach_msg_return_t mr = ExportMessage(*out->message, &frame.message, 0, *out);
  if (mr == MACH_MSG_SUCCESS) {
    frame.message.to_send_once = frame.dest_token != 0;
    out->bytes = wire::Encode(frame, &out->fds);
    if (out->fds.size() > wire::kMaxDescriptors ||
        out->bytes.size() > wire::kMaxFrameSize) {
      mr = MACH_SEND_TOO_LARGE;
    }
  }
  if (mr != MACH_MSG_SUCCESS) {
    Undo(*out);
    return mr;
  }
  *outgoing = std::move(out);
  return MACH_MSG_SUCCESS;
}

mach_msg_return_t CompleteSend(OutgoingPtr out) {
  PeerKey moved_to;
  bool too_large = false;
  const Result result = Exchange(out->to, out->bytes, out->fds, out->request,
                                 &moved_to, &too_large);
  AfterUnlock after;
  MutexLock lock(g_ipc_lock);
  Port* dest = out->dest.get();
  switch (result) {
    case Result::kQueued:
      Commit(*out);
      return MACH_MSG_SUCCESS;
    case Result::kTimedOut:
      Undo(*out);
      return MACH_SEND_TIMED_OUT;
    case Result::kMoved:
      Undo(*out);
      if (!dest->alive)
        return MACH_SEND_INVALID_DEST;
      if (dest->remote() && dest->owner == out->to) {
        if (moved_to == S().self) {
          // The receive right is on its way here; the frame bringing it
          // makes the proxy the port.
          return kSendAgain;
        }
        dest->owner = moved_to;
        if (!EnsurePeer(moved_to)) {
          KillProxy(out->dest);
          return MACH_SEND_INVALID_DEST;
        }
        QueueNotice(moved_to, Notice(Kind::kHold, dest->identity));
      }
      return kSendAgain;
    case Result::kRefused:
      Undo(*out);
      return too_large ? MACH_SEND_TOO_LARGE : MACH_SEND_INVALID_DATA;
    case Result::kDead:
      Undo(*out);
      if (dest->remote() && dest->owner == out->to)
        KillProxy(out->dest);
      return MACH_SEND_INVALID_DEST;
  }
  return MACH_SEND_INVALID_DEST;
}

void OnRoom(Port* port) {
  State& s = S();
  auto it = s.pending.find(port);
  if (it == s.pending.end())
    return;
  auto& queue = it->second;
  while (!queue.empty() && port->alive && !port->moving && !port->remote()) {
    Pending& front = queue.front();
    const bool once = front.frame.dest_token != 0;
    if (!once && port->queue.size() >= port->qlimit)
      break;
    Pending p = std::move(front);
    queue.pop_front();
    --port->remote_waiting;
    const Result r =
        Deliver(p.port, p.frame, Origin{p.from, p.credentials}, nullptr);
    SendAnswer(p.conn, p.request, r);
  }
  if (queue.empty())
    s.pending.erase(it);
}

void OnPortKilled(const std::shared_ptr<Port>& port) {
  State& s = S();
  auto it = s.ports.find(port->identity);
  if (it != s.ports.end() && it->second.lock() == port)
    s.ports.erase(it);
  if (port->remote())
    return;
  for (const PeerKey& holder : port->holders)
    QueueNotice(holder, Notice(Kind::kDied, port->identity));
  port->holders.clear();
  port->once_tokens.clear();
  AnswerWaiting(port.get(), Result::kDead, PeerKey());
  for (auto sv = s.services.begin(); sv != s.services.end();) {
    if (sv->second.port.lock() != port) {
      ++sv;
      continue;
    }
    T().released.push_back({sv->second.path, sv->second.dev, sv->second.ino});
    DropWatch(-1, sv->second.watch);
    epoll_ctl(s.epoll, EPOLL_CTL_DEL, sv->second.listener, nullptr);
    s.to_close.push_back(sv->second.listener);
    sv = s.services.erase(sv);
    Poke();
  }
}

void OnSendOnceDestroyed(Port* port, uint64_t token) {
  Frame frame = Notice(Kind::kOnceDestroyed, port->identity);
  frame.token = token;
  QueueNotice(port->owner, frame);
}

namespace {

void PrepareFork() COMPAT_NO_THREAD_SAFETY_ANALYSIS {
  g_ipc_lock.Lock();
}

void ParentAfterFork() COMPAT_NO_THREAD_SAFETY_ANALYSIS {
  g_ipc_lock.Unlock();
}

// The child has one thread, the forking one, and holds the lock: nothing
// of the parent's transport is its own. Descriptors are closed, not
// shut down, so the parent's connections and sockets stay as they are.
void ChildAfterFork() COMPAT_NO_THREAD_SAFETY_ANALYSIS {
  State& s = S();
  auto close_fd = [](int fd) {
    if (fd >= 0)
      RawClose(fd);
  };
  close_fd(s.epoll);
  close_fd(s.wake);
  close_fd(s.endpoint);
  for (auto& [name, service] : s.services)
    close_fd(service.listener);
  for (int fd : s.to_close)
    close_fd(fd);
  for (int fd : s.thread_fds)
    close_fd(fd);
  for (auto& [id, conn] : s.connections)
    close_fd(conn.fd.release());
  for (auto& [key, peer] : s.peers) {
    close_fd(peer.pidfd.release());
    close_fd(peer.conn.release());
  }
  // The pending frames' descriptors are the parent's copies' twins: they
  // close with the frames.
  s.pending.clear();
  s.connections.clear();
  s.peers.clear();
  s.services.clear();
  s.to_close.clear();
  s.thread_fds.clear();
  s.watches.clear();
  s.ports.clear();
  s.forwarded.clear();
  s.epoll = s.wake = s.endpoint = -1;
  s.started = false;
  s.failed = false;
  s.self = PeerKey();
  if (t_state) {
    for (auto& [key, fd] : t_state->conns)
      fd.release();  // Closed above, through thread_fds.
    t_state->conns.clear();
    t_state->notices.clear();
    t_state->released.clear();
  }
  Space::Get().ForgetAllAfterFork();
  ForgetThreadsAfterFork();
  g_ipc_lock.Unlock();
}

}  // namespace

void InstallForkHandlers() {
  pthread_atfork(&PrepareFork, &ParentAfterFork, &ChildAfterFork);
}

// ---------------------------------------------------------------------------
// Bootstrap.

kern_return_t CheckIn(const std::string& name, mach_port_name_t* out) {
  AfterUnlock after;
  std::string dir;
  {
    MutexLock lock(g_ipc_lock);
    State& s = S();
    if (!Start())
      return BOOTSTRAP_NO_MEMORY;
    auto it = s.services.find(name);
    if (it != s.services.end()) {
      std::shared_ptr<Port> port = it->second.port.lock();
      if (port && port->alive)
        return BOOTSTRAP_SERVICE_ACTIVE;
    }
    dir = s.dir;
  }
  const std::string path = dir + "/" + ServiceFileName(name);
  sockaddr_un address;
  if (!MakeAddress(path, &address))
    return BOOTSTRAP_NO_MEMORY;
  // Two processes replacing one stale socket must not both bind: the
  // directory's lock makes the test and the replacement one step.
  UniqueFd dir_fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.valid() || flock(dir_fd.get(), LOCK_EX) != 0)
    return BOOTSTRAP_NO_MEMORY;
  UniqueFd listener(
      socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener.valid())
    return BOOTSTRAP_NO_MEMORY;
  if (bind(listener.get(), reinterpret_cast<sockaddr*>(&address),
           sizeof(address)) != 0) {
    if (errno != EADDRINUSE)
      return BOOTSTRAP_NO_MEMORY;
    // A live holder accepts the probe; a socket nobody listens on is what
    // an ended process left.
    UniqueFd probe(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (probe.valid() &&
        connect(probe.get(), reinterpret_cast<sockaddr*>(&address),
                sizeof(address)) == 0) {
      return BOOTSTRAP_SERVICE_ACTIVE;
    }
    if (errno != ECONNREFUSED)
      return BOOTSTRAP_SERVICE_ACTIVE;
    unlink(path.c_str());
    if (bind(listener.get(), reinterpret_cast<sockaddr*>(&address),
             sizeof(address)) != 0) {
      return BOOTSTRAP_NO_MEMORY;
    }
  }
  struct stat st;
  if (listen(listener.get(), SOMAXCONN) != 0 || lstat(path.c_str(), &st) != 0) {
    unlink(path.c_str());
    return BOOTSTRAP_NO_MEMORY;
  }

  MutexLock lock(g_ipc_lock);
  State& s = S();
  Entry entry;
  entry.port = std::make_shared<Port>(Port::Kind::kIpc);
  entry.receive = true;
  EnsureIdentity(entry.port);
  Service service;
  service.name = name;
  service.port = entry.port;
  service.path = path;
  service.dev = st.st_dev;
  service.ino = st.st_ino;
  Watch watch;
  watch.type = WatchType::kService;
  watch.service = name;
  if (!AddWatch(listener.get(), EPOLLIN, watch, &service.watch)) {
    unlink(path.c_str());
    return BOOTSTRAP_NO_MEMORY;
  }
  service.listener = listener.release();
  if (auto it = s.services.find(name); it != s.services.end()) {
    // A service of ours whose port died: its listener goes now.
    epoll_ctl(s.epoll, EPOLL_CTL_DEL, it->second.listener, nullptr);
    s.watches.erase(it->second.watch);
    s.to_close.push_back(it->second.listener);
    s.services.erase(it);
    Poke();
  }
  s.services.emplace(name, std::move(service));
  *out = Space::Get().Insert(std::move(entry));
  return BOOTSTRAP_SUCCESS;
}

kern_return_t LookUp(const std::string& name, mach_port_name_t* out) {
  AfterUnlock after;
  std::string dir;
  {
    MutexLock lock(g_ipc_lock);
    State& s = S();
    if (!Start())
      return BOOTSTRAP_UNKNOWN_SERVICE;
    // A service of this process needs no trip through its socket.
    auto it = s.services.find(name);
    if (it != s.services.end()) {
      std::shared_ptr<Port> port = it->second.port.lock();
      if (port && port->alive) {
        *out = Space::Get().CopyOut(Right{port, RightType::kSend});
        return BOOTSTRAP_SUCCESS;
      }
      return BOOTSTRAP_UNKNOWN_SERVICE;
    }
    dir = s.dir;
  }
  sockaddr_un address;
  if (!MakeAddress(dir + "/" + ServiceFileName(name), &address))
    return BOOTSTRAP_UNKNOWN_SERVICE;
  UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!fd.valid())
    return BOOTSTRAP_NO_MEMORY;
  const int rv = RetryOnEintr([&] {
    return connect(fd.get(), reinterpret_cast<sockaddr*>(&address),
                   sizeof(address));
  });
  if (rv != 0)
    return BOOTSTRAP_UNKNOWN_SERVICE;
  ucred cred;
  if (!PeerCredentials(fd.get(), &cred) || cred.uid != geteuid())
    return BOOTSTRAP_NOT_PRIVILEGED;
  uint8_t buffer[kSmallFrameSize];
  size_t size = 0;
  std::vector<UniqueFd> fds;
  Credentials credentials;
  if (ReadFrame(fd.get(), false, buffer, sizeof(buffer), &size, &fds,
                &credentials) != ReadResult::kFrame) {
    return BOOTSTRAP_UNKNOWN_SERVICE;
  }
  std::string error;
  std::optional<Frame> answer =
      wire::Decode(buffer, size, std::move(fds), &error);
  if (!answer || answer->kind != Kind::kLookupAnswer || answer->name != name)
    return BOOTSTRAP_UNKNOWN_SERVICE;
  MutexLock lock(g_ipc_lock);
  std::shared_ptr<Port> port =
      ProxyFor(answer->identity, answer->peer, PeerKey());
  if (!port->alive)
    return BOOTSTRAP_UNKNOWN_SERVICE;
  *out = Space::Get().CopyOut(Right{port, RightType::kSend});
  return BOOTSTRAP_SUCCESS;
}

std::string DirectoryForTesting() {
  std::string dir;
  return PrivateDirectory(&dir) ? dir : std::string();
}

std::string ServicePathForTesting(const std::string& name) {
  return DirectoryForTesting() + "/" + ServiceFileName(name);
}

std::string EndpointPathForTesting() {
  MutexLock lock(g_ipc_lock);
  if (!S().started)
    return std::string();
  return S().dir + "/" + EndpointName(S().self);
}

}  // namespace transport
}  // namespace compat::internal
