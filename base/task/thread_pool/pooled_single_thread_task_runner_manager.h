// PooledSingleThreadTaskRunnerManager: the pool's single-thread workers and
// the runners bound to them. A dedicated runner gets a worker of its own,
// which goes away with the runner; shared runners of one environment
// (foreground or background, blocking or not) and shutdown class share one
// worker for the life of the pool. Each worker keeps a private priority
// queue of its runners' sequences, so it runs them by priority, one task
// at a time.
//
//   scoped_refptr<SingleThreadTaskRunner> runner =
//       manager.CreateSingleThreadTaskRunner(
//           TaskTraits(MayBlock()), SingleThreadTaskRunnerThreadMode::SHARED);
//   // its worker: "ThreadPoolSingleThreadSharedForegroundBlocking0"
//
// Runners made before Start accept posts; their tasks run once it starts.
// A runner that outlives the manager refuses every post.
#ifndef BASE_TASK_THREAD_POOL_POOLED_SINGLE_THREAD_TASK_RUNNER_MANAGER_H_
#define BASE_TASK_THREAD_POOL_POOLED_SINGLE_THREAD_TASK_RUNNER_MANAGER_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/task/single_thread_task_runner_thread_mode.h"
#include "base/task/task_traits.h"
#include "base/task/thread_pool/tracked_ref.h"
#include "base/thread_annotations.h"
#include "base/threading/platform_thread.h"

namespace base {

class SingleThreadTaskRunner;
class WorkerThreadObserver;

namespace internal {

class DelayedTaskManager;
class TaskTracker;
class WorkerThread;

// The four kinds of single-thread worker.
enum class SingleThreadEnvironment {
  FOREGROUND = 0,
  FOREGROUND_BLOCKING = 1,
  BACKGROUND = 2,
  BACKGROUND_BLOCKING = 3,
};

class PooledSingleThreadTaskRunnerManager {
 public:
  PooledSingleThreadTaskRunnerManager(TrackedRef<TaskTracker> task_tracker,
                                      DelayedTaskManager* delayed_task_manager);
  PooledSingleThreadTaskRunnerManager(
      const PooledSingleThreadTaskRunnerManager&) = delete;
  PooledSingleThreadTaskRunnerManager& operator=(
      const PooledSingleThreadTaskRunnerManager&) = delete;
  ~PooledSingleThreadTaskRunnerManager();

  // Starts the workers made so far, and every later one when it is made.
  void Start(WorkerThreadObserver* worker_thread_observer = nullptr);

  // Wakes the workers whose top source may run now.
  void DidUpdateCanRunPolicy();

  scoped_refptr<SingleThreadTaskRunner> CreateSingleThreadTaskRunner(
      const TaskTraits& traits,
      SingleThreadTaskRunnerThreadMode thread_mode);

  // Joins every worker (queued tasks are destroyed unrun) and releases the
  // shared ones.
  void JoinForTesting();

  // The environment a runner with `traits` gets.
  static SingleThreadEnvironment GetEnvironmentForTraits(
      const TaskTraits& traits);

 private:
  class PooledSingleThreadTaskRunner;
  class WorkerThreadDelegate;

  WorkerThread* CreateAndRegisterWorkerThreadLockRequired(
      const std::string& name_part,
      SingleThreadTaskRunnerThreadMode thread_mode,
      ThreadPriority priority_hint) EXCLUSIVE_LOCKS_REQUIRED(lock_);

  // A dedicated runner's worker, once its runner is gone: it is told to
  // exit. Nothing while a join holds the list.
  void UnregisterWorkerThread(WorkerThread* worker);
  void ReleaseSharedWorkerThreads();

  const TrackedRef<TaskTracker> task_tracker_;
  DelayedTaskManager* const delayed_task_manager_;
  // Written by Start before it reads the workers under the lock.
  WorkerThreadObserver* worker_thread_observer_ = nullptr;
  const uint64_t generation_;

  Lock lock_;
  std::vector<scoped_refptr<WorkerThread>> workers_ GUARDED_BY(lock_);
  int next_worker_id_ GUARDED_BY(lock_) = 0;
  // By environment, then 0 for CONTINUE_ON_SHUTDOWN and 1 otherwise.
  WorkerThread* shared_worker_threads_[4][2] GUARDED_BY(lock_) = {};
  bool started_ GUARDED_BY(lock_) = false;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_POOLED_SINGLE_THREAD_TASK_RUNNER_MANAGER_H_
