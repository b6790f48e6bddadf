// A 64-byte Mach message's round trip between two processes through
// compat's transport, against the plain SOCK_SEQPACKET ping-pong between
// the same two processes that it is built on. Both run unpinned, and again
// with both processes pinned to one processor, where every hop is a
// context switch. Real time: the other process does half the work.
//
// One round trip through the transport is: the sender's frame to the
// other process's compat thread, which queues it and answers; the woken
// receiver's reply the same way back. The plain ping-pong is one write and
// one read each way.

#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mach/mach.h>
#include <servers/bootstrap.h>

#include <string>

#include <benchmark/benchmark.h>

namespace {

constexpr size_t kMessageSize = 64;
constexpr mach_msg_id_t kPing = 1;
constexpr mach_msg_id_t kStop = 2;
constexpr mach_msg_id_t kHello = 3;

struct Message {
  mach_msg_header_t header;
  char body[kMessageSize - sizeof(mach_msg_header_t)];
};
static_assert(sizeof(Message) == kMessageSize);

struct Received {
  Message message;
  mach_msg_trailer_t trailer;
};

// Gives every thread of the process (the transport's own included) the
// processors in `set`.
void SetProcessAffinity(const cpu_set_t& set) {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks)
    return;
  while (dirent* entry = readdir(tasks)) {
    const pid_t tid = static_cast<pid_t>(atoi(entry->d_name));
    if (tid > 0)
      sched_setaffinity(tid, sizeof(set), &set);
  }
  closedir(tasks);
}

void PinToFirstProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(0, &set);
  SetProcessAffinity(set);
}

// Pins the benchmark's process for the life of a scope when asked; the
// partner pins itself.
class ScopedPin {
 public:
  explicit ScopedPin(bool pin) : pinned_(pin) {
    if (!pinned_)
      return;
    sched_getaffinity(0, sizeof(old_), &old_);
    PinToFirstProcessor();
  }
  ~ScopedPin() {
    if (pinned_)
      SetProcessAffinity(old_);
  }

 private:
  const bool pinned_;
  cpu_set_t old_;
};

bool Send(mach_port_t to, mach_msg_id_t id, mach_port_t reply = 0) {
  Message m = {};
  m.header.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND,
                                      reply ? MACH_MSG_TYPE_MAKE_SEND : 0);
  m.header.msgh_size = sizeof(m);
  m.header.msgh_remote_port = to;
  m.header.msgh_local_port = reply;
  m.header.msgh_id = id;
  return mach_msg(&m.header, MACH_SEND_MSG, sizeof(m), 0, MACH_PORT_NULL, 0,
                  MACH_PORT_NULL) == MACH_MSG_SUCCESS;
}

bool Receive(mach_port_t from, Received* r) {
  return mach_msg(&r->message.header, MACH_RCV_MSG, 0, sizeof(*r), from, 0,
                  MACH_PORT_NULL) == MACH_MSG_SUCCESS;
}

mach_port_t NewPort() {
  mach_port_options_t options = {};
  options.flags = MPO_INSERT_SEND_RIGHT;
  mach_port_t name = MACH_PORT_NULL;
  mach_port_construct(mach_task_self(), &options, 0, &name);
  return name;
}

// The other process: looks up the service, hands it a port of its own and
// answers every ping on it until told to stop.
[[noreturn]] void TransportPartner(const std::string& service, bool pinned) {
  if (pinned)
    PinToFirstProcessor();
  mach_port_t server = MACH_PORT_NULL;
  if (bootstrap_look_up(bootstrap_port, service.c_str(), &server) !=
      BOOTSTRAP_SUCCESS) {
    _exit(1);
  }
  const mach_port_t mine = NewPort();
  if (!Send(server, kHello, mine))
    _exit(2);
  if (pinned)
    PinToFirstProcessor();  // Now with the transport's thread too.
  Received r;
  while (Receive(mine, &r) && r.message.header.msgh_id == kPing) {
    if (!Send(server, kPing))
      _exit(3);
  }
  _exit(0);
}

void BM_TransportRoundTrip(benchmark::State& state) {
  const bool pinned = state.range(0);
  const std::string service = "org.velmoran.bench.transport." +
                              std::to_string(getpid()) + "." +
                              std::to_string(state.range(0));
  mach_port_t port = MACH_PORT_NULL;
  if (bootstrap_check_in(bootstrap_port, service.c_str(), &port) !=
      BOOTSTRAP_SUCCESS) {
    state.SkipWithError("bootstrap_check_in failed");
    return;
  }
  const pid_t child = fork();
  if (child == 0)
    TransportPartner(service, pinned);
  ScopedPin pin(pinned);
  Received r;
  if (!Receive(port, &r) || r.message.header.msgh_id != kHello) {
    state.SkipWithError("no partner");
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return;
  }
  const mach_port_t partner = r.message.header.msgh_remote_port;
  for (auto _ : state) {
    if (!Send(partner, kPing) || !Receive(port, &r)) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  Send(partner, kStop);
  waitpid(child, nullptr, 0);
  mach_port_mod_refs(mach_task_self(), port, MACH_PORT_RIGHT_RECEIVE, -1);
  mach_port_deallocate(mach_task_self(), partner);
}
BENCHMARK(BM_TransportRoundTrip)
    ->ArgName("pinned")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime();

void BM_SeqpacketRoundTrip(benchmark::State& state) {
  const bool pinned = state.range(0);
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  const pid_t child = fork();
  if (child == 0) {
    if (pinned)
      PinToFirstProcessor();
    close(fds[0]);
    char buffer[kMessageSize];
    while (read(fds[1], buffer, sizeof(buffer)) == sizeof(buffer)) {
      if (write(fds[1], buffer, sizeof(buffer)) != sizeof(buffer))
        _exit(1);
    }
    _exit(0);
  }
  close(fds[1]);
  ScopedPin pin(pinned);
  char buffer[kMessageSize] = {};
  for (auto _ : state) {
    if (write(fds[0], buffer, sizeof(buffer)) != sizeof(buffer) ||
        read(fds[0], buffer, sizeof(buffer)) != sizeof(buffer)) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  close(fds[0]);
  waitpid(child, nullptr, 0);
}
BENCHMARK(BM_SeqpacketRoundTrip)
    ->ArgName("pinned")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime();

}  // namespace
