// The child process of the rendezvous tests, spawned by
// mach_port_rendezvous_unittest.cc: it fetches what its parent registered
// for it and uses it, and reports through its exit status (0 when every
// check held, else the number of the first that failed).
//
//   mach_port_rendezvous_test_child <mode>
//
// With a descriptor 3, the child first waits until it can read from it.

#include <bsm/libbsm.h>
#include <fcntl.h>
#include <mach/mach.h>
#include <mach/notify.h>
#include <servers/bootstrap.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "base/mac/foundation_util.h"
#include "base/mac/mach_port_rendezvous.h"
#include "base/mac/mach_port_rendezvous_test_util.h"
#include "base/test/child_process_for_testing.h"

namespace {

using base::MachPortRendezvousClient;
using namespace base::test;

void WaitAtGate() {
  if (fcntl(kGateFd, F_GETFD) == -1)
    return;
  char c;
  (void)!read(kGateFd, &c, 1);
}

// Asks the parent's service again, by hand, as the client did: a process
// gets its rights once, so the answer is the send-once notification.
bool SecondFetchGetsNothing() {
  const std::string name = MachPortRendezvousClient::GetBootstrapName();
  mach_port_t server = MACH_PORT_NULL;
  if (bootstrap_look_up(bootstrap_port, name.c_str(), &server) !=
      BOOTSTRAP_SUCCESS) {
    return false;
  }
  union {
    mach_msg_header_t header;
    uint8_t bytes[base::internal::kMachRendezvousReceiveSize];
  } buffer = {};
  buffer.header.msgh_bits =
      MACH_MSGH_BITS(MACH_MSG_TYPE_MOVE_SEND, MACH_MSG_TYPE_MAKE_SEND_ONCE);
  buffer.header.msgh_size = sizeof(mach_msg_header_t);
  buffer.header.msgh_remote_port = server;
  buffer.header.msgh_local_port = mig_get_reply_port();
  buffer.header.msgh_id = base::internal::kMachRendezvousRequestId;
  const mach_msg_return_t mr =
      mach_msg(&buffer.header, MACH_SEND_MSG | MACH_RCV_MSG | MACH_RCV_TIMEOUT,
               sizeof(mach_msg_header_t), sizeof(buffer),
               buffer.header.msgh_local_port, kTimeoutMs, MACH_PORT_NULL);
  return mr == MACH_MSG_SUCCESS &&
         buffer.header.msgh_id == MACH_NOTIFY_SEND_ONCE;
}

// Registered: a send right to a parent port, the receive right of another
// with a message the parent sends after the launch, and a copied send
// right. Each is taken once and used.
int Fetch() {
  MachPortRendezvousClient* client = MachPortRendezvousClient::GetInstance();
  EXPECT_OR_EXIT(client != nullptr, 1);
  EXPECT_OR_EXIT(MachPortRendezvousClient::GetInstance() == client, 2);
  EXPECT_OR_EXIT(client->GetPortCount() == 3, 3);
  base::mac::ScopedMachSendRight send = client->TakeSendRight(kSendKey);
  EXPECT_OR_EXIT(send.is_valid(), 4);
  EXPECT_OR_EXIT(!client->TakeSendRight(kSendKey).is_valid(), 5);
  base::mac::ScopedMachReceiveRight receive =
      client->TakeReceiveRight(kReceiveKey);
  EXPECT_OR_EXIT(receive.is_valid(), 6);
  base::mac::ScopedMachSendRight copied = client->TakeSendRight(kCopyKey);
  EXPECT_OR_EXIT(copied.is_valid(), 7);
  EXPECT_OR_EXIT(client->GetPortCount() == 0, 8);

  AuditedMessage m;
  EXPECT_OR_EXIT(ReceiveAudited(receive.get(), &m) == MACH_MSG_SUCCESS, 9);
  EXPECT_OR_EXIT(m.header.msgh_id == kAfterLaunchId, 10);
  EXPECT_OR_EXIT(audit_token_to_pid(TrailerOf(m)->msgh_audit) == getppid(), 11);
  EXPECT_OR_EXIT(SecondFetchGetsNothing(), 12);
  EXPECT_OR_EXIT(SendHeader(copied.get(), kFromChildId) == MACH_MSG_SUCCESS,
                 13);
  EXPECT_OR_EXIT(SendHeader(send.get(), kFromChildId) == MACH_MSG_SUCCESS, 14);
  return 0;
}

// Not registered (or its rights not registered yet when it asks): no
// reply, no rights, and the same on asking again.
int Unregistered() {
  MachPortRendezvousClient* client = MachPortRendezvousClient::GetInstance();
  EXPECT_OR_EXIT(client != nullptr, 1);
  EXPECT_OR_EXIT(client->GetPortCount() == 0, 2);
  EXPECT_OR_EXIT(!client->TakeSendRight(kSendKey).is_valid(), 3);
  EXPECT_OR_EXIT(SecondFetchGetsNothing(), 4);
  return 0;
}

// Looks for a service its parent does not run: no client, and none later
// either, even once the right service could be found.
int NoService() {
  base::mac::SetBaseBundleID("org.velmoran.test.no-such-parent");
  EXPECT_OR_EXIT(MachPortRendezvousClient::GetInstance() == nullptr, 1);
  base::mac::SetBaseBundleID(nullptr);
  EXPECT_OR_EXIT(MachPortRendezvousClient::GetInstance() == nullptr, 2);
  return 0;
}

// Registered with one right under kSendKey, a send right or a send-once
// right: sends one message through it once let through the gate.
int UseOne(mach_msg_type_name_t disposition) {
  WaitAtGate();
  MachPortRendezvousClient* client = MachPortRendezvousClient::GetInstance();
  EXPECT_OR_EXIT(client != nullptr, 1);
  EXPECT_OR_EXIT(client->GetPortCount() == 1, 2);
  base::mac::ScopedMachSendRight right = client->TakeSendRight(kSendKey);
  EXPECT_OR_EXIT(right.is_valid(), 3);
  EXPECT_OR_EXIT(
      SendHeader(right.get(), kFromChildId, disposition) == MACH_MSG_SUCCESS,
      4);
  if (disposition == MACH_MSG_TYPE_MOVE_SEND_ONCE)
    (void)right.release();  // Used up by the message.
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2)
    return 99;
  const std::string mode = argv[1];
  if (mode == "fetch")
    return Fetch();
  if (mode == "unregistered")
    return Unregistered();
  if (mode == "no-service")
    return NoService();
  if (mode == "use-send")
    return UseOne(MACH_MSG_TYPE_COPY_SEND);
  if (mode == "use-send-once")
    return UseOne(MACH_MSG_TYPE_MOVE_SEND_ONCE);
  if (mode == "exit")
    return 0;  // Without asking.
  return 98;
}
