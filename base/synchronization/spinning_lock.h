// Taking a Lock that every holder keeps only briefly by trying it for a
// while before waiting. Waiting on a Lock (it inherits priority) means
// sleeping in the kernel and being woken by the holder's release, which
// costs both threads a trip through the scheduler; a holder that is done
// within a few hundred nanoseconds is cheaper to watch for.
//
//   SpinningAutoLock auto_lock(lock_);  // as AutoLock
//
// For locks whose holders never block or run long with them held.
#ifndef BASE_SYNCHRONIZATION_SPINNING_LOCK_H_
#define BASE_SYNCHRONIZATION_SPINNING_LOCK_H_

#include <sched.h>

#include "base/synchronization/lock.h"
#include "base/thread_annotations.h"

namespace base {

inline void AcquireSpinning(Lock& lock)
    EXCLUSIVE_LOCK_FUNCTION(lock) NO_THREAD_SAFETY_ANALYSIS {
  // Each try writes the lock's cache line; waiting longer between tries
  // (up to kMaxPauses) keeps many spinning threads from stealing the line
  // from the holder, which has to write it to release.
  constexpr int kTries = 100;
  constexpr int kMaxPauses = 64;
  int pauses = 1;
  for (int i = 0; i < kTries; ++i) {
    if (lock.Try())
      return;
    // A spin-wait: saves power and lets a sibling hyper-thread run.
    for (int j = 0; j < pauses; ++j)
      __builtin_ia32_pause();
    if (pauses < kMaxPauses)
      pauses *= 2;
  }
  // Still held: many threads want it. A waiter that sleeps in the kernel is
  // handed the lock on release and holds it, not yet running, until it is
  // scheduled; everyone then waits for that. Giving the processor away
  // between tries keeps the lock moving among running threads.
  constexpr int kYields = 64;
  for (int i = 0; i < kYields; ++i) {
    sched_yield();
    if (lock.Try())
      return;
  }
  lock.Acquire();
}

class SCOPED_LOCKABLE SpinningAutoLock {
 public:
  explicit SpinningAutoLock(Lock& lock) EXCLUSIVE_LOCK_FUNCTION(lock)
      : lock_(lock) {
    AcquireSpinning(lock_);
  }
  SpinningAutoLock(const SpinningAutoLock&) = delete;
  SpinningAutoLock& operator=(const SpinningAutoLock&) = delete;
  ~SpinningAutoLock() UNLOCK_FUNCTION() { lock_.Release(); }

 private:
  Lock& lock_;
};

}  // namespace base

#endif  // BASE_SYNCHRONIZATION_SPINNING_LOCK_H_
