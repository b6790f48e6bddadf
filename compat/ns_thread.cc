// NSThread (one object per thread, with its dictionary and priority) and
// NSProcessInfo.

#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/Foundation.h>
#include <objc/message.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "compat/darwin_version.h"
#include "internal/foundation_classes.h"
#include "internal/foundation_support.h"

namespace compat::internal {
namespace {

// Reference counted rather than immortal: the object may outlive its thread when someone else
// retained it, and the dictionary goes with the last reference.
struct ThreadObject : ObjectHeader {
  explicit ThreadObject(bool is_main)
      : ObjectHeader(&g_ns_thread_class.cls,
                     kObjCObjectTypeID,
                     /*immortal=*/false),
        is_main(is_main) {}
  ~ThreadObject() {
    if (dictionary)
      CFRelease(dictionary);
  }
  const bool is_main;
  // Made on first use; only the thread itself reads and writes these.
  CFMutableDictionaryRef dictionary = nullptr;
  double priority = 0.5;
};

bool OnMainThread() {
  // On Linux the first thread's id equals the process id.
  return syscall(SYS_gettid) == getpid();
}

// The thread's object, released when the thread ends (others may still
// hold references).
thread_local ThreadObject* t_thread = nullptr;
struct ThreadObjectOwner {
  ~ThreadObjectOwner() {
    if (ThreadObject* thread = t_thread) {
      // Cleared before the release, so that code run by the release cannot find the dying object
      // through t_thread.
      t_thread = nullptr;
      ReleaseObject(thread);
    }
  }
  bool armed = false;
};
thread_local ThreadObjectOwner t_thread_owner;

ThreadObject* CurrentThread() {
  if (!t_thread) {
    t_thread = new ThreadObject(OnMainThread());
    // Writing to the owner makes sure it is constructed for this thread, and so that its
    // destructor runs at thread exit. t_thread is a plain pointer and would release nothing by
    // itself.
    t_thread_owner.armed = true;
  }
  return t_thread;
}

ThreadObject* AsThread(id self) {
  return static_cast<ThreadObject*>(HeaderOf(self));
}

// Set once a thread was started through NSThread.
std::atomic<bool> g_multithreaded{false};

id ThreadCurrent(id, SEL) {
  return CurrentThread();
}
// Asks about the calling thread, while the instance method below answers for the thread the object
// was made on, whichever thread asks.
BOOL ThreadClassIsMainThread(id, SEL) {
  return OnMainThread();
}
BOOL ThreadIsMainThread(id self, SEL) {
  return AsThread(self)->is_main;
}
BOOL ThreadIsMultiThreaded(id, SEL) {
  // Pairs with the release store in ThreadDetachNew. The flag is never set back, so the answer
  // stays YES after that thread has ended.
  return g_multithreaded.load(std::memory_order_acquire);
}
id ThreadDictionary(id self, SEL) {
  ThreadObject* thread = AsThread(self);
  if (!thread->dictionary) {
    thread->dictionary =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                  &kCFTypeDictionaryValueCallBacks);
  }
  // Borrowed: the thread object keeps the only reference made here and releases it in its
  // destructor.
  return ObjectOf(thread->dictionary);
}
double ThreadPriority(id self, SEL) {
  return AsThread(self)->priority;
}
void ThreadSetPriority(id self, SEL, double priority) {
  // Limits the value to 0 through 1, so 1.5 is stored as 1 and -2 as 0. It is recorded for
  // threadPriority to return; no scheduling call is made here.
  AsThread(self)->priority = priority < 0 ? 0 : (priority > 1 ? 1 : priority);
}
double ThreadClassPriority(id, SEL) {
  return CurrentThread()->priority;
}
BOOL ThreadClassSetPriority(id self, SEL selector, double priority) {
  // self is the class here, so the current thread's object is passed in its place.
  ThreadSetPriority(CurrentThread(), selector, priority);
  return YES;
}
// Deleting runs the destructor, which releases the dictionary.
void ThreadDealloc(id self, SEL) {
  delete AsThread(self);
}

// Carries the call to the new thread. ThreadDetachNew allocates it, and RunDetached deletes it.
struct Detached {
  id target;
  SEL selector;
  id argument;
};

void* RunDetached(void* context) {
  auto* detached = static_cast<Detached*>(context);
  auto send = reinterpret_cast<id (*)(id, SEL)>(objc_msgSend);
  // The new thread has no autorelease pool of its own, so one must exist before the target's code
  // runs.
  id pool = send(objc_alloc(objc_getClass("NSAutoreleasePool")),
                 sel_registerName("init"));
  reinterpret_cast<void (*)(id, SEL, id)>(objc_msgSend)(
      detached->target, detached->selector, detached->argument);
  // These releases come before the drain, so objects autoreleased while the target or the argument
  // is being deallocated still land in this pool.
  send(detached->target, sel_registerName("release"));
  send(detached->argument, sel_registerName("release"));
  send(pool, sel_registerName("drain"));
  delete detached;
  return nullptr;
}

// The target and the argument are retained until the selector returns.
void ThreadDetachNew(id, SEL, SEL selector, id target, id argument) {
  auto send = reinterpret_cast<id (*)(id, SEL)>(objc_msgSend);
  // Retained before the thread exists, because the caller may drop its own references as soon as
  // this returns. For a nil argument the message does nothing.
  send(target, sel_registerName("retain"));
  send(argument, sel_registerName("retain"));
  // Set before the thread is created, so the new thread already sees itself counted.
  g_multithreaded.store(true, std::memory_order_release);
  auto* detached = new Detached{target, selector, argument};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // Nobody joins this thread; detached, it gives back its resources when it ends.
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, RunDetached, detached);
  // The attributes are needed only during creation, so destroying them does not affect the running
  // thread.
  pthread_attr_destroy(&attributes);
  // Aborts the process, so the retains and the allocation above need no undoing.
  if (error)
    FoundationFailure("+[NSThread detachNewThreadSelector:...]: no thread");
}

// NSProcessInfo: one object for the process.
struct ProcessInfoObject : ObjectHeader {
  constexpr ProcessInfoObject()
      : ObjectHeader(&g_ns_process_info_class.cls,
                     kObjCObjectTypeID,
                     /*immortal=*/true) {}
};
// Initialized at compile time, so it is usable even from other static initializers, whatever their
// order.
constinit ProcessInfoObject g_process_info;

id ProcessInfo(id, SEL) {
  return &g_process_info;
}
// "Version 10.<minor>" for Darwin kernels before 20, "Version <major>.0"
// from macOS 11 (Darwin 20) on.
id ProcessInfoVersionString(id, SEL) {
  // Darwin 19 gives 19 - 4 = 15, so "Version 10.15"; Darwin 20 gives 20 - 9 = 11, so "Version
  // 11.0".
  const int darwin = compat::DarwinMajorVersion();
  const std::string version = darwin < 20 ? "10." + std::to_string(darwin - 4)
                                          : std::to_string(darwin - 9) + ".0";
  return AutoreleasedString("Version " + version);
}
int ProcessInfoIdentifier(id, SEL) {
  return getpid();
}

}  // namespace

// isMainThread, threadPriority and setThreadPriority: are each added twice, on the metaclass for
// the calling thread and on the class for a given thread object.
void LoadThreadMethods() {
  Class thread = &g_ns_thread_class.cls;
  Class thread_meta = &g_ns_thread_class.meta;
  AddMethod(thread_meta, "currentThread", ThreadCurrent);
  AddMethod(thread_meta, "isMainThread", ThreadClassIsMainThread);
  AddMethod(thread_meta, "isMultiThreaded", ThreadIsMultiThreaded);
  AddMethod(thread_meta, "threadPriority", ThreadClassPriority);
  AddMethod(thread_meta, "setThreadPriority:", ThreadClassSetPriority);
  AddMethod(thread_meta,
            "detachNewThreadSelector:toTarget:withObject:", ThreadDetachNew);
  AddMethod(thread, "isMainThread", ThreadIsMainThread);
  AddMethod(thread, "threadDictionary", ThreadDictionary);
  AddMethod(thread, "threadPriority", ThreadPriority);
  AddMethod(thread, "setThreadPriority:", ThreadSetPriority);
  AddMethod(thread, "dealloc", ThreadDealloc);

  AddMethod(&g_ns_process_info_class.meta, "processInfo", ProcessInfo);
  AddMethod(&g_ns_process_info_class.cls, "operatingSystemVersionString",
            ProcessInfoVersionString);
  AddMethod(&g_ns_process_info_class.cls, "processIdentifier",
            ProcessInfoIdentifier);
}

}  // namespace compat::internal
