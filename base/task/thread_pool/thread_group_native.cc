#include "base/task/thread_pool/thread_group_native.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/check.h"
#include "base/synchronization/spinning_lock.h"
#include "base/system/sys_info.h"
#include "base/task/thread_pool/task_tracker.h"

namespace base {
namespace internal {

// Counts the work items to submit under the lock and submits them when it
// is destroyed, after the lock; the base then releases its registrations.
class ThreadGroupNative::ScopedCommandsExecutor
    : public ThreadGroup::BaseScopedCommandsExecutor {
 public:
  explicit ScopedCommandsExecutor(ThreadGroupNative* outer) : outer_(outer) {}
  ScopedCommandsExecutor(const ScopedCommandsExecutor&) = delete;
  ScopedCommandsExecutor& operator=(const ScopedCommandsExecutor&) = delete;
  ~ScopedCommandsExecutor() {
    for (size_t i = 0; i < num_threadpool_work_to_submit_; ++i)
      outer_->SubmitWork();
  }

  void ScheduleSubmitThreadPoolWork(size_t count) {
    num_threadpool_work_to_submit_ = count;
  }

 private:
  ThreadGroupNative* const outer_;
  size_t num_threadpool_work_to_submit_ = 0;
};

ThreadGroupNative::ThreadGroupNative(TrackedRef<TaskTracker> task_tracker,
                                     TrackedRef<Delegate> delegate)
    : ThreadGroup(std::move(task_tracker), std::move(delegate)) {}

ThreadGroupNative::~ThreadGroupNative() = default;

void ThreadGroupNative::Start(WorkerEnvironment worker_environment) {
  worker_environment_ = worker_environment;
  StartImpl();

  ScopedCommandsExecutor executor(this);
  SpinningAutoLock auto_lock(lock_);
  DCHECK(!started_);
  started_ = true;
  EnsureEnoughWorkersLockRequired(&executor);
}

void ThreadGroupNative::UpdateSortKey(TaskSource::Transaction transaction) {
  ScopedCommandsExecutor executor(this);
  UpdateSortKeyImpl(&executor, std::move(transaction));
}

void ThreadGroupNative::PushTaskSourceAndWakeUpWorkers(
    TransactionWithRegisteredTaskSource transaction_with_task_source) {
  ScopedCommandsExecutor executor(this);
  PushTaskSourceAndWakeUpWorkersImpl(&executor,
                                     std::move(transaction_with_task_source));
}

void ThreadGroupNative::JoinForTesting() {
  {
    SpinningAutoLock auto_lock(lock_);
    priority_queue_.EnableFlushOnDestroy();
  }
  JoinImpl();
}

size_t ThreadGroupNative::GetMaxConcurrentNonBlockedTasksDeprecated() const {
  return static_cast<size_t>(std::max(3, SysInfo::NumberOfProcessors() - 1));
}

void ThreadGroupNative::ReportHeartbeatMetrics() const {
  // The system's pool has no workers of ours to count.
}

void ThreadGroupNative::DidUpdateCanRunPolicy() {
  ScopedCommandsExecutor executor(this);
  SpinningAutoLock auto_lock(lock_);
  EnsureEnoughWorkersLockRequired(&executor);
}

void ThreadGroupNative::RunNextTaskSourceImpl() {
  RegisteredTaskSource task_source = GetWork();
  if (!task_source)
    return;

  BindToCurrentThread();
  task_source = task_tracker_->RunAndPopNextTask(std::move(task_source));
  UnbindFromCurrentThread();

  if (!task_source)
    return;
  // The source's lock comes before the group's; the executors are
  // destroyed after the lock, the re-enqueue into another group first.
  TransactionWithRegisteredTaskSource transaction_with_task_source =
      TransactionWithRegisteredTaskSource::FromTaskSource(
          std::move(task_source));
  ScopedCommandsExecutor workers_executor(this);
  ScopedReenqueueExecutor reenqueue_executor;
  SpinningAutoLock auto_lock(lock_);
  ReEnqueueTaskSourceLockRequired(&workers_executor, &reenqueue_executor,
                                  std::move(transaction_with_task_source));
}

RegisteredTaskSource ThreadGroupNative::GetWork() {
  ScopedCommandsExecutor executor(this);
  SpinningAutoLock auto_lock(lock_);
  DCHECK_GT(num_pending_threadpool_work_, 0u);
  --num_pending_threadpool_work_;

  RegisteredTaskSource task_source;
  while (!task_source && !priority_queue_.IsEmpty()) {
    // The policy refuses what is on top: this work item ends. The next
    // policy change submits work again for what is queued.
    if (!task_tracker_->CanRunPriority(
            priority_queue_.PeekSortKey().priority())) {
      break;
    }
    task_source = TakeRegisteredTaskSource(&executor);
  }
  UpdateMinAllowedPriorityLockRequired();
  return task_source;
}

void ThreadGroupNative::EnsureEnoughWorkersLockRequired(
    BaseScopedCommandsExecutor* base_executor) {
  if (!started_)
    return;
  auto* const executor = static_cast<ScopedCommandsExecutor*>(base_executor);
  // One work item per queued source, the top one counting for its
  // remaining concurrency. Work items are never withdrawn.
  const size_t desired_num_pending_threadpool_work =
      GetNumAdditionalWorkersForBestEffortTaskSourcesLockRequired() +
      GetNumAdditionalWorkersForForegroundTaskSourcesLockRequired();
  if (desired_num_pending_threadpool_work > num_pending_threadpool_work_) {
    executor->ScheduleSubmitThreadPoolWork(desired_num_pending_threadpool_work -
                                           num_pending_threadpool_work_);
    num_pending_threadpool_work_ = desired_num_pending_threadpool_work;
  }
  UpdateMinAllowedPriorityLockRequired();
}

void ThreadGroupNative::UpdateMinAllowedPriorityLockRequired() {
  min_allowed_priority_.store(priority_queue_.IsEmpty()
                                  ? TaskPriority::BEST_EFFORT
                                  : priority_queue_.PeekSortKey().priority(),
                              std::memory_order_relaxed);
}

}  // namespace internal
}  // namespace base
