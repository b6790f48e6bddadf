// The application form of the run-loop pumps, on the main thread of a
// process of its own: the application object these tests make stays for
// the process.
#include "base/message_loop/message_pump_mac.h"

#include <AppKit/AppKit.h>
#include <CoreFoundation/CFRunLoop.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <CoreFoundation/CoreFoundation.h>

#include "base/mac/objc_message.h"
#include "base/message_loop/test/scripted_pump_delegate.h"

namespace base {
namespace {

using mac::ObjCClass;
using mac::Send;
using Delegate = ScriptedPumpDelegate;

id Event() {
  return Send<id(NSEventType, NSPoint, NSUInteger, double, NSInteger, id, short,
                 NSInteger, NSInteger)>(
      ObjCClass("NSEvent"),
      "otherEventWithType:location:modifierFlags:timestamp:windowNumber:"
      "context:subtype:data1:data2:",
      NSApplicationDefined, NSZeroPoint, 0, 0.0, 0, nil, 0, 0, 0);
}

void StopTheApplication() {
  Send<void(id)>(NSApp, "stop:", nil);
  Send<void(id, BOOL)>(NSApp, "postEvent:atStart:", Event(), NO);
}

bool ApplicationIsRunning() {
  return Send<BOOL()>(NSApp, "isRunning");
}

// A version-0 source in the common modes that runs a function once per
// signal.
class Task {
 public:
  explicit Task(std::function<void()> run) : run_(std::move(run)) {
    CFRunLoopSourceContext context = {};
    context.info = this;
    context.perform = [](void* info) { static_cast<Task*>(info)->run_(); };
    source_ = CFRunLoopSourceCreate(nullptr, 0, &context);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source_, kCFRunLoopCommonModes);
  }
  ~Task() {
    CFRunLoopRemoveSource(CFRunLoopGetCurrent(), source_,
                          kCFRunLoopCommonModes);
    CFRelease(source_);
  }
  void Post() {
    CFRunLoopSourceSignal(source_);
    CFRunLoopWakeUp(CFRunLoopGetCurrent());
  }

 private:
  std::function<void()> run_;
  CFRunLoopSourceRef source_;
};

class MessagePumpNSApplicationTest : public testing::Test {
 protected:
  void SetUp() override {
    pool_ = Send(Send(ObjCClass("NSAutoreleasePool"), "alloc"), "init");
  }
  void TearDown() override { Send<void()>(pool_, "drain"); }

  id pool_ = nil;
};

TEST_F(MessagePumpNSApplicationTest, TheMainThreadGetsTheApplicationForm) {
  // As before anything made the application object.
  if (NSApp)
    Send<void()>(NSApp, "release");
  NSApp = nil;
  {
    std::unique_ptr<MessagePump> pump = MessagePumpMac::Create();
    // The application object is made for it, and is no Qv application.
    EXPECT_NE(nil, NSApp);
    EXPECT_TRUE(dynamic_cast<MessagePumpNSApplication*>(pump.get()));
    EXPECT_FALSE(dynamic_cast<MessagePumpQvApplication*>(pump.get()));
    EXPECT_FALSE(UsingQvApp());
    EXPECT_EQ(
        3, static_cast<MessagePumpCFRunLoopBase*>(pump.get())->GetModeMask());
    // A secondary thread gets the NSRunLoop form all the same.
    std::thread([] {
      EXPECT_TRUE(
          dynamic_cast<MessagePumpNSRunLoop*>(MessagePumpMac::Create().get()));
    }).join();
  }
  // No application pump: the scope does nothing.
  EXPECT_EQ(-1, ScopedPumpMessagesInPrivateModes().GetModeMaskForTest());
}

TEST_F(MessagePumpNSApplicationTest, RunRunsTheApplicationAndQuitStopsIt) {
  Send(ObjCClass("NSApplication"), "sharedApplication");
  MessagePumpNSApplication pump;
  bool running_inside = false;
  Delegate delegate([&](int call) {
    if (call == 1) {
      running_inside = ApplicationIsRunning();
      pump.Quit();
    }
    return call == 0 ? Delegate::Immediate() : Delegate::NothingDue();
  });
  pump.Run(&delegate);
  EXPECT_TRUE(running_inside);
  EXPECT_FALSE(ApplicationIsRunning());
  EXPECT_EQ(2, delegate.do_work_calls());
}

TEST_F(MessagePumpNSApplicationTest, InsideTheApplicationsLoopItRunsItsOwn) {
  Send(ObjCClass("NSApplication"), "sharedApplication");
  MessagePumpNSApplication pump;
  Delegate delegate([&](int call) {
    if (call == 1)
      pump.Quit();  // Posts the event that ends the pump's own loop.
    return call == 0 ? Delegate::Immediate() : Delegate::NothingDue();
  });
  std::string log_when_done;
  Task task([&] {
    pump.Run(&delegate);
    log_when_done = delegate.log;
    StopTheApplication();
  });
  task.Post();
  Send<void()>(NSApp, "run");
  // The pump took the quit's event from the application and sent it: the
  // event's handling was announced as internal work.
  ASSERT_FALSE(log_when_done.empty());
  EXPECT_EQ('D', log_when_done.back());
  EXPECT_EQ(2, delegate.do_work_calls());
}

TEST_F(MessagePumpNSApplicationTest, AQuitUnderAModalWindowWaitsForItsEnd) {
  Send(ObjCClass("NSApplication"), "sharedApplication");
  MessagePumpNSApplication pump;
  id window = Send(ObjCClass("NSWindow"), "new");
  bool quit_asked = false;
  bool worked_after_quit = false;
  bool modal_over = false;
  Delegate delegate([&](int call) {
    if (call == 0) {
      pump.ScheduleWork();
      Send<NSModalResponse(id)>(NSApp, "runModalForWindow:", window);
      modal_over = true;
    } else if (call == 1) {
      // Deferred: the modal loop is not the pump's to end.
      pump.Quit();
      quit_asked = true;
      pump.ScheduleWork();
    } else if (quit_asked && !modal_over) {
      worked_after_quit = true;
      Send<void()>(NSApp, "stopModal");
      Send<void(id, BOOL)>(NSApp, "postEvent:atStart:", Event(), NO);
    }
    return Delegate::NothingDue();
  });
  pump.Run(&delegate);
  EXPECT_TRUE(worked_after_quit);
  EXPECT_TRUE(modal_over);
  EXPECT_FALSE(ApplicationIsRunning());
  Send<void()>(window, "release");
}

TEST_F(MessagePumpNSApplicationTest, PrivateModesAreJoinedUnlessModal) {
  Send(ObjCClass("NSApplication"), "sharedApplication");
  MessagePumpNSApplication pump;
  {
    ScopedPumpMessagesInPrivateModes scope;
    EXPECT_EQ(15, scope.GetModeMaskForTest());
  }
  EXPECT_EQ(3, pump.GetModeMask());

  // Under a modal window the scope changes nothing, but its end still
  // puts the mask back.
  id window = Send(ObjCClass("NSWindow"), "new");
  int mask_inside = 0;
  int mask_after = 0;
  Task task([&] {
    pump.SetModeMask(1);
    {
      ScopedPumpMessagesInPrivateModes scope;
      mask_inside = scope.GetModeMaskForTest();
    }
    mask_after = pump.GetModeMask();
    Send<void()>(NSApp, "stopModal");
    Send<void(id, BOOL)>(NSApp, "postEvent:atStart:", Event(), NO);
  });
  task.Post();
  Send<NSModalResponse(id)>(NSApp, "runModalForWindow:", window);
  EXPECT_EQ(1, mask_inside);
  EXPECT_EQ(3, mask_after);
  Send<void()>(window, "release");
}

TEST(MessagePumpNSApplicationDeathTest, WithoutAnApplicationTheRunFails) {
  EXPECT_DEATH(
      {
        NSApp = nil;
        MessagePumpNSApplication pump;
        Delegate delegate([](int) { return Delegate::NothingDue(); });
        pump.Run(&delegate);
      },
      "Check failed: NSApp");
}

}  // namespace
}  // namespace base
