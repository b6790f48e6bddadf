#include <sys/event.h>

#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>
#include <mach/mach.h>

#include "compat/mach_test_util.h"
#include "internal/eintr.h"

extern "C" int close$NOCANCEL(int fd);

namespace compat::test {
namespace {

// Blocks in kevent64 without a time-out until one event arrives.
kevent64_s WaitForOne(int kq) {
  kevent64_s event = {};
  const int n = compat::internal::RetryOnEintr(
      [&] { return kevent64(kq, nullptr, 0, &event, 1, 0, nullptr); });
  EXPECT_EQ(n, 1);
  return event;
}

TEST(KqueueConcurrencyTest, WaitIsWokenByAMachMessage) {
  int kq = kqueue();
  ASSERT_GE(kq, 0);
  mach_port_t port = NewPort(true);
  mach_port_t member = NewPort(true);
  mach_port_t set = NewPortSet({member});
  kevent64_s changes[2];
  EV_SET64(&changes[0], port, EVFILT_MACHPORT, EV_ADD, 0, 0, 1, 0, 0);
  EV_SET64(&changes[1], set, EVFILT_MACHPORT, EV_ADD | EV_ONESHOT, 0, 0, 2, 0,
           0);
  ASSERT_EQ(kevent64(kq, changes, 2, nullptr, 0, 0, nullptr), 0);

  std::thread sender([&] { EXPECT_EQ(SendEmpty(port, 1), MACH_MSG_SUCCESS); });
  kevent64_s event = WaitForOne(kq);
  EXPECT_EQ(event.udata, 1u);
  sender.join();
  EmptyMessage message;
  ASSERT_EQ(ReceiveEmpty(port, &message), MACH_MSG_SUCCESS);

  std::thread member_sender(
      [&] { EXPECT_EQ(SendEmpty(member, 2), MACH_MSG_SUCCESS); });
  event = WaitForOne(kq);
  EXPECT_EQ(event.udata, 2u);
  EXPECT_EQ(event.data, static_cast<int64_t>(member));
  member_sender.join();

  close$NOCANCEL(kq);
  DestroyPort(port);
  DestroyPort(member);
  DestroyPortSet(set);
}

TEST(KqueueConcurrencyTest, ChangesWhileNobodyWaitsLeaveTheNextWaitWakeable) {
  int kq = kqueue();
  ASSERT_GE(kq, 0);
  mach_port_t port = NewPort(true);
  kevent64_s change;
  EV_SET64(&change, port, EVFILT_MACHPORT, EV_ADD, 0, 0, 1, 0, 0);
  ASSERT_EQ(kevent64(kq, &change, 1, nullptr, 0, 0, nullptr), 0);

  // Several messages arrive while no wait runs; one look reports the port.
  for (mach_msg_id_t id = 1; id <= 3; ++id)
    ASSERT_EQ(SendEmpty(port, id), MACH_MSG_SUCCESS);
  kevent64_s event = {};
  ASSERT_EQ(kevent64(kq, nullptr, 0, &event, 1, KEVENT_FLAG_IMMEDIATE, nullptr),
            1);
  EmptyMessage message;
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(ReceiveEmpty(port, &message), MACH_MSG_SUCCESS);

  // Their wake-ups are used up: a wait that starts now sleeps until the
  // next message, and that one wakes it.
  std::thread sender([&] { EXPECT_EQ(SendEmpty(port, 4), MACH_MSG_SUCCESS); });
  event = WaitForOne(kq);
  EXPECT_EQ(event.udata, 1u);
  sender.join();

  close$NOCANCEL(kq);
  DestroyPort(port);
}

TEST(KqueueConcurrencyTest, WaitIsWokenByADescriptor) {
  int kq = kqueue();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  kevent64_s change;
  EV_SET64(&change, fds[0], EVFILT_READ, EV_ADD, 0, 0, 4, 0, 0);
  ASSERT_EQ(kevent64(kq, &change, 1, nullptr, 0, 0, nullptr), 0);
  std::thread writer([&] { EXPECT_EQ(write(fds[1], "z", 1), 1); });
  kevent64_s event = WaitForOne(kq);
  EXPECT_EQ(event.udata, 4u);
  writer.join();
  close$NOCANCEL(kq);
  close$NOCANCEL(fds[0]);
  close$NOCANCEL(fds[1]);
}

// A descriptor closed while another thread waits on the queue that
// watches it: its registration goes, the wait goes on and is ended by the
// descriptor still watched.
TEST(KqueueConcurrencyTest, CloseDuringAWaitDropsOnlyThatRegistration) {
  int kq = kqueue();
  int closed[2];
  int kept[2];
  ASSERT_EQ(pipe(closed), 0);
  ASSERT_EQ(pipe(kept), 0);
  kevent64_s changes[2];
  EV_SET64(&changes[0], closed[0], EVFILT_READ, EV_ADD, 0, 0, 1, 0, 0);
  EV_SET64(&changes[1], kept[0], EVFILT_READ, EV_ADD, 0, 0, 2, 0, 0);
  ASSERT_EQ(kevent64(kq, changes, 2, nullptr, 0, 0, nullptr), 0);
  kevent64_s event = {};
  std::thread waiter([&] { event = WaitForOne(kq); });
  ASSERT_EQ(close$NOCANCEL(closed[0]), 0);
  ASSERT_EQ(close$NOCANCEL(closed[1]), 0);
  int reused[2];
  ASSERT_EQ(pipe(reused), 0);
  ASSERT_EQ(write(reused[1], "x", 1), 1);
  ASSERT_EQ(write(kept[1], "y", 1), 1);
  waiter.join();
  EXPECT_EQ(event.udata, 2u);
  for (int fd : {reused[0], reused[1], kept[0], kept[1], kq})
    close$NOCANCEL(fd);
}

// A kqueue wait answered many times over by another thread, at once (the
// wait is still watching) or late (it sleeps in epoll): no message may be
// missed. With a descriptor registered too, every wait sleeps in epoll.
TEST(KqueueConcurrencyTest, AnExchangeOfMessagesLosesNoWakeUp) {
  for (bool with_descriptor : {false, true}) {
    SCOPED_TRACE(with_descriptor ? "with a descriptor" : "ports only");
    constexpr mach_msg_id_t kRounds = 1000;
    int kq = kqueue();
    ASSERT_GE(kq, 0);
    mach_port_t ping = NewPort(true, 1);
    mach_port_t pong = NewPort(true, 1);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    kevent64_s changes[2];
    EV_SET64(&changes[0], pong, EVFILT_MACHPORT, EV_ADD, 0, 0, 1, 0, 0);
    EV_SET64(&changes[1], fds[0], EVFILT_READ, EV_ADD, 0, 0, 2, 0, 0);
    ASSERT_EQ(
        kevent64(kq, changes, with_descriptor ? 2 : 1, nullptr, 0, 0, nullptr),
        0);
    std::thread partner = AnswerEachMessage(ping, pong, kRounds);
    for (mach_msg_id_t id = 1; id <= kRounds; ++id) {
      ASSERT_EQ(SendEmpty(ping, id), MACH_MSG_SUCCESS);
      EXPECT_EQ(WaitForOne(kq).udata, 1u);
      EmptyMessage message;
      ASSERT_EQ(ReceiveEmpty(pong, &message), MACH_MSG_SUCCESS);
      ASSERT_EQ(message.header.msgh_id, id);
    }
    partner.join();
    close$NOCANCEL(kq);
    close$NOCANCEL(fds[0]);
    close$NOCANCEL(fds[1]);
    DestroyPort(ping);
    DestroyPort(pong);
  }
}

}  // namespace
}  // namespace compat::test
