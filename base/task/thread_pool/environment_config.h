// Whether the pool's workers may run at background priority: only where
// locks handle threads of several priorities (no inversion) and a
// background thread can be raised back to NORMAL (needed at shutdown).
#ifndef BASE_TASK_THREAD_POOL_ENVIRONMENT_CONFIG_H_
#define BASE_TASK_THREAD_POOL_ENVIRONMENT_CONFIG_H_

namespace base {
namespace internal {

// Computed once per process, then read from the cache.
bool CanUseBackgroundPriorityForWorkerThread();

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_ENVIRONMENT_CONFIG_H_
