// ThreadGroupImpl: the thread group that runs task sources on workers of
// its own. It keeps as many workers awake as the queued and running
// sources can use, up to a limit on concurrent tasks, plus one idle worker
// in reserve; it lets a worker that stayed idle below the top of the idle
// stack for the reclaim time exit; and it raises the limit for a worker
// that blocks inside a task (at once when the block is certain, after a
// threshold when it only may block) and lowers it when the block ends.
//
//   ThreadGroupImpl group("Browser.Foreground", "Foreground",
//                         ThreadPriority::NORMAL, tracker_ref, pool_ref);
//   group.Start(/*max_tasks=*/4, /*max_best_effort_tasks=*/2,
//               TimeDelta::FromSeconds(30), service_thread_task_runner,
//               nullptr, ThreadGroupImpl::WorkerEnvironment::NONE);
//   group.PushTaskSourceAndWakeUpWorkers(std::move(source));
//   ...
//   group.JoinForTesting();  // before the group is destroyed
//
// Every time reading here (reclaim, blocking thresholds) uses the clock
// that ignores overrides, so a test that overrides the clock neither
// reclaims workers nor compensates blocked ones early.
#ifndef BASE_TASK_THREAD_POOL_THREAD_GROUP_IMPL_H_
#define BASE_TASK_THREAD_POOL_THREAD_GROUP_IMPL_H_

#include <stddef.h>

#include <memory>
#include <optional>
#include <stack>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/metrics/histogram_base.h"
#include "base/strings/string_piece.h"
#include "base/synchronization/atomic_flag.h"
#include "base/synchronization/condition_variable.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/thread_pool/thread_group.h"
#include "base/task/thread_pool/tracked_ref.h"
#include "base/task/thread_pool/worker_thread.h"
#include "base/task/thread_pool/worker_thread_stack.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"

namespace base {

class HistogramBase;
class WorkerThreadObserver;

namespace internal {

class TaskTracker;

class ThreadGroupImpl : public ThreadGroup {
 public:
  // What else a worker sets up on its thread; nothing on this platform.
  enum class WorkerEnvironment {
    NONE = 0,
  };

  // The most workers one group has, and the most it wants awake.
  static constexpr size_t kMaxNumberOfWorkers = 256;

  // An empty `histogram_label` records no histograms; `thread_group_label`
  // goes into the workers' names ("ThreadPool" + label + "Worker").
  ThreadGroupImpl(StringPiece histogram_label,
                  StringPiece thread_group_label,
                  ThreadPriority priority_hint,
                  TrackedRef<TaskTracker> task_tracker,
                  TrackedRef<Delegate> delegate);
  ThreadGroupImpl(const ThreadGroupImpl&) = delete;
  ThreadGroupImpl& operator=(const ThreadGroupImpl&) = delete;
  // Only after JoinForTesting; waits until every worker's delegate is gone.
  ~ThreadGroupImpl() override;

  // Until this is called the group only queues sources. Without
  // `may_block_threshold`, a may-block scope is compensated after 1 s in a
  // NORMAL group and 10 s otherwise.
  void Start(size_t max_tasks,
             size_t max_best_effort_tasks,
             TimeDelta suggested_reclaim_time,
             scoped_refptr<SequencedTaskRunner> service_thread_task_runner,
             WorkerThreadObserver* worker_thread_observer,
             WorkerEnvironment worker_environment,
             bool synchronous_thread_start_for_testing = false,
             std::optional<TimeDelta> may_block_threshold = std::nullopt);

  // ThreadGroup:
  void UpdateSortKey(TaskSource::Transaction transaction) override;
  void PushTaskSourceAndWakeUpWorkers(
      TransactionWithRegisteredTaskSource transaction_with_task_source)
      override;
  void JoinForTesting() override;
  size_t GetMaxConcurrentNonBlockedTasksDeprecated() const override;
  void ReportHeartbeatMetrics() const override;
  void DidUpdateCanRunPolicy() override;

  size_t NumberOfWorkersForTesting() const;
  size_t GetMaxTasksForTesting() const;
  size_t GetMaxBestEffortTasksForTesting() const;
  size_t NumberOfIdleWorkersForTesting() const;

  // Wait with reclaim disallowed, so that the waited-for state holds.
  void WaitForWorkersIdleForTesting(size_t n);
  void WaitForAllWorkersIdleForTesting();
  // Waits until `n` workers have exited since the last such wait.
  void WaitForWorkersCleanedUpForTesting(size_t n);

 private:
  class ScopedCommandsExecutor;
  class WorkerThreadDelegateImpl;

  friend class WorkerThreadDelegateImpl;

  // On the service thread: compensates the workers whose may-block scope
  // has lasted the threshold.
  void AdjustMaxTasks();

  size_t GetNumAwakeWorkersLockRequired() const EXCLUSIVE_LOCKS_REQUIRED(lock_);
  size_t GetDesiredNumAwakeWorkersLockRequired() const
      EXCLUSIVE_LOCKS_REQUIRED(lock_);

  // ThreadGroup:
  void EnsureEnoughWorkersLockRequired(BaseScopedCommandsExecutor* executor)
      override EXCLUSIVE_LOCKS_REQUIRED(lock_);

  void MaintainAtLeastOneIdleWorkerLockRequired(
      ScopedCommandsExecutor* executor) EXCLUSIVE_LOCKS_REQUIRED(lock_);
  scoped_refptr<WorkerThread> CreateAndRegisterWorkerLockRequired(
      ScopedCommandsExecutor* executor) EXCLUSIVE_LOCKS_REQUIRED(lock_);
  // A worker whose thread could not be created leaves the group's books.
  void OnWorkerStartFailed(WorkerThread* worker);

  void UpdateMinAllowedPriorityLockRequired() EXCLUSIVE_LOCKS_REQUIRED(lock_);

  void MaybeScheduleAdjustMaxTasksLockRequired(ScopedCommandsExecutor* executor)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);
  bool ShouldPeriodicallyAdjustMaxTasksLockRequired()
      EXCLUSIVE_LOCKS_REQUIRED(lock_);

  void IncrementMaxTasksLockRequired(TaskPriority priority)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);
  void DecrementMaxTasksLockRequired(TaskPriority priority)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);
  void IncrementTasksRunningLockRequired(TaskPriority priority)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);
  void DecrementTasksRunningLockRequired(TaskPriority priority)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);

  // The worker-side steps, with the group lock named for the analysis.
  RegisteredTaskSource GetWorkForWorker(WorkerThreadDelegateImpl* delegate,
                                        WorkerThread* worker);
  RegisteredTaskSource GetWorkLockRequired(ScopedCommandsExecutor* executor,
                                           WorkerThreadDelegateImpl* delegate,
                                           WorkerThread* worker)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);
  void ReturnPrefetchedWork(WorkerThreadDelegateImpl* delegate);
  bool CanGetWorkLockRequired(ScopedCommandsExecutor* executor,
                              WorkerThreadDelegateImpl* delegate,
                              WorkerThread* worker)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);
  bool CanCleanupLockRequired(const WorkerThread* worker) const
      EXCLUSIVE_LOCKS_REQUIRED(lock_);
  void CleanupLockRequired(ScopedCommandsExecutor* executor,
                           WorkerThreadDelegateImpl* delegate,
                           WorkerThread* worker)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);
  void OnWorkerBecomesIdleLockRequired(WorkerThread* worker)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);
  void DidProcessTaskForWorker(WorkerThreadDelegateImpl* delegate,
                               RegisteredTaskSource task_source);
  void OnWorkerMainExit(WorkerThreadDelegateImpl* delegate);
  void AccountForFinishedTaskLockRequired(WorkerThreadDelegateImpl* delegate)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);

  void MayBlockEntered(WorkerThreadDelegateImpl* delegate);
  void WillBlockEntered(WorkerThreadDelegateImpl* delegate);
  void BlockingTypeUpgraded(WorkerThreadDelegateImpl* delegate);
  void BlockingEnded(WorkerThreadDelegateImpl* delegate);

  const std::string thread_group_label_;
  const ThreadPriority priority_hint_;

  // Fixed by Start (under the lock, before any worker exists); read
  // without the lock afterwards.
  size_t initial_max_tasks_ = 0;
  TimeDelta suggested_reclaim_time_;
  WorkerEnvironment worker_environment_ = WorkerEnvironment::NONE;
  scoped_refptr<SequencedTaskRunner> service_thread_task_runner_;
  WorkerThreadObserver* worker_thread_observer_ = nullptr;
  bool may_block_without_delay_ = false;
  bool fixed_max_best_effort_tasks_ = false;
  TimeDelta may_block_threshold_;
  TimeDelta blocked_workers_poll_period_;

  std::vector<scoped_refptr<WorkerThread>> workers_ GUARDED_BY(lock_);

  // 0 until Start: a group that is not started only queues.
  size_t max_tasks_ GUARDED_BY(lock_) = 0;
  size_t max_best_effort_tasks_ GUARDED_BY(lock_) = 0;
  size_t num_running_tasks_ GUARDED_BY(lock_) = 0;
  size_t num_running_best_effort_tasks_ GUARDED_BY(lock_) = 0;

  // Workers in a may-block scope not compensated yet.
  int num_unresolved_may_block_ GUARDED_BY(lock_) = 0;
  int num_unresolved_best_effort_may_block_ GUARDED_BY(lock_) = 0;

  WorkerThreadStack idle_workers_stack_ GUARDED_BY(lock_);
  ConditionVariable idle_workers_stack_cv_for_testing_;

  // One pushed per reclaimed worker, one popped per created worker.
  std::stack<TimeTicks, std::vector<TimeTicks>> cleanup_timestamps_
      GUARDED_BY(lock_);

  bool adjust_max_tasks_posted_ GUARDED_BY(lock_) = false;
  bool worker_cleanup_disallowed_for_testing_ GUARDED_BY(lock_) = false;

  size_t num_workers_cleaned_up_for_testing_ GUARDED_BY(lock_) = 0;
  std::optional<ConditionVariable> num_workers_cleaned_up_for_testing_cv_
      GUARDED_BY(lock_);

  bool join_for_testing_started_ GUARDED_BY(lock_) = false;

  // Only when Start asked for synchronous worker starts.
  std::optional<WaitableEvent> worker_started_for_testing_;

  // Null without a label.
  HistogramBase* detach_duration_histogram_ = nullptr;
  HistogramBase* num_tasks_before_detach_histogram_ = nullptr;
  HistogramBase* num_workers_histogram_ = nullptr;
  HistogramBase* num_active_workers_histogram_ = nullptr;

  // Last: destroyed first, waiting for the workers' delegates.
  TrackedRefFactory<ThreadGroupImpl> tracked_ref_factory_{this};
};

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_THREAD_GROUP_IMPL_H_
