// The run-loop pumps on threads without an application: the Core
// Foundation form and the NSRunLoop form, and what their base does for
// both.
#include "base/message_loop/message_pump_mac.h"

#include <CoreFoundation/CFRunLoop.h>
#include <math.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <CoreFoundation/CoreFoundation.h>

#include "base/message_loop/test/scripted_pump_delegate.h"
#include "base/time/time.h"

namespace base {

class MessagePumpMacTestPeer {
 public:
  static CFRunLoopTimerRef Timer(MessagePumpCFRunLoopBase* pump) {
    return pump->delayed_work_timer_;
  }
};

namespace {

using NextWorkInfo = MessagePump::Delegate::NextWorkInfo;
using Delegate = ScriptedPumpDelegate;

NextWorkInfo DueIn(TimeDelta delay) {
  const TimeTicks now = TimeTicks::Now();
  return {now + delay, now};
}

// Quits at the first idle work after `*ready`.
std::function<bool(int)> QuitOnceIdle(MessagePump* pump, const bool* ready) {
  return [pump, ready](int) {
    if (*ready)
      pump->Quit();
    return false;
  };
}

TEST(MessagePumpCFRunLoopTest, WorkDelayedWorkAndIdleWorkComeFromCallouts) {
  MessagePumpCFRunLoop pump;
  bool timer_ran = false;
  Delegate delegate([&](int call) {
    switch (call) {
      case 0:
        return Delegate::Immediate();
      case 1:
        return DueIn(TimeDelta::FromMilliseconds(10));
      default:
        timer_ran = true;
        return Delegate::NothingDue();
    }
  });
  delegate.on_idle = QuitOnceIdle(&pump, &timer_ran);
  pump.Run(&delegate);
  // Each pass over the sources is announced as internal work, each sleep
  // as a wait; the third DoWork comes from the timer.
  EXPECT_EQ("DWDWDIBWDIB", delegate.log);
  // Fired and not moved since: the timer no longer wakes the run loop.
  EXPECT_FALSE(CFRunLoopTimerIsValid(MessagePumpMacTestPeer::Timer(&pump)));
}

TEST(MessagePumpCFRunLoopTest, WorkScheduledFromAnotherThreadEndsTheSleep) {
  MessagePumpCFRunLoop pump;
  std::thread other;
  Delegate delegate([&](int call) {
    if (call == 1)
      pump.Quit();
    return Delegate::NothingDue();
  });
  delegate.on_before_wait = [&](int wait) {
    if (wait == 0)
      other = std::thread([&] { pump.ScheduleWork(); });
  };
  pump.Run(&delegate);
  other.join();
  EXPECT_EQ("DWDIBDW", delegate.log);
}

TEST(MessagePumpCFRunLoopTest, DelayedWorkMovesTheTimerAndNoDelayLeavesIt) {
  const struct {
    TimerSlack slack;
    double tolerance;
  } kCases[] = {
      {TIMER_SLACK_NONE, 0},
      {TIMER_SLACK_MAXIMUM, 1.5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.slack);
    MessagePumpCFRunLoop pump;
    pump.SetTimerSlack(c.slack);
    CFRunLoopTimerRef timer = MessagePumpMacTestPeer::Timer(&pump);
    bool done = false;
    CFAbsoluteTime expected_date = 0;
    Delegate delegate([&](int call) {
      if (call == 0) {
        expected_date = CFAbsoluteTimeGetCurrent() + 3;
        return DueIn(TimeDelta::FromSeconds(3));
      }
      // No delayed work: the timer stays where it is.
      done = true;
      return Delegate::NothingDue();
    });
    delegate.on_before_wait = [&](int wait) {
      if (wait == 0)
        pump.ScheduleWork();
    };
    delegate.on_idle = QuitOnceIdle(&pump, &done);
    pump.Run(&delegate);
    EXPECT_EQ(2, delegate.do_work_calls());
    EXPECT_NEAR(expected_date, CFRunLoopTimerGetNextFireDate(timer), 0.5);
    EXPECT_NEAR(c.tolerance, CFRunLoopTimerGetTolerance(timer), 0.1);
    EXPECT_TRUE(CFRunLoopTimerIsValid(timer));
  }
}

TEST(MessagePumpCFRunLoopTest, TheModeMaskChoosesTheModesOfThePumpsItems) {
  MessagePumpCFRunLoop pump;
  CFStringRef exclusive = CFStringCreateWithCString(
      nullptr, "kMessageLoopExclusiveRunLoopMode", kCFStringEncodingUTF8);
  EXPECT_EQ(1, pump.GetModeMask());
  EXPECT_EQ(kCFRunLoopRunFinished, CFRunLoopRunInMode(exclusive, 0, false));
  pump.SetModeMask(15);
  EXPECT_EQ(15, pump.GetModeMask());
  pump.SetModeMask(3);
  EXPECT_EQ(3, pump.GetModeMask());
  // The timer and the sources are there now: the mode has work to run.
  EXPECT_EQ(kCFRunLoopRunTimedOut, CFRunLoopRunInMode(exclusive, 0, false));
  pump.SetModeMask(0);
  EXPECT_EQ(0, pump.GetModeMask());
  EXPECT_EQ(kCFRunLoopRunFinished, CFRunLoopRunInMode(exclusive, 0, false));
  EXPECT_EQ(kCFRunLoopRunFinished,
            CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false));
  CFRelease(exclusive);
}

TEST(MessagePumpCFRunLoopTest, WorkThatFiredWithoutADelegateIsRunByTheRun) {
  MessagePumpCFRunLoop pump;
  // Other code spins the run loop: the work source and the pre-wait
  // observer find no delegate.
  pump.ScheduleWork();
  EXPECT_EQ(kCFRunLoopRunTimedOut,
            CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, false));

  bool ready = false;
  Delegate delegate([&](int) {
    ready = true;
    return Delegate::NothingDue();
  });
  delegate.on_idle = [&](int call) {
    if (call == 1)
      pump.Quit();
    return false;
  };
  pump.Run(&delegate);
  // The idle source, signalled again for the delegate, runs right after
  // the work source: idle work comes before the first sleep.
  EXPECT_EQ("DWIDIB", delegate.log);
}

TEST(MessagePumpCFRunLoopTest, ANestedRunLoopInATaskStillRunsWork) {
  MessagePumpCFRunLoop pump;
  int depth = 0;
  bool ran_nested = false;
  Delegate delegate([&](int call) {
    if (call == 0) {
      pump.ScheduleWork();
      ++depth;
      CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10, true);
      --depth;
    } else if (depth > 0) {
      ran_nested = true;
    }
    return Delegate::NothingDue();
  });
  delegate.on_idle = QuitOnceIdle(&pump, &ran_nested);
  pump.Run(&delegate);
  EXPECT_TRUE(ran_nested);
}

TEST(MessagePumpCFRunLoopTest, AQuitInAForeignNestedLoopWaitsForItsExit) {
  MessagePumpCFRunLoop pump;
  int after_quit = 0;
  bool quit = false;
  bool nested_over = false;
  Delegate delegate([&](int call) {
    if (call == 0) {
      // Another library's loop, inside a task.
      pump.ScheduleWork();
      CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1e10, false);
      nested_over = true;
    } else if (!quit) {
      // Inside that loop: deferred, the pump keeps running its work.
      pump.Quit();
      quit = true;
      pump.ScheduleWork();
    } else {
      ++after_quit;
      CFRunLoopStop(CFRunLoopGetCurrent());  // Ends the foreign loop.
    }
    return Delegate::NothingDue();
  });
  pump.Run(&delegate);
  EXPECT_TRUE(nested_over);
  EXPECT_EQ(1, after_quit);
  EXPECT_EQ(3, delegate.do_work_calls());
}

TEST(MessagePumpCFRunLoopTest, WorkHeldBackByANestedLoopRunsWhenItUnwinds) {
  MessagePumpCFRunLoop pump;
  bool taken_up = false;
  Delegate delegate([&](int call) {
    if (call == 0) {
      // A nested loop that runs none of the pump's work (a delegate keeps
      // non-nestable work back there).
      CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, false);
    } else {
      // Nothing scheduled this: the nesting-deferred source did.
      taken_up = true;
    }
    return Delegate::NothingDue();
  });
  delegate.on_idle = QuitOnceIdle(&pump, &taken_up);
  pump.Run(&delegate);
  EXPECT_TRUE(taken_up);
}

TEST(MessagePumpCFRunLoopTest, TimerValidityWaitsWhileInvalidationIsRefused) {
  MessagePumpCFRunLoop pump;
  CFRunLoopTimerRef timer = MessagePumpMacTestPeer::Timer(&pump);
  pump.SetDelayedWorkTimerValid(false);
  EXPECT_FALSE(CFRunLoopTimerIsValid(timer));
  // Refused: the timer is made valid, and a change is kept for later.
  pump.SetTimerInvalidationAllowed(false);
  EXPECT_TRUE(CFRunLoopTimerIsValid(timer));
  pump.SetDelayedWorkTimerValid(false);
  EXPECT_TRUE(CFRunLoopTimerIsValid(timer));
  pump.SetTimerInvalidationAllowed(true);
  EXPECT_FALSE(CFRunLoopTimerIsValid(timer));
  pump.SetDelayedWorkTimerValid(true);
  EXPECT_TRUE(CFRunLoopTimerIsValid(timer));
}

TEST(MessagePumpCFRunLoopDeathTest, CalloutsEndTheProcessAtAThrow) {
  // Inside CallWithEHFrame, an exception from the work cannot unwind into
  // the run loop (or be caught by the test framework): it ends the
  // process where it is thrown.
  EXPECT_DEATH(
      {
        MessagePumpCFRunLoop pump;
        Delegate delegate([](int) -> NextWorkInfo {
          throw std::runtime_error("escaping work");
        });
        pump.Run(&delegate);
      },
      "");
}

TEST(MessagePumpNSRunLoopTest, RunsAndQuitsOnASecondaryThread) {
  std::thread([] {
    std::unique_ptr<MessagePump> pump = MessagePumpMac::Create();
    ASSERT_TRUE(dynamic_cast<MessagePumpNSRunLoop*>(pump.get()));
    bool timer_ran = false;
    Delegate delegate([&](int call) {
      if (call == 0)
        return DueIn(TimeDelta::FromMilliseconds(5));
      timer_ran = true;
      return Delegate::NothingDue();
    });
    delegate.on_idle = QuitOnceIdle(pump.get(), &timer_ran);
    pump->Run(&delegate);
    EXPECT_TRUE(timer_ran);
    // The last pass performs the quit source, which ends the NSRunLoop's
    // run.
    EXPECT_EQ("DWDIBWDIBD", delegate.log);
  }).join();
}

}  // namespace
}  // namespace base
