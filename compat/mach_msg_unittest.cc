/*
 * Exercises sending and receiving Mach messages where one task plays both sides. A typical test
 * makes ports with NewPort, queues messages with SendEmpty or a hand-built header, receives them,
 * and checks the header, the trailer and the user references that Refs reports. Sender and
 * receiver run one after the other, so a message must be queued before the receive that expects
 * it. The direct mach_msg receives pass MACH_RCV_TIMEOUT with a timeout of 0, so a lost message
 * gives an error and not a hang. The last test covers the texts for Mach error codes.
 */
#include <mach/mach.h>

#include <bsm/libbsm.h>
#include <mach/mach_error.h>
#include <mach/notify.h>
#include <string.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "compat/mach_test_util.h"

namespace compat::test {
namespace {

// The sender's security token is the task's effective user and group.
TEST(MachMsgTest, SenderTrailersCarryTheTasksUserAndGroup) {
  // Room for two messages, because ids 2 and 3 are both queued below before either is received.
  mach_port_t port = NewPort(true, 2);
  struct {
    mach_msg_header_t header;
    mach_msg_audit_trailer_t trailer;
  } buffer = {};
  // Fills the whole buffer with 0xff before each receive, so a field the receive did not write
  // reads as 0xffffffff. The last check depends on that to tell untouched bytes from copied ones.
  auto receive = [&](int elements) {
    memset(&buffer, 0xff, sizeof(buffer));
    return mach_msg(
        &buffer.header,
        MACH_RCV_MSG | MACH_RCV_TIMEOUT | MACH_RCV_TRAILER_ELEMENTS(elements),
        0, sizeof(buffer), port, 0, MACH_PORT_NULL);
  };
  ASSERT_EQ(SendEmpty(port, 1), MACH_MSG_SUCCESS);
  ASSERT_EQ(receive(MACH_RCV_TRAILER_SENDER), MACH_MSG_SUCCESS);
  // The reported size follows the elements asked for, not the room in the buffer: the buffer could
  // hold an audit trailer, yet only a security trailer comes back.
  EXPECT_EQ(buffer.trailer.msgh_trailer_size,
            sizeof(mach_msg_security_trailer_t));
  EXPECT_EQ(buffer.trailer.msgh_sender.val[0], geteuid());
  EXPECT_EQ(buffer.trailer.msgh_sender.val[1], getegid());

  ASSERT_EQ(SendEmpty(port, 2), MACH_MSG_SUCCESS);
  ASSERT_EQ(SendEmpty(port, 3), MACH_MSG_SUCCESS);
  // Trailer formats nest, each extending the one before it: sequence number, then sender, then
  // audit token. Asking for the audit token therefore has to fill msgh_sender too.
  ASSERT_EQ(receive(MACH_RCV_TRAILER_AUDIT), MACH_MSG_SUCCESS);
  EXPECT_EQ(buffer.header.msgh_id, 2);
  EXPECT_EQ(buffer.trailer.msgh_sender.val[0], geteuid());
  EXPECT_EQ(buffer.trailer.msgh_sender.val[1], getegid());
  // In an audit token val[1] is the effective user and val[2] the effective group, so the indexes
  // are one higher than in the security token.
  EXPECT_EQ(buffer.trailer.msgh_audit.val[1], geteuid());
  EXPECT_EQ(buffer.trailer.msgh_audit.val[2], getegid());
  // A trailer without the sender leaves the bytes past it alone.
  ASSERT_EQ(receive(MACH_RCV_TRAILER_SEQNO), MACH_MSG_SUCCESS);
  EXPECT_EQ(buffer.header.msgh_id, 3);
  EXPECT_EQ(buffer.trailer.msgh_trailer_size, sizeof(mach_msg_seqno_trailer_t));
  // The sequence number trailer ends where msgh_sender begins, so the 0xff fill must still be
  // there.
  EXPECT_EQ(buffer.trailer.msgh_sender.val[0], 0xffffffffu);
  DestroyPort(port);
}

// The token is the sender's when it sent: a change of user between the send
// and the receive does not show the message as sent by the new user.
TEST(MachMsgDeathTest, SenderTrailerIsTakenWhenTheMessageIsSent) {
  // Only root can switch to another effective user with seteuid, so the test is skipped for anyone
  // else.
  if (geteuid() != 0)
    GTEST_SKIP() << "needs to change its effective user";
  // The statement runs in a child process, so dropping root does not affect the tests that follow.
  // The exit code tells the outcomes apart: 0 for the expected sender, 1 for another sender, 2
  // when the send or seteuid failed, 3 when the receive failed. The send must come before seteuid:
  // the message is then queued as user 0 and received as user 65534, and the trailer must still
  // say 0.
  EXPECT_EXIT(
      {
        mach_port_t port = NewPort(true);
        struct {
          mach_msg_header_t header;
          mach_msg_security_trailer_t trailer;
        } buffer = {};
        if (SendEmpty(port, 1) != MACH_MSG_SUCCESS || seteuid(65534) != 0)
          _exit(2);
        if (mach_msg(&buffer.header,
                     MACH_RCV_MSG | MACH_RCV_TIMEOUT |
                         MACH_RCV_TRAILER_ELEMENTS(MACH_RCV_TRAILER_SENDER),
                     0, sizeof(buffer), port, 0,
                     MACH_PORT_NULL) != MACH_MSG_SUCCESS) {
          _exit(3);
        }
        _exit(buffer.trailer.msgh_sender.val[0] == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Follows one message through send and receive, and checks the send right's count, the header
// fields and the position of the audit token.
TEST(MachMsgTest, HeaderOnlyRoundTripWithAuditTrailer) {
  mach_port_t port = NewPort(true);
  ASSERT_EQ(SendEmpty(port, 1234), MACH_MSG_SUCCESS);
  // COPY_SEND leaves the sender's right as it was.
  EXPECT_EQ(Refs(port, MACH_PORT_RIGHT_SEND), 1u);

  struct {
    mach_msg_header_t header;
    mach_msg_audit_trailer_t trailer;
  } buffer = {};
  ASSERT_EQ(mach_msg(&buffer.header,
                     MACH_RCV_MSG | MACH_RCV_TIMEOUT |
                         MACH_RCV_TRAILER_ELEMENTS(MACH_RCV_TRAILER_AUDIT),
                     0, sizeof(buffer), port, 0, MACH_PORT_NULL),
            MACH_MSG_SUCCESS);
  EXPECT_EQ(buffer.header.msgh_id, 1234);
  // msgh_size counts the message without its trailer, so it stays at the size of the header even
  // though an audit trailer follows it in the buffer.
  EXPECT_EQ(buffer.header.msgh_size, sizeof(mach_msg_header_t));
  // On receipt the header is seen from the receiver's side: the local port is the one the message
  // arrived on, and the remote port would be a reply right. None was sent, so it is null.
  EXPECT_EQ(buffer.header.msgh_local_port, port);
  EXPECT_EQ(buffer.header.msgh_remote_port, MACH_PORT_NULL);
  EXPECT_EQ(buffer.trailer.msgh_trailer_size, sizeof(mach_msg_audit_trailer_t));
  // The 24-byte header is followed by 20 bytes of trailer before the token, giving the offset 44
  // checked below. With the 32-byte token the buffer comes to 76.
  EXPECT_EQ(audit_token_to_pid(buffer.trailer.msgh_audit), getpid());
  // The audit token sits where a 76-byte request buffer expects it.
  EXPECT_EQ(reinterpret_cast<char*>(&buffer.trailer.msgh_audit) -
                reinterpret_cast<char*>(&buffer),
            44);
  DestroyPort(port);
}

// A timeout of 0 polls and returns at once, while a timeout of 20 has to wait at least that many
// milliseconds. The steady clock is used because a change to the wall clock could distort the
// measured time.
TEST(MachMsgTest, ReceiveTimesOut) {
  mach_port_t port = NewPort(false);
  EmptyMessage message;
  EXPECT_EQ(ReceiveEmpty(port, &message, 0), MACH_RCV_TIMED_OUT);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReceiveEmpty(port, &message, 20), MACH_RCV_TIMED_OUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(20));
  DestroyPort(port);
}

TEST(MachMsgTest, QueueLimitOfOneDropsTheSecondMessage) {
  mach_port_t port = NewPort(true, 1);
  // This message fills the queue, and it stays there until the receive below, so both sends in
  // between must be turned away.
  ASSERT_EQ(SendEmpty(port, 1), MACH_MSG_SUCCESS);
  EXPECT_EQ(SendEmpty(port, 2), MACH_SEND_TIMED_OUT);
  // A failed move leaves the right with the sender.
  EXPECT_EQ(SendEmpty(port, 3, MACH_MSG_TYPE_MOVE_SEND), MACH_SEND_TIMED_OUT);
  EXPECT_EQ(Refs(port, MACH_PORT_RIGHT_SEND), 1u);

  EmptyMessage message;
  ASSERT_EQ(ReceiveEmpty(port, &message), MACH_MSG_SUCCESS);
  EXPECT_EQ(message.header.msgh_id, 1);
  // Neither refused message was queued late: after id 1 the port is empty.
  EXPECT_EQ(ReceiveEmpty(port, &message), MACH_RCV_TIMED_OUT);
  // Room again.
  EXPECT_EQ(SendEmpty(port, 4), MACH_MSG_SUCCESS);
  DestroyPort(port);
}

// Three messages go to a port whose limit is 1, and all must be accepted and come out in the order
// sent. The port has no send right, since its receive right is enough to make a send-once right
// for each message.
TEST(MachMsgTest, SendOnceRightsIgnoreTheQueueLimit) {
  mach_port_t port = NewPort(false, 1);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(SendEmpty(port, i, MACH_MSG_TYPE_MAKE_SEND_ONCE),
              MACH_MSG_SUCCESS);
  EmptyMessage message;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ReceiveEmpty(port, &message), MACH_MSG_SUCCESS);
    EXPECT_EQ(message.header.msgh_id, i);
    // The local bits give the type of right the message was sent to. The sender's MAKE_SEND_ONCE
    // has become PORT_SEND_ONCE, which describes the right itself and not how it was made.
    EXPECT_EQ(MACH_MSGH_BITS_LOCAL(message.header.msgh_bits),
              static_cast<unsigned>(MACH_MSG_TYPE_PORT_SEND_ONCE));
  }
  DestroyPort(port);
}

TEST(MachMsgTest, TooLargeDestroysUnlessAskedToKeep) {
  // The message is only a header, but a receive also needs room for a trailer. The bare
  // mach_msg_header_t used as a buffer below is therefore too small for it.
  mach_port_t port = NewPort(true);
  mach_port_t set = NewPortSet({port});
  ASSERT_EQ(SendEmpty(port, 7), MACH_MSG_SUCCESS);

  // Kept: the header says how much room it needs and which port holds it.
  mach_msg_header_t header = {};
  EXPECT_EQ(mach_msg(&header,
                     MACH_RCV_MSG | MACH_RCV_LARGE | MACH_RCV_LARGE_IDENTITY |
                         MACH_RCV_TIMEOUT,
                     0, sizeof(header), set, 0, MACH_PORT_NULL),
            MACH_RCV_TOO_LARGE);
  // The local port is the member's name although the receive was made on the set. That is what
  // MACH_RCV_LARGE_IDENTITY adds, and it lets a caller retry on the right port.
  EXPECT_EQ(header.msgh_size, sizeof(EmptyMessage));
  EXPECT_EQ(header.msgh_local_port, port);
  // A zero-sized receive leaves it queued too.
  EXPECT_EQ(mach_msg(&header, MACH_RCV_MSG | MACH_RCV_LARGE | MACH_RCV_TIMEOUT,
                     0, 0, port, 0, MACH_PORT_NULL),
            MACH_RCV_TOO_LARGE);

  // Without MACH_RCV_LARGE the message is destroyed.
  EXPECT_EQ(mach_msg(&header, MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0,
                     sizeof(header), port, 0, MACH_PORT_NULL),
            MACH_RCV_TOO_LARGE);
  // An empty queue here proves the destruction. The same result code came back from all three
  // receives, so the code alone does not tell kept from destroyed.
  EmptyMessage message;
  EXPECT_EQ(ReceiveEmpty(set, &message), MACH_RCV_TIMED_OUT);
  DestroyPortSet(set);
  DestroyPort(port);
}

TEST(MachMsgTest, PortSetReceivesFromItsMembers) {
  mach_port_t a = NewPort(true), b = NewPort(true);
  mach_port_t set = NewPortSet({a, b});
  ASSERT_EQ(SendEmpty(b, 2), MACH_MSG_SUCCESS);
  EmptyMessage message;
  ASSERT_EQ(ReceiveEmpty(set, &message), MACH_MSG_SUCCESS);
  // A message received through a set names the member it came from, so the receiver can tell b
  // from a.
  EXPECT_EQ(message.header.msgh_local_port, b);
  EXPECT_EQ(message.header.msgh_id, 2);

  // A port taken out of the set is no longer received from through it.
  ASSERT_EQ(mach_port_extract_member(mach_task_self(), a, set), KERN_SUCCESS);
  ASSERT_EQ(SendEmpty(a, 1), MACH_MSG_SUCCESS);
  EXPECT_EQ(ReceiveEmpty(set, &message), MACH_RCV_TIMED_OUT);
  // Leaving the set does not cost the port its messages: id 1 could not be seen through the set
  // but is still there for a direct receive.
  EXPECT_EQ(ReceiveEmpty(a, &message), MACH_MSG_SUCCESS);
  DestroyPortSet(set);
  // The set's name is gone once it is destroyed, so this fails as an invalid name and not as a
  // timeout. Its former members still have to be destroyed on their own.
  EXPECT_EQ(ReceiveEmpty(set, &message), MACH_RCV_INVALID_NAME);
  DestroyPort(a);
  DestroyPort(b);
}

// A complex message with two port descriptors. The order is fixed by the message format: header,
// then the body with the descriptor count, then the descriptors themselves. It carries no trailer,
// so a receive buffer has to add room for one.
struct PortsMessage {
  mach_msg_header_t header;
  mach_msg_body_t body;
  mach_msg_port_descriptor_t ports[2];
};

TEST(MachMsgTest, DescriptorsCarryRights) {
  mach_port_t channel = NewPort(true);
  mach_port_t moved = NewPort(false);   // A receive right, sent away.
  mach_port_t shared = NewPort(false);  // Its receiver makes a send right.
  ASSERT_EQ(SendEmpty(shared, 0, MACH_MSG_TYPE_MAKE_SEND_ONCE),
            MACH_MSG_SUCCESS);
  // Queued before the receive right is sent away, so that the test can see whether waiting
  // messages travel with it.
  ASSERT_EQ(SendEmpty(moved, 99, MACH_MSG_TYPE_MAKE_SEND_ONCE),
            MACH_MSG_SUCCESS);

  // MACH_MSGH_BITS_COMPLEX is what makes the descriptors count as such; without it the body would
  // be plain data and no rights would move. The dispositions say how each right is taken: the
  // first is given up by the sender, the second is newly made from a receive right that the sender
  // keeps.
  PortsMessage out = {};
  out.header.msgh_bits =
      MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0) | MACH_MSGH_BITS_COMPLEX;
  out.header.msgh_size = sizeof(out);
  out.header.msgh_remote_port = channel;
  out.body.msgh_descriptor_count = 2;
  out.ports[0].name = moved;
  out.ports[0].disposition = MACH_MSG_TYPE_MOVE_RECEIVE;
  out.ports[0].type = MACH_MSG_PORT_DESCRIPTOR;
  out.ports[1].name = shared;
  out.ports[1].disposition = MACH_MSG_TYPE_MAKE_SEND;
  out.ports[1].type = MACH_MSG_PORT_DESCRIPTOR;
  ASSERT_EQ(mach_msg(&out.header, MACH_SEND_MSG, sizeof(out), 0, MACH_PORT_NULL,
                     0, MACH_PORT_NULL),
            MACH_MSG_SUCCESS);
  // The name held nothing but the receive right, so moving that right out removes the name
  // altogether. Refs then gives kNoName and not a count of 0.
  EXPECT_EQ(Refs(moved, MACH_PORT_RIGHT_RECEIVE), kNoName);

  struct {
    PortsMessage message;
    mach_msg_trailer_t trailer;
  } in = {};
  ASSERT_EQ(mach_msg(&in.message.header, MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0,
                     sizeof(in), channel, 0, MACH_PORT_NULL),
            MACH_MSG_SUCCESS);
  EXPECT_TRUE(in.message.header.msgh_bits & MACH_MSGH_BITS_COMPLEX);
  EXPECT_EQ(in.message.header.msgh_size, sizeof(PortsMessage));
  ASSERT_EQ(in.message.body.msgh_descriptor_count, 2u);
  const mach_msg_port_descriptor_t& got_receive = in.message.ports[0];
  const mach_msg_port_descriptor_t& got_send = in.message.ports[1];
  // Received dispositions describe the right now held: MOVE_RECEIVE arrives as PORT_RECEIVE and
  // MAKE_SEND as PORT_SEND.
  EXPECT_EQ(got_receive.disposition,
            static_cast<unsigned>(MACH_MSG_TYPE_PORT_RECEIVE));
  EXPECT_EQ(got_send.disposition,
            static_cast<unsigned>(MACH_MSG_TYPE_PORT_SEND));
  // The receive right arrived with what was queued on it.
  EXPECT_EQ(Refs(got_receive.name, MACH_PORT_RIGHT_RECEIVE), 1u);
  EmptyMessage queued;
  ASSERT_EQ(ReceiveEmpty(got_receive.name, &queued), MACH_MSG_SUCCESS);
  EXPECT_EQ(queued.header.msgh_id, 99);
  // One task names a port's send and receive rights with one name.
  EXPECT_EQ(got_send.name, shared);
  // The send right that came back joined the receive right under the existing name, with one
  // reference. The sender had none before, since MAKE_SEND does not add one on its side.
  EXPECT_EQ(Refs(shared, MACH_PORT_RIGHT_SEND), 1u);

  DestroyPort(channel);
  // The receive right is destroyed under the name it arrived with; the old name was lost when the
  // right was sent.
  DestroyPort(got_receive.name);
  DestroyPort(shared);
}

TEST(MachMsgTest, ReplyRightsAndSendOnceNotification) {
  mach_port_t server = NewPort(true);
  mach_port_t reply = NewPort(false);

  // The remote disposition copies the send right for the server, and the local one makes a
  // send-once right to the reply port. Each send makes a fresh one, so two requests give the
  // server two separate chances to answer.
  mach_msg_header_t request = {};
  request.msgh_bits =
      MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, MACH_MSG_TYPE_MAKE_SEND_ONCE);
  request.msgh_size = sizeof(request);
  request.msgh_remote_port = server;
  request.msgh_local_port = reply;
  request.msgh_id = 5;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(mach_msg_send(&request), MACH_MSG_SUCCESS);
  }

  // The first request is answered through its send-once right.
  EmptyMessage received;
  ASSERT_EQ(ReceiveEmpty(server, &received), MACH_MSG_SUCCESS);
  EXPECT_EQ(MACH_MSGH_BITS_REMOTE(received.header.msgh_bits),
            static_cast<unsigned>(MACH_MSG_TYPE_PORT_SEND_ONCE));
  // The receiver finds the reply right in msgh_remote_port, the field a sender uses for its
  // destination, so an answer can go straight back to it.
  mach_port_t once = received.header.msgh_remote_port;
  EXPECT_EQ(Refs(once, MACH_PORT_RIGHT_SEND_ONCE), 1u);
  ASSERT_EQ(SendEmpty(once, 6, MACH_MSG_TYPE_MOVE_SEND_ONCE), MACH_MSG_SUCCESS);
  // A send-once right is used up by the send, and its name goes with it.
  EXPECT_EQ(Refs(once, MACH_PORT_RIGHT_SEND_ONCE), kNoName);
  ASSERT_EQ(ReceiveEmpty(reply, &received), MACH_MSG_SUCCESS);
  EXPECT_EQ(received.header.msgh_id, 6);

  // The second is destroyed: its right still delivers the notification.
  ASSERT_EQ(ReceiveEmpty(server, &received), MACH_MSG_SUCCESS);
  // Destroying a received message releases the rights it carries. A send-once right that is
  // dropped unused still produces one message, so whoever waits on the reply port learns that no
  // answer will come.
  mach_msg_destroy(&received.header);
  ASSERT_EQ(ReceiveEmpty(reply, &received), MACH_MSG_SUCCESS);
  EXPECT_EQ(received.header.msgh_id, MACH_NOTIFY_SEND_ONCE);
  // Two requests give exactly two messages on the reply port: the answer with id 6 and one
  // notification.
  EXPECT_EQ(ReceiveEmpty(reply, &received), MACH_RCV_TIMED_OUT);

  DestroyPort(server);
  DestroyPort(reply);
}

// The request is never received. When its port dies, the queued message is destroyed with its
// reply right, and the waiting side must hear of it as it would after mach_msg_destroy.
TEST(MachMsgTest, DestroyingAPortReleasesTheRightsQueuedOnIt) {
  mach_port_t doomed = NewPort(true);
  mach_port_t reply = NewPort(false);
  mach_msg_header_t request = {};
  request.msgh_bits =
      MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, MACH_MSG_TYPE_MAKE_SEND_ONCE);
  request.msgh_size = sizeof(request);
  request.msgh_remote_port = doomed;
  request.msgh_local_port = reply;
  ASSERT_EQ(mach_msg_send(&request), MACH_MSG_SUCCESS);
  ASSERT_EQ(
      mach_port_mod_refs(mach_task_self(), doomed, MACH_PORT_RIGHT_RECEIVE, -1),
      KERN_SUCCESS);
  EmptyMessage received;
  ASSERT_EQ(ReceiveEmpty(reply, &received), MACH_MSG_SUCCESS);
  EXPECT_EQ(received.header.msgh_id, MACH_NOTIFY_SEND_ONCE);
  // The remaining send right is a dead name, no longer a destination.
  EXPECT_EQ(SendEmpty(doomed, 1), MACH_SEND_INVALID_DEST);
  DestroyPort(doomed);
  DestroyPort(reply);
}

// Each case changes one thing in an otherwise plain send of 24 bytes, the size of a header; 20
// bytes is too short for one. In the reply case the send right is to be moved but the reply right
// is bad, so the failure must not cost the sender its right.
TEST(MachMsgTest, RejectsBadMessagesAndLeavesRightsAlone) {
  mach_port_t port = NewPort(true);
  mach_port_t receive_only = NewPort(false);
  struct {
    const char* what;
    mach_port_t remote;
    mach_msg_type_name_t remote_disposition;
    mach_port_t local;
    mach_msg_type_name_t local_disposition;
    mach_msg_size_t size;
    mach_msg_return_t expected;
  } kCases[] = {
      {"no such name", 0x4321, MACH_MSG_TYPE_COPY_SEND, 0, 0, 24,
       MACH_SEND_INVALID_DEST},
      {"receive right only", receive_only, MACH_MSG_TYPE_COPY_SEND, 0, 0, 24,
       MACH_SEND_INVALID_DEST},
      {"no send-once right", port, MACH_MSG_TYPE_MOVE_SEND_ONCE, 0, 0, 24,
       MACH_SEND_INVALID_DEST},
      {"kernel object", mach_task_self(), MACH_MSG_TYPE_COPY_SEND, 0, 0, 24,
       MACH_SEND_INVALID_DEST},
      {"bad reply", port, MACH_MSG_TYPE_MOVE_SEND, receive_only,
       MACH_MSG_TYPE_COPY_SEND, 24, MACH_SEND_INVALID_REPLY},
      {"too small", port, MACH_MSG_TYPE_COPY_SEND, 0, 0, 20,
       MACH_SEND_MSG_TOO_SMALL},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    mach_msg_header_t header = {};
    header.msgh_bits =
        MACH_MSGH_BITS(c.remote_disposition, c.local_disposition);
    header.msgh_remote_port = c.remote;
    header.msgh_local_port = c.local;
    // The size under test goes in as the send size argument, while msgh_size in the header stays
    // 0.
    EXPECT_EQ(mach_msg(&header, MACH_SEND_MSG | MACH_SEND_TIMEOUT, c.size, 0,
                       MACH_PORT_NULL, 0, MACH_PORT_NULL),
              c.expected);
  }
  // No case used up the port's only send reference, not even the one that asked to move it.
  EXPECT_EQ(Refs(port, MACH_PORT_RIGHT_SEND), 1u);

  PortsMessage complex = {};
  complex.header.msgh_bits =
      MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0) | MACH_MSGH_BITS_COMPLEX;
  complex.header.msgh_remote_port = port;
  complex.body.msgh_descriptor_count = 2;
  // One reference exists and two descriptors each want to move it. The first could be met and the
  // second could not, so the whole send has to fail and the count must still be 1 afterwards.
  complex.ports[0] = {port, 0, 0, MACH_MSG_TYPE_MOVE_SEND,
                      MACH_MSG_PORT_DESCRIPTOR};
  // The second move needs a second reference, which the name lacks.
  complex.ports[1] = {port, 0, 0, MACH_MSG_TYPE_MOVE_SEND,
                      MACH_MSG_PORT_DESCRIPTOR};
  EXPECT_EQ(mach_msg(&complex.header, MACH_SEND_MSG, sizeof(complex), 0,
                     MACH_PORT_NULL, 0, MACH_PORT_NULL),
            MACH_SEND_INVALID_RIGHT);
  complex.ports[1].type = MACH_MSG_OOL_DESCRIPTOR;
  EXPECT_EQ(mach_msg(&complex.header, MACH_SEND_MSG, sizeof(complex), 0,
                     MACH_PORT_NULL, 0, MACH_PORT_NULL),
            MACH_SEND_INVALID_TYPE);
  EXPECT_EQ(Refs(port, MACH_PORT_RIGHT_SEND), 1u);

  EmptyMessage message;
  EXPECT_EQ(ReceiveEmpty(0x4321, &message), MACH_RCV_INVALID_NAME);
  // Nothing from the failed sends may have reached the queue.
  EXPECT_EQ(ReceiveEmpty(port, &message), MACH_RCV_TIMED_OUT);
  DestroyPort(port);
  DestroyPort(receive_only);
}

TEST(MachMsgTest, PeekDescribesWithoutTaking) {
  mach_port_t port = NewPort(true);
  mach_port_seqno_t seqno = 0;
  mach_msg_size_t size = 0;
  mach_msg_id_t id = 0;
  mach_msg_trailer_t trailer;
  mach_msg_type_number_t trailer_size = sizeof(trailer);
  // The sequence number is both input and output: 0 asks for the first message in the queue. It is
  // reset for each call, so that a number left by an earlier peek does not select a message.
  auto peek = [&] {
    seqno = 0;
    return mach_port_peek(
        mach_task_self(), port, MACH_RCV_TRAILER_NULL, &seqno, &size, &id,
        reinterpret_cast<mach_msg_trailer_info_t>(&trailer), &trailer_size);
  };
  // An empty queue is reported as KERN_FAILURE, both before the send and after the message is
  // taken.
  EXPECT_EQ(peek(), KERN_FAILURE);
  ASSERT_EQ(SendEmpty(port, 42), MACH_MSG_SUCCESS);
  EXPECT_EQ(peek(), KERN_SUCCESS);
  EXPECT_EQ(id, 42);
  // As in a received header, the size leaves out the trailer.
  EXPECT_EQ(size, sizeof(mach_msg_header_t));
  EXPECT_EQ(peek(), KERN_SUCCESS);  // Still there.
  EmptyMessage message;
  EXPECT_EQ(ReceiveEmpty(port, &message), MACH_MSG_SUCCESS);
  EXPECT_EQ(peek(), KERN_FAILURE);
  // Peeking needs a receive right, which the task does not hold for its own task port.
  EXPECT_EQ(
      mach_port_peek(mach_task_self(), mach_task_self(), MACH_RCV_TRAILER_NULL,
                     &seqno, &size, &id, nullptr, nullptr),
      KERN_INVALID_RIGHT);
  DestroyPort(port);
}

TEST(MachErrorTest, TextsForCodes) {
  EXPECT_STREQ(mach_error_string(KERN_SUCCESS), "(os/kern) successful");
  EXPECT_STREQ(mach_error_string(MACH_RCV_TIMED_OUT), "(ipc/rcv) timed out");
  EXPECT_STREQ(mach_error_string(MACH_SEND_TIMED_OUT), "(ipc/send) timed out");
  // An unknown code must still give some text, so callers can print the result without a null
  // check.
  EXPECT_NE(mach_error_string(-1), nullptr);
}

}  // namespace
}  // namespace compat::test
