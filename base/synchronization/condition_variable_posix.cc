#include "base/synchronization/condition_variable.h"

#include "base/location.h"
#include "base/threading/scoped_blocking_call.h"

namespace base {

namespace internal {

timespec RelativeTimespecForWait(TimeDelta max_time) {
  int64_t usecs = max_time.InMicroseconds();
  timespec relative_time;
  relative_time.tv_sec = usecs / kMicrosecondsPerSecond;
  relative_time.tv_nsec =
      (usecs % kMicrosecondsPerSecond) * kNanosecondsPerMicrosecond;
  return relative_time;
}

}  // namespace internal

ConditionVariable::ConditionVariable(Lock* user_lock)
    : user_mutex_(&user_lock->native_handle_) {
  pthread_cond_init(&condition_, nullptr);
}

ConditionVariable::~ConditionVariable() {
  // A waiter that was just signalled may still be inside the platform's
  // wait, touching the condition. One short wait on the condition with a
  // private mutex cannot return before such a waiter has left it.
  {
    Lock lock;
    AutoLock auto_lock(lock);
    timespec ts = {0, 1};
    pthread_cond_timedwait_relative_np(&condition_, &lock.native_handle_, &ts);
  }
  pthread_cond_destroy(&condition_);
}

void ConditionVariable::Wait() {
  ScopedBlockingCallWithBaseSyncPrimitives scoped_blocking_call(
      FROM_HERE, BlockingType::MAY_BLOCK);
  pthread_cond_wait(&condition_, user_mutex_);
}

void ConditionVariable::TimedWait(const TimeDelta& max_time) {
  ScopedBlockingCallWithBaseSyncPrimitives scoped_blocking_call(
      FROM_HERE, BlockingType::MAY_BLOCK);
  timespec relative_time = internal::RelativeTimespecForWait(max_time);
  pthread_cond_timedwait_relative_np(&condition_, user_mutex_, &relative_time);
}

void ConditionVariable::Broadcast() {
  pthread_cond_broadcast(&condition_);
}

void ConditionVariable::Signal() {
  pthread_cond_signal(&condition_);
}

}  // namespace base
