/*
 * Routes posted tasks and jobs to thread groups and manages the pool's life around them. A posted
 * task is cleared by the task tracker, waits in the delayed-task manager if it has a delay, and
 * joins its sequence; a sequence that needs queueing is registered and pushed to the group its
 * traits select. Jobs, priority changes and yield checks use the same selection. Fences, the
 * best-effort switch and shutdown combine into one run policy, set on the tracker before the
 * groups are told. Start brings up the service thread before the groups, and teardown stops it
 * before they go.
 */
#include "base/task/thread_pool/thread_pool_impl.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

#include "base/base_switches.h"
#include "base/bind.h"
#include "base/check.h"
#include "base/command_line.h"
#include "base/feature_list.h"
#include "base/message_loop/message_pump_type.h"
#include "base/message_loop/timer_slack.h"
#include "base/task/task_features.h"
#include "base/task/thread_pool/environment_config.h"
#include "base/task/thread_pool/pooled_parallel_task_runner.h"
#include "base/task/thread_pool/pooled_sequenced_task_runner.h"
#include "base/task/thread_pool/sequence.h"
#include "base/task/thread_pool/service_thread.h"
#include "base/task/thread_pool/thread_group_impl.h"
#include "base/task/thread_pool/thread_group_native_mac.h"
#include "base/threading/platform_thread.h"

namespace base {
namespace internal {

namespace {

// Start reads this once, so it has to be set before the pool starts. Relaxed order is enough
// because the flag publishes no other data.
std::atomic<bool> g_synchronous_thread_start_for_testing{false};

// Upper bound for best-effort concurrency; Start lowers it further when fewer foreground threads
// are allowed.
constexpr int kMaxBestEffortTasks = 2;

// Looks for the switch only if the process has set up a command line. Without one, best-effort
// tasks stay enabled.
bool HasDisableBestEffortTasksSwitch() {
  return CommandLine::InitializedForCurrentProcess() &&
         CommandLine::ForCurrentProcess()->HasSwitch(
             switches::kDisableBestEffortTasks);
}

// An empty pool label yields an empty result instead of a bare ".Foreground". A label "Test" and
// the group "Foreground" give "Test.Foreground".
std::string GroupHistogramLabel(StringPiece pool_label, StringPiece group) {
  if (pool_label.empty())
    return std::string();
  std::string label(pool_label.data(), pool_label.size());
  label += '.';
  label.append(group.data(), group.size());
  return label;
}

}  // namespace

// The task tracker is made first because the single-thread manager, the service thread and the
// groups all refer to it.
ThreadPoolImpl::ThreadPoolImpl(StringPiece histogram_label)
    : task_tracker_(std::make_unique<TaskTrackerPosix>(histogram_label)),
      single_thread_task_runner_manager_(task_tracker_->GetTrackedRef(),
                                         &delayed_task_manager_),
      has_disable_best_effort_switch_(HasDisableBestEffortTasksSwitch()),
      tracked_ref_factory_(this) {
  service_thread_ = std::make_unique<ServiceThread>(
      task_tracker_.get(),
      BindRepeating(
          [](ThreadPoolImpl* pool) {
            // The group pointers are read at each report instead of being captured, because Start
            // may replace the foreground group. That swap is over before the service thread
            // starts.
            pool->foreground_thread_group_->ReportHeartbeatMetrics();
            if (pool->background_thread_group_)
              pool->background_thread_group_->ReportHeartbeatMetrics();
          },
          Unretained(this)));
  foreground_thread_group_ = std::make_unique<ThreadGroupImpl>(
      GroupHistogramLabel(histogram_label, "Foreground"), "Foreground",
      ThreadPriority::NORMAL, task_tracker_->GetTrackedRef(),
      tracked_ref_factory_.GetTrackedRef());
  // Where threads cannot run at background priority this group stays null and best-effort work
  // shares the foreground group, hence the null checks wherever it is used.
  if (CanUseBackgroundPriorityForWorkerThread()) {
    background_thread_group_ = std::make_unique<ThreadGroupImpl>(
        GroupHistogramLabel(histogram_label, "Background"), "Background",
        ThreadPriority::BACKGROUND, task_tracker_->GetTrackedRef(),
        tracked_ref_factory_.GetTrackedRef());
  }
}

ThreadPoolImpl::~ThreadPoolImpl() {
  // The service thread may still hold a wake-up bound to the delayed-task
  // manager and adjustments bound to the groups: it goes first, before
  // anything it could reach.
  service_thread_->Stop();
  // The groups hold tracked references from this pool's factory. They must be gone before the
  // members are destroyed, or the factory would wait for references that are not released.
  foreground_thread_group_.reset();
  background_thread_group_.reset();
  // The members follow in reverse order: the tracked-reference factory
  // waits, then the single-thread manager, the delayed-task manager, the
  // service thread and the task tracker go.
}

void ThreadPoolImpl::Start(const ThreadPoolInstance::InitParams& init_params,
                           WorkerThreadObserver* worker_thread_observer) {
  DCHECK(!started_);
  InitializeThreadPrioritiesFeature();

  // Zero or a negative value is raised to one, which also keeps the cast to an unsigned type from
  // wrapping.
  const size_t max_num_foreground_threads =
      static_cast<size_t>(std::max(init_params.max_num_foreground_threads, 1));
  // With 8 foreground threads this gives min(8, 2) = 2; with a single thread it gives 1.
  const size_t max_best_effort_tasks = std::min<size_t>(
      max_num_foreground_threads, static_cast<size_t>(kMaxBestEffortTasks));

  // Affects traits that pass through SetUserBlockingPriorityIfNeeded from now on. The flag is
  // atomic because other threads may be posting or creating runners meanwhile.
  if (FeatureList::IsEnabled(kAllTasksUserBlocking))
    all_tasks_user_blocking_.store(true, std::memory_order_relaxed);

  const bool use_native_thread_pool =
      FeatureList::IsEnabled(kUseNativeThreadPool);
  if (use_native_thread_pool) {
    // Sources may have been queued before Start, so the old group is kept alive until its queue is
    // handed over. It was never started, so it has no running work to wait for.
    std::unique_ptr<ThreadGroup> old_group =
        std::move(foreground_thread_group_);
    // The new group is installed before the handoff, so a lookup by traits already finds it while
    // the sources move.
    foreground_thread_group_ = std::make_unique<ThreadGroupNativeMac>(
        task_tracker_->GetTrackedRef(), tracked_ref_factory_.GetTrackedRef());
    old_group->InvalidateAndHandoffAllTaskSourcesToOtherThreadGroup(
        foreground_thread_group_.get());
  }

  Thread::Options service_thread_options;
  service_thread_options.message_pump_type = MessagePumpType::IO;
  service_thread_options.timer_slack = TIMER_SLACK_MAXIMUM;
  // Delayed tasks depend on this thread, so a failure to start it is fatal instead of leaving a
  // pool that silently never runs them.
  CHECK(service_thread_->StartWithOptions(std::move(service_thread_options)));
  const bool synchronous_thread_start =
      g_synchronous_thread_start_for_testing.load(std::memory_order_relaxed);
  if (synchronous_thread_start)
    service_thread_->WaitUntilThreadStarted();

  task_tracker_->set_io_thread_task_runner(service_thread_->task_runner());

  // Fences begun before Start and the command-line switch take effect here, before the groups
  // start and can run anything under an outdated policy.
  UpdateCanRunPolicy();

  scoped_refptr<SequencedTaskRunner> service_thread_task_runner =
      service_thread_->task_runner();
  delayed_task_manager_.Start(service_thread_task_runner);
  single_thread_task_runner_manager_.Start(worker_thread_observer);

  const TimeDelta suggested_reclaim_time =
      FeatureList::IsEnabled(kUseFiveMinutesThreadReclaimTime)
          ? TimeDelta::FromMinutes(5)
          : init_params.suggested_reclaim_time;

  // The casts below rely on the flag that chose the group's type above, so the two branches must
  // stay in step. The native group takes no thread counts, reclaim time or observer, because the
  // system owns its threads.
  if (use_native_thread_pool) {
    static_cast<ThreadGroupNative*>(foreground_thread_group_.get())
        ->Start(ThreadGroupNative::WorkerEnvironment::NONE);
  } else {
    static_cast<ThreadGroupImpl*>(foreground_thread_group_.get())
        ->Start(max_num_foreground_threads, max_best_effort_tasks,
                suggested_reclaim_time, service_thread_task_runner,
                worker_thread_observer,
                ThreadGroupImpl::WorkerEnvironment::NONE,
                synchronous_thread_start);
  }
  // Both limits are the best-effort one, since GetThreadGroupForTraits sends only best-effort
  // sources to this group.
  if (background_thread_group_) {
    background_thread_group_->Start(
        max_best_effort_tasks, max_best_effort_tasks, suggested_reclaim_time,
        service_thread_task_runner, worker_thread_observer,
        ThreadGroupImpl::WorkerEnvironment::NONE, synchronous_thread_start);
  }
  started_ = true;
}

void ThreadPoolImpl::Shutdown() {
  // No delayed task ripens and no descriptor watch fires while shutting
  // down.
  service_thread_->Stop();
  // A second call: the first one did (or is doing) the work.
  if (!task_tracker_->StartShutdown())
    return;
  // Work that shutdown waits for runs even while fences or the best-effort
  // switch hold it back.
  UpdateCanRunPolicy();
  // Waits for the work that shutdown must not skip. Without the policy update above, a fence could
  // hold that work back and this call would not return.
  task_tracker_->CompleteShutdown();
}

void ThreadPoolImpl::FlushForTesting() {
  task_tracker_->FlushForTesting();
}

void ThreadPoolImpl::FlushAsyncForTesting(OnceClosure flush_callback) {
  task_tracker_->FlushAsyncForTesting(std::move(flush_callback));
}

void ThreadPoolImpl::JoinForTesting() {
  // A repeated join does nothing. The flag is not atomic, so joins must not race with each other.
  if (joined_for_testing_)
    return;
  joined_for_testing_ = true;
  // No delayed task may be posted while the workers are joined.
  service_thread_->Stop();
  single_thread_task_runner_manager_.JoinForTesting();
  foreground_thread_group_->JoinForTesting();
  if (background_thread_group_)
    background_thread_group_->JoinForTesting();
}

int ThreadPoolImpl::GetMaxConcurrentNonBlockedTasksWithTraitsDeprecated(
    const TaskTraits& traits) const {
  // The traits are adjusted before the lookup so that the answer describes the group a post would
  // really reach. If all tasks are made user-blocking, best-effort traits are answered by the
  // foreground group. The const_cast serves only to call the non-const lookup, which changes
  // nothing.
  ThreadGroup* const thread_group =
      const_cast<ThreadPoolImpl*>(this)->GetThreadGroupForTraits(
          SetUserBlockingPriorityIfNeeded(traits));
  return static_cast<int>(
      thread_group->GetMaxConcurrentNonBlockedTasksDeprecated());
}

// Fences nest: each begin needs its own end, and the fence is lifted only when the count is back
// to zero. The new count has no effect until UpdateCanRunPolicy publishes it.
void ThreadPoolImpl::BeginFence() {
  ++num_fences_;
  UpdateCanRunPolicy();
}

void ThreadPoolImpl::EndFence() {
  DCHECK_GT(num_fences_, 0);
  --num_fences_;
  UpdateCanRunPolicy();
}

// Counted apart from full fences. While both kinds are up the full fence decides, and once it ends
// the best-effort one still holds.
void ThreadPoolImpl::BeginBestEffortFence() {
  ++num_best_effort_fences_;
  UpdateCanRunPolicy();
}

void ThreadPoolImpl::EndBestEffortFence() {
  DCHECK_GT(num_best_effort_fences_, 0);
  --num_best_effort_fences_;
  UpdateCanRunPolicy();
}

bool ThreadPoolImpl::PostDelayedTask(const Location& from_here,
                                     const TaskTraits& traits,
                                     OnceClosure task,
                                     TimeDelta delay) {
  // Each call makes a new sequence for its single task, without a runner, so tasks posted this way
  // have no order among themselves and may run in parallel.
  auto sequence =
      MakeRefCounted<Sequence>(SetUserBlockingPriorityIfNeeded(traits), nullptr,
                               TaskSource::ExecutionMode::kParallel);
  return PostTaskWithSequence(Task(from_here, std::move(task), delay),
                              std::move(sequence));
}

scoped_refptr<TaskRunner> ThreadPoolImpl::CreateTaskRunner(
    const TaskTraits& traits) {
  return MakeRefCounted<PooledParallelTaskRunner>(
      SetUserBlockingPriorityIfNeeded(traits), this);
}

scoped_refptr<SequencedTaskRunner> ThreadPoolImpl::CreateSequencedTaskRunner(
    const TaskTraits& traits) {
  return MakeRefCounted<PooledSequencedTaskRunner>(
      SetUserBlockingPriorityIfNeeded(traits), this);
}

scoped_refptr<SingleThreadTaskRunner>
ThreadPoolImpl::CreateSingleThreadTaskRunner(
    const TaskTraits& traits,
    SingleThreadTaskRunnerThreadMode thread_mode) {
  // Single-thread runners come from their own manager and not from a thread group.
  return single_thread_task_runner_manager_.CreateSingleThreadTaskRunner(
      SetUserBlockingPriorityIfNeeded(traits), thread_mode);
}

scoped_refptr<UpdateableSequencedTaskRunner>
ThreadPoolImpl::CreateUpdateableSequencedTaskRunner(const TaskTraits& traits) {
  // The same class as CreateSequencedTaskRunner makes; only the return type differs.
  return MakeRefCounted<PooledSequencedTaskRunner>(
      SetUserBlockingPriorityIfNeeded(traits), this);
}

bool ThreadPoolImpl::ShouldYield(const TaskSource* task_source) {
  // Read without the source's lock, so a priority change made at the same moment may be noticed
  // only by the next call.
  const TaskPriority priority = task_source->priority_racy();
  ThreadGroup* const thread_group = GetThreadGroupForTraits(
      TaskTraits(priority, task_source->thread_policy()));
  // The source moved to another group: it must be rescheduled there.
  if (!thread_group->IsBoundToCurrentThread())
    return true;
  return thread_group->ShouldYield(priority);
}

bool ThreadPoolImpl::PostTaskWithSequence(Task task,
                                          scoped_refptr<Sequence> sequence) {
  CHECK(task.task);
  DCHECK(sequence);
  // Delayed tasks are checked here as well, before they wait. They go through further checks in
  // PostTaskWithSequenceNow when due, because shutdown may have begun in between.
  if (!task_tracker_->WillPostTask(&task, sequence->shutdown_behavior()))
    return false;

  if (!task.delayed_run_time.is_null()) {
    // The runner is kept alive while the task waits (null for a post
    // without a runner).
    scoped_refptr<TaskRunner> task_runner(sequence->task_runner());
    // The runner had to be read out beforehand, as the sequence is moved into the callback here.
    // The raw pool pointer holds because the destructor stops the service thread before anything
    // the callback uses is destroyed.
    delayed_task_manager_.AddDelayedTask(
        std::move(task),
        BindOnce(
            [](scoped_refptr<Sequence> sequence, ThreadPoolImpl* pool,
               Task task) {
              (void)pool->PostTaskWithSequenceNow(std::move(task),
                                                  std::move(sequence));
            },
            std::move(sequence), Unretained(this)),
        std::move(task_runner));
    // True means the task was accepted, not that it will run: the result of the later post is
    // dropped.
    return true;
  }
  return PostTaskWithSequenceNow(std::move(task), std::move(sequence));
}

bool ThreadPoolImpl::PostTaskWithSequenceNow(Task task,
                                             scoped_refptr<Sequence> sequence) {
  // Declared before the transaction: a registration given up below is
  // unregistered after the sequence's lock is released.
  RegisteredTaskSource task_source;
  Sequence::Transaction transaction(sequence->BeginTransaction());
  // A sequence that does not need queueing is already queued or being run under a registration it
  // has, and the task simply joins it.
  const bool sequence_should_be_queued = transaction.WillPushTask();
  if (sequence_should_be_queued) {
    // A null result means the tracker refused the source. The task has not been pushed yet, so
    // returning false leaves nothing behind in the sequence.
    task_source = task_tracker_->RegisterTaskSource(sequence);
    if (!task_source)
      return false;
  }
  if (!task_tracker_->WillPostTaskNow(task, transaction.traits().priority()))
    return false;
  // Pushed before the sequence is queued, and under its lock, so a worker cannot take a sequence
  // that is still empty.
  transaction.PushTask(std::move(task));
  if (task_source) {
    // Copied because the transaction is moved away in the statement that follows.
    const TaskTraits traits = transaction.traits();
    GetThreadGroupForTraits(traits)->PushTaskSourceAndWakeUpWorkers(
        TransactionWithRegisteredTaskSource(std::move(task_source),
                                            std::move(transaction)));
  }
  return true;
}

bool ThreadPoolImpl::EnqueueJobTaskSource(
    scoped_refptr<TaskSource> task_source) {
  // Registered before the transaction opens, so a refused job returns without its lock being
  // taken. The pointer is passed by copy because it is still needed to begin the transaction.
  RegisteredTaskSource registered_task_source =
      task_tracker_->RegisterTaskSource(task_source);
  if (!registered_task_source)
    return false;
  TaskSource::Transaction transaction = task_source->BeginTransaction();
  const TaskTraits traits = transaction.traits();
  GetThreadGroupForTraits(traits)->PushTaskSourceAndWakeUpWorkers(
      TransactionWithRegisteredTaskSource(std::move(registered_task_source),
                                          std::move(transaction)));
  return true;
}

void ThreadPoolImpl::RemoveJobTaskSource(
    scoped_refptr<TaskSource> task_source) {
  // Declared first: released after the source's lock.
  RegisteredTaskSource registered_task_source;
  TaskSource::Transaction transaction = task_source->BeginTransaction();
  ThreadGroup* const thread_group =
      GetThreadGroupForTraits(transaction.traits());
  // The open transaction keeps the priority from changing, so the group just looked up is still
  // the right one to search. The result is empty if the source is not in its queue.
  registered_task_source = thread_group->RemoveTaskSource(*task_source);
}

void ThreadPoolImpl::UpdatePriority(scoped_refptr<TaskSource> task_source,
                                    TaskPriority priority) {
  // Declared first: released after the source's lock.
  RegisteredTaskSource registered_task_source;
  TaskSource::Transaction transaction = task_source->BeginTransaction();
  if (transaction.traits().priority() == priority)
    return;

  // Has to be looked up before the change, because afterwards the traits name only the new group.
  ThreadGroup* const current_thread_group =
      GetThreadGroupForTraits(transaction.traits());
  transaction.UpdatePriority(priority);
  ThreadGroup* const new_thread_group =
      GetThreadGroupForTraits(transaction.traits());

  // USER_VISIBLE to USER_BLOCKING stays in the foreground group, for example, so only the position
  // in the queue changes.
  if (new_thread_group == current_thread_group) {
    current_thread_group->UpdateSortKey(std::move(transaction));
    return;
  }
  // A source that is running is re-enqueued in its new group by the worker
  // that runs it.
  registered_task_source = current_thread_group->RemoveTaskSource(*task_source);
  // The registration travels with the source, so the tracker does not see it as finished between
  // the two queues.
  if (registered_task_source) {
    new_thread_group->PushTaskSourceAndWakeUpWorkers(
        TransactionWithRegisteredTaskSource(std::move(registered_task_source),
                                            std::move(transaction)));
  }
}

// Best-effort work with any other thread policy stays in the foreground group, as does all work
// when there is no background group.
ThreadGroup* ThreadPoolImpl::GetThreadGroupForTraits(const TaskTraits& traits) {
  if (traits.priority() == TaskPriority::BEST_EFFORT &&
      traits.thread_policy() == ThreadPolicy::MAY_USE_BACKGROUND &&
      background_thread_group_) {
    return background_thread_group_.get();
  }
  return foreground_thread_group_.get();
}

std::optional<TimeTicks> ThreadPoolImpl::NextScheduledRunTimeForTesting()
    const {
  // Work that is registered and unfinished counts as due now, ahead of any delayed task.
  if (task_tracker_->HasIncompleteTaskSourcesForTesting())
    return TimeTicks::Now();
  return delayed_task_manager_.NextScheduledRunTime();
}

void ThreadPoolImpl::ProcessRipeDelayedTasksForTesting() {
  // Processes the ripe tasks from the calling thread instead of waiting for the service thread to
  // wake up.
  delayed_task_manager_.ProcessRipeTasks();
}

// static
void ThreadPoolImpl::SetSynchronousThreadStartForTesting(bool enabled) {
  g_synchronous_thread_start_for_testing.store(enabled,
                                               std::memory_order_relaxed);
}

TaskTraits ThreadPoolImpl::SetUserBlockingPriorityIfNeeded(
    TaskTraits traits) const {
  // Only the priority is raised, and only in this copy. Raised traits no longer match the
  // best-effort condition in GetThreadGroupForTraits, so they lead to the foreground group.
  if (all_tasks_user_blocking_.load(std::memory_order_relaxed))
    traits.UpdatePriority(TaskPriority::USER_BLOCKING);
  return traits;
}

void ThreadPoolImpl::UpdateCanRunPolicy() {
  TaskTracker::CanRunPolicy can_run_policy;
  // Shutdown overrides everything, then a full fence, then a best-effort fence or the switch. With
  // one fence of each kind the result is kNone; after EndFence the counts are 0 and 1 and it
  // becomes kForegroundOnly.
  if ((num_fences_ == 0 && num_best_effort_fences_ == 0 &&
       !has_disable_best_effort_switch_) ||
      task_tracker_->HasShutdownStarted()) {
    can_run_policy = TaskTracker::CanRunPolicy::kAll;
  } else if (num_fences_ != 0) {
    can_run_policy = TaskTracker::CanRunPolicy::kNone;
  } else {
    can_run_policy = TaskTracker::CanRunPolicy::kForegroundOnly;
  }
  // Set before the groups are told, because they consult the tracker's policy when they count the
  // workers they need. In the opposite order they would count by the old policy, and newly allowed
  // work could stay queued with nothing to wake it.
  task_tracker_->SetCanRunPolicy(can_run_policy);
  foreground_thread_group_->DidUpdateCanRunPolicy();
  if (background_thread_group_)
    background_thread_group_->DidUpdateCanRunPolicy();
  single_thread_task_runner_manager_.DidUpdateCanRunPolicy();
}

}  // namespace internal
}  // namespace base
