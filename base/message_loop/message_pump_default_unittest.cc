#include "base/message_loop/message_pump_default.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/message_loop/message_pump.h"
#include "base/message_loop/message_pump_kqueue.h"
#include "base/message_loop/message_pump_mac.h"
#include "base/message_loop/test/scripted_pump_delegate.h"
#include "base/time/time.h"

namespace base {
namespace {

using ScriptedDelegate = ScriptedPumpDelegate;

// The empty answer has a null run time, which is_immediate reads as work being ready now.
MessagePump::Delegate::NextWorkInfo Immediate() {
  return {};
}

// The maximum run time makes the pump wait without a time-out, so a test using it must signal the
// event or quit before the wait.
MessagePump::Delegate::NextWorkInfo NothingDue() {
  return {TimeTicks::Max(), TimeTicks()};
}

TEST(MessagePumpDefaultTest, ImmediateWorkLoopsWithoutIdleWorkOrWaiting) {
  MessagePumpDefault pump;
  ScriptedDelegate delegate([&pump](int call) {
    // Calls 0 to 3 give the four Ws, as the pump sees the quit once call 3 returns.
    if (call == 3)
      pump.Quit();
    return Immediate();
  });
  pump.Run(&delegate);
  EXPECT_EQ("WWWW", delegate.log);
}

TEST(MessagePumpDefaultTest, PastRunTimeWaitsNoTimeAndAsksAgain) {
  MessagePumpDefault pump;
  // One clock reading serves both fields below, so the delay is exactly minus one second however
  // slowly the test runs.
  const TimeTicks now = TimeTicks::Now();
  ScriptedDelegate delegate([&](int call) {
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
  ScriptedDelegate delegate([](int) { return NothingDue(); });
  delegate.on_idle = [&pump](int) {
    // With no idle work left and nothing due, only the pump's check straight after DoIdleWork
    // keeps it from waiting forever.
    pump.Quit();
    return false;
  };
  pump.Run(&delegate);
  EXPECT_EQ("WI", delegate.log);
}

TEST(MessagePumpDefaultTest, ScheduledWorkEndsTheWait) {
  MessagePumpDefault pump;
  ScriptedDelegate delegate([&pump](int call) {
    if (call == 1)
      pump.Quit();
    return NothingDue();
  });
  // Signalled before the wait: the wait returns at once.
  delegate.on_idle = [&pump](int) {
    // The event stays signalled until a wait consumes it, so a signal sent early is not lost.
    pump.ScheduleWork();
    return false;
  };
  pump.Run(&delegate);
  EXPECT_EQ("WIBW", delegate.log);
}

TEST(MessagePumpDefaultTest, OuterRunGoesOnAfterANestedRunReturns) {
  MessagePumpDefault pump;
  std::string nested_log;
  ScriptedDelegate delegate([&](int call) {
    if (call == 0) {
      // Work that runs a nested loop and quits it.
      ScriptedDelegate nested([&pump](int) {
        pump.Quit();
        return Immediate();
      });
      // The nested Run puts the outer keep_running_ back to true as it leaves. Otherwise the outer
      // loop would stop after call 0 and log a single W.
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
  // LOOM, once its hooks are installed: message_pump_loom_unittest.cc; the
  // UI pump of the main thread: message_pump_mac_app_unittest.cc.
  std::thread([] {
    EXPECT_TRUE(dynamic_cast<MessagePumpNSRunLoop*>(
        MessagePump::Create(MessagePumpType::NS_RUNLOOP).get()));
    EXPECT_FALSE(MessagePump::IsMessagePumpForUIFactoryOverridden());
    // A secondary thread's UI pump.
    EXPECT_TRUE(dynamic_cast<MessagePumpNSRunLoop*>(
        MessagePump::Create(MessagePumpType::UI).get()));
  }).join();
  MessagePump::OverrideMessagePumpForUIFactory(
      []() -> std::unique_ptr<MessagePump> {
        return std::make_unique<MessagePumpDefault>();
      });
  EXPECT_TRUE(MessagePump::IsMessagePumpForUIFactoryOverridden());
  EXPECT_TRUE(dynamic_cast<MessagePumpDefault*>(
      MessagePump::Create(MessagePumpType::UI).get()));
  // The factory is process-wide: left in place, it would give later tests a default pump for UI.
  MessagePump::OverrideMessagePumpForUIFactory(nullptr);
}

}  // namespace
}  // namespace base
