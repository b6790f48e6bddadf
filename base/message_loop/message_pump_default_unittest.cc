#include "base/message_loop/message_pump_default.h"

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/message_loop/message_pump.h"
#include "base/message_loop/message_pump_kqueue.h"
#include "base/time/time.h"

namespace base {
namespace {

// A delegate whose DoWork answers come from a script and that logs every
// call: "W" DoWork, "I" DoIdleWork, "B" BeforeWait.
class ScriptedDelegate : public MessagePump::Delegate {
 public:
  using DoWorkScript = std::function<NextWorkInfo(int call)>;

  ScriptedDelegate(MessagePump* pump, DoWorkScript do_work)
      : pump_(pump), do_work_(std::move(do_work)) {}

  void BeforeDoInternalWork() override { log += "D"; }
  void BeforeWait() override { log += "B"; }
  NextWorkInfo DoWork() override {
    log += "W";
    return do_work_(do_work_calls_++);
  }
  bool DoIdleWork() override {
    log += "I";
    if (on_idle)
      on_idle();
    return false;
  }

  std::function<void()> on_idle;
  std::string log;

 private:
  MessagePump* const pump_;
  DoWorkScript do_work_;
  int do_work_calls_ = 0;
};

MessagePump::Delegate::NextWorkInfo Immediate() {
  return {};
}

MessagePump::Delegate::NextWorkInfo NothingDue() {
  return {TimeTicks::Max(), TimeTicks()};
}

TEST(MessagePumpDefaultTest, ImmediateWorkLoopsWithoutIdleWorkOrWaiting) {
  MessagePumpDefault pump;
  ScriptedDelegate delegate(&pump, [&pump](int call) {
    if (call == 3)
      pump.Quit();
    return Immediate();
  });
  pump.Run(&delegate);
  EXPECT_EQ("WWWW", delegate.log);
}

TEST(MessagePumpDefaultTest, PastRunTimeWaitsNoTimeAndAsksAgain) {
  MessagePumpDefault pump;
  const TimeTicks now = TimeTicks::Now();
  ScriptedDelegate delegate(&pump, [&](int call) {
    if (call == 1)
      pump.Quit();
    // Due a second ago.
    return MessagePump::Delegate::NextWorkInfo{now - TimeDelta::FromSeconds(1),
                                               now};
  });
  pump.Run(&delegate);
  // Idle work, then the wait (announced) that returns at once.
  EXPECT_EQ("WIBW", delegate.log);
}

TEST(MessagePumpDefaultTest, QuitFromIdleWorkEndsTheRunBeforeAnyWait) {
  MessagePumpDefault pump;
  ScriptedDelegate delegate(&pump, [](int) { return NothingDue(); });
  delegate.on_idle = [&pump] { pump.Quit(); };
  pump.Run(&delegate);
  EXPECT_EQ("WI", delegate.log);
}

TEST(MessagePumpDefaultTest, ScheduledWorkEndsTheWait) {
  MessagePumpDefault pump;
  ScriptedDelegate delegate(&pump, [&pump](int call) {
    if (call == 1)
      pump.Quit();
    return NothingDue();
  });
  // Signalled before the wait: the wait returns at once.
  delegate.on_idle = [&pump] { pump.ScheduleWork(); };
  pump.Run(&delegate);
  EXPECT_EQ("WIBW", delegate.log);
}

TEST(MessagePumpDefaultTest, OuterRunGoesOnAfterANestedRunReturns) {
  MessagePumpDefault pump;
  std::string nested_log;
  ScriptedDelegate delegate(&pump, [&](int call) {
    if (call == 0) {
      // Work that runs a nested loop and quits it.
      ScriptedDelegate nested(&pump, [&pump](int) {
        pump.Quit();
        return Immediate();
      });
      pump.Run(&nested);
      nested_log = nested.log;
      return Immediate();
    }
    if (call == 2)
      pump.Quit();
    return Immediate();
  });
  pump.Run(&delegate);
  EXPECT_EQ("W", nested_log);
  EXPECT_EQ("WWW", delegate.log);
}

TEST(MessagePumpTest, CreateBuildsThePumpOfEachType) {
  EXPECT_TRUE(dynamic_cast<MessagePumpDefault*>(
      MessagePump::Create(MessagePumpType::DEFAULT).get()));
  EXPECT_TRUE(dynamic_cast<MessagePumpKqueue*>(
      MessagePump::Create(MessagePumpType::IO).get()));
  EXPECT_FALSE(MessagePump::Create(MessagePumpType::CUSTOM));
  EXPECT_FALSE(MessagePump::Create(MessagePumpType::NS_RUNLOOP));
  // LOOM, once its hooks are installed: message_pump_loom_unittest.cc.
  EXPECT_FALSE(MessagePump::IsMessagePumpForUIFactoryOverridden());
  EXPECT_FALSE(MessagePump::Create(MessagePumpType::UI));
  MessagePump::OverrideMessagePumpForUIFactory(
      []() -> std::unique_ptr<MessagePump> {
        return std::make_unique<MessagePumpDefault>();
      });
  EXPECT_TRUE(MessagePump::IsMessagePumpForUIFactoryOverridden());
  EXPECT_TRUE(MessagePump::Create(MessagePumpType::UI));
  MessagePump::OverrideMessagePumpForUIFactory(nullptr);
}

}  // namespace
}  // namespace base
