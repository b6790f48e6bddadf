// The AppKit model: the application object with its event queue, its run,
// stop and modal loops, events, and windows as mere objects (see
// AppKit/AppKit.h). The queue is served through a version-0 source in the
// application's run loop, signalled by every post, so that a run of the
// run loop in any mode that nextEvent asks for returns when an event comes.

#include <AppKit/AppKit.h>

#include <CoreFoundation/CFRunLoop.h>
#include <objc/message.h>
#include <objc/runtime.h>

#include <deque>
#include <vector>

#include <CoreFoundation/CoreFoundation.h>

#include "internal/mutex.h"
#include "internal/objc_runtime.h"
#include "internal/run_loop_classes.h"

extern "C" {
// Nil until the first sharedApplication, and what that method tests to decide whether to make an
// object. The loop state lives apart, in App(), so setting this back to nil drops neither the run
// loop nor queued events.
id NSApp = nil;
}

namespace compat::internal {
namespace {

// An NSEvent's memory: the header, then plain values set once by OtherEvent. Nothing here owns a
// reference, so releasing an event has no field to release.
struct NSEventObject : ObjectHeader {
  NSEventType type;
  NSPoint location;
  NSUInteger modifier_flags;
  double timestamp;
  NSInteger window_number;
  short subtype;
  NSInteger data1;
  NSInteger data2;
};

// Casts objc_msgSend to the exact signature of the method called. Deduced argument types must
// match the implementation's parameters; where a literal would deduce another type, the caller
// spells the types out.
template <typename R = id, typename... Args>
R Send(id receiver, const char* selector, Args... args) {
  return reinterpret_cast<R (*)(id, SEL, Args...)>(objc_msgSend)(
      receiver, sel_registerName(selector), args...);
}

// The creation reference is not released; callers hold the string in a static for the life of the
// process.
CFStringRef KeptString(const char* text) {
  return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
}

// Made at first use, then the same pointer each time.
CFStringRef ModalPanelMode() {
  static const CFStringRef mode = KeptString("NSModalPanelRunLoopMode");
  return mode;
}
CFStringRef EventTrackingMode() {
  static const CFStringRef mode = KeptString("NSEventTrackingRunLoopMode");
  return mode;
}

// The state of the one application object.
struct Application {
  // Guards the queue alone, so that a post may come from another thread than the one that takes
  // events.
  Mutex mutex;
  std::deque<id> events COMPAT_GUARDED_BY(mutex);
  // The application's thread's run loop, and the source every post
  // signals there; set once when the application is made.
  CFRunLoopRef run_loop = nullptr;
  // Carries no data: handling it just makes a waiting NextEvent return to the queue.
  CFRunLoopSourceRef event_source = nullptr;
  // Only on the application's thread.
  bool running = false;
  bool stop_requested = false;
  // A stack: the innermost modal loop's window is last.
  std::vector<id> modal_windows;
  bool stop_modal = false;
};

// On the heap and not destroyed, so the state outlasts static destructors at exit.
Application& App() {
  static Application* app = new Application();
  return *app;
}

void PerformNothing(void*) {}

// Makes NSApp an instance of the receiver, once.
id SharedApplication(id self, SEL) {
  // An existing object wins whatever class receives the message, so a subclass must be asked first
  // to be the one made.
  if (NSApp)
    return NSApp;
  Application& app = App();
  // Already set when NSApp was cleared and a new object is wanted; the first run loop and source
  // then serve again.
  if (!app.run_loop) {
    app.run_loop = CFRunLoopGetCurrent();
    CFRetain(app.run_loop);
    // As AppKit does: panels and event tracking run the common modes' work.
    CFRunLoopAddCommonMode(app.run_loop, ModalPanelMode());
    CFRunLoopAddCommonMode(app.run_loop, EventTrackingMode());
    // Zeroed: version 0, no info pointer and no callbacks but the one set next.
    CFRunLoopSourceContext context = {};
    context.perform = PerformNothing;
    // Order -1 puts it ahead of sources of order 0.
    app.event_source = CFRunLoopSourceCreate(nullptr, -1, &context);
    CFRunLoopAddSource(app.run_loop, app.event_source, kCFRunLoopCommonModes);
  }
  // Sent to the receiver, so a subclass gets an instance of itself. The reference from alloc is
  // NSApp's own.
  NSApp = Send(Send(self, "alloc"), "init");
  return NSApp;
}

BOOL IsRunning(id self, SEL) {
  return App().running;
}

// The first queued event whose type is in `mask`, taken from the queue
// when `dequeue`; retained for the caller.
id TakeEvent(NSEventMask mask, bool dequeue) {
  Application& app = App();
  // Held through the retain below as well: otherwise another thread could take the event and
  // release it between the search and the retain.
  MutexLock lock(app.mutex);
  for (auto it = app.events.begin(); it != app.events.end(); ++it) {
    const NSEventType type = static_cast<NSEventObject*>(HeaderOf(*it))->type;
    // An event of type 2 needs bit 4 (1 << 2) in the mask. Types of 64 and up have no bit, and
    // shifting by them would be undefined, so they match every mask.
    if (type < 64 && !(mask & (NSEventMask{1} << type)))
      continue;
    id event = *it;
    // Either way the caller ends up with one reference: the queue's own, handed over by the erase,
    // or a new one while the queue keeps its own.
    if (dequeue)
      app.events.erase(it);
    else
      Send<id>(event, "retain");
    return event;
  }
  return nil;
}

// Looks in the queue, and if nothing matches runs the run loop in `mode` until a source is
// handled, then looks again, until `date` has passed.
id NextEvent(id self, SEL, NSEventMask mask, id date, id mode, BOOL dequeue) {
  Application& app = App();
  CFStringRef cf_mode = reinterpret_cast<CFStringRef>(mode);
  // A mode that is not common must still be woken by a post.
  CFRunLoopAddSource(app.run_loop, app.event_source, cf_mode);
  for (;;) {
    // Before the date is looked at, so a date in the past still yields an event already queued: a
    // poll.
    if (id event = TakeEvent(mask, dequeue)) {
      Send<void>(event, "autorelease");
      return event;
    }
    // Worked out anew each turn, so being woken by other sources doesn't lengthen the wait.
    const CFTimeInterval seconds = DateTimeIntervalSinceNow(date);
    if (seconds <= 0)
      return nil;
    // The `true` returns after one source is handled, whichever it is, so its work may have posted
    // an event or not; the loop finds out.
    const CFRunLoopRunResult result =
        CFRunLoopRunInMode(cf_mode, seconds, true);
    // One last look, since an event may have come during the final run. Going round again after a
    // finished run, which returns at once, would spin.
    if (result == kCFRunLoopRunFinished || result == kCFRunLoopRunTimedOut) {
      id event = TakeEvent(mask, dequeue);
      if (event)
        Send<void>(event, "autorelease");
      return event;
    }
  }
}

// Does nothing itself; RunEvents reaches it by message, so a subclass's override gets the events.
void SendEvent(id self, SEL, id event) {}

void PostEvent(id self, SEL, id event, BOOL at_start) {
  Application& app = App();
  // The queue's reference, which TakeEvent later passes on. The poster's event may be autoreleased
  // and gone before then.
  Send<id>(event, "retain");
  {
    MutexLock lock(app.mutex);
    if (at_start)
      app.events.push_front(event);
    else
      app.events.push_back(event);
  }
  // After the push: signalled earlier, the loop could wake, find nothing and sleep again. The
  // wake-up is needed too, as signalling a version-0 source doesn't wake a sleeping run loop.
  CFRunLoopSourceSignal(app.event_source);
  CFRunLoopWakeUp(app.run_loop);
}

id DistantFuture() {
  return Send(reinterpret_cast<id>(objc_getClass("NSDate")), "distantFuture");
}

// Takes and sends events until `stop` is set by what an event's handling
// (or work run meanwhile) does.
void RunEvents(id self, CFStringRef mode, bool* stop) {
  // Fetched before the first pool is made, so no drain in the loop can release it.
  id future = DistantFuture();
  // Read between events, not during the wait: a flag set by a timer or source takes effect once
  // the next event has been sent.
  while (!*stop) {
    // A pool for each turn, so what one event's handling autoreleases doesn't pile up until the
    // loop ends. NextEvent autoreleases the event into it as well, hence the drain after
    // sendEvent:.
    id pool = Send(
        Send(reinterpret_cast<id>(objc_getClass("NSAutoreleasePool")), "alloc"),
        "init");
    id event = Send<id, NSEventMask, id, id, BOOL>(
        self, "nextEventMatchingMask:untilDate:inMode:dequeue:", NSEventMaskAny,
        future, reinterpret_cast<id>(const_cast<__CFString*>(mode)), YES);
    if (event)
      Send<void, id>(self, "sendEvent:", event);
    Send<void>(pool, "drain");
  }
}

void RunApplication(id self, SEL) {
  Application& app = App();
  app.running = true;
  // A stop: sent before the run doesn't count.
  app.stop_requested = false;
  RunEvents(self, kCFRunLoopDefaultMode, &app.stop_requested);
  app.running = false;
}

// Sets the flag RunApplication watches. A modal loop watches stop_modal, so it goes on, and the
// outer run ends after it.
void Stop(id self, SEL, id sender) {
  App().stop_requested = true;
}

id ModalWindow(id self, SEL) {
  Application& app = App();
  return app.modal_windows.empty() ? nil : app.modal_windows.back();
}

NSModalResponse RunModalForWindow(id self, SEL, id window) {
  Application& app = App();
  // Keeps the window alive through the loop, even if a handler releases it.
  Send<id>(window, "retain");
  app.modal_windows.push_back(window);
  // Nested loops share one flag. If a handler stops loop A and then opens B, true is saved, B runs
  // from false until its own stop, and true is put back so A ends too. Had A not been stopped,
  // false comes back and B's stop doesn't reach it.
  const bool outer_stop_modal = app.stop_modal;
  app.stop_modal = false;
  RunEvents(self, ModalPanelMode(), &app.stop_modal);
  app.stop_modal = outer_stop_modal;
  app.modal_windows.pop_back();
  Send<void>(window, "release");
  return NSModalResponseStop;
}

void StopModal(id self, SEL) {
  App().stop_modal = true;
}

// The context is accepted but not stored. The event comes back autoreleased, so a caller that
// keeps it must retain it; posting does so.
id OtherEvent(id self,
              SEL,
              NSEventType type,
              NSPoint location,
              NSUInteger modifier_flags,
              double timestamp,
              NSInteger window_number,
              id context,
              short subtype,
              NSInteger data1,
              NSInteger data2) {
  // No extra bytes: the class's instance size already covers NSEventObject.
  id event = class_createInstance(&g_ns_event_class.cls, 0);
  auto* fields = static_cast<NSEventObject*>(HeaderOf(event));
  fields->type = type;
  fields->location = location;
  fields->modifier_flags = modifier_flags;
  fields->timestamp = timestamp;
  fields->window_number = window_number;
  fields->subtype = subtype;
  fields->data1 = data1;
  fields->data2 = data2;
  Send<void>(event, "autorelease");
  return event;
}

NSEventType EventType(id self, SEL) {
  return static_cast<NSEventObject*>(HeaderOf(self))->type;
}
short EventSubtype(id self, SEL) {
  return static_cast<NSEventObject*>(HeaderOf(self))->subtype;
}
NSInteger EventData1(id self, SEL) {
  return static_cast<NSEventObject*>(HeaderOf(self))->data1;
}
NSInteger EventData2(id self, SEL) {
  return static_cast<NSEventObject*>(HeaderOf(self))->data2;
}

}  // namespace

// Constant-initialized, so it can be used whatever order other static initializers run in.
constinit ClassPair g_ns_application_class(
    COMPAT_CLASS_UNDER(g_ns_application_class,
                       g_ns_object_class,
                       "NSApplication",
                       sizeof(ObjectHeader)));
// The size here is what gives each instance room for the fields after the header.
constinit ClassPair g_ns_event_class(COMPAT_CLASS_UNDER(g_ns_event_class,
                                                        g_ns_object_class,
                                                        "NSEvent",
                                                        sizeof(NSEventObject)));
// Adds no methods, so a window answers just what its superclass does.
constinit ClassPair g_ns_window_class(COMPAT_CLASS_UNDER(g_ns_window_class,
                                                         g_ns_object_class,
                                                         "NSWindow",
                                                         sizeof(ObjectHeader)));

// Registers the classes before adding methods. Class methods go on the metaclass, and each
// function's parameters after the selector must match the colons in its name.
void LoadAppKitClasses() {
  RegisterBuiltinClass(g_ns_application_class);
  RegisterBuiltinClass(g_ns_event_class);
  RegisterBuiltinClass(g_ns_window_class);
  Class app_meta = &g_ns_application_class.meta;
  Class app = &g_ns_application_class.cls;
  AddMethod(app_meta, "sharedApplication", SharedApplication);
  AddMethod(app, "isRunning", IsRunning);
  AddMethod(app, "run", RunApplication);
  AddMethod(app, "stop:", Stop);
  AddMethod(app, "nextEventMatchingMask:untilDate:inMode:dequeue:", NextEvent);
  AddMethod(app, "sendEvent:", SendEvent);
  AddMethod(app, "postEvent:atStart:", PostEvent);
  AddMethod(app, "modalWindow", ModalWindow);
  AddMethod(app, "runModalForWindow:", RunModalForWindow);
  AddMethod(app, "stopModal", StopModal);
  AddMethod(&g_ns_event_class.meta,
            "otherEventWithType:location:modifierFlags:timestamp:"
            "windowNumber:context:subtype:data1:data2:",
            OtherEvent);
  AddMethod(&g_ns_event_class.cls, "type", EventType);
  AddMethod(&g_ns_event_class.cls, "subtype", EventSubtype);
  AddMethod(&g_ns_event_class.cls, "data1", EventData1);
  AddMethod(&g_ns_event_class.cls, "data2", EventData2);
}

}  // namespace compat::internal

extern "C" {

// Hands out the shared string itself; the caller gets no reference to release.
NSString* compat_NSModalPanelRunLoopMode(void) {
  return reinterpret_cast<NSString*>(
      const_cast<__CFString*>(compat::internal::ModalPanelMode()));
}

NSString* compat_NSEventTrackingRunLoopMode(void) {
  return reinterpret_cast<NSString*>(
      const_cast<__CFString*>(compat::internal::EventTrackingMode()));
}

}  // extern "C"
