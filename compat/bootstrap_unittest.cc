/*
 * Takes a service name through its life within one process and checks the texts of error codes.
 * The name goes from unknown to checked in to free again, and a message sent to the looked-up port
 * must arrive on the checked-in one. The steps run in a fixed order, since each relies on the
 * state the one before it left.
 */
#include <servers/bootstrap.h>

#include <mach/mach.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "compat/mach_test_util.h"

namespace compat::test {
namespace {

TEST(BootstrapTest, CheckInThenLookUpWithinTheProcess) {
  // Services are the user's, shared with every test run at the same time.
  const std::string name =
      "org.velmoran.test.Service." + std::to_string(getpid());
  const char* kName = name.c_str();
  mach_port_t unknown;
  EXPECT_EQ(bootstrap_look_up(bootstrap_port, kName, &unknown),
            BOOTSTRAP_UNKNOWN_SERVICE);

  mach_port_t service;
  ASSERT_EQ(bootstrap_check_in(bootstrap_port, kName, &service),
            BOOTSTRAP_SUCCESS);
  mach_port_t again;
  // A second check-in is refused even when it comes from the process that already holds the name.
  EXPECT_EQ(bootstrap_check_in(bootstrap_port, kName, &again),
            BOOTSTRAP_SERVICE_ACTIVE);

  mach_port_t client;
  ASSERT_EQ(bootstrap_look_up(bootstrap_port, kName, &client),
            BOOTSTRAP_SUCCESS);
  ASSERT_EQ(SendEmpty(client, 3), MACH_MSG_SUCCESS);
  EmptyMessage message;
  ASSERT_EQ(ReceiveEmpty(service, &message), MACH_MSG_SUCCESS);
  EXPECT_EQ(message.header.msgh_id, 3);

  // Once the service's receive right is gone the name is free again.
  DestroyPort(service);
  EXPECT_EQ(bootstrap_look_up(bootstrap_port, kName, &unknown),
            BOOTSTRAP_UNKNOWN_SERVICE);
  // Checking in again shows that the name can be reused, not merely that look-ups no longer find
  // it.
  ASSERT_EQ(bootstrap_check_in(bootstrap_port, kName, &service),
            BOOTSTRAP_SUCCESS);
  DestroyPort(service);

  // The task's own port is not the bootstrap port, so the call fails before the name matters.
  EXPECT_EQ(bootstrap_look_up(mach_task_self(), kName, &unknown),
            MACH_SEND_INVALID_DEST);
}

TEST(BootstrapTest, ErrorTexts) {
  EXPECT_STREQ(bootstrap_strerror(BOOTSTRAP_UNKNOWN_SERVICE),
               "Unknown service name");
  // The switch has no case for this code; the text comes from mach_error_string.
  EXPECT_STREQ(bootstrap_strerror(MACH_SEND_INVALID_DEST),
               "(ipc/send) invalid destination port");
}

}  // namespace
}  // namespace compat::test
