/*
 * Drives DispatchSourceMach with real messages on a Mach port. SendEmpty queues a message, the
 * source calls Receiver::OnMessage on its queue, and the handler receives the message, counts it
 * and signals the semaphore the test waits on. Each Receiver is declared before its source, so it
 * outlives every handler call.
 */
#include "base/mac/dispatch_source_mach.h"

#include <atomic>

#include <gtest/gtest.h>

#include "base/mac/scoped_mach_port.h"

namespace base::mac {
namespace {

struct Receiver {
  mach_port_t port;
  dispatch_semaphore_t received = dispatch_semaphore_create(0);
  std::atomic<int> messages{0};
  std::atomic<bool> destroyed{false};
  std::atomic<int> after_destruction{0};

  ~Receiver() { dispatch_release(received); }

  static void OnMessage(void* context) {
    auto* self = static_cast<Receiver*>(context);
    if (self->destroyed)
      ++self->after_destruction;
    struct {
      mach_msg_header_t header;
      mach_msg_trailer_t trailer;
    } message;
    // The zero timeout keeps the handler from blocking the queue when no message is there. The
    // semaphore is signalled even if the receive fails, so the test fails on its count instead of
    // hanging.
    if (mach_msg(&message.header, MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0,
                 sizeof(message), self->port, 0,
                 MACH_PORT_NULL) == MACH_MSG_SUCCESS)
      ++self->messages;
    dispatch_semaphore_signal(self->received);
  }
};

mach_msg_return_t SendEmpty(mach_port_t port) {
  mach_msg_header_t header = {};
  // COPY_SEND leaves the caller's send right in place, so the same port can be sent to repeatedly.
  header.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
  header.msgh_size = sizeof(header);
  header.msgh_remote_port = port;
  return mach_msg(&header, MACH_SEND_MSG, sizeof(header), 0, MACH_PORT_NULL, 0,
                  MACH_PORT_NULL);
}

TEST(DispatchSourceMachTest, DeliversAfterResumeAndNotAfterDestruction) {
  ScopedMachReceiveRight receive;
  ScopedMachSendRight send;
  ASSERT_TRUE(CreateMachPort(&receive, &send));
  Receiver receiver{receive.get()};
  {
    DispatchSourceMach source("org.velmoran.test.DispatchSourceMach",
                              receive.get(), &receiver, &Receiver::OnMessage);
    // Sent before Resume, so the message has to wait in the port until the source starts
    // delivering.
    ASSERT_EQ(SendEmpty(send.get()), MACH_MSG_SUCCESS);
    source.Resume();
    dispatch_semaphore_wait(receiver.received, DISPATCH_TIME_FOREVER);
    EXPECT_EQ(receiver.messages, 1);
    // Not waited for: destruction may come before, between or after their deliveries.
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(SendEmpty(send.get()), MACH_MSG_SUCCESS);
  }
  // Returned from the destructor: whatever handler ran has finished, and
  // none runs from now on although messages may still be queued.
  receiver.destroyed = true;
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(SendEmpty(send.get()), MACH_MSG_SUCCESS);
  EXPECT_EQ(receiver.after_destruction, 0);
  // At most 1 + 3 = 4 messages can have been received; the two sent after destruction must not add
  // to the count.
  EXPECT_LE(receiver.messages, 4);
}

TEST(DispatchSourceMachTest, SharesAQueueItDoesNotOwn) {
  dispatch_queue_t queue =
      dispatch_queue_create("org.velmoran.test.Shared", DISPATCH_QUEUE_SERIAL);
  ScopedMachReceiveRight receive;
  ScopedMachSendRight send;
  ASSERT_TRUE(CreateMachPort(&receive, &send));
  Receiver receiver{receive.get()};
  {
    DispatchSourceMach source(queue, receive.get(), &receiver,
                              &Receiver::OnMessage);
    source.Resume();
    ASSERT_EQ(SendEmpty(send.get()), MACH_MSG_SUCCESS);
    dispatch_semaphore_wait(receiver.received, DISPATCH_TIME_FOREVER);
  }
  // The queue outlives the source and still runs work.
  std::atomic<bool> ran{false};
  // Runs synchronously, so `ran` is settled before it is checked. The release below drops the
  // test's own reference from dispatch_queue_create.
  dispatch_sync_f(queue, &ran,
                  [](void* c) { *static_cast<std::atomic<bool>*>(c) = true; });
  EXPECT_TRUE(ran);
  dispatch_release(queue);
}

}  // namespace
}  // namespace base::mac
