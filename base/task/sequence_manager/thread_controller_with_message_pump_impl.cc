/*
 * Runs a sequence manager's tasks from a message pump. A request for work passes through the
 * deduplicator and wakes the pump if needed; the pump then enters DoWork, which takes tasks from
 * the task source through DoWorkImpl and answers with the time of the next one. In DoIdleWork a
 * time-out or an until-idle loop ends through Quit. Run may nest, so it saves and restores the
 * state an outer Run still relies on. The controller must be bound to its thread and given a task
 * source before the pump runs.
 */
#include "base/task/sequence_manager/thread_controller_with_message_pump_impl.h"

#include <algorithm>
#include <utility>

#include "base/check.h"
#include "base/feature_list.h"
#include "base/message_loop/work_id_provider.h"
#include "base/pending_task.h"
#include "base/task/sequence_manager/associated_thread_id.h"
#include "base/task/sequence_manager/lazy_now.h"
#include "base/task/sequence_manager/sequenced_task_source.h"
#include "base/task/sequence_manager/tasks.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/tick_clock.h"
#include "base/trace_event/heap_profiler_allocation_context_tracker.h"
#include "base/trace_event/trace_event.h"

namespace base {
namespace sequence_manager {
namespace internal {

namespace {

// The pump is never asked to sleep longer than this: a wake-up that far
// ahead is checked again when it comes.
constexpr TimeDelta kMaxDelayedWakeUp = TimeDelta::FromDays(1);

// On the events of a task run: the task's own work, not the scheduler's.
constexpr unsigned kTaskRunEventFlags = 0x8000;

}  // namespace

const Feature kUsePowerMonitorWithThreadController{
    "UsePowerMonitorWithThreadController", FeatureState::DISABLED_BY_DEFAULT};

ThreadControllerWithMessagePumpImpl::MainThreadOnly::MainThreadOnly() = default;
ThreadControllerWithMessagePumpImpl::MainThreadOnly::~MainThreadOnly() =
    default;

// static
std::unique_ptr<ThreadControllerWithMessagePumpImpl>
ThreadControllerWithMessagePumpImpl::CreateUnbound(
    const SequenceManager::Settings& settings) {
  return std::unique_ptr<ThreadControllerWithMessagePumpImpl>(
      new ThreadControllerWithMessagePumpImpl(settings));
}

// static
bool ThreadControllerWithMessagePumpImpl::IsPowerMonitorFeatureEnabled() {
  return FeatureList::IsEnabled(kUsePowerMonitorWithThreadController);
}

// The deduplicator is handed associated_thread_, which the class declares earlier and so is
// initialised first. The clock is a borrowed pointer and must outlive the controller.
ThreadControllerWithMessagePumpImpl::ThreadControllerWithMessagePumpImpl(
    const SequenceManager::Settings& settings)
    : associated_thread_(AssociatedThreadId::CreateUnbound()),
      work_deduplicator_(associated_thread_),
      time_source_(settings.clock) {}

// Members go in reverse order of declaration, so the scoped setter for the sequence-local storage
// map is destroyed before the map it points to.
ThreadControllerWithMessagePumpImpl::~ThreadControllerWithMessagePumpImpl() =
    default;

// Sets up the pump, the work ids and the RunLoop delegate before the deduplicator is bound in the
// last step. ScheduleWork uses pump_ without a null check, so it relies on no request being let
// through earlier.
void ThreadControllerWithMessagePumpImpl::BindToCurrentThread(
    std::unique_ptr<MessagePump> message_pump) {
  CHECK(message_pump) << "a thread controller needs a message pump";
  associated_thread_->BindToCurrentThread();
  pump_ = std::move(message_pump);
  work_id_provider_ = WorkIdProvider::GetForCurrentThread();
  RunLoop::RegisterDelegateForCurrentThread(this);
  scoped_set_sequence_local_storage_map_for_current_thread_ = std::make_unique<
      base::internal::ScopedSetSequenceLocalStorageMapForCurrentThread>(
      &sequence_local_storage_map_);
  {
    AutoLock lock(task_runner_lock_);
    if (task_runner_)
      InitializeThreadTaskRunnerHandle();
  }
  // Work posted before the thread was bound.
  if (work_deduplicator_.BindToCurrentThread() ==
      WorkDeduplicator::kScheduleImmediate) {
    pump_->ScheduleWork();
  }
}

void ThreadControllerWithMessagePumpImpl::SetSequencedTaskSource(
    SequencedTaskSource* task_source) {
  // Borrowed, not owned. DoWorkImpl and DoIdleWork use it without a null check.
  main_thread_only().task_source = task_source;
}

void ThreadControllerWithMessagePumpImpl::SetWorkBatchSize(
    int work_batch_size) {
  // Must be at least 1: with 0 DoWorkImpl would select no task, yet could still report a delay of
  // zero and be called again at once.
  main_thread_only().work_batch_size = work_batch_size;
}

void ThreadControllerWithMessagePumpImpl::WillQueueTask(
    PendingTask* pending_task,
    const char* task_queue_name) {
  task_annotator_.WillQueueTask("SequenceManager PostTask", pending_task,
                                task_queue_name);
}

void ThreadControllerWithMessagePumpImpl::ScheduleWork() {
  if (work_deduplicator_.OnWorkRequested() ==
      WorkDeduplicator::kScheduleImmediate) {
    pump_->ScheduleWork();
  }
}

void ThreadControllerWithMessagePumpImpl::EnsureWorkScheduled() {
  ScheduleWork();
}

void ThreadControllerWithMessagePumpImpl::SetNextDelayedDoWork(
    LazyNow* lazy_now,
    TimeTicks run_time) {
  // Compared with the exact time, not the capped one: a task ten days off is stored as such, and a
  // repeat of the same request stops here instead of telling the pump again.
  if (main_thread_only().next_delayed_do_work == run_time)
    return;
  main_thread_only().next_delayed_do_work = run_time;
  // While a DoWork runs or is pending, its own answer carries the wake-up.
  if (work_deduplicator_.OnDelayedWorkRequested() !=
      WorkDeduplicator::kScheduleImmediate) {
    return;
  }
  // A run time one hour from now is passed on as it is; one three days away becomes one day, and
  // the DoWork that follows works out the rest afresh.
  pump_->ScheduleDelayedWork(
      std::min(run_time, lazy_now->Now() + kMaxDelayedWakeUp));
}

void ThreadControllerWithMessagePumpImpl::SetTimerSlack(
    TimerSlack timer_slack) {
  if (pump_)
    pump_->SetTimerSlack(timer_slack);
}

void ThreadControllerWithMessagePumpImpl::SetTaskExecutionAllowed(
    bool allowed) {
  if (allowed) {
    // The pump is woken whatever the deduplicator thinks: work that was
    // held back may run now.
    work_deduplicator_.OnWorkRequested();
    if (pump_)
      pump_->ScheduleWork();
  } else {
    // The same call as at the start of DoWork: a post made in the rest of the running task is
    // found by DoWork's closing check and needs no wake-up.
    work_deduplicator_.OnWorkStarted();
  }
  main_thread_only().task_execution_allowed = allowed;
}

bool ThreadControllerWithMessagePumpImpl::IsTaskExecutionAllowed() const {
  return main_thread_only().task_execution_allowed;
}

MessagePump* ThreadControllerWithMessagePumpImpl::GetBoundMessagePump() const {
  return pump_.get();
}

bool ThreadControllerWithMessagePumpImpl::ShouldQuitRunLoopWhenIdle() {
  if (main_thread_only().runloop_count == 0)
    return false;
  return ShouldQuitWhenIdle();
}

bool ThreadControllerWithMessagePumpImpl::RunsTasksInCurrentSequence() {
  return associated_thread_->IsBoundToCurrentThread();
}

const TickClock* ThreadControllerWithMessagePumpImpl::GetClock() {
  return time_source_;
}

// A handle belongs to the thread it is made on, so before binding the runner is just stored and
// BindToCurrentThread makes the handle. Once bound, call this on that thread.
void ThreadControllerWithMessagePumpImpl::SetDefaultTaskRunner(
    scoped_refptr<SingleThreadTaskRunner> task_runner) {
  AutoLock lock(task_runner_lock_);
  task_runner_ = std::move(task_runner);
  if (associated_thread_->IsBound())
    InitializeThreadTaskRunnerHandle();
}

void ThreadControllerWithMessagePumpImpl::InitializeThreadTaskRunnerHandle() {
  // The old handle goes first: handles do not nest.
  main_thread_only().thread_task_runner_handle.reset();
  main_thread_only().thread_task_runner_handle =
      std::make_unique<ThreadTaskRunnerHandle>(task_runner_);
}

scoped_refptr<SingleThreadTaskRunner>
ThreadControllerWithMessagePumpImpl::GetDefaultTaskRunner() {
  AutoLock lock(task_runner_lock_);
  return task_runner_;
}

void ThreadControllerWithMessagePumpImpl::RestoreDefaultTaskRunner() {
  main_thread_only().thread_task_runner_handle.reset();
}

void ThreadControllerWithMessagePumpImpl::AddNestingObserver(
    RunLoop::NestingObserver* observer) {
  main_thread_only().nesting_observer = observer;
  RunLoop::AddNestingObserverOnCurrentThread(this);
}

void ThreadControllerWithMessagePumpImpl::RemoveNestingObserver(
    RunLoop::NestingObserver* observer) {
  main_thread_only().nesting_observer = nullptr;
  RunLoop::RemoveNestingObserverOnCurrentThread(this);
}

const scoped_refptr<AssociatedThreadId>&
ThreadControllerWithMessagePumpImpl::GetAssociatedThread() const {
  return associated_thread_;
}

void ThreadControllerWithMessagePumpImpl::OnBeginNestedRunLoop() {
  if (main_thread_only().nesting_observer)
    main_thread_only().nesting_observer->OnBeginNestedRunLoop();
}

void ThreadControllerWithMessagePumpImpl::OnExitNestedRunLoop() {
  if (main_thread_only().nesting_observer)
    main_thread_only().nesting_observer->OnExitNestedRunLoop();
}

void ThreadControllerWithMessagePumpImpl::RestartHangWatchScopeIfOutermost() {
  if (main_thread_only().runloop_count != 1)
    return;
  // The old scope puts back its deadline before the new one arms its own.
  hang_watch_scope_.reset();
  hang_watch_scope_.emplace(HangWatchScope::kDefaultHangWatchTime);
}

void ThreadControllerWithMessagePumpImpl::EndHangWatchScopeIfOutermost() {
  if (main_thread_only().runloop_count == 1)
    hang_watch_scope_.reset();
}

void ThreadControllerWithMessagePumpImpl::BeforeDoInternalWork() {
  RestartHangWatchScopeIfOutermost();
  work_id_provider_->IncrementWorkId();
}

void ThreadControllerWithMessagePumpImpl::BeforeWait() {
  // Waiting for work is not hanging.
  EndHangWatchScopeIfOutermost();
  work_id_provider_->IncrementWorkId();
}

// Runs one batch and turns the delay from DoWorkImpl into the pump's answer: a default
// NextWorkInfo for at once, the maximum time for nothing to wait for, otherwise the due time with
// the clock reading it was based on.
MessagePump::Delegate::NextWorkInfo
ThreadControllerWithMessagePumpImpl::DoWork() {
  RestartHangWatchScopeIfOutermost();
  work_deduplicator_.OnWorkStarted();
  // Shared with DoWorkImpl so that the delay and the time it is added to below come from the same
  // clock reading.
  LazyNow continuation_lazy_now(time_source_);
  const TimeDelta delay_till_next_task = DoWorkImpl(&continuation_lazy_now);

  const WorkDeduplicator::NextTask next_task =
      delay_till_next_task.is_zero() ? WorkDeduplicator::kIsImmediate
                                     : WorkDeduplicator::kIsDelayed;
  if (work_deduplicator_.DidCheckForMoreWork(next_task) ==
      WorkDeduplicator::kScheduleImmediate) {
    // Run again at once: there is more, or a post came in meanwhile.
    return MessagePump::Delegate::NextWorkInfo();
  }

  if (delay_till_next_task.is_max()) {
    main_thread_only().next_delayed_do_work = TimeTicks::Max();
    return {TimeTicks::Max(), TimeTicks()};
  }

  const TimeTicks now = continuation_lazy_now.Now();
  main_thread_only().next_delayed_do_work = now + delay_till_next_task;
  // With the next task due in 8 seconds and a time-out in 5, the pump is told 5. Without a
  // time-out the limit is the maximum and this branch is not taken.
  if (main_thread_only().next_delayed_do_work >
      main_thread_only().quit_runloop_after) {
    main_thread_only().next_delayed_do_work =
        main_thread_only().quit_runloop_after;
    // Past the time-out: the idle work that comes next quits the loop.
    if (now >= main_thread_only().quit_runloop_after)
      return {TimeTicks::Max(), TimeTicks()};
  }
  // The exact time stays in next_delayed_do_work; the pump sleeps at most a
  // day at a time.
  return {std::min(main_thread_only().next_delayed_do_work,
                   now + kMaxDelayedWakeUp),
          now};
}

// The result is zero if more work is due now, and the maximum if there is none, the loop is
// quitting, or tasks are not allowed and no time-out is set.
TimeDelta ThreadControllerWithMessagePumpImpl::DoWorkImpl(
    LazyNow* continuation_lazy_now) {
  TRACE_EVENT0("disabled-by-default-sequence_manager",
               "ThreadControllerImpl::DoWork");

  if (!main_thread_only().task_execution_allowed) {
    if (main_thread_only().quit_runloop_after.is_max())
      return TimeDelta::Max();
    // No task may run, but the loop must still wake up to end at its time-out.
    return main_thread_only().quit_runloop_after - continuation_lazy_now->Now();
  }

  for (int i = 0; i < main_thread_only().work_batch_size; i++) {
    Task* task = main_thread_only().task_source->SelectNextTask();
    if (!task)
      break;

    // A nested loop started by the task runs no application task unless
    // it asks to.
    main_thread_only().task_execution_allowed = false;
    work_id_provider_->IncrementWorkId();
    {
      // Spans the DidRunTask below as well.
      TRACE_EVENT0("disabled-by-default-devtools.timeline", "RunTask");
      {
        RX_TRACE_EVENT_SCOPED("toplevel", "ThreadControllerImpl::RunTask", 0,
                              kTaskRunEventFlags, "src_file",
                              task->posted_from.file_name(), "src_func",
                              task->posted_from.function_name());
        // Allocations made by the task are attributed to where it was posted.
        trace_event::HeapProfilerScopedTaskExecutionTracker heap_context(
            task->posted_from.file_name(), task->posted_from.program_counter());
        task_annotator_.RunTask("SequenceManager RunTask", task);
      }
      main_thread_only().task_execution_allowed = true;
      main_thread_only().task_source->DidRunTask();
    }
    if (main_thread_only().quit_pending)
      break;
  }

  // Tasks still queued are not reported, as the pump has been told to leave its loop; they wait
  // for a later pass.
  if (main_thread_only().quit_pending)
    return TimeDelta::Max();

  // Has to come before the source is asked. A post that arrives after the source has answered is
  // then noticed by DidCheckForMoreWork in DoWork; with the order reversed it could be missed and
  // the pump would sleep on it.
  work_deduplicator_.WillCheckForMoreWork();
  return main_thread_only().task_source->DelayTillNextTask(
      continuation_lazy_now);
}

// The result is false on every path: new work is announced through ScheduleWork, and the end of
// the loop through Quit.
bool ThreadControllerWithMessagePumpImpl::DoIdleWork() {
  TRACE_EVENT0("sequence_manager", "SequenceManager::DoIdleWork");
  RestartHangWatchScopeIfOutermost();
  work_id_provider_->IncrementWorkId();

  if (main_thread_only().task_source->OnSystemIdle()) {
    // Idleness produced work (a virtual clock moved on, say).
    pump_->ScheduleWork();
    return false;
  }

  const bool timed_out =
      !main_thread_only().quit_runloop_after.is_max() &&
      time_source_->NowTicks() >= main_thread_only().quit_runloop_after;
  if (timed_out || ShouldQuitWhenIdle())
    Quit();
  return false;
}

void ThreadControllerWithMessagePumpImpl::Run(bool application_tasks_allowed,
                                              TimeDelta timeout) {
  const TimeTicks quit_at =
      timeout.is_max() ? TimeTicks::Max() : time_source_->NowTicks() + timeout;
  // While a nested loop runs, its own time-out replaces the outer one: an outer limit of 10
  // seconds is not looked at inside an unlimited nested loop and counts again afterwards.
  const TimeTicks outer_quit_runloop_after =
      main_thread_only().quit_runloop_after;
  main_thread_only().quit_runloop_after = quit_at;

  // A Quit made before this Run must not cut its first batch short.
  main_thread_only().quit_pending = false;
  ++main_thread_only().runloop_count;
  if (application_tasks_allowed && !main_thread_only().task_execution_allowed) {
    // A nested loop started from inside a task that lets tasks run.
    main_thread_only().task_execution_allowed = true;
    pump_->Run(this);
    main_thread_only().task_execution_allowed = false;
  } else {
    pump_->Run(this);
  }
  const bool outermost = main_thread_only().runloop_count == 1;
  --main_thread_only().runloop_count;
  // The quit was meant for this loop; left set, it would end the batch of the outer DoWork too.
  main_thread_only().quit_pending = false;
  // The pump may return without a last BeforeWait, which would leave the scope open.
  if (outermost)
    hang_watch_scope_.reset();
  main_thread_only().quit_runloop_after = outer_quit_runloop_after;
}

// Both halves are needed: the flag stops DoWorkImpl between tasks, and the pump's own Quit makes
// its Run return.
void ThreadControllerWithMessagePumpImpl::Quit() {
  main_thread_only().quit_pending = true;
  pump_->Quit();
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
