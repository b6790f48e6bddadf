// The kqueue pump on systems before 10.12: the kqueue watches one port set
// (the wake-up right and every watched right are its members) and the pump
// receives wake-ups itself. This process reports Darwin 15 (10.11) before
// anything reads the version.
#include <mach/mach.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/location.h"
#include "base/mac/mac_util.h"
#include "base/mac/scoped_mach_port.h"
#include "base/message_loop/message_pump_kqueue.h"
#include "base/message_loop/test/scripted_pump_delegate.h"
#include "base/test/platform_test_support.h"
#include "base/time/time.h"

namespace base {
namespace {

using NextWorkInfo = MessagePump::Delegate::NextWorkInfo;

class LegacyKqueueTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::PlatformIsSteerableForTesting())
      GTEST_SKIP() << "the kernel reports its own version here";
    test::SetDarwinMajorVersionForTesting(15);
    ASSERT_EQ(11, mac::MacOSMinorVersion())
        << "the version was read before this test could set it";
  }
};

using Delegate = ScriptedPumpDelegate;

NextWorkInfo NothingDue() {
  return {TimeTicks::Max(), TimeTicks()};
}

TEST_F(LegacyKqueueTest, WakeUpsAreReceivedAndCountAsNoWork) {
  MessagePumpKqueue pump;
  pump.ScheduleWork();
  pump.ScheduleWork();
  std::thread other;
  Delegate delegate([&](int call) { return NothingDue(); });
  // Two queued wake-ups end the first pass's poll and wait; then another
  // thread ends a wait without limit, first with work, then with a quit.
  delegate.on_before_wait = [&](int wait) {
    if (wait == 1)
      other = std::thread([&] { pump.ScheduleWork(); });
    if (wait == 2) {
      other.join();
      other = std::thread([&] { pump.Quit(); });
    }
  };
  pump.Run(&delegate);
  other.join();
  EXPECT_EQ("WIBWIBWIB", delegate.log);
}

class ReceivingWatcher : public MessagePumpKqueue::MachPortWatcher {
 public:
  void OnMachMessageReceived(mach_port_t port) override {
    struct {
      mach_msg_header_t header;
      mach_msg_trailer_t trailer;
    } buffer = {};
    // Left queued for the watcher by the pump.
    ASSERT_EQ(MACH_MSG_SUCCESS,
              mach_msg(&buffer.header, MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0,
                       sizeof(buffer), port, 0, MACH_PORT_NULL));
    ids.push_back(buffer.header.msgh_id);
  }
  std::vector<int> ids;
};

TEST_F(LegacyKqueueTest, ReceiveRightsAreWatchedAsMembersOfThePortSet) {
  MessagePumpKqueue pump;
  mac::ScopedMachReceiveRight port;
  ASSERT_EQ(
      KERN_SUCCESS,
      mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE,
                         mac::ScopedMachReceiveRight::Receiver(port).get()));
  MessagePumpKqueue::MachPortWatchController controller(FROM_HERE);
  ReceivingWatcher watcher;
  ASSERT_TRUE(pump.WatchMachReceivePort(port.get(), &controller, &watcher));

  mach_msg_header_t message = {};
  message.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_MAKE_SEND, 0);
  message.msgh_size = sizeof(message);
  message.msgh_remote_port = port.get();
  message.msgh_id = 42;
  ASSERT_EQ(MACH_MSG_SUCCESS, mach_msg(&message, MACH_SEND_MSG, sizeof(message),
                                       0, MACH_PORT_NULL, 0, MACH_PORT_NULL));
  Delegate delegate([&](int call) {
    if (call == 1)
      pump.Quit();
    return NextWorkInfo{};
  });
  pump.Run(&delegate);
  EXPECT_EQ(std::vector<int>{42}, watcher.ids);
  EXPECT_EQ("DWW", delegate.log);

  // Stopped: taken out of the set, so the set's event no longer covers it.
  EXPECT_TRUE(controller.StopWatchingMachPort());
  message.msgh_id = 43;
  ASSERT_EQ(MACH_MSG_SUCCESS, mach_msg(&message, MACH_SEND_MSG, sizeof(message),
                                       0, MACH_PORT_NULL, 0, MACH_PORT_NULL));
  Delegate after([&](int call) {
    if (call == 1)
      pump.Quit();
    return NextWorkInfo{};
  });
  pump.Run(&after);
  EXPECT_EQ(std::vector<int>{42}, watcher.ids);
  EXPECT_EQ("WW", after.log);
}

}  // namespace
}  // namespace base
