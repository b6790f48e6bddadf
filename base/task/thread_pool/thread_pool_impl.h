// ThreadPoolImpl: the pool behind ThreadPoolInstance. It owns the task
// tracker, the service thread and the delayed-task manager, the
// single-thread runner manager and the thread groups (a foreground group
// and, where workers may run at background priority, a background group
// for best-effort work); it decides which group runs a source, turns posts
// into queued sources, applies the fences and the best-effort switch
// through the tracker's run policy, and starts, shuts down, flushes and
// joins the whole pool.
//
//   ThreadPoolImpl pool("Test");
//   pool.Start(ThreadPoolInstance::InitParams(4));
//   pool.PostDelayedTask(FROM_HERE, TaskTraits(), BindOnce(&Work),
//                        TimeDelta());
//   pool.FlushForTesting();
//   pool.JoinForTesting();
#ifndef BASE_TASK_THREAD_POOL_THREAD_POOL_IMPL_H_
#define BASE_TASK_THREAD_POOL_THREAD_POOL_IMPL_H_

#include <atomic>
#include <memory>
#include <optional>

#include "base/strings/string_piece.h"
#include "base/synchronization/atomic_flag.h"
#include "base/task/task_executor.h"
#include "base/task/task_traits.h"
#include "base/task/thread_pool/delayed_task_manager.h"
#include "base/task/thread_pool/pooled_single_thread_task_runner_manager.h"
#include "base/task/thread_pool/pooled_task_runner_delegate.h"
#include "base/task/thread_pool/task_tracker_posix.h"
#include "base/task/thread_pool/thread_group.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/task/thread_pool/tracked_ref.h"
#include "base/time/time.h"

namespace base {

class UpdateableSequencedTaskRunner;

namespace internal {

class ServiceThread;
class ThreadGroupImpl;

class ThreadPoolImpl : public ThreadPoolInstance,
                       public TaskExecutor,
                       public ThreadGroup::Delegate,
                       public PooledTaskRunnerDelegate {
 public:
  // An empty `histogram_label` records no histograms.
  explicit ThreadPoolImpl(StringPiece histogram_label);
  ThreadPoolImpl(const ThreadPoolImpl&) = delete;
  ThreadPoolImpl& operator=(const ThreadPoolImpl&) = delete;
  // Only after JoinForTesting, or before Start.
  ~ThreadPoolImpl() override;

  // ThreadPoolInstance:
  void Start(const ThreadPoolInstance::InitParams& init_params,
             WorkerThreadObserver* worker_thread_observer = nullptr) override;
  void Shutdown() override;
  void FlushForTesting() override;
  void FlushAsyncForTesting(OnceClosure flush_callback) override;
  void JoinForTesting() override;
  int GetMaxConcurrentNonBlockedTasksWithTraitsDeprecated(
      const TaskTraits& traits) const override;
  void BeginFence() override;
  void EndFence() override;
  void BeginBestEffortFence() override;
  void EndBestEffortFence() override;

  // TaskExecutor:
  bool PostDelayedTask(const Location& from_here,
                       const TaskTraits& traits,
                       OnceClosure task,
                       TimeDelta delay) override;
  scoped_refptr<TaskRunner> CreateTaskRunner(const TaskTraits& traits) override;
  scoped_refptr<SequencedTaskRunner> CreateSequencedTaskRunner(
      const TaskTraits& traits) override;
  scoped_refptr<SingleThreadTaskRunner> CreateSingleThreadTaskRunner(
      const TaskTraits& traits,
      SingleThreadTaskRunnerThreadMode thread_mode) override;

  scoped_refptr<UpdateableSequencedTaskRunner>
  CreateUpdateableSequencedTaskRunner(const TaskTraits& traits);

  // PooledTaskRunnerDelegate:
  bool ShouldYield(const TaskSource* task_source) override;
  bool PostTaskWithSequence(Task task,
                            scoped_refptr<Sequence> sequence) override;
  bool EnqueueJobTaskSource(scoped_refptr<TaskSource> task_source) override;
  void RemoveJobTaskSource(scoped_refptr<TaskSource> task_source) override;
  void UpdatePriority(scoped_refptr<TaskSource> task_source,
                      TaskPriority priority) override;

  // ThreadGroup::Delegate:
  ThreadGroup* GetThreadGroupForTraits(const TaskTraits& traits) override;

  // Now while sources are incomplete, else the next delayed run time.
  std::optional<TimeTicks> NextScheduledRunTimeForTesting() const;
  void ProcessRipeDelayedTasksForTesting();

  // Process-wide: later pools start their threads one at a time, each
  // running before the next is made.
  static void SetSynchronousThreadStartForTesting(bool enabled);

  const TaskTracker* task_tracker_for_testing() const {
    return task_tracker_.get();
  }

 private:
  // The traits every post and runner gets: USER_BLOCKING for everything
  // while the feature AllTasksUserBlocking is on.
  TaskTraits SetUserBlockingPriorityIfNeeded(TaskTraits traits) const;

  bool PostTaskWithSequenceNow(Task task, scoped_refptr<Sequence> sequence);

  void UpdateCanRunPolicy();

  const std::unique_ptr<TaskTrackerPosix> task_tracker_;
  std::unique_ptr<ServiceThread> service_thread_;
  DelayedTaskManager delayed_task_manager_;
  PooledSingleThreadTaskRunnerManager single_thread_task_runner_manager_;

  // Set by Start before any worker runs.
  std::atomic<bool> all_tasks_user_blocking_{false};

  std::unique_ptr<ThreadGroup> foreground_thread_group_;
  std::unique_ptr<ThreadGroupImpl> background_thread_group_;

  // On the sequence that starts, fences and shuts down the pool.
  bool started_ = false;
  bool joined_for_testing_ = false;
  const bool has_disable_best_effort_switch_;
  int num_fences_ = 0;
  int num_best_effort_fences_ = 0;

  // Last: destroyed first, waiting for the groups' references.
  TrackedRefFactory<ThreadGroup::Delegate> tracked_ref_factory_;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_THREAD_POOL_IMPL_H_
