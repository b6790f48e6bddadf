#include "base/task/thread_pool/thread_group_impl.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "base/bind.h"
#include "base/check.h"
#include "base/feature_list.h"
#include "base/location.h"
#include "base/metrics/histogram.h"
#include "base/synchronization/spinning_lock.h"
#include "base/task/task_features.h"
#include "base/task/thread_pool/task_tracker.h"
#include "base/threading/scoped_blocking_call.h"
#include "base/threading/scoped_blocking_call_internal.h"
#include "base/time/time_override.h"

namespace base {
namespace internal {

namespace {

// At most this many workers are woken by one EnsureEnoughWorkers: a burst of
// posts does not wake the whole group at once, and each woken worker wakes
// more from GetWork if the work is there.
constexpr size_t kMaxNumberOfWorkersToWakeUpPerCall = 2;

constexpr TimeDelta kForegroundMayBlockThreshold = TimeDelta::FromSeconds(1);
constexpr TimeDelta kBackgroundMayBlockThreshold = TimeDelta::FromSeconds(10);
constexpr TimeDelta kForegroundBlockedWorkersPoll =
    TimeDelta::FromMilliseconds(1200);
constexpr TimeDelta kBackgroundBlockedWorkersPoll = TimeDelta::FromSeconds(12);

// An idle worker sleeps a little longer than the reclaim time, so that it
// is past the reclaim time when it wakes.
constexpr double kSleepTimeoutFactor = 1.1;

constexpr size_t kInlineHistogramSamples = 5;

// One worker held inline, more in a vector: a post wakes one worker almost
// always, and must not allocate for it.
class WorkerList {
 public:
  void Add(scoped_refptr<WorkerThread> worker) {
    if (!first_)
      first_ = std::move(worker);
    else
      more_.push_back(std::move(worker));
  }
  bool empty() const { return !first_; }
  void clear() {
    first_ = nullptr;
    more_.clear();
  }
  template <typename Action>
  void ForEach(Action action) {
    if (!first_)
      return;
    action(first_.get());
    for (const scoped_refptr<WorkerThread>& worker : more_)
      action(worker.get());
  }

 private:
  scoped_refptr<WorkerThread> first_;
  std::vector<scoped_refptr<WorkerThread>> more_;
};

}  // namespace

// Work that must not run under the group lock: waking and starting
// workers, posting the adjustment, recording samples. Done when the
// executor is destroyed, after the lock; registrations are released last.
class ThreadGroupImpl::ScopedCommandsExecutor
    : public ThreadGroup::BaseScopedCommandsExecutor {
 public:
  explicit ScopedCommandsExecutor(ThreadGroupImpl* outer) : outer_(outer) {}
  ScopedCommandsExecutor(const ScopedCommandsExecutor&) = delete;
  ScopedCommandsExecutor& operator=(const ScopedCommandsExecutor&) = delete;

  ~ScopedCommandsExecutor() {
    FlushImpl();
    for (size_t i = 0; i < num_inline_samples_; ++i)
      inline_samples_[i].histogram->Add(inline_samples_[i].sample);
    for (const HistogramSample& sample : more_samples_)
      sample.histogram->Add(sample.sample);
  }

  void ScheduleWakeUp(scoped_refptr<WorkerThread> worker) {
    workers_to_wake_up_.Add(std::move(worker));
  }
  void ScheduleStart(scoped_refptr<WorkerThread> worker) {
    workers_to_start_.Add(std::move(worker));
  }
  void ScheduleAdjustMaxTasks() { must_schedule_adjust_max_tasks_ = true; }
  void ScheduleAddHistogramSample(HistogramBase* histogram,
                                  HistogramBase::Sample sample) {
    if (num_inline_samples_ < kInlineHistogramSamples)
      inline_samples_[num_inline_samples_++] = {histogram, sample};
    else
      more_samples_.push_back({histogram, sample});
  }

  // Called by a worker in GetWork with the lock held: starts and wakes now,
  // so that its decisions after re-taking the lock see the new workers.
  void FlushWorkerCreation(Lock* held_lock) {
    if (workers_to_wake_up_.empty() && workers_to_start_.empty())
      return;
    {
      AutoUnlock auto_unlock(*held_lock);
      FlushImpl();
    }
    workers_to_wake_up_.clear();
    workers_to_start_.clear();
    must_schedule_adjust_max_tasks_ = false;
  }

 private:
  struct HistogramSample {
    HistogramBase* histogram = nullptr;
    HistogramBase::Sample sample = 0;
  };

  void FlushImpl() {
    workers_to_wake_up_.ForEach([](WorkerThread* worker) { worker->WakeUp(); });
    // Starts after wake-ups: a new worker starts by waiting, and must find
    // its wake-up already there rather than miss it.
    workers_to_start_.ForEach([this](WorkerThread* worker) {
      if (!worker->Start(outer_->worker_thread_observer_)) {
        outer_->OnWorkerStartFailed(worker);
        return;
      }
      if (outer_->worker_started_for_testing_ &&
          worker->ThreadAliveForTesting()) {
        outer_->worker_started_for_testing_->Wait();
      }
    });
    if (must_schedule_adjust_max_tasks_) {
      outer_->service_thread_task_runner_->PostDelayedTask(
          FROM_HERE,
          BindOnce(&ThreadGroupImpl::AdjustMaxTasks, Unretained(outer_)),
          outer_->blocked_workers_poll_period_);
    }
  }

  ThreadGroupImpl* const outer_;
  WorkerList workers_to_wake_up_;
  WorkerList workers_to_start_;
  bool must_schedule_adjust_max_tasks_ = false;
  std::array<HistogramSample, kInlineHistogramSamples> inline_samples_;
  size_t num_inline_samples_ = 0;
  std::vector<HistogramSample> more_samples_;
};

// A worker's side of the group, and the blocking observer of its thread.
// The fields marked "group lock" are written by the worker and by
// AdjustMaxTasks under the group's lock; the others belong to the worker's
// thread.
class ThreadGroupImpl::WorkerThreadDelegateImpl : public WorkerThread::Delegate,
                                                  public BlockingObserver {
 public:
  explicit WorkerThreadDelegateImpl(TrackedRef<ThreadGroupImpl> outer)
      : outer_(std::move(outer)) {}
  WorkerThreadDelegateImpl(const WorkerThreadDelegateImpl&) = delete;
  WorkerThreadDelegateImpl& operator=(const WorkerThreadDelegateImpl&) = delete;
  ~WorkerThreadDelegateImpl() override = default;

  // WorkerThread::Delegate:
  WorkerThread::ThreadLabel GetThreadLabel() const override {
    return WorkerThread::ThreadLabel::POOLED;
  }

  void OnMainEntry(const WorkerThread* worker) override {
    const std::string name =
        "ThreadPool" + outer_->thread_group_label_ + "Worker";
    PlatformThread::SetName(name.c_str());
    outer_->BindToCurrentThread();
    SetBlockingObserverForCurrentThread(this);
    if (outer_->worker_started_for_testing_)
      outer_->worker_started_for_testing_->Signal();
  }

  RegisteredTaskSource GetWork(WorkerThread* worker) override {
    return outer_->GetWorkForWorker(this, worker);
  }

  void DidProcessTask(RegisteredTaskSource task_source) override {
    ++num_tasks_since_creation_;
    outer_->DidProcessTaskForWorker(this, std::move(task_source));
  }

  TimeDelta GetSleepTimeout() override {
    return outer_->suggested_reclaim_time_ * kSleepTimeoutFactor;
  }

  void OnMainExit(WorkerThread* worker) override {
    // The delegate may be destroyed with its worker at the end of the
    // thread: nothing on the thread may point at it afterwards.
    ClearBlockingObserverForCurrentThread();
    outer_->UnbindFromCurrentThread();
    outer_->OnWorkerMainExit(this);
  }

  // BlockingObserver:
  void BlockingStarted(BlockingType blocking_type) override {
    CHECK(current_task_priority_.has_value());
    // Under an overridden clock the threshold cannot be measured: treat the
    // scope as certain to block.
    if (ScopedTimeClockOverrides::IsActive() ||
        outer_->may_block_without_delay_ ||
        blocking_type == BlockingType::WILL_BLOCK) {
      outer_->WillBlockEntered(this);
      return;
    }
    outer_->MayBlockEntered(this);
  }

  void BlockingTypeUpgraded() override {
    CHECK(current_task_priority_.has_value());
    outer_->BlockingTypeUpgraded(this);
  }

  void BlockingEnded() override {
    CHECK(current_task_priority_.has_value());
    outer_->BlockingEnded(this);
  }

 private:
  friend class ThreadGroupImpl;

  const TrackedRef<ThreadGroupImpl> outer_;

  // Worker thread only.
  uint64_t num_tasks_since_creation_ = 0;
  bool is_running_task_ = false;

  // Group lock. Set when the worker first takes a source, kept after.
  std::optional<TaskPriority> current_task_priority_;
  // Group lock. Null outside an uncompensated may-block scope.
  TimeTicks may_block_start_time_;
  // Group lock. The limits were raised for the current blocking scope.
  bool incremented_max_tasks_since_blocked_ = false;
  // Worker thread only (read under the group lock): the last task ran and
  // its source needed no re-enqueue, but the group has not counted it done.
  bool has_unaccounted_task_ = false;
  // Worker thread only: what the next GetWork returns, found by the
  // DidProcessTask before it (it may be empty: the worker is idle then).
  bool has_prefetched_work_ = false;
  RegisteredTaskSource prefetched_work_;
  // Worker thread only: this delegate's worker, known from its first
  // GetWork.
  WorkerThread* worker_ = nullptr;
};

ThreadGroupImpl::ThreadGroupImpl(StringPiece histogram_label,
                                 StringPiece thread_group_label,
                                 ThreadPriority priority_hint,
                                 TrackedRef<TaskTracker> task_tracker,
                                 TrackedRef<Delegate> delegate)
    : ThreadGroup(std::move(task_tracker), std::move(delegate)),
      thread_group_label_(thread_group_label.data(), thread_group_label.size()),
      priority_hint_(priority_hint),
      idle_workers_stack_cv_for_testing_(&lock_) {
  if (histogram_label.empty())
    return;
  const std::string label(histogram_label.data(), histogram_label.size());
  detach_duration_histogram_ = Histogram::FactoryTimeGet(
      "ThreadPool.DetachDuration." + label, TimeDelta::FromMilliseconds(1),
      TimeDelta::FromHours(1), 50, HistogramBase::kZidTargeted);
  num_tasks_before_detach_histogram_ =
      Histogram::FactoryGet("ThreadPool.NumTasksBeforeDetach." + label, 1, 1000,
                            50, HistogramBase::kZidTargeted);
  num_workers_histogram_ =
      Histogram::FactoryGet("ThreadPool.NumWorkers." + label, 1, 100, 50,
                            HistogramBase::kZidTargeted);
  num_active_workers_histogram_ =
      Histogram::FactoryGet("ThreadPool.NumActiveWorkers." + label, 1, 100, 50,
                            HistogramBase::kZidTargeted);
}

ThreadGroupImpl::~ThreadGroupImpl() = default;

void ThreadGroupImpl::Start(
    size_t max_tasks,
    size_t max_best_effort_tasks,
    TimeDelta suggested_reclaim_time,
    scoped_refptr<SequencedTaskRunner> service_thread_task_runner,
    WorkerThreadObserver* worker_thread_observer,
    WorkerEnvironment worker_environment,
    bool synchronous_thread_start_for_testing,
    std::optional<TimeDelta> may_block_threshold) {
  DCHECK(service_thread_task_runner);
  const bool foreground = priority_hint_ == ThreadPriority::NORMAL;

  ScopedCommandsExecutor executor(this);
  SpinningAutoLock auto_lock(lock_);
  DCHECK_EQ(max_tasks_, 0u);
  may_block_without_delay_ = FeatureList::IsEnabled(kMayBlockWithoutDelay);
  fixed_max_best_effort_tasks_ =
      FeatureList::IsEnabled(kFixedMaxBestEffortTasks);
  may_block_threshold_ = may_block_threshold
                             ? *may_block_threshold
                             : (foreground ? kForegroundMayBlockThreshold
                                           : kBackgroundMayBlockThreshold);
  blocked_workers_poll_period_ = foreground ? kForegroundBlockedWorkersPoll
                                            : kBackgroundBlockedWorkersPoll;
  max_tasks_ = max_tasks;
  initial_max_tasks_ = max_tasks;
  max_best_effort_tasks_ = max_best_effort_tasks;
  suggested_reclaim_time_ = suggested_reclaim_time;
  worker_environment_ = worker_environment;
  service_thread_task_runner_ = std::move(service_thread_task_runner);
  worker_thread_observer_ = worker_thread_observer;
  if (synchronous_thread_start_for_testing) {
    worker_started_for_testing_.emplace(
        WaitableEvent::ResetPolicy::AUTOMATIC,
        WaitableEvent::InitialState::NOT_SIGNALED);
    worker_started_for_testing_->MarkUsedOnlyWhileIdle();
  }
  EnsureEnoughWorkersLockRequired(&executor);
}

void ThreadGroupImpl::UpdateSortKey(TaskSource::Transaction transaction) {
  ScopedCommandsExecutor executor(this);
  UpdateSortKeyImpl(&executor, std::move(transaction));
}

void ThreadGroupImpl::PushTaskSourceAndWakeUpWorkers(
    TransactionWithRegisteredTaskSource transaction_with_task_source) {
  ScopedCommandsExecutor executor(this);
  PushTaskSourceAndWakeUpWorkersImpl(&executor,
                                     std::move(transaction_with_task_source));
}

void ThreadGroupImpl::JoinForTesting() {
  std::vector<scoped_refptr<WorkerThread>> workers_copy;
  {
    SpinningAutoLock auto_lock(lock_);
    priority_queue_.EnableFlushOnDestroy();
    join_for_testing_started_ = true;
    worker_cleanup_disallowed_for_testing_ = true;
    workers_copy = workers_;
  }
  for (const scoped_refptr<WorkerThread>& worker : workers_copy)
    worker->JoinForTesting();

  SpinningAutoLock auto_lock(lock_);
  workers_.clear();
}

size_t ThreadGroupImpl::GetMaxConcurrentNonBlockedTasksDeprecated() const {
  return initial_max_tasks_;
}

void ThreadGroupImpl::ReportHeartbeatMetrics() const {
  size_t num_workers;
  size_t num_idle_workers;
  {
    SpinningAutoLock auto_lock(lock_);
    num_workers = workers_.size();
    num_idle_workers = idle_workers_stack_.Size();
  }
  if (num_workers_histogram_)
    num_workers_histogram_->Add(
        static_cast<HistogramBase::Sample>(num_workers));
  if (num_active_workers_histogram_) {
    num_active_workers_histogram_->Add(
        static_cast<HistogramBase::Sample>(num_workers - num_idle_workers));
  }
}

void ThreadGroupImpl::DidUpdateCanRunPolicy() {
  ScopedCommandsExecutor executor(this);
  SpinningAutoLock auto_lock(lock_);
  EnsureEnoughWorkersLockRequired(&executor);
}

size_t ThreadGroupImpl::NumberOfWorkersForTesting() const {
  SpinningAutoLock auto_lock(lock_);
  return workers_.size();
}

size_t ThreadGroupImpl::GetMaxTasksForTesting() const {
  SpinningAutoLock auto_lock(lock_);
  return max_tasks_;
}

size_t ThreadGroupImpl::GetMaxBestEffortTasksForTesting() const {
  SpinningAutoLock auto_lock(lock_);
  return max_best_effort_tasks_;
}

size_t ThreadGroupImpl::NumberOfIdleWorkersForTesting() const {
  SpinningAutoLock auto_lock(lock_);
  return idle_workers_stack_.Size();
}

void ThreadGroupImpl::WaitForWorkersIdleForTesting(size_t n) {
  SpinningAutoLock auto_lock(lock_);
  const bool previous = worker_cleanup_disallowed_for_testing_;
  worker_cleanup_disallowed_for_testing_ = true;
  while (idle_workers_stack_.Size() < n)
    idle_workers_stack_cv_for_testing_.Wait();
  worker_cleanup_disallowed_for_testing_ = previous;
}

void ThreadGroupImpl::WaitForAllWorkersIdleForTesting() {
  SpinningAutoLock auto_lock(lock_);
  const bool previous = worker_cleanup_disallowed_for_testing_;
  worker_cleanup_disallowed_for_testing_ = true;
  const size_t n = workers_.size();
  while (idle_workers_stack_.Size() < n)
    idle_workers_stack_cv_for_testing_.Wait();
  worker_cleanup_disallowed_for_testing_ = previous;
}

void ThreadGroupImpl::WaitForWorkersCleanedUpForTesting(size_t n) {
  SpinningAutoLock auto_lock(lock_);
  if (!num_workers_cleaned_up_for_testing_cv_)
    num_workers_cleaned_up_for_testing_cv_.emplace(&lock_);
  while (num_workers_cleaned_up_for_testing_ < n)
    num_workers_cleaned_up_for_testing_cv_->Wait();
  num_workers_cleaned_up_for_testing_ = 0;
}

void ThreadGroupImpl::AdjustMaxTasks() {
  ScopedCommandsExecutor executor(this);
  SpinningAutoLock auto_lock(lock_);
  adjust_max_tasks_posted_ = false;
  const TimeTicks now = TimeTicksNowIgnoringOverride();
  for (const scoped_refptr<WorkerThread>& worker : workers_) {
    auto* const delegate =
        static_cast<WorkerThreadDelegateImpl*>(worker->delegate());
    if (delegate->incremented_max_tasks_since_blocked_ ||
        delegate->may_block_start_time_.is_null() ||
        now - delegate->may_block_start_time_ < may_block_threshold_) {
      continue;
    }
    delegate->incremented_max_tasks_since_blocked_ = true;
    delegate->may_block_start_time_ = TimeTicks();
    --num_unresolved_may_block_;
    if (*delegate->current_task_priority_ == TaskPriority::BEST_EFFORT)
      --num_unresolved_best_effort_may_block_;
    IncrementMaxTasksLockRequired(*delegate->current_task_priority_);
  }
  // Posts the next adjustment while blocked workers remain unresolved.
  EnsureEnoughWorkersLockRequired(&executor);
}

size_t ThreadGroupImpl::GetNumAwakeWorkersLockRequired() const {
  DCHECK_GE(workers_.size(), idle_workers_stack_.Size());
  return workers_.size() - idle_workers_stack_.Size();
}

size_t ThreadGroupImpl::GetDesiredNumAwakeWorkersLockRequired() const {
  // Best-effort work counts up to its own limit, but running best-effort
  // tasks count whatever the limit (it may just have come down).
  const size_t num_running_or_queued_best_effort = std::max(
      std::min(
          num_running_best_effort_tasks_ +
              GetNumAdditionalWorkersForBestEffortTaskSourcesLockRequired(),
          max_best_effort_tasks_),
      num_running_best_effort_tasks_);
  const size_t num_running_or_queued_foreground =
      num_running_tasks_ - num_running_best_effort_tasks_ +
      GetNumAdditionalWorkersForForegroundTaskSourcesLockRequired();
  return std::min(
      {num_running_or_queued_best_effort + num_running_or_queued_foreground,
       max_tasks_, kMaxNumberOfWorkers});
}

void ThreadGroupImpl::EnsureEnoughWorkersLockRequired(
    BaseScopedCommandsExecutor* base_executor) {
  if (max_tasks_ == 0 || join_for_testing_started_)
    return;
  auto* const executor = static_cast<ScopedCommandsExecutor*>(base_executor);

  const size_t num_awake_workers = GetNumAwakeWorkersLockRequired();
  // Every worker the limit allows is awake (the common case while work
  // waits): there is nobody to wake and no reserve to make.
  if (num_awake_workers >= std::min(max_tasks_, kMaxNumberOfWorkers)) {
    UpdateMinAllowedPriorityLockRequired();
    MaybeScheduleAdjustMaxTasksLockRequired(executor);
    return;
  }

  const size_t desired_num_awake_workers =
      GetDesiredNumAwakeWorkersLockRequired();
  const size_t num_workers_to_wake_up =
      desired_num_awake_workers > num_awake_workers
          ? std::min(desired_num_awake_workers - num_awake_workers,
                     kMaxNumberOfWorkersToWakeUpPerCall)
          : 0;
  for (size_t i = 0; i < num_workers_to_wake_up; ++i) {
    MaintainAtLeastOneIdleWorkerLockRequired(executor);
    WorkerThread* const worker_to_wake_up = idle_workers_stack_.Pop();
    if (worker_to_wake_up)
      executor->ScheduleWakeUp(WrapRefCounted(worker_to_wake_up));
  }

  // Whoever is woken next finds a worker in reserve.
  if (desired_num_awake_workers == GetNumAwakeWorkersLockRequired())
    MaintainAtLeastOneIdleWorkerLockRequired(executor);

  UpdateMinAllowedPriorityLockRequired();
  MaybeScheduleAdjustMaxTasksLockRequired(executor);
}

void ThreadGroupImpl::MaintainAtLeastOneIdleWorkerLockRequired(
    ScopedCommandsExecutor* executor) {
  if (workers_.size() == kMaxNumberOfWorkers)
    return;
  if (!idle_workers_stack_.IsEmpty())
    return;
  if (workers_.size() >= max_tasks_)
    return;
  scoped_refptr<WorkerThread> new_worker =
      CreateAndRegisterWorkerLockRequired(executor);
  idle_workers_stack_.Push(new_worker.get());
}

scoped_refptr<WorkerThread>
ThreadGroupImpl::CreateAndRegisterWorkerLockRequired(
    ScopedCommandsExecutor* executor) {
  auto worker =
      MakeRefCounted<WorkerThread>(priority_hint_,
                                   std::make_unique<WorkerThreadDelegateImpl>(
                                       tracked_ref_factory_.GetTrackedRef()),
                                   task_tracker_, &lock_);
  workers_.push_back(worker);
  executor->ScheduleStart(worker);

  if (!cleanup_timestamps_.empty()) {
    if (detach_duration_histogram_) {
      executor->ScheduleAddHistogramSample(
          detach_duration_histogram_,
          static_cast<HistogramBase::Sample>(
              (TimeTicksNowIgnoringOverride() - cleanup_timestamps_.top())
                  .InMilliseconds()));
    }
    cleanup_timestamps_.pop();
  }
  return worker;
}

void ThreadGroupImpl::OnWorkerStartFailed(WorkerThread* worker) {
  // A worker without a thread would count as awake (or idle) for ever and
  // hold a place under the limit that no thread fills. The next post or
  // GetWork asks for a worker again.
  scoped_refptr<WorkerThread> keep_alive(worker);
  SpinningAutoLock auto_lock(lock_);
  if (idle_workers_stack_.Peek() == worker)
    idle_workers_stack_.Pop();
  else if (idle_workers_stack_.Contains(worker))
    idle_workers_stack_.Remove(worker);
  auto it = std::find(workers_.begin(), workers_.end(), worker);
  if (it != workers_.end())
    workers_.erase(it);
}

void ThreadGroupImpl::UpdateMinAllowedPriorityLockRequired() {
  if (priority_queue_.IsEmpty() || num_running_tasks_ < max_tasks_) {
    min_allowed_priority_.store(TaskPriority::BEST_EFFORT,
                                std::memory_order_relaxed);
  } else {
    min_allowed_priority_.store(priority_queue_.PeekSortKey().priority(),
                                std::memory_order_relaxed);
  }
}

void ThreadGroupImpl::MaybeScheduleAdjustMaxTasksLockRequired(
    ScopedCommandsExecutor* executor) {
  if (!adjust_max_tasks_posted_ &&
      ShouldPeriodicallyAdjustMaxTasksLockRequired()) {
    executor->ScheduleAdjustMaxTasks();
    adjust_max_tasks_posted_ = true;
  }
}

bool ThreadGroupImpl::ShouldPeriodicallyAdjustMaxTasksLockRequired() {
  // Both conditions below need an uncompensated may-block scope (a
  // best-effort one counts in both totals).
  if (num_unresolved_may_block_ == 0)
    return false;
  const size_t num_additional_best_effort =
      GetNumAdditionalWorkersForBestEffortTaskSourcesLockRequired();
  if (num_running_best_effort_tasks_ + num_additional_best_effort >
          max_best_effort_tasks_ &&
      num_unresolved_best_effort_may_block_ > 0) {
    return true;
  }
  // The idle worker kept in reserve counts too.
  constexpr size_t kReserveWorker = 1;
  return num_running_tasks_ + num_additional_best_effort +
                 GetNumAdditionalWorkersForForegroundTaskSourcesLockRequired() +
                 kReserveWorker >
             max_tasks_ &&
         num_unresolved_may_block_ > 0;
}

void ThreadGroupImpl::IncrementMaxTasksLockRequired(TaskPriority priority) {
  ++max_tasks_;
  if (priority == TaskPriority::BEST_EFFORT && !fixed_max_best_effort_tasks_)
    ++max_best_effort_tasks_;
  UpdateMinAllowedPriorityLockRequired();
}

void ThreadGroupImpl::DecrementMaxTasksLockRequired(TaskPriority priority) {
  DCHECK_GT(max_tasks_, 0u);
  --max_tasks_;
  if (priority == TaskPriority::BEST_EFFORT && !fixed_max_best_effort_tasks_)
    --max_best_effort_tasks_;
  UpdateMinAllowedPriorityLockRequired();
}

void ThreadGroupImpl::IncrementTasksRunningLockRequired(TaskPriority priority) {
  ++num_running_tasks_;
  if (priority == TaskPriority::BEST_EFFORT)
    ++num_running_best_effort_tasks_;
  UpdateMinAllowedPriorityLockRequired();
}

void ThreadGroupImpl::DecrementTasksRunningLockRequired(TaskPriority priority) {
  DCHECK_GT(num_running_tasks_, 0u);
  --num_running_tasks_;
  if (priority == TaskPriority::BEST_EFFORT)
    --num_running_best_effort_tasks_;
  UpdateMinAllowedPriorityLockRequired();
}

RegisteredTaskSource ThreadGroupImpl::GetWorkForWorker(
    WorkerThreadDelegateImpl* delegate,
    WorkerThread* worker) {
  delegate->worker_ = worker;
  // Taken by the DidProcessTask just before, under its lock.
  if (delegate->has_prefetched_work_) {
    delegate->has_prefetched_work_ = false;
    return std::move(delegate->prefetched_work_);
  }
  ScopedCommandsExecutor executor(this);
  SpinningAutoLock auto_lock(lock_);
  if (delegate->has_unaccounted_task_)
    AccountForFinishedTaskLockRequired(delegate);
  return GetWorkLockRequired(&executor, delegate, worker);
}

RegisteredTaskSource ThreadGroupImpl::GetWorkLockRequired(
    ScopedCommandsExecutor* executor_ptr,
    WorkerThreadDelegateImpl* delegate,
    WorkerThread* worker) {
  ScopedCommandsExecutor& executor = *executor_ptr;
  EnsureEnoughWorkersLockRequired(&executor);
  executor.FlushWorkerCreation(&lock_);

  if (!CanGetWorkLockRequired(&executor, delegate, worker))
    return nullptr;

  RegisteredTaskSource task_source;
  TaskPriority priority = TaskPriority::BEST_EFFORT;
  while (!task_source && !priority_queue_.IsEmpty()) {
    priority = priority_queue_.PeekSortKey().priority();
    if (!task_tracker_->CanRunPriority(priority) ||
        (priority == TaskPriority::BEST_EFFORT &&
         num_running_best_effort_tasks_ >= max_best_effort_tasks_)) {
      break;
    }
    task_source = TakeRegisteredTaskSource(&executor);
  }
  if (!task_source) {
    OnWorkerBecomesIdleLockRequired(worker);
    return nullptr;
  }

  delegate->is_running_task_ = true;
  delegate->current_task_priority_ = priority;
  IncrementTasksRunningLockRequired(priority);
  return task_source;
}

bool ThreadGroupImpl::CanGetWorkLockRequired(ScopedCommandsExecutor* executor,
                                             WorkerThreadDelegateImpl* delegate,
                                             WorkerThread* worker) {
  // A worker on the idle stack woke without being popped: its sleep ended.
  const bool is_on_idle_workers_stack = idle_workers_stack_.Peek() == worker ||
                                        !worker->GetLastUsedTime().is_null();
  if (is_on_idle_workers_stack) {
    if (CanCleanupLockRequired(worker))
      CleanupLockRequired(executor, delegate, worker);
    return false;
  }

  // One too many awake (the limit came down, or a wake-up overshot).
  if (GetNumAwakeWorkersLockRequired() >
      GetDesiredNumAwakeWorkersLockRequired()) {
    OnWorkerBecomesIdleLockRequired(worker);
    return false;
  }
  return true;
}

bool ThreadGroupImpl::CanCleanupLockRequired(const WorkerThread* worker) const {
  const TimeTicks last_used_time = worker->GetLastUsedTime();
  return !last_used_time.is_null() &&
         TimeTicksNowIgnoringOverride() - last_used_time >=
             suggested_reclaim_time_ &&
         (workers_.size() > initial_max_tasks_ ||
          !FeatureList::IsEnabled(kNoDetachBelowInitialCapacity)) &&
         !worker_cleanup_disallowed_for_testing_;
}

void ThreadGroupImpl::CleanupLockRequired(ScopedCommandsExecutor* executor,
                                          WorkerThreadDelegateImpl* delegate,
                                          WorkerThread* worker) {
  if (num_tasks_before_detach_histogram_) {
    executor->ScheduleAddHistogramSample(
        num_tasks_before_detach_histogram_,
        static_cast<HistogramBase::Sample>(
            static_cast<uint32_t>(delegate->num_tasks_since_creation_)));
  }
  cleanup_timestamps_.push(TimeTicksNowIgnoringOverride());
  worker->Cleanup();
  idle_workers_stack_.Remove(worker);
  auto it = std::find(workers_.begin(), workers_.end(), worker);
  DCHECK(it != workers_.end());
  // The worker's own reference keeps it alive until its thread ends.
  workers_.erase(it);
}

void ThreadGroupImpl::OnWorkerBecomesIdleLockRequired(WorkerThread* worker) {
  idle_workers_stack_.Push(worker);
  idle_workers_stack_cv_for_testing_.Broadcast();
}

void ThreadGroupImpl::DidProcessTaskForWorker(
    WorkerThreadDelegateImpl* delegate,
    RegisteredTaskSource task_source) {
  if (!task_source) {
    // Nothing to put back: the task is accounted for by the GetWork that
    // follows at once, under the lock it takes anyway (one acquisition of a
    // busy lock less per task).
    delegate->has_unaccounted_task_ = true;
    return;
  }

  // The source's lock comes before the group's.
  std::optional<TransactionWithRegisteredTaskSource>
      transaction_with_task_source;
  if (task_source) {
    transaction_with_task_source.emplace(
        TransactionWithRegisteredTaskSource::FromTaskSource(
            std::move(task_source)));
  }

  // Destroyed in reverse: the lock first, then the re-enqueue into another
  // group, then this group's commands.
  ScopedCommandsExecutor workers_executor(this);
  ScopedReenqueueExecutor reenqueue_executor;
  SpinningAutoLock auto_lock(lock_);

  AccountForFinishedTaskLockRequired(delegate);
  ReEnqueueTaskSourceLockRequired(&workers_executor, &reenqueue_executor,
                                  std::move(*transaction_with_task_source));
  // The worker asks for work right after this: take it now, under this
  // lock, rather than wait for the lock once more (a sequence that keeps
  // posting comes straight back to its worker this way).
  if (delegate->worker_) {
    delegate->prefetched_work_ =
        GetWorkLockRequired(&workers_executor, delegate, delegate->worker_);
    delegate->has_prefetched_work_ = true;
  }
}

void ThreadGroupImpl::ReturnPrefetchedWork(WorkerThreadDelegateImpl* delegate) {
  delegate->has_prefetched_work_ = false;
  RegisteredTaskSource task_source = std::move(delegate->prefetched_work_);
  if (!task_source)
    return;
  // Undoes WillRunTask: the source did not run, and goes back as it was.
  const bool must_be_queued = task_source.DidProcessTask();
  std::optional<TransactionWithRegisteredTaskSource>
      transaction_with_task_source;
  if (must_be_queued) {
    transaction_with_task_source.emplace(
        TransactionWithRegisteredTaskSource::FromTaskSource(
            std::move(task_source)));
  }
  ScopedCommandsExecutor workers_executor(this);
  ScopedReenqueueExecutor reenqueue_executor;
  SpinningAutoLock auto_lock(lock_);
  AccountForFinishedTaskLockRequired(delegate);
  if (transaction_with_task_source) {
    ReEnqueueTaskSourceLockRequired(&workers_executor, &reenqueue_executor,
                                    std::move(*transaction_with_task_source));
  }
}

void ThreadGroupImpl::AccountForFinishedTaskLockRequired(
    WorkerThreadDelegateImpl* delegate) {
  DCHECK(delegate->current_task_priority_.has_value());
  DecrementTasksRunningLockRequired(*delegate->current_task_priority_);
  delegate->is_running_task_ = false;
  delegate->has_unaccounted_task_ = false;
}

void ThreadGroupImpl::OnWorkerMainExit(WorkerThreadDelegateImpl* delegate) {
  // The worker left its loop without running what DidProcessTask took.
  if (delegate->has_prefetched_work_)
    ReturnPrefetchedWork(delegate);
  SpinningAutoLock auto_lock(lock_);
  // The worker left its loop right after a task.
  if (delegate->has_unaccounted_task_)
    AccountForFinishedTaskLockRequired(delegate);
  ++num_workers_cleaned_up_for_testing_;
  if (num_workers_cleaned_up_for_testing_cv_)
    num_workers_cleaned_up_for_testing_cv_->Signal();
}

void ThreadGroupImpl::MayBlockEntered(WorkerThreadDelegateImpl* delegate) {
  ScopedCommandsExecutor executor(this);
  SpinningAutoLock auto_lock(lock_);
  DCHECK(!delegate->incremented_max_tasks_since_blocked_);
  DCHECK(delegate->may_block_start_time_.is_null());
  delegate->may_block_start_time_ = TimeTicksNowIgnoringOverride();
  ++num_unresolved_may_block_;
  if (*delegate->current_task_priority_ == TaskPriority::BEST_EFFORT)
    ++num_unresolved_best_effort_may_block_;
  MaybeScheduleAdjustMaxTasksLockRequired(&executor);
}

void ThreadGroupImpl::WillBlockEntered(WorkerThreadDelegateImpl* delegate) {
  ScopedCommandsExecutor executor(this);
  SpinningAutoLock auto_lock(lock_);
  DCHECK(!delegate->incremented_max_tasks_since_blocked_);
  delegate->incremented_max_tasks_since_blocked_ = true;
  IncrementMaxTasksLockRequired(*delegate->current_task_priority_);
  EnsureEnoughWorkersLockRequired(&executor);
}

void ThreadGroupImpl::BlockingTypeUpgraded(WorkerThreadDelegateImpl* delegate) {
  // Such scopes went down the will-block path when they began.
  if (ScopedTimeClockOverrides::IsActive() || may_block_without_delay_)
    return;
  {
    SpinningAutoLock auto_lock(lock_);
    if (delegate->incremented_max_tasks_since_blocked_)
      return;
    if (!delegate->may_block_start_time_.is_null()) {
      delegate->may_block_start_time_ = TimeTicks();
      --num_unresolved_may_block_;
      if (*delegate->current_task_priority_ == TaskPriority::BEST_EFFORT)
        --num_unresolved_best_effort_may_block_;
    }
  }
  WillBlockEntered(delegate);
}

void ThreadGroupImpl::BlockingEnded(WorkerThreadDelegateImpl* delegate) {
  SpinningAutoLock auto_lock(lock_);
  if (delegate->incremented_max_tasks_since_blocked_) {
    DecrementMaxTasksLockRequired(*delegate->current_task_priority_);
  } else {
    --num_unresolved_may_block_;
    if (*delegate->current_task_priority_ == TaskPriority::BEST_EFFORT)
      --num_unresolved_best_effort_may_block_;
  }
  delegate->incremented_max_tasks_since_blocked_ = false;
  delegate->may_block_start_time_ = TimeTicks();
}

}  // namespace internal
}  // namespace base
