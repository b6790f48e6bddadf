// ThreadPoolInstance: the process-wide thread pool behind the posting
// functions of base/task/post_task.h. A program creates it, starts it,
// and shuts it down before it exits:
//
//   ThreadPoolInstance::CreateAndStartWithDefaultParams("Browser");
//   ... ThreadPool::PostTask(FROM_HERE, BindOnce(&Work)); ...
//   ThreadPoolInstance::Get()->Shutdown();  // runs BLOCK_SHUTDOWN work
//
// Posts made before Start are queued and run once it starts. Fences pause
// all tasks, or the best-effort ones, while they live:
//
//   ThreadPoolInstance::ScopedExecutionFence fence;  // nothing runs now
#ifndef BASE_TASK_THREAD_POOL_THREAD_POOL_INSTANCE_H_
#define BASE_TASK_THREAD_POOL_THREAD_POOL_INSTANCE_H_

#include <memory>

#include "base/callback.h"
#include "base/strings/string_piece.h"
#include "base/task/task_traits.h"
#include "base/time/time.h"

namespace base {

class WorkerThreadObserver;

class ThreadPoolInstance {
 public:
  struct InitParams {
    enum class CommonThreadPoolEnvironment {
      // The only one on this platform.
      DEFAULT = 0,
    };

    explicit InitParams(int max_num_foreground_threads);

    int max_num_foreground_threads;
    CommonThreadPoolEnvironment common_thread_pool_environment =
        CommonThreadPoolEnvironment::DEFAULT;
    // How long a worker stays idle before its group may reclaim it.
    TimeDelta suggested_reclaim_time = TimeDelta::FromSeconds(30);
  };

  // While it lives no pool task starts (running ones go on).
  class ScopedExecutionFence {
   public:
    ScopedExecutionFence();
    ScopedExecutionFence(const ScopedExecutionFence&) = delete;
    ScopedExecutionFence& operator=(const ScopedExecutionFence&) = delete;
    ~ScopedExecutionFence();
  };

  // While it lives no best-effort pool task starts.
  class ScopedBestEffortExecutionFence {
   public:
    ScopedBestEffortExecutionFence();
    ScopedBestEffortExecutionFence(const ScopedBestEffortExecutionFence&) =
        delete;
    ScopedBestEffortExecutionFence& operator=(
        const ScopedBestEffortExecutionFence&) = delete;
    ~ScopedBestEffortExecutionFence();
  };

  virtual ~ThreadPoolInstance();

  // Called once. `worker_thread_observer` (not owned, may be null) is told
  // about every worker thread's start and end.
  virtual void Start(
      const InitParams& init_params,
      WorkerThreadObserver* worker_thread_observer = nullptr) = 0;

  // Waits for the BLOCK_SHUTDOWN work; from now on other tasks are
  // refused or dropped. A second call returns at once.
  virtual void Shutdown() = 0;

  // Waits until every queued or running task is done (delayed tasks not
  // yet ripe excepted).
  virtual void FlushForTesting() = 0;
  // Runs the callback once that is so, on whatever thread gets there.
  virtual void FlushAsyncForTesting(OnceClosure flush_callback) = 0;

  // Stops and joins every thread of the pool; tasks still queued are
  // destroyed unrun.
  virtual void JoinForTesting() = 0;

  virtual int GetMaxConcurrentNonBlockedTasksWithTraitsDeprecated(
      const TaskTraits& traits) const = 0;

  virtual void BeginFence() = 0;
  virtual void EndFence() = 0;
  virtual void BeginBestEffortFence() = 0;
  virtual void EndBestEffortFence() = 0;

  // Start with max(3, processors - 1) foreground threads and no observer.
  void StartWithDefaultParams();

  // A new unstarted pool whose histograms carry `name` (none when empty),
  // replacing the current one as Set does.
  static void Create(StringPiece name);
  static void CreateAndStartWithDefaultParams(StringPiece name);

  // Makes `thread_pool` the instance. A previous instance is first taken
  // out of reach, joined (its threads may still be running tasks) and
  // then destroyed.
  static void Set(std::unique_ptr<ThreadPoolInstance> thread_pool);

  // The instance, or null.
  static ThreadPoolInstance* Get();

 private:
  static InitParams DefaultInitParams();
};

}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_THREAD_POOL_INSTANCE_H_
