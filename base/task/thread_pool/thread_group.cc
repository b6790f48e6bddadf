/*
 * Keeps a thread group's queue and decides, under the group's lock, which source a worker gets and
 * whether it goes back in afterwards. A worker takes the top source with TakeRegisteredTaskSource,
 * runs a task of it and returns it through ReEnqueueTaskSourceLockRequired. Pushes and priority
 * changes finish by asking the concrete group for enough workers. Work that must not happen under
 * the lock is collected in executors and done when they are destroyed, so an executor has to
 * outlive the scope that holds the lock.
 */
#include "base/task/thread_pool/thread_group.h"

#include <algorithm>
#include <utility>

#include "base/check.h"
#include "base/synchronization/spinning_lock.h"
#include "base/task/thread_pool/task_tracker.h"
#include "base/threading/thread_local.h"

namespace base {
namespace internal {

namespace {

ThreadLocalPointer<const ThreadGroup>& CurrentThreadGroup() {
  // Never destroyed: workers may outlive static destruction.
  static auto* const current = new ThreadLocalPointer<const ThreadGroup>();
  return *current;
}

}  // namespace

ThreadGroup::BaseScopedCommandsExecutor::BaseScopedCommandsExecutor() = default;

ThreadGroup::BaseScopedCommandsExecutor::~BaseScopedCommandsExecutor() =
    default;

void ThreadGroup::BaseScopedCommandsExecutor::ScheduleReleaseTaskSource(
    RegisteredTaskSource task_source) {
  // The registration lives on in the vector until the executor is destroyed; dropping it on the
  // spot would release it under the group's lock.
  task_sources_to_release_.push_back(std::move(task_source));
}

ThreadGroup::ScopedReenqueueExecutor::ScopedReenqueueExecutor() = default;

ThreadGroup::ScopedReenqueueExecutor::~ScopedReenqueueExecutor() {
  // Null when nothing was scheduled. The push takes the destination's lock, so this group's lock
  // must be free by now.
  if (destination_thread_group_) {
    destination_thread_group_->PushTaskSourceAndWakeUpWorkers(
        std::move(transaction_with_task_source_.value()));
  }
}

void ThreadGroup::ScopedReenqueueExecutor::
    SchedulePushTaskSourceAndWakeUpWorkers(
        TransactionWithRegisteredTaskSource transaction_with_task_source,
        ThreadGroup* destination_thread_group) {
  DCHECK(destination_thread_group);
  transaction_with_task_source_.reset();
  // The transaction is kept along with the registration, so the source stays locked from the
  // choice of its group until the push.
  transaction_with_task_source_.emplace(
      std::move(transaction_with_task_source));
  destination_thread_group_ = destination_thread_group;
}

ThreadGroup::ThreadGroup(TrackedRef<TaskTracker> task_tracker,
                         TrackedRef<Delegate> delegate)
    : task_tracker_(std::move(task_tracker)), delegate_(std::move(delegate)) {}

ThreadGroup::~ThreadGroup() = default;

void ThreadGroup::BindToCurrentThread() {
  CurrentThreadGroup().Set(this);
}

void ThreadGroup::UnbindFromCurrentThread() {
  CurrentThreadGroup().Set(nullptr);
}

bool ThreadGroup::IsBoundToCurrentThread() const {
  // An unbound thread holds null here, which matches no group.
  return CurrentThreadGroup().Get() == this;
}

RegisteredTaskSource ThreadGroup::RemoveTaskSource(
    const TaskSource& task_source) {
  SpinningAutoLock auto_lock(lock_);
  return priority_queue_.RemoveTaskSource(task_source);
}

void ThreadGroup::InvalidateAndHandoffAllTaskSourcesToOtherThreadGroup(
    ThreadGroup* destination) {
  SpinningAutoLock current_lock(lock_);
  SpinningAutoLock destination_lock(destination->lock_);
  // The move below replaces the destination's queue, so sources already in it would be lost. No
  // workers are requested here for the sources that arrive.
  DCHECK(destination->priority_queue_.IsEmpty());
  destination->priority_queue_ = std::move(priority_queue_);
}

bool ThreadGroup::ShouldYield(TaskPriority priority) const {
  // Runs without the group's lock. Relaxed order is enough because the value is only compared and
  // guards no other data; a late reader merely yields a little later or sooner.
  return !task_tracker_->CanRunPriority(priority) ||
         priority < min_allowed_priority_.load(std::memory_order_relaxed);
}

size_t
ThreadGroup::GetNumAdditionalWorkersForBestEffortTaskSourcesLockRequired()
    const {
  const size_t num_queued =
      priority_queue_.GetCountForPriority(TaskPriority::BEST_EFFORT);
  if (num_queued == 0 ||
      !task_tracker_->CanRunPriority(TaskPriority::BEST_EFFORT)) {
    return 0;
  }
  // With 3 sources queued and a top one that can take 4 more workers, the result is 3 + 4 - 1 = 6.
  // A lone source with no concurrency left gives 1 + 0 - 1 = 0, raised to 1 so that a worker still
  // comes to take it off the queue.
  if (priority_queue_.PeekSortKey().priority() == TaskPriority::BEST_EFFORT) {
    // Each source counts for one worker, except the top one, which counts
    // for as many as could run it at once.
    return std::max<size_t>(
        1, num_queued +
               priority_queue_.PeekTaskSource()->GetRemainingConcurrency() - 1);
  }
  // The top source is of another priority, and only the top one is asked for its concurrency, so
  // here each source counts for one.
  return num_queued;
}

size_t
ThreadGroup::GetNumAdditionalWorkersForForegroundTaskSourcesLockRequired()
    const {
  // Both foreground priorities share one count: 2 visible and 1 blocking source, with a top one
  // that can take 2 more workers, want 3 + 2 - 1 = 4.
  const size_t num_queued =
      priority_queue_.GetCountForPriority(TaskPriority::USER_VISIBLE) +
      priority_queue_.GetCountForPriority(TaskPriority::USER_BLOCKING);
  if (num_queued == 0 ||
      !task_tracker_->CanRunPriority(TaskPriority::USER_BLOCKING)) {
    return 0;
  }
  const TaskPriority top_priority = priority_queue_.PeekSortKey().priority();
  if (top_priority == TaskPriority::USER_VISIBLE ||
      top_priority == TaskPriority::USER_BLOCKING) {
    return std::max<size_t>(
        1, num_queued +
               priority_queue_.PeekTaskSource()->GetRemainingConcurrency() - 1);
  }
  return num_queued;
}

RegisteredTaskSource ThreadGroup::TakeRegisteredTaskSource(
    BaseScopedCommandsExecutor* executor) {
  DCHECK(!priority_queue_.IsEmpty());
  // WillRunTask is not a mere query: a source may reserve a task for the caller in it, as a job
  // does, so it is called just once for each take.
  const TaskSource::RunStatus run_status =
      priority_queue_.PeekTaskSource().WillRunTask();

  if (run_status == TaskSource::RunStatus::kDisallowed) {
    // Left at the top, the refusing source would be met again by the next worker and block those
    // behind it.
    executor->ScheduleReleaseTaskSource(priority_queue_.PopTaskSource());
    return nullptr;
  }
  // No further worker could run the source now, so it leaves the queue until it is enqueued again.
  if (run_status == TaskSource::RunStatus::kAllowedSaturated)
    return priority_queue_.PopTaskSource();

  // More workers could run the source: it stays queued, under a fresh
  // registration, and keeps its place and key.
  RegisteredTaskSource task_source = task_tracker_->RegisterTaskSource(
      scoped_refptr<TaskSource>(priority_queue_.PeekTaskSource().get()));
  // Without a second registration the source cannot be both queued and run, so the worker leaves
  // with the one from the queue.
  if (!task_source)
    return priority_queue_.PopTaskSource();
  return priority_queue_.SwapTopTaskSource(std::move(task_source));
}

void ThreadGroup::ReEnqueueTaskSourceLockRequired(
    BaseScopedCommandsExecutor* workers_executor,
    ScopedReenqueueExecutor* reenqueue_executor,
    TransactionWithRegisteredTaskSource transaction_with_task_source) {
  // Looked up again after each task, since the traits may have changed while it ran. The
  // transaction keeps them steady during the lookup.
  ThreadGroup* const destination_thread_group =
      delegate_->GetThreadGroupForTraits(
          transaction_with_task_source.transaction.traits());

  if (destination_thread_group != this) {
    // That group's lock must not be taken under this one.
    reenqueue_executor->SchedulePushTaskSourceAndWakeUpWorkers(
        std::move(transaction_with_task_source), destination_thread_group);
    return;
  }

  // This is also the case for a source that stayed queued, not saturated, while this worker ran
  // its task. The extra registration goes and the queued one stays.
  if (transaction_with_task_source.task_source->IsQueued()) {
    // Another worker queued it first.
    workers_executor->ScheduleReleaseTaskSource(
        std::move(transaction_with_task_source.task_source));
  } else {
    priority_queue_.Push(std::move(transaction_with_task_source));
  }
  // No source is left in the queue without a thread to run it.
  EnsureEnoughWorkersLockRequired(workers_executor);
}

void ThreadGroup::UpdateSortKeyImpl(BaseScopedCommandsExecutor* executor,
                                    TaskSource::Transaction transaction) {
  SpinningAutoLock auto_lock(lock_);
  priority_queue_.UpdateSortKey(transaction);
  {
    // Ends the transaction under the lock, as a push does.
    TaskSource::Transaction ended = std::move(transaction);
  }
  // A new priority can move the source from the best-effort count to the foreground one or back,
  // so the workers wanted may change though the queue is no longer than before.
  EnsureEnoughWorkersLockRequired(executor);
}

void ThreadGroup::PushTaskSourceAndWakeUpWorkersImpl(
    BaseScopedCommandsExecutor* executor,
    TransactionWithRegisteredTaskSource transaction_with_task_source) {
  SpinningAutoLock auto_lock(lock_);
  // Several workers that ran the same source may each push it here; the first push queues it and
  // the later ones only give up their registration. They return without asking for workers, as the
  // queue has not changed.
  if (transaction_with_task_source.task_source->IsQueued()) {
    executor->ScheduleReleaseTaskSource(
        std::move(transaction_with_task_source.task_source));
    return;
  }
  priority_queue_.Push(std::move(transaction_with_task_source));
  EnsureEnoughWorkersLockRequired(executor);
}

}  // namespace internal
}  // namespace base
