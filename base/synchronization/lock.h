// Lock: a mutual-exclusion lock over a POSIX mutex with priority inheritance,
// so that a low-priority holder runs at the priority of its highest waiter.
// It is not recursive. AutoLock holds a lock for a scope; AutoUnlock drops a
// held lock for a scope.
//
//   Lock lock_;
//   int count_ GUARDED_BY(lock_);
//   ...
//   AutoLock auto_lock(lock_);
//   ++count_;
#ifndef BASE_SYNCHRONIZATION_LOCK_H_
#define BASE_SYNCHRONIZATION_LOCK_H_

#include <pthread.h>

#include "base/debug/activity_tracker_internal.h"
#include "base/thread_annotations.h"

namespace base {

class LOCKABLE Lock {
 public:
  Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  ~Lock();

  // Blocks until the calling thread holds the lock. Every subsystem takes
  // locks, so the common case is inline: with no activity tracker (there is
  // none unless a program creates one) it is one mutex lock and nothing
  // else.
  void Acquire() EXCLUSIVE_LOCK_FUNCTION() {
    if (debug::internal::GetGlobalActivityTracker()) [[unlikely]] {
      AcquireWithTracker();
      return;
    }
    pthread_mutex_lock(&native_handle_);
  }
  void Release() UNLOCK_FUNCTION() { pthread_mutex_unlock(&native_handle_); }
  // Takes the lock when it is free; never waits.
  bool Try() EXCLUSIVE_TRYLOCK_FUNCTION(true);

  // Debug checks are off throughout the system: this only informs the
  // thread-safety analysis.
  void AssertAcquired() const ASSERT_EXCLUSIVE_LOCK() {}

  // True: the mutexes inherit priority, so a lock may be shared by threads
  // of different priorities without inversion.
  static bool HandlesMultipleThreadPriorities() { return true; }

 private:
  friend class ConditionVariable;

  // Records the acquisition on the thread's activity stack when it has to
  // wait.
  void AcquireWithTracker() EXCLUSIVE_LOCK_FUNCTION();

  pthread_mutex_t native_handle_;
};

class SCOPED_LOCKABLE AutoLock {
 public:
  explicit AutoLock(Lock& lock) EXCLUSIVE_LOCK_FUNCTION(lock) : lock_(lock) {
    lock_.Acquire();
  }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;
  ~AutoLock() UNLOCK_FUNCTION() { lock_.Release(); }

 private:
  Lock& lock_;
};

// Releases a lock the caller holds for the life of the scope.
class AutoUnlock {
 public:
  explicit AutoUnlock(Lock& lock) : lock_(lock) { lock_.Release(); }
  AutoUnlock(const AutoUnlock&) = delete;
  AutoUnlock& operator=(const AutoUnlock&) = delete;
  ~AutoUnlock() { lock_.Acquire(); }

 private:
  Lock& lock_;
};

}  // namespace base

#endif  // BASE_SYNCHRONIZATION_LOCK_H_
