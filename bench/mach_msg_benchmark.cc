// compat's mach_msg against the kernel's nearest peer, in one run: a
// message sent to a port and received back on one thread, header only and
// carrying two port rights in descriptors, against a datagram over a Unix
// socket pair, without and with two descriptors passed as SCM_RIGHTS.
// Each iteration moves 1000 messages, so that an instruction count of one
// iteration (under cachegrind) says something.

#include <benchmark/benchmark.h>

#include <mach/mach.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Times messages that one thread sends and then receives itself, over a Mach port and over a Unix
// datagram pair, each with and without two rights or descriptors attached. Each message is taken
// out before the next is sent, so queues stay short. Received rights and descriptors are released
// inside the timed loop, so that cost counts on both sides. Socket payloads take their sizes from
// the Mach structs, and item counts are multiplied by 1000 to give rates per message.
constexpr int kMessagesPerIteration = 1000;

mach_port_t NewPort() {
  mach_port_options_t options = {};
  // Gives the new port a send right beside its receive right, under the same name. The COPY_SEND
  // dispositions used below need the caller to hold one.
  options.flags = MPO_INSERT_SEND_RIGHT;
  mach_port_t name = MACH_PORT_NULL;
  mach_port_construct(mach_task_self(), &options, 0, &name);
  return name;
}

void DestroyPort(mach_port_t name) {
  // Dropping the only receive right destroys the port; mach_port_deallocate would not do, as it
  // does not release receive rights.
  mach_port_mod_refs(mach_task_self(), name, MACH_PORT_RIGHT_RECEIVE, -1);
}

struct Header {
  mach_msg_header_t header;
};
// The kernel appends a trailer to what it delivers, so the receive buffer must be larger than the
// message sent; a buffer of just the header's size would make the receive fail as too large.
struct HeaderReceived {
  mach_msg_header_t header;
  mach_msg_trailer_t trailer;
};
struct TwoRights {
  mach_msg_header_t header;
  mach_msg_body_t body;
  mach_msg_port_descriptor_t ports[2];
};
struct TwoRightsReceived {
  TwoRights message;
  mach_msg_trailer_t trailer;
};

void BM_MachMsg_SendReceiveHeader(benchmark::State& state) {
  const mach_port_t port = NewPort();
  for (auto _ : state) {
    for (int i = 0; i < kMessagesPerIteration; ++i) {
      Header out = {};
      // COPY_SEND makes a right for the message and leaves the sender's own in place, so the same
      // name serves every iteration. MOVE_SEND would use it up.
      out.header.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
      out.header.msgh_size = sizeof(out);
      out.header.msgh_remote_port = port;
      mach_msg(&out.header, MACH_SEND_MSG, sizeof(out), 0, MACH_PORT_NULL, 0,
               MACH_PORT_NULL);
      HeaderReceived in;
      // Without MACH_RCV_TIMEOUT the zero timeout is ignored and the call waits for a message, so
      // the send must come first.
      benchmark::DoNotOptimize(mach_msg(&in.header, MACH_RCV_MSG, 0, sizeof(in),
                                        port, 0, MACH_PORT_NULL));
    }
  }
  state.SetItemsProcessed(state.iterations() * kMessagesPerIteration);
  DestroyPort(port);
}
BENCHMARK(BM_MachMsg_SendReceiveHeader);

void BM_MachMsg_SendReceiveTwoRights(benchmark::State& state) {
  const mach_port_t port = NewPort();
  const mach_port_t carried[2] = {NewPort(), NewPort()};
  for (auto _ : state) {
    for (int i = 0; i < kMessagesPerIteration; ++i) {
      TwoRights out = {};
      // The complex bit makes the kernel read the body's count and the descriptors after it.
      // Without it they would travel as plain bytes and no right would be transferred.
      out.header.msgh_bits =
          MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0) | MACH_MSGH_BITS_COMPLEX;
      out.header.msgh_size = sizeof(out);
      out.header.msgh_remote_port = port;
      out.body.msgh_descriptor_count = 2;
      for (int d = 0; d < 2; ++d) {
        out.ports[d].name = carried[d];
        out.ports[d].disposition = MACH_MSG_TYPE_COPY_SEND;
        out.ports[d].type = MACH_MSG_PORT_DESCRIPTOR;
      }
      mach_msg(&out.header, MACH_SEND_MSG, sizeof(out), 0, MACH_PORT_NULL, 0,
               MACH_PORT_NULL);
      TwoRightsReceived in;
      mach_msg(&in.message.header, MACH_RCV_MSG, 0, sizeof(in), port, 0,
               MACH_PORT_NULL);
      // The received send rights are extra references: give them back.
      mach_msg_destroy(&in.message.header);
    }
  }
  state.SetItemsProcessed(state.iterations() * kMessagesPerIteration);
  DestroyPort(carried[0]);
  DestroyPort(carried[1]);
  DestroyPort(port);
}
BENCHMARK(BM_MachMsg_SendReceiveTwoRights);

void BM_UnixDatagram_SendReceive(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  char buffer[sizeof(mach_msg_header_t)] = {};
  for (auto _ : state) {
    for (int i = 0; i < kMessagesPerIteration; ++i) {
      benchmark::DoNotOptimize(send(fds[0], buffer, sizeof(buffer), 0));
      benchmark::DoNotOptimize(recv(fds[1], buffer, sizeof(buffer), 0));
    }
  }
  state.SetItemsProcessed(state.iterations() * kMessagesPerIteration);
  close(fds[0]);
  close(fds[1]);
}
BENCHMARK(BM_UnixDatagram_SendReceive);

void BM_UnixDatagram_SendReceiveTwoDescriptors(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  // Duplicates of standard input serve as the two open descriptors to pass; they stay open here
  // because SCM_RIGHTS sends copies.
  const int carried[2] = {dup(0), dup(0)};
  char buffer[sizeof(TwoRights)] = {};
  // CMSG_SPACE covers the control header, the two ints and padding: 16 + 8 = 24 bytes on 64-bit
  // Linux. The alignment is needed because the array is accessed as a cmsghdr.
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(carried))];
  for (auto _ : state) {
    for (int i = 0; i < kMessagesPerIteration; ++i) {
      struct iovec iov = {buffer, sizeof(buffer)};
      struct msghdr out = {};
      out.msg_iov = &iov;
      out.msg_iovlen = 1;
      out.msg_control = control;
      out.msg_controllen = sizeof(control);
      // Rebuilt for every message, since the receive below writes into the same control buffer and
      // replaces these descriptor numbers with new ones.
      struct cmsghdr* header = CMSG_FIRSTHDR(&out);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(sizeof(carried));
      memcpy(CMSG_DATA(header), carried, sizeof(carried));
      sendmsg(fds[0], &out, 0);

      struct msghdr in = {};
      in.msg_iov = &iov;
      in.msg_iovlen = 1;
      in.msg_control = control;
      // recvmsg overwrites this field with the length it actually filled, so it must be set to the
      // full capacity before each call.
      in.msg_controllen = sizeof(control);
      if (recvmsg(fds[1], &in, 0) > 0) {
        int received[2];
        memcpy(received, CMSG_DATA(CMSG_FIRSTHDR(&in)), sizeof(received));
        // Each message installs two new descriptors in this process. Left open, they would reach
        // the descriptor limit within a few iterations: 1000 messages add 2000.
        close(received[0]);
        close(received[1]);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kMessagesPerIteration);
  close(carried[0]);
  close(carried[1]);
  close(fds[0]);
  close(fds[1]);
}
BENCHMARK(BM_UnixDatagram_SendReceiveTwoDescriptors);

}  // namespace
