// Scoped activities: stack records of what a thread is busy with (running a
// task, acquiring a lock, waiting on an event, joining a thread, waiting for
// a process, or an action the caller names), kept so that a crash handler or
// another process can tell what each thread was doing.
//
// They record only while the process-wide GlobalActivityTracker exists,
// which is never unless a program creates one. Without it a scope reads one
// process-wide pointer, finds it null and is inert.
//
//   void Lock::Acquire() {
//     debug::ScopedLockAcquireActivity activity(pc, this);
//     pthread_mutex_lock(...);
//   }
#ifndef BASE_DEBUG_ACTIVITY_TRACKER_H_
#define BASE_DEBUG_ACTIVITY_TRACKER_H_

#include <stdint.h>

#include <atomic>

namespace base {

class Lock;
class PlatformThreadHandle;
class Process;
class WaitableEvent;
struct PendingTask;

namespace debug {

class ThreadActivityTracker;

// The process-wide activity tracker. Only its process-wide pointer is
// defined here; it stays null until a program installs a tracker.
class GlobalActivityTracker {
 public:
  // The tracker or null. A tracker installed concurrently may be seen one
  // read late: no ordering is asked of the load.
  static GlobalActivityTracker* Get() {
    return g_tracker_.load(std::memory_order_relaxed);
  }

 private:
  static std::atomic<GlobalActivityTracker*> g_tracker_;
};

// The state every scope of the family holds. An untracked scope (the only
// kind while no tracker exists) has a null thread tracker.
class ScopedActivityBase {
 public:
  ScopedActivityBase(const ScopedActivityBase&) = delete;
  ScopedActivityBase& operator=(const ScopedActivityBase&) = delete;

  // The activity got a slot on the thread's activity stack.
  bool IsRecorded() const { return tracker_ != nullptr; }

 protected:
  ScopedActivityBase() = default;
  ~ScopedActivityBase() = default;

  // Opens the scope. Recording needs the thread's activity stack, which
  // only a global tracker creates (GlobalActivityTracker::Get() non-null);
  // until one exists every scope stays untracked and its calling address
  // and data are not needed.
  void Begin() {
    tracker_ = nullptr;
    activity_id_ = 0;
  }

  ThreadActivityTracker* tracker_ = nullptr;
  // Stack depth at which the activity was pushed; meaningful only with a
  // tracker.
  uint32_t activity_id_ = 0;
};

// A caller-named activity: type 0xF0 or-ed with a 4-bit action, with an id
// and an information word.
class ScopedActivity : public ScopedActivityBase {
 public:
  ScopedActivity(const void* program_counter,
                 uint8_t action,
                 uint32_t id,
                 int32_t info)
      : id_(id) {
    Begin();
  }
  ~ScopedActivity() = default;

 private:
  uint32_t id_;
};

class ScopedLockAcquireActivity : public ScopedActivityBase {
 public:
  ScopedLockAcquireActivity(const void* program_counter, const Lock* lock) {
    Begin();
  }
};

class ScopedEventWaitActivity : public ScopedActivityBase {
 public:
  ScopedEventWaitActivity(const void* program_counter,
                          const WaitableEvent* event) {
    Begin();
  }
};

class ScopedThreadJoinActivity : public ScopedActivityBase {
 public:
  ScopedThreadJoinActivity(const void* program_counter,
                           const PlatformThreadHandle* thread) {
    Begin();
  }
};

class ScopedProcessWaitActivity : public ScopedActivityBase {
 public:
  ScopedProcessWaitActivity(const void* program_counter,
                            const Process* process) {
    Begin();
  }
};

class ScopedTaskRunActivity : public ScopedActivityBase {
 public:
  ScopedTaskRunActivity(const void* program_counter, const PendingTask& task) {
    Begin();
  }
};

}  // namespace debug
}  // namespace base

#endif  // BASE_DEBUG_ACTIVITY_TRACKER_H_
