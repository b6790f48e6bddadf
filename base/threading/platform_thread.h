// PlatformThread: the static operations through which the foundation
// creates, joins, detaches, names, prioritises and puts to sleep its
// threads, and learns the identity of the running thread.
//
//   class Worker : public PlatformThread::Delegate {
//     void ThreadMain() override { ... }
//   };
//   PlatformThreadHandle handle;
//   if (PlatformThread::Create(0, &worker, &handle))
//     PlatformThread::Join(handle);
//
// Every created thread is registered with the thread-name manager while its
// delegate runs.
#ifndef BASE_THREADING_PLATFORM_THREAD_H_
#define BASE_THREADING_PLATFORM_THREAD_H_

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/time/time.h"

namespace base {

struct Feature;

// The 32-bit Mach thread port number of a thread; 0 means none.
using PlatformThreadId = int32_t;
constexpr PlatformThreadId kInvalidThreadId = 0;

// A comparable identity of a thread (its POSIX thread).
class PlatformThreadRef {
 public:
  using RefType = pthread_t;

  constexpr PlatformThreadRef() = default;
  explicit constexpr PlatformThreadRef(RefType id) : id_(id) {}

  bool operator==(PlatformThreadRef other) const { return id_ == other.id_; }
  bool operator!=(PlatformThreadRef other) const { return id_ != other.id_; }
  bool is_null() const { return id_ == 0; }

 private:
  RefType id_ = 0;
};

// The handle of a created thread, for Join and Detach.
class PlatformThreadHandle {
 public:
  using Handle = pthread_t;

  constexpr PlatformThreadHandle() = default;
  explicit constexpr PlatformThreadHandle(Handle handle) : handle_(handle) {}

  bool is_equal(const PlatformThreadHandle& other) const {
    return handle_ == other.handle_;
  }
  bool is_null() const { return !handle_; }
  Handle platform_handle() const { return handle_; }

 private:
  Handle handle_ = 0;
};

enum class ThreadPriority : int {
  BACKGROUND = 0,
  NORMAL = 1,
  DISPLAY = 2,
  REALTIME_AUDIO = 3,
};

class PlatformThread {
 public:
  // The body of a created thread.
  class Delegate {
   public:
    virtual void ThreadMain() = 0;

   protected:
    virtual ~Delegate() = default;
  };

  PlatformThread() = delete;

  static PlatformThreadId CurrentId();
  static PlatformThreadRef CurrentRef() {
    return PlatformThreadRef(pthread_self());
  }
  static PlatformThreadHandle CurrentHandle() {
    return PlatformThreadHandle(pthread_self());
  }

  static void YieldCurrentThread();
  // Sleeps for the whole span, resuming after interruptions. TimeDelta::Max()
  // sleeps for ever.
  static void Sleep(TimeDelta duration);

  // The calling thread's name as the thread-name manager holds it (empty
  // when it has none). SetName keeps the whole name there and gives the
  // system at most its first 63 bytes, never part of a character.
  static const char* GetName();
  static void SetName(const char* name);

  // A joinable thread running `delegate`; the handle stays null when
  // creation fails. A stack size of 0 takes the default.
  static bool Create(size_t stack_size,
                     Delegate* delegate,
                     PlatformThreadHandle* thread_handle);
  static bool CreateWithPriority(size_t stack_size,
                                 Delegate* delegate,
                                 PlatformThreadHandle* thread_handle,
                                 ThreadPriority priority);
  // A detached thread, whose handle is not returned.
  static bool CreateNonJoinable(size_t stack_size, Delegate* delegate);
  static bool CreateNonJoinableWithPriority(size_t stack_size,
                                            Delegate* delegate,
                                            ThreadPriority priority);

  // Waits until the thread has ended. Failure is fatal.
  static void Join(PlatformThreadHandle thread_handle);
  static void Detach(PlatformThreadHandle thread_handle);

  static bool CanIncreaseThreadPriority(ThreadPriority priority);
  // Applies to the calling thread, only while thread priorities are on.
  static void SetCurrentThreadPriority(ThreadPriority priority);
  // The priority recorded in the thread's NSThread dictionary under
  // "QvThreadPriorityKey"; NORMAL for a thread that never set one, or when
  // something else is recorded there.
  static ThreadPriority GetCurrentThreadPriority();
};

// Makes the Cocoa runtime multithreaded, once: called before every thread
// creation, since Cocoa takes its locks only once it knows of a second
// thread.
void InitThreading();

// Priority requests are applied only while this is enabled (the default).
extern const Feature kThreadPriorities;

// Turns thread priorities off, for the rest of the process, when a feature
// list is installed and disables kThreadPriorities.
void InitializeThreadPrioritiesFeature();

namespace internal {

// At least 8192 bytes and at least the process's stack limit, unless that
// limit is unknown or unlimited: then the attributes' own size.
size_t GetDefaultThreadStackSize(const pthread_attr_t& attributes);

// The part of a thread name the platform is given: its longest prefix of
// whole UTF-8 characters within 63 bytes.
std::string ThreadNameForPlatform(const char* name);

// Whether priority requests are applied (on unless the feature is off).
bool ThreadPrioritiesEnabled();

// Applies a priority to the calling thread, whatever the switch says.
void SetCurrentThreadPriorityImpl(ThreadPriority priority);

}  // namespace internal

size_t GetDefaultThreadStackSizeFromAttr();

}  // namespace base

#endif  // BASE_THREADING_PLATFORM_THREAD_H_
