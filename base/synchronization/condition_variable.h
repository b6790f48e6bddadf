// ConditionVariable: a POSIX condition variable bound to one Lock, with
// untimed and relative timed waits. Waits may end spuriously and TimedWait
// does not say why it returned: callers re-test their own condition.
//
//   AutoLock auto_lock(lock_);
//   while (!ready_)
//     ready_cv_.Wait();
//
// The Lock must outlive the condition variable. Waits count as blocking
// calls and are reported as such.
#ifndef BASE_SYNCHRONIZATION_CONDITION_VARIABLE_H_
#define BASE_SYNCHRONIZATION_CONDITION_VARIABLE_H_

#include <pthread.h>
#include <time.h>

#include "base/synchronization/lock.h"
#include "base/time/time.h"

namespace base {

class ConditionVariable {
 public:
  explicit ConditionVariable(Lock* user_lock);
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;
  ~ConditionVariable();

  // The caller holds the user lock; it is released while waiting and held
  // again on return.
  void Wait();
  void TimedWait(const TimeDelta& max_time);

  // Neither needs the user lock to be held.
  void Broadcast();
  void Signal();

 private:
  pthread_cond_t condition_;
  pthread_mutex_t* user_mutex_;
};

namespace internal {

// The relative wait for a span: whole seconds and the rest in nanoseconds,
// both truncated toward zero (so a negative span gives negative parts).
timespec RelativeTimespecForWait(TimeDelta max_time);

}  // namespace internal

}  // namespace base

#endif  // BASE_SYNCHRONIZATION_CONDITION_VARIABLE_H_
