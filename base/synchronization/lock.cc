#include "base/synchronization/lock.h"

#include "base/debug/activity_tracker.h"
#include "base/location.h"

namespace base {

Lock::Lock() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
  pthread_mutex_init(&native_handle_, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

Lock::~Lock() {
  pthread_mutex_destroy(&native_handle_);
}

void Lock::AcquireWithTracker() {
  // An acquisition that needs no wait records nothing: only a thread that
  // blocks is worth showing in a crash report.
  if (pthread_mutex_trylock(&native_handle_) == 0)
    return;
  debug::ScopedLockAcquireActivity activity(GetProgramCounter(), this);
  pthread_mutex_lock(&native_handle_);
}

bool Lock::Try() {
  return pthread_mutex_trylock(&native_handle_) == 0;
}

}  // namespace base
