// Foundation's run loops, dates and threads, as far as the system's run
// loops use them: NSRunLoop over the thread's Core Foundation run loop, the
// two far dates, and whether the calling thread is the main one.

#include <CoreFoundation/CFRunLoop.h>
#include <Foundation/Foundation.h>
#include <objc/message.h>
#include <objc/runtime.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <CoreFoundation/CoreFoundation.h>

#include "internal/cf_object.h"
#include "internal/foundation_classes.h"
#include "internal/run_loop_classes.h"

namespace compat::internal {
namespace {

struct NSRunLoopObject : ObjectHeader {
  CFRunLoopRef cf_run_loop;
};

// A date as the run loops need it: a point in absolute time.
struct NSDateObject : ObjectHeader {
  constexpr NSDateObject(CFAbsoluteTime time)
      : ObjectHeader(&g_run_loop_date_class.cls, kCFDateTypeID, true),
        time(time) {}
  const CFAbsoluteTime time;
};

// Foundation's far dates: 4001-01-01 and 0001-01-01 UTC.
constinit NSDateObject g_distant_future(63113904000.0);
constinit NSDateObject g_distant_past(-63114076800.0);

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

id DistantFuture(id, SEL) {
  return &g_distant_future;
}
id DistantPast(id, SEL) {
  return &g_distant_past;
}
CFTimeInterval TimeIntervalSinceReferenceDate(id self, SEL) {
  return static_cast<NSDateObject*>(HeaderOf(self))->time;
}
CFTimeInterval TimeIntervalSinceNow(id self, SEL) {
  return DateTimeIntervalSinceNow(self);
}

// The process's initial thread is the one whose thread id is the process
// id.
BOOL IsMainThread(id, SEL) {
  return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

}  // namespace

constinit ClassPair g_ns_run_loop_class(
    COMPAT_CLASS_UNDER(g_ns_run_loop_class,
                       g_ns_object_class,
                       "NSRunLoop",
                       sizeof(NSRunLoopObject)));
constinit ClassPair g_run_loop_date_class(&g_run_loop_date_class,
                                          &g_ns_date_class,
                                          &g_ns_object_class,
                                          "__NSRunLoopDate",
                                          sizeof(NSDateObject));

CFTimeInterval DateTimeIntervalSinceNow(id date) {
  if (!date)
    return 0;
  return static_cast<NSDateObject*>(HeaderOf(date))->time -
         CFAbsoluteTimeGetCurrent();
}

void LoadRunLoopFoundationClasses() {
  RegisterBuiltinClass(g_ns_run_loop_class);
  RegisterBuiltinClass(g_run_loop_date_class);
  AddMethod(&g_ns_run_loop_class.meta, "currentRunLoop", CurrentRunLoop);
  AddMethod(&g_ns_run_loop_class.cls, "getCFRunLoop", GetCFRunLoop);
  AddMethod(&g_ns_run_loop_class.cls, "runMode:beforeDate:", RunModeBeforeDate);
  AddMethod(&g_ns_date_class.meta, "distantFuture", DistantFuture);
  AddMethod(&g_ns_date_class.meta, "distantPast", DistantPast);
  AddMethod(&g_run_loop_date_class.cls, "timeIntervalSinceReferenceDate",
            TimeIntervalSinceReferenceDate);
  AddMethod(&g_run_loop_date_class.cls, "timeIntervalSinceNow",
            TimeIntervalSinceNow);
  AddMethod(&g_ns_thread_class.meta, "isMainThread", IsMainThread);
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
