// The features the thread pool asks: each changes how the pool starts, how
// its worker groups grow and shrink, or how its tasks are prioritised. All
// are off unless a feature list turns them on.
#ifndef BASE_TASK_TASK_FEATURES_H_
#define BASE_TASK_TASK_FEATURES_H_

namespace base {

struct Feature;

// Every post and runner gets USER_BLOCKING priority; priority updates of
// task sources are ignored.
extern const Feature kAllTasksUserBlocking;
// A worker group handles a may-block scope like a will-block scope.
extern const Feature kMayBlockWithoutDelay;
// Blocking never raises or lowers a worker group's best-effort limit.
extern const Feature kFixedMaxBestEffortTasks;
// No idle worker is reclaimed while its group has no more workers than its
// initial limit.
extern const Feature kNoDetachBelowInitialCapacity;
// The pool's foreground group runs its tasks on a dispatch queue.
extern const Feature kUseNativeThreadPool;
// Idle workers are reclaimed after five minutes instead of the pool's
// parameter.
extern const Feature kUseFiveMinutesThreadReclaimTime;

}  // namespace base

#endif  // BASE_TASK_TASK_FEATURES_H_
