/*
 * Asks the lock and the platform on the first call only; C++ makes concurrent first callers wait
 * until the static is set.
 */
#include "base/task/thread_pool/environment_config.h"

#include "base/synchronization/lock.h"
#include "base/threading/platform_thread.h"

namespace base {
namespace internal {

bool CanUseBackgroundPriorityForWorkerThread() {
  static const bool can_use_background_priority =
      Lock::HandlesMultipleThreadPriorities() &&
      PlatformThread::CanIncreaseThreadPriority(ThreadPriority::NORMAL);
  return can_use_background_priority;
}

}  // namespace internal
}  // namespace base
