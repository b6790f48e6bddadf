/*
 * Drives the application object through Objective-C messages alone, as a client would. A subclass
 * whose sendEvent: records each event's data1 stands in for the application, so a test posts
 * numbered events, runs a loop and compares the numbers sent. Work that is not an event comes from
 * run loop sources, signalled beforehand and performed once the loop waits. The fixture makes a
 * new application for each test, but queue and run loop outlive it, so tests must empty the one
 * and take their sources out of the other.
 */
#include <AppKit/AppKit.h>

#include <CoreFoundation/CFRunLoop.h>
#include <objc/message.h>
#include <objc/runtime.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <CoreFoundation/CoreFoundation.h>

namespace compat::test {
namespace {

// The types are given in full where a literal would deduce the wrong one: a plain 0 would go as an
// int where the method takes a short.
template <typename R = id, typename... Args>
R Send(id receiver, const char* selector, Args... args) {
  return reinterpret_cast<R (*)(id, SEL, Args...)>(objc_msgSend)(
      receiver, sel_registerName(selector), args...);
}

id ClassNamed(const char* name) {
  return reinterpret_cast<id>(objc_getClass(name));
}

// data1 is the tag by which tests tell events apart. The event is autoreleased, so it needs a pool
// in place.
id Event(NSInteger data1) {
  return Send<id, NSEventType, NSPoint, NSUInteger, double, NSInteger, id,
              short, NSInteger, NSInteger>(
      ClassNamed("NSEvent"),
      "otherEventWithType:location:modifierFlags:timestamp:windowNumber:"
      "context:subtype:data1:data2:",
      NSEventTypeApplicationDefined, NSZeroPoint, 0, 0.0, 0, nil, 0, data1, 0);
}

NSInteger Data1(id event) {
  return Send<NSInteger>(event, "data1");
}

// An application class whose sendEvent: records each event and tells the
// test.
std::vector<NSInteger> g_sent;
// May be empty. Tests store lambdas that capture their locals by reference, so it is cleared
// before and after each test.
std::function<void(id app, id event)> g_on_send;

// A class name can be registered once in a process, so the static makes the class for the first
// test and the others share it.
id RecordingApplicationClass() {
  static id cls = [] {
    Class made = objc_allocateClassPair(objc_getClass("NSApplication"),
                                        "RecordingApplication", 0);
    // The type string reads: returns void, takes self, the selector and one object. The plus sign
    // turns the lambda into a plain function pointer that can be cast to IMP.
    class_addMethod(made, sel_registerName("sendEvent:"),
                    reinterpret_cast<IMP>(+[](id self, SEL, id event) {
                      g_sent.push_back(Data1(event));
                      if (g_on_send)
                        g_on_send(self, event);
                    }),
                    "v@:@");
    objc_registerClassPair(made);
    return reinterpret_cast<id>(made);
  }();
  return cls;
}

// Each test starts with no application object and its own recording
// application.
class AppKitTest : public testing::Test {
 protected:
  void SetUp() override {
    // Drops the reference the previous test's sharedApplication left in NSApp; without the nil
    // after it, the next call would return the released object.
    if (NSApp)
      Send<void>(NSApp, "release");
    NSApp = nil;
    g_sent.clear();
    g_on_send = nullptr;
    app_ = Send(RecordingApplicationClass(), "sharedApplication");
    // Holds the events a test makes or takes outside a running loop, which has pools of its own.
    pool_ = Send(Send(ClassNamed("NSAutoreleasePool"), "alloc"), "init");
  }
  void TearDown() override {
    // Whatever a test left queued goes.
    while (Next(Send(ClassNamed("NSDate"), "distantPast"))) {
    }
    // After the loop above, since the events it takes are autoreleased into this pool.
    Send<void>(pool_, "drain");
    g_on_send = nullptr;
  }

  // With a date in the past this polls: it gives a queued event or nil without waiting.
  id Next(id date, id mode = nil, BOOL dequeue = YES) {
    if (!mode)
      mode = reinterpret_cast<id>(NSDefaultRunLoopMode);
    return Send<id, NSEventMask, id, id, BOOL>(
        app_, "nextEventMatchingMask:untilDate:inMode:dequeue:", NSEventMaskAny,
        date, mode, dequeue);
  }
  void Post(id event, BOOL at_start = NO) {
    Send<void, id, BOOL>(app_, "postEvent:atStart:", event, at_start);
  }

  // The same object as NSApp, with no reference of its own; the next SetUp releases it.
  id app_ = nil;
  id pool_ = nil;
};

TEST_F(AppKitTest, SharedApplicationIsMadeOnceOfTheReceiversClass) {
  EXPECT_EQ(app_, NSApp);
  // Asked of the base class this time, and still the subclass's instance comes back.
  EXPECT_EQ(app_, Send(ClassNamed("NSApplication"), "sharedApplication"));
  const BOOL kind =
      Send<BOOL, id>(app_, "isKindOfClass:", RecordingApplicationClass());
  EXPECT_TRUE(kind);
  EXPECT_FALSE(Send<BOOL>(app_, "isRunning"));
}

TEST_F(AppKitTest, RunSendsEventsUntilAStopTakesEffectAfterAnEvent) {
  bool running_inside = false;
  // Stops while event 2 is being handled. The loop reads the flag once sendEvent: returns, so 1
  // and 2 are sent and 3 stays queued for the second run below.
  g_on_send = [&](id app, id event) {
    running_inside = Send<BOOL>(app, "isRunning");
    if (Data1(event) == 2)
      Send<void, id>(app, "stop:", nil);
  };
  Post(Event(1));
  Post(Event(2));
  Post(Event(3));
  Send<void>(app_, "run");
  EXPECT_EQ((std::vector<NSInteger>{1, 2}), g_sent);
  EXPECT_TRUE(running_inside);
  EXPECT_FALSE(Send<BOOL>(app_, "isRunning"));

  // A stop from work that is not an event waits for the next event: here
  // a source stops, and posts the event that lets the stop take effect.
  struct Stopper {
    id app;
    CFRunLoopSourceRef source;
  } stopper = {app_, nullptr};
  CFRunLoopSourceContext context = {};
  context.info = &stopper;
  // A lambda that captures nothing, as the source takes a C function pointer; what it needs comes
  // through info. The source doesn't retain that, so the struct must outlive it.
  context.perform = [](void* info) {
    auto* self = static_cast<Stopper*>(info);
    Send<void, id>(self->app, "stop:", nil);
    Send<void, id, BOOL>(self->app, "postEvent:atStart:", Event(9), NO);
  };
  stopper.source = CFRunLoopSourceCreate(nullptr, 0, &context);
  // The default mode, because that is the one run waits in.
  CFRunLoopAddSource(CFRunLoopGetCurrent(), stopper.source,
                     kCFRunLoopDefaultMode);
  g_on_send = nullptr;
  g_sent.clear();
  // No wake-up is needed: this same thread enters the run loop next.
  CFRunLoopSourceSignal(stopper.source);
  // Event 3, still queued, first; then the source's work, then event 9.
  Send<void>(app_, "run");
  // Event 3 is found in the queue without the run loop running. The queue is then empty, so the
  // loop runs and the source sets the stop and posts 9; the run ends after 9 is sent. Without that
  // post it would wait until the distant future.
  EXPECT_EQ((std::vector<NSInteger>{3, 9}), g_sent);
  // The thread's run loop outlives the test, while the source points at a local.
  CFRunLoopRemoveSource(CFRunLoopGetCurrent(), stopper.source,
                        kCFRunLoopDefaultMode);
  CFRelease(stopper.source);
}

TEST_F(AppKitTest, EventsPostedAtTheStartComeFirst) {
  Post(Event(1));
  // Pushed in front, so the queue reads 2, 1.
  Post(Event(2), /*at_start=*/YES);
  id past = Send(ClassNamed("NSDate"), "distantPast");
  // Looked at without being taken.
  EXPECT_EQ(2, Data1(Next(past, nil, /*dequeue=*/NO)));
  EXPECT_EQ(2, Data1(Next(past)));
  EXPECT_EQ(1, Data1(Next(past)));
  // Both are taken and the date is past, so the answer is nil at once.
  EXPECT_EQ(nil, Next(past));
}

TEST_F(AppKitTest, NextEventRunsTheRunLoopInItsModeUntilAnEventComes) {
  // A mode that is not among the common ones, so the application's source gets there only because
  // nextEvent adds it.
  CFStringRef mode =
      CFStringCreateWithCString(nullptr, "custom", kCFStringEncodingUTF8);
  struct Poster {
    id app;
    int performed = 0;
  } poster = {app_};
  CFRunLoopSourceContext context = {};
  context.info = &poster;
  context.perform = [](void* info) {
    auto* self = static_cast<Poster*>(info);
    ++self->performed;
    Send<void, id, BOOL>(self->app, "postEvent:atStart:", Event(5), NO);
  };
  CFRunLoopSourceRef source = CFRunLoopSourceCreate(nullptr, 0, &context);
  CFRunLoopAddSource(CFRunLoopGetCurrent(), source, mode);
  CFRunLoopSourceSignal(source);
  // With no end to the wait, a return means that an event came: the queue starts empty, the source
  // posts 5 during the run, and the next look finds it.
  id event = Next(Send(ClassNamed("NSDate"), "distantFuture"),
                  reinterpret_cast<id>(const_cast<__CFString*>(mode)));
  // One signal, one call: the source is not performed again for later passes.
  EXPECT_EQ(1, poster.performed);
  // Stops the test here, as the checks that follow say nothing about a nil event.
  ASSERT_NE(nil, event);
  EXPECT_EQ(5, Data1(event));
  EXPECT_EQ(NSEventTypeApplicationDefined, Send<NSEventType>(event, "type"));
  CFRunLoopRemoveSource(CFRunLoopGetCurrent(), source, mode);
  CFRelease(source);
  CFRelease(mode);
}

TEST_F(AppKitTest, ModalLoopsAnswerTheirWindowAndRunCommonModeWork) {
  EXPECT_EQ(nil, Send(app_, "modalWindow"));
  id window = Send(ClassNamed("NSWindow"), "new");
  // `seen` is filled in during the loop, the one time modalWindow has an answer; it is nil before
  // and after.
  struct Modal {
    id app;
    id window;
    id seen = nil;
  } modal = {app_, window};
  CFRunLoopSourceContext context = {};
  context.info = &modal;
  context.perform = [](void* info) {
    auto* self = static_cast<Modal*>(info);
    self->seen = Send(self->app, "modalWindow");
    Send<void>(self->app, "stopModal");
    // stopModal just sets a flag that is read between events, so an event must follow for the loop
    // to end.
    Send<void, id, BOOL>(self->app, "postEvent:atStart:", Event(7), NO);
  };
  CFRunLoopSourceRef source = CFRunLoopSourceCreate(nullptr, 0, &context);
  // Common: the modal panel mode is one of the common modes.
  CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopCommonModes);
  CFRunLoopSourceSignal(source);
  const NSModalResponse response =
      Send<NSModalResponse, id>(app_, "runModalForWindow:", window);
  EXPECT_EQ(NSModalResponseStop, response);
  EXPECT_EQ(window, modal.seen);
  // Events taken by a modal loop go through sendEvent: as in run, the last one included.
  EXPECT_EQ((std::vector<NSInteger>{7}), g_sent);
  EXPECT_EQ(nil, Send(app_, "modalWindow"));
  CFRunLoopRemoveSource(CFRunLoopGetCurrent(), source, kCFRunLoopCommonModes);
  CFRelease(source);
  // Balances the reference from new; the modal loop's own retain and release cancel out.
  Send<void>(window, "release");
}

TEST_F(AppKitTest, EventsKeepWhatTheyWereMadeWith) {
  id event = Send<id, NSEventType, NSPoint, NSUInteger, double, NSInteger, id,
                  short, NSInteger, NSInteger>(
      ClassNamed("NSEvent"),
      "otherEventWithType:location:modifierFlags:timestamp:windowNumber:"
      "context:subtype:data1:data2:",
      NSEventTypeApplicationDefined, NSPoint{1.5, 2.5}, 0, 3.0, 4, nil, 6, 7,
      8);
  EXPECT_EQ(NSEventTypeApplicationDefined, Send<NSEventType>(event, "type"));
  EXPECT_EQ(6, Send<short>(event, "subtype"));
  EXPECT_EQ(7, Send<NSInteger>(event, "data1"));
  EXPECT_EQ(8, Send<NSInteger>(event, "data2"));
}

}  // namespace
}  // namespace compat::test
