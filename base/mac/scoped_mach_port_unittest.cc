/*
 * Checks the owners against the kernel's own bookkeeping: the tests read user reference counts for
 * a name before and after owners release it, and send real messages to observe the queue limit.
 * Failure cases capture the log and compare its exact lines, which also shows the order of the
 * releases.
 */
#include "base/mac/scoped_mach_port.h"

#include <gtest/gtest.h>

#include "base/mac/log_capture_for_testing.h"

namespace base::mac {
namespace {

// A name that exists without the given right yields 0, while a name unknown to the task yields
// 0xdead, so the tests can tell the two apart.
mach_port_urefs_t Refs(mach_port_t name, mach_port_right_t right) {
  mach_port_urefs_t refs = 0;
  if (mach_port_get_refs(mach_task_self(), name, right, &refs) != KERN_SUCCESS)
    return 0xdead;
  return refs;
}

// Sends a bare header. COPY_SEND leaves the caller's send right in place, and the timeout of 0
// makes a full queue return MACH_SEND_TIMED_OUT instead of blocking the test.
mach_msg_return_t SendEmpty(mach_port_t port) {
  mach_msg_header_t header = {};
  header.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
  header.msgh_size = sizeof(header);
  header.msgh_remote_port = port;
  return mach_msg(&header, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof(header), 0,
                  MACH_PORT_NULL, 0, MACH_PORT_NULL);
}

TEST(ScopedMachPortTest, CreateMachPortWithSendRightAndQueueLimit) {
  mach_port_t name;
  {
    ScopedMachReceiveRight receive;
    ScopedMachSendRight send;
    ASSERT_TRUE(CreateMachPort(&receive, &send, 1));
    name = receive.get();
    EXPECT_EQ(send.get(), name);
    EXPECT_EQ(Refs(name, MACH_PORT_RIGHT_RECEIVE), 1u);
    EXPECT_EQ(Refs(name, MACH_PORT_RIGHT_SEND), 1u);
    EXPECT_EQ(SendEmpty(send.get()), MACH_MSG_SUCCESS);
    // Nothing receives the first message, so it still fills the queue of one.
    EXPECT_EQ(SendEmpty(send.get()), MACH_SEND_TIMED_OUT);
  }
  // Both owners released their right: the name is gone.
  EXPECT_EQ(Refs(name, MACH_PORT_RIGHT_DEAD_NAME), 0xdeadu);
}

TEST(ScopedMachPortTest, CreateMachPortWithoutSendRight) {
  ScopedMachReceiveRight receive;
  ASSERT_TRUE(CreateMachPort(&receive, nullptr));
  EXPECT_EQ(Refs(receive.get(), MACH_PORT_RIGHT_RECEIVE), 1u);
  EXPECT_EQ(Refs(receive.get(), MACH_PORT_RIGHT_SEND), 0u);
}

TEST(ScopedMachPortTest, CreateMachPortFailureIsLoggedAndLeavesTheSendOwner) {
  ScopedMachReceiveRight receive;
  ASSERT_TRUE(CreateMachPort(&receive, nullptr));
  ScopedMachSendRight send;
  ASSERT_TRUE(CreateMachPort(&receive, &send));
  mach_port_t kept = send.get();

  ScopedLogCapture capture;
  // Beyond the largest queue limit: the construction fails.
  EXPECT_FALSE(CreateMachPort(&receive, &send, MACH_PORT_QLIMIT_MAX + 1));
  EXPECT_FALSE(receive.is_valid());
  // Resetting the receive owner destroyed the port, which turns the send right into a dead name;
  // the name itself stays the same and is still owned.
  EXPECT_EQ(send.get(), kept);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0],
            "mach_port_construct: (os/kern) invalid value (18)");
}

TEST(ScopedMachPortTest, FailedReleasesAreLoggedAndForgotten) {
  ScopedLogCapture capture;
  {
    // Names that hold no such right.
    ScopedMachSendRight send(0x7777);
    ScopedMachReceiveRight receive(0x7777);
    ScopedMachPortSet set(0x7777);
  }
  // Locals are destroyed in reverse order of declaration, so the port set is logged first and the
  // send right last.
  ASSERT_EQ(capture.lines().size(), 3u);
  EXPECT_EQ(capture.lines()[0],
            "ScopedMachPortSet mach_port_mod_refs: (os/kern) invalid name "
            "(15)");
  EXPECT_EQ(capture.lines()[1],
            "ScopedMachReceiveRight mach_port_mod_refs: (os/kern) invalid "
            "name (15)");
  EXPECT_EQ(capture.lines()[2],
            "ScopedMachSendRight mach_port_deallocate: (os/kern) invalid name "
            "(15)");
}

TEST(ScopedMachPortTest, PortSetOwner) {
  ScopedMachPortSet set;
  ASSERT_EQ(mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_PORT_SET,
                               ScopedMachPortSet::Receiver(set).get()),
            KERN_SUCCESS);
  mach_port_t name = set.get();
  EXPECT_EQ(Refs(name, MACH_PORT_RIGHT_PORT_SET), 1u);
  set.reset();
  EXPECT_EQ(Refs(name, MACH_PORT_RIGHT_PORT_SET), 0xdeadu);
}

TEST(ScopedMachPortTest, RetainMachSendRightAddsAReference) {
  ScopedMachReceiveRight receive;
  ScopedMachSendRight send;
  ASSERT_TRUE(CreateMachPort(&receive, &send));
  {
    ScopedMachSendRight retained = RetainMachSendRight(send.get());
    EXPECT_EQ(retained.get(), send.get());
    // Both owners share one name, and each accounts for one of its two references.
    EXPECT_EQ(Refs(send.get(), MACH_PORT_RIGHT_SEND), 2u);
  }
  EXPECT_EQ(Refs(send.get(), MACH_PORT_RIGHT_SEND), 1u);
  ScopedLogCapture capture;
  EXPECT_FALSE(RetainMachSendRight(receive.get() + 0x1000).is_valid());
  // The null result is the only sign of failure, as retaining does not log.
  EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
}  // namespace base::mac
