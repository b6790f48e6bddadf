// Core Foundation run loops: one per thread, running in a mode at a time
// the version-0 sources, observers and timers added to that mode.
//
//   CFRunLoopSourceContext context = {0, info};
//   context.perform = &Perform;
//   CFRunLoopSourceRef source = CFRunLoopSourceCreate(nullptr, 0, &context);
//   CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopCommonModes);
//   CFRunLoopSourceSignal(source);   // any thread
//   CFRunLoopWakeUp(run_loop);       // any thread
//   CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10, false);
//
// Items added to kCFRunLoopCommonModes are in every mode of the run loop's
// common modes, also in one made common later (CFRunLoopAddCommonMode).
#ifndef COMPAT_COREFOUNDATION_CFRUNLOOP_H_
#define COMPAT_COREFOUNDATION_CFRUNLOOP_H_

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFDate.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct __CFRunLoop* CFRunLoopRef;
typedef struct __CFRunLoopSource* CFRunLoopSourceRef;
typedef struct __CFRunLoopObserver* CFRunLoopObserverRef;
typedef struct __CFRunLoopTimer* CFRunLoopTimerRef;
typedef CFStringRef CFRunLoopMode;

// CFRunLoopRunInMode's results.
typedef int32_t CFRunLoopRunResult;
enum {
  kCFRunLoopRunFinished = 1,  // The mode has no source or timer.
  kCFRunLoopRunStopped = 2,   // CFRunLoopStop.
  kCFRunLoopRunTimedOut = 3,
  kCFRunLoopRunHandledSource = 4,
};

// What an observer is told of.
typedef CFOptionFlags CFRunLoopActivity;
enum {
  kCFRunLoopEntry = 1UL << 0,
  kCFRunLoopBeforeTimers = 1UL << 1,
  kCFRunLoopBeforeSources = 1UL << 2,
  kCFRunLoopBeforeWaiting = 1UL << 5,
  kCFRunLoopAfterWaiting = 1UL << 6,
  kCFRunLoopExit = 1UL << 7,
  kCFRunLoopAllActivities = 0x0FFFFFFFU,
};

// The mode names. Expressions here, not constants: the layer's strings are
// made at run time (on first use, then kept).
CFRunLoopMode compat_CFRunLoopDefaultMode(void);
CFRunLoopMode compat_CFRunLoopCommonModes(void);
#define kCFRunLoopDefaultMode (compat_CFRunLoopDefaultMode())
#define kCFRunLoopCommonModes (compat_CFRunLoopCommonModes())

// A version-0 source: performed once after each signal, on the run loop's
// thread.
typedef struct {
  CFIndex version;  // 0
  void* info;
  const void* (*retain)(const void* info);
  void (*release)(const void* info);
  CFStringRef (*copyDescription)(const void* info);
  Boolean (*equal)(const void* info1, const void* info2);
  CFHashCode (*hash)(const void* info);
  void (*schedule)(void* info, CFRunLoopRef rl, CFRunLoopMode mode);
  void (*cancel)(void* info, CFRunLoopRef rl, CFRunLoopMode mode);
  void (*perform)(void* info);
} CFRunLoopSourceContext;

typedef struct {
  CFIndex version;  // 0
  void* info;
  const void* (*retain)(const void* info);
  void (*release)(const void* info);
  CFStringRef (*copyDescription)(const void* info);
} CFRunLoopObserverContext;
typedef void (*CFRunLoopObserverCallBack)(CFRunLoopObserverRef observer,
                                          CFRunLoopActivity activity,
                                          void* info);

typedef struct {
  CFIndex version;  // 0
  void* info;
  const void* (*retain)(const void* info);
  void (*release)(const void* info);
  CFStringRef (*copyDescription)(const void* info);
} CFRunLoopTimerContext;
typedef void (*CFRunLoopTimerCallBack)(CFRunLoopTimerRef timer, void* info);

// The calling thread's run loop, made on first use; not the caller's to
// release.
CFRunLoopRef CFRunLoopGetCurrent(void);

// Runs the run loop of the calling thread in `mode` until `seconds` pass,
// it is stopped, the mode has no source or timer left, or (with
// `returnAfterSourceHandled`) a source was performed. Runs nest; each has
// a stop of its own. Its exit observers are told once it has ended, so a
// stop they make ends the enclosing run.
CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode mode,
                                      CFTimeInterval seconds,
                                      Boolean returnAfterSourceHandled);
// Any thread: ends the innermost run of `rl`.
void CFRunLoopStop(CFRunLoopRef rl);
// Any thread: ends the wait of `rl`, if it waits.
void CFRunLoopWakeUp(CFRunLoopRef rl);
// Makes `mode` one of the common modes; the items of the common modes join
// it.
void CFRunLoopAddCommonMode(CFRunLoopRef rl, CFRunLoopMode mode);
// The mode of the innermost run, retained by the caller; null when the run
// loop does not run.
CFRunLoopMode CFRunLoopCopyCurrentMode(CFRunLoopRef rl);

CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef allocator,
                                         CFIndex order,
                                         CFRunLoopSourceContext* context);
// Any thread.
void CFRunLoopSourceSignal(CFRunLoopSourceRef source);
void CFRunLoopAddSource(CFRunLoopRef rl,
                        CFRunLoopSourceRef source,
                        CFRunLoopMode mode);
void CFRunLoopRemoveSource(CFRunLoopRef rl,
                           CFRunLoopSourceRef source,
                           CFRunLoopMode mode);

CFRunLoopObserverRef CFRunLoopObserverCreate(CFAllocatorRef allocator,
                                             CFOptionFlags activities,
                                             Boolean repeats,
                                             CFIndex order,
                                             CFRunLoopObserverCallBack callout,
                                             CFRunLoopObserverContext* context);
void CFRunLoopAddObserver(CFRunLoopRef rl,
                          CFRunLoopObserverRef observer,
                          CFRunLoopMode mode);
void CFRunLoopRemoveObserver(CFRunLoopRef rl,
                             CFRunLoopObserverRef observer,
                             CFRunLoopMode mode);

// A timer first due at `fireDate`, then every `interval` seconds (0: once,
// after which it is invalid). A null `callout` fires doing nothing.
CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef allocator,
                                       CFAbsoluteTime fireDate,
                                       CFTimeInterval interval,
                                       CFOptionFlags flags,
                                       CFIndex order,
                                       CFRunLoopTimerCallBack callout,
                                       CFRunLoopTimerContext* context);
void CFRunLoopAddTimer(CFRunLoopRef rl,
                       CFRunLoopTimerRef timer,
                       CFRunLoopMode mode);
void CFRunLoopRemoveTimer(CFRunLoopRef rl,
                          CFRunLoopTimerRef timer,
                          CFRunLoopMode mode);
CFAbsoluteTime CFRunLoopTimerGetNextFireDate(CFRunLoopTimerRef timer);
void CFRunLoopTimerSetNextFireDate(CFRunLoopTimerRef timer,
                                   CFAbsoluteTime fireDate);
CFTimeInterval CFRunLoopTimerGetInterval(CFRunLoopTimerRef timer);
// Kept and reported; the timers here fire at their date.
CFTimeInterval CFRunLoopTimerGetTolerance(CFRunLoopTimerRef timer);
void CFRunLoopTimerSetTolerance(CFRunLoopTimerRef timer,
                                CFTimeInterval tolerance);
// Bit value 8 of the byte after the object's class pointer: an invalid
// timer neither fires nor wakes its run loop.
Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer);
void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // COMPAT_COREFOUNDATION_CFRUNLOOP_H_
