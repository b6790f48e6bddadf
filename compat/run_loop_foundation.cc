// Foundation's run loops, as far as the system's run loops use them:
// NSRunLoop over the thread's Core Foundation run loop.

#include <CoreFoundation/CFRunLoop.h>
#include <Foundation/Foundation.h>
#include <objc/message.h>
#include <objc/runtime.h>

#include <CoreFoundation/CoreFoundation.h>

#include "internal/cf_object.h"
#include "internal/foundation_classes.h"
#include "internal/run_loop_classes.h"

namespace compat::internal {
namespace {

struct NSRunLoopObject : ObjectHeader {
  CFRunLoopRef cf_run_loop;
};

// The calling thread's NSRunLoop; released when the thread ends.
struct ThreadNSRunLoop {
  ~ThreadNSRunLoop() {
    if (run_loop)
      Send(run_loop, "release");
  }
  static void Send(id object, const char* selector) {
    reinterpret_cast<void (*)(id, SEL)>(objc_msgSend)(
        object, sel_registerName(selector));
  }
  id run_loop = nil;
};
thread_local ThreadNSRunLoop t_ns_run_loop;

id CurrentRunLoop(id, SEL) {
  ThreadNSRunLoop& holder = t_ns_run_loop;
  if (!holder.run_loop) {
    id run_loop = class_createInstance(&g_ns_run_loop_class.cls, 0);
    static_cast<NSRunLoopObject*>(HeaderOf(run_loop))->cf_run_loop =
        CFRunLoopGetCurrent();
    holder.run_loop = run_loop;
  }
  return holder.run_loop;
}

CFRunLoopRef GetCFRunLoop(id self, SEL) {
  return static_cast<NSRunLoopObject*>(HeaderOf(self))->cf_run_loop;
}

// Runs the run loop once in `mode`, until a source was performed or `date`;
// NO at once when the mode has nothing to run.
BOOL RunModeBeforeDate(id self, SEL, id mode, id date) {
  const CFTimeInterval seconds = DateTimeIntervalSinceNow(date);
  const CFRunLoopRunResult result = CFRunLoopRunInMode(
      reinterpret_cast<CFStringRef>(mode), seconds > 0 ? seconds : 0, true);
  return result != kCFRunLoopRunFinished;
}

}  // namespace

constinit ClassPair g_ns_run_loop_class(
    COMPAT_CLASS_UNDER(g_ns_run_loop_class,
                       g_ns_object_class,
                       "NSRunLoop",
                       sizeof(NSRunLoopObject)));

CFTimeInterval DateTimeIntervalSinceNow(id date) {
  return reinterpret_cast<CFTimeInterval (*)(id, SEL)>(objc_msgSend)(
      date, sel_registerName("timeIntervalSinceNow"));
}

void LoadRunLoopFoundationClasses() {
  RegisterBuiltinClass(g_ns_run_loop_class);
  AddMethod(&g_ns_run_loop_class.meta, "currentRunLoop", CurrentRunLoop);
  AddMethod(&g_ns_run_loop_class.cls, "getCFRunLoop", GetCFRunLoop);
  AddMethod(&g_ns_run_loop_class.cls, "runMode:beforeDate:", RunModeBeforeDate);
}

}  // namespace compat::internal

extern "C" {

NSString* compat_NSDefaultRunLoopMode(void) {
  return reinterpret_cast<NSString*>(
      const_cast<__CFString*>(kCFRunLoopDefaultMode));
}

NSString* compat_NSRunLoopCommonModes(void) {
  return reinterpret_cast<NSString*>(
      const_cast<__CFString*>(kCFRunLoopCommonModes));
}

}  // extern "C"
