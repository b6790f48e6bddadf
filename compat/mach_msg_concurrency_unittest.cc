/*
 * Runs mach_msg on several threads at once to check that a blocked send or receive wakes when it
 * should and that no message is lost or taken twice. The threads share ports; where a test needs
 * its receivers started first, each sends to a second port, `ready`, before it receives. That
 * shows a thread is running, not that it already waits, so the expectations hold for either order.
 * Most receives pass no MACH_RCV_TIMEOUT, so a lost wake-up shows as a hang. Threads are joined
 * before the ports they use are destroyed.
 */
#include <mach/mach.h>

#include <algorithm>
#include <iterator>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "compat/mach_test_util.h"

namespace compat::test {
namespace {

TEST(MachMsgConcurrencyTest, BlockedReceiveIsWokenByASend) {
  mach_port_t port = NewPort(true);
  mach_port_t member = NewPort(true);
  mach_port_t set = NewPortSet({member});
  std::thread sender([&] {
    EXPECT_EQ(SendEmpty(port, 1, MACH_MSG_TYPE_COPY_SEND, 0), MACH_MSG_SUCCESS);
    EXPECT_EQ(SendEmpty(member, 2, MACH_MSG_TYPE_COPY_SEND, 0),
              MACH_MSG_SUCCESS);
  });
  EmptyMessage message;
  // The time-out of 0 is ignored without MACH_RCV_TIMEOUT: this waits, it does not poll.
  ASSERT_EQ(mach_msg(&message.header, MACH_RCV_MSG, 0, sizeof(message), port, 0,
                     MACH_PORT_NULL),
            MACH_MSG_SUCCESS);
  EXPECT_EQ(message.header.msgh_id, 1);
  // `port` is not in the set, so only the message sent to `member` can end this wait.
  ASSERT_EQ(mach_msg(&message.header, MACH_RCV_MSG, 0, sizeof(message), set, 0,
                     MACH_PORT_NULL),
            MACH_MSG_SUCCESS);
  EXPECT_EQ(message.header.msgh_id, 2);
  sender.join();
  DestroyPortSet(set);
  DestroyPort(port);
  DestroyPort(member);
}

TEST(MachMsgConcurrencyTest, BlockedSendWaitsForRoom) {
  mach_port_t port = NewPort(true, 1);
  // Fills the queue: the send of id 2 finds 1 message against a limit of 1 and waits, unless id 1
  // has been received by then.
  ASSERT_EQ(SendEmpty(port, 1), MACH_MSG_SUCCESS);
  std::thread sender([&] {
    // No time-out: waits until the receiver below made room.
    EXPECT_EQ(SendEmpty(port, 2, MACH_MSG_TYPE_COPY_SEND, 0), MACH_MSG_SUCCESS);
  });
  EmptyMessage message;
  for (int id = 1; id <= 2; ++id) {
    ASSERT_EQ(mach_msg(&message.header, MACH_RCV_MSG, 0, sizeof(message), port,
                       0, MACH_PORT_NULL),
              MACH_MSG_SUCCESS);
    EXPECT_EQ(message.header.msgh_id, id);
  }
  sender.join();
  DestroyPort(port);
}

TEST(MachMsgConcurrencyTest, ReceiveOnAPortDestroyedMeanwhileReportsIt) {
  mach_port_t port = NewPort(true);
  mach_port_t ready = NewPort(true);
  std::thread receiver([&] {
    EXPECT_EQ(SendEmpty(ready, 0), MACH_MSG_SUCCESS);
    EmptyMessage message;
    // If the name is gone at the look-up, the result is MACH_RCV_INVALID_NAME; if the port dies
    // during the wait, the woken receive finds it no longer alive and returns MACH_RCV_PORT_DIED.
    mach_msg_return_t mr = mach_msg(&message.header, MACH_RCV_MSG, 0,
                                    sizeof(message), port, 0, MACH_PORT_NULL);
    // Destroyed before or during the receive.
    EXPECT_TRUE(mr == MACH_RCV_PORT_DIED || mr == MACH_RCV_INVALID_NAME) << mr;
  });
  EmptyMessage message;
  ASSERT_EQ(mach_msg(&message.header, MACH_RCV_MSG, 0, sizeof(message), ready,
                     0, MACH_PORT_NULL),
            MACH_MSG_SUCCESS);
  DestroyPort(port);
  receiver.join();
  DestroyPort(ready);
}

// Receivers that wait on one port, each having told `ready` first.
constexpr int kReceivers = 4;

// Counts the messages without telling the senders apart. A failed ASSERT leaves only this
// function, not the test that called it.
void AwaitReady(mach_port_t ready) {
  for (int i = 0; i < kReceivers; ++i) {
    EmptyMessage message;
    ASSERT_EQ(mach_msg(&message.header, MACH_RCV_MSG, 0, sizeof(message), ready,
                       0, MACH_PORT_NULL),
              MACH_MSG_SUCCESS);
  }
}

TEST(MachMsgConcurrencyTest, EachMessageReachesOneOfSeveralWaitingReceivers) {
  // Room for one message per receiver, so the sends below need not wait for any receiver to run.
  mach_port_t port = NewPort(true, kReceivers);
  mach_port_t ready = NewPort(true, kReceivers);
  // Each thread writes only its own element, and the array is read after the joins, so it needs no
  // lock.
  mach_msg_id_t received[kReceivers] = {};
  std::vector<std::thread> receivers;
  for (int i = 0; i < kReceivers; ++i) {
    receivers.emplace_back([&, i] {
      EXPECT_EQ(SendEmpty(ready, 0), MACH_MSG_SUCCESS);
      EmptyMessage message;
      EXPECT_EQ(mach_msg(&message.header, MACH_RCV_MSG, 0, sizeof(message),
                         port, 0, MACH_PORT_NULL),
                MACH_MSG_SUCCESS);
      received[i] = message.header.msgh_id;
    });
  }
  AwaitReady(ready);
  // One wake-up per message: none may be lost, none taken twice.
  for (mach_msg_id_t id = 1; id <= kReceivers; ++id)
    EXPECT_EQ(SendEmpty(port, id), MACH_MSG_SUCCESS);
  for (auto& receiver : receivers)
    receiver.join();
  // Which receiver gets which id is left open: 3, 1, 4, 2 is as good as 1, 2, 3, 4. A lost or
  // doubled message would still show after sorting.
  std::sort(std::begin(received), std::end(received));
  EXPECT_THAT(received, testing::ElementsAre(1, 2, 3, 4));
  DestroyPort(port);
  DestroyPort(ready);
}

// A send need not wake every receiver of a port. Each one that leaves the message queued signals
// the next, so a single message gets all four out of their waits.
TEST(MachMsgConcurrencyTest, AMessageLeftQueuedReachesEveryWaitingReceiver) {
  mach_port_t port = NewPort(true);
  mach_port_t ready = NewPort(true, kReceivers);
  std::vector<std::thread> receivers;
  for (int i = 0; i < kReceivers; ++i) {
    receivers.emplace_back([&] {
      EXPECT_EQ(SendEmpty(ready, 0), MACH_MSG_SUCCESS);
      // No room: the receive reports the message and leaves it queued.
      mach_msg_header_t header = {};
      EXPECT_EQ(mach_msg(&header, MACH_RCV_MSG | MACH_RCV_LARGE, 0, 0, port, 0,
                         MACH_PORT_NULL),
                MACH_RCV_TOO_LARGE);
    });
  }
  AwaitReady(ready);
  EXPECT_EQ(SendEmpty(port, 7), MACH_MSG_SUCCESS);
  for (auto& receiver : receivers)
    receiver.join();
  EmptyMessage message;
  // With MACH_RCV_TIMEOUT and 0 this is a poll: had a receiver removed the message, it would fail
  // at once instead of hanging.
  EXPECT_EQ(mach_msg(&message.header, MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0,
                     sizeof(message), port, 0, MACH_PORT_NULL),
            MACH_MSG_SUCCESS);
  EXPECT_EQ(message.header.msgh_id, 7);
  DestroyPort(port);
  DestroyPort(ready);
}

// Two threads answer each other's messages many times over, the answers
// coming at once (a waiting receiver is still watching for them) or late
// (it has gone to sleep). No wake-up may be lost between the two.
TEST(MachMsgConcurrencyTest, AnExchangeOfMessagesLosesNoWakeUp) {
  constexpr mach_msg_id_t kRounds = 3000;
  mach_port_t ping = NewPort(true, 1);
  mach_port_t pong = NewPort(true, 1);
  std::thread partner = AnswerEachMessage(ping, pong, kRounds);
  for (mach_msg_id_t id = 1; id <= kRounds; ++id) {
    DelayEvery64th(id + 32);
    ASSERT_EQ(SendEmpty(ping, id), MACH_MSG_SUCCESS);
    EmptyMessage message;
    ASSERT_EQ(mach_msg(&message.header, MACH_RCV_MSG, 0, sizeof(message), pong,
                       0, MACH_PORT_NULL),
              MACH_MSG_SUCCESS);
    // The next id is sent only after this answer, so at most one message is under way and the ids
    // must match round by round.
    ASSERT_EQ(message.header.msgh_id, id);
  }
  partner.join();
  DestroyPort(ping);
  DestroyPort(pong);
}

}  // namespace
}  // namespace compat::test
