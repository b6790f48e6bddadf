/*
 * Serves a SequencedTaskSource from inside tasks posted to another runner. ScheduleWork and
 * SetNextDelayedDoWork post an immediate or a delayed DoWork; DoWork runs a batch from the source,
 * asks how long it is until the next task and posts its own successor. These paths share
 * `work_deduplicator_`, which tells whether a request needs a new post, and
 * `next_delayed_do_work`, the time last posted for. The source has to be set before the first
 * DoWork, which uses it unchecked. Without a `task_runner_` nothing is posted, so DoWork does not
 * run.
 */
#include "base/task/sequence_manager/thread_controller_impl.h"

#include <algorithm>
#include <utility>

#include "base/bind.h"
#include "base/location.h"
#include "base/pending_task.h"
#include "base/task/sequence_manager/associated_thread_id.h"
#include "base/task/sequence_manager/lazy_now.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/sequenced_task_source.h"
#include "base/task/sequence_manager/tasks.h"
#include "base/task/single_thread_task_runner.h"
#include "base/trace_event/heap_profiler_allocation_context_tracker.h"
#include "base/trace_event/trace_event.h"

namespace base {
namespace sequence_manager {
namespace internal {

namespace {

constexpr unsigned kTaskRunEventFlags = 0x8000;

}  // namespace

// static
std::unique_ptr<ThreadControllerImpl> ThreadControllerImpl::Create(
    SequenceManagerImpl* funneled_sequence_manager,
    const TickClock* time_source) {
  // Read once, at creation: a default runner that the funneled manager gets later does not change
  // where this controller posts.
  scoped_refptr<SingleThreadTaskRunner> task_runner =
      funneled_sequence_manager
          ? funneled_sequence_manager->GetTaskRunnerFromController()
          : nullptr;
  return std::unique_ptr<ThreadControllerImpl>(new ThreadControllerImpl(
      funneled_sequence_manager, std::move(task_runner), time_source));
}

ThreadControllerImpl::ThreadControllerImpl(
    SequenceManagerImpl* funneled_sequence_manager,
    scoped_refptr<SingleThreadTaskRunner> task_runner,
    const TickClock* time_source)
    : funneled_sequence_manager_(funneled_sequence_manager),
      task_runner_(std::move(task_runner)),
      associated_thread_(AssociatedThreadId::CreateUnbound()),
      message_loop_task_runner_(
          funneled_sequence_manager
              ? funneled_sequence_manager->GetTaskRunnerFromController()
              : nullptr),
      time_source_(time_source),
      work_deduplicator_(associated_thread_) {
  // A funneled manager without a default runner binds too; only with neither does the deduplicator
  // stay unbound.
  if (task_runner_ || funneled_sequence_manager_)
    work_deduplicator_.BindToCurrentThread();
  // Bound through `weak_factory_`, not the delayed factory, so that cancelling a delayed DoWork
  // leaves the immediate ones valid.
  immediate_do_work_closure_ =
      BindRepeating(&ThreadControllerImpl::DoWork, weak_factory_.GetWeakPtr(),
                    WorkType::kImmediate);
}

ThreadControllerImpl::~ThreadControllerImpl() = default;

void ThreadControllerImpl::SetSequencedTaskSource(
    SequencedTaskSource* sequence) {
  sequence_ = sequence;
}

void ThreadControllerImpl::SetWorkBatchSize(int work_batch_size) {
  // Has to be at least 1: with 0 DoWork would run no task, yet post itself again for as long as
  // work is due.
  main_sequence_only_.work_batch_size = work_batch_size;
}

void ThreadControllerImpl::WillQueueTask(PendingTask* pending_task,
                                         const char* task_queue_name) {
  task_annotator_.WillQueueTask("SequenceManager PostTask", pending_task,
                                task_queue_name);
}

void ThreadControllerImpl::ScheduleWork() {
  TRACE_EVENT0("disabled-by-default-sequence_manager",
               "ThreadControllerImpl::ScheduleWork::PostTask");
  // A funneled manager without a default runner leaves nothing to post the
  // work to: nothing runs, as without a funneled manager.
  if (!task_runner_)
    return;
  // Asked only once there is a runner, so that no request is noted as pending without a DoWork to
  // follow it.
  if (work_deduplicator_.OnWorkRequested() ==
      WorkDeduplicator::kScheduleImmediate) {
    task_runner_->PostTask(FROM_HERE, immediate_do_work_closure_);
  }
}

void ThreadControllerImpl::PostDelayedDoWork(TimeDelta delay) {
  // Has to precede GetWeakPtr below, or it would cancel the new post as well. The old task stays
  // in the runner's queue and does nothing when its time comes.
  cancelable_delayed_do_work_factory_.InvalidateWeakPtrs();
  if (!task_runner_)
    return;
  task_runner_->PostDelayedTask(
      FROM_HERE,
      BindOnce(&ThreadControllerImpl::DoWork,
               cancelable_delayed_do_work_factory_.GetWeakPtr(),
               WorkType::kDelayed),
      delay);
}

void ThreadControllerImpl::CancelDelayedDoWork() {
  // Does not touch `next_delayed_do_work`: the callers set it to the maximum themselves.
  cancelable_delayed_do_work_factory_.InvalidateWeakPtrs();
}

void ThreadControllerImpl::SetNextDelayedDoWork(LazyNow* lazy_now,
                                                TimeTicks run_time) {
  // Also covers a repeated maximum, when there is nothing to cancel.
  if (main_sequence_only_.next_delayed_do_work == run_time)
    return;
  if (run_time.is_max()) {
    CancelDelayedDoWork();
    main_sequence_only_.next_delayed_do_work = TimeTicks::Max();
    return;
  }
  // A DoWork that runs or is pending computes the delay itself.
  if (work_deduplicator_.OnDelayedWorkRequested() ==
      WorkDeduplicator::kNotNeeded) {
    // `next_delayed_do_work` keeps its old value, which DoWork compares with its own result before
    // it posts.
    return;
  }
  // A time already past gives a delay of zero: due 5 ms ago means 0, not -5 ms.
  const TimeDelta delay = std::max(TimeDelta(), run_time - lazy_now->Now());
  TRACE_EVENT1("disabled-by-default-sequence_manager",
               "ThreadControllerImpl::SetNextDelayedDoWork::PostDelayedTask",
               "delay_ms", delay.InMillisecondsF());
  main_sequence_only_.next_delayed_do_work = run_time;
  PostDelayedDoWork(delay);
}

void ThreadControllerImpl::SetTimerSlack(TimerSlack timer_slack) {
  if (funneled_sequence_manager_)
    funneled_sequence_manager_->SetTimerSlack(timer_slack);
}

// A pump passed in is destroyed on return; this controller works through `task_runner_` alone.
void ThreadControllerImpl::BindToCurrentThread(
    std::unique_ptr<MessagePump> message_pump) {}

void ThreadControllerImpl::SetTaskExecutionAllowed(bool allowed) {}

bool ThreadControllerImpl::IsTaskExecutionAllowed() const {
  return true;
}

MessagePump* ThreadControllerImpl::GetBoundMessagePump() const {
  return nullptr;
}

bool ThreadControllerImpl::ShouldQuitRunLoopWhenIdle() {
  return false;
}

bool ThreadControllerImpl::RunsTasksInCurrentSequence() {
  return task_runner_ && task_runner_->RunsTasksInCurrentSequence();
}

const TickClock* ThreadControllerImpl::GetClock() {
  return time_source_;
}

void ThreadControllerImpl::SetDefaultTaskRunner(
    scoped_refptr<SingleThreadTaskRunner> task_runner) {
  // Changes the funneled manager's runner only; DoWorks still go to `task_runner_`, which is fixed
  // at construction.
  if (funneled_sequence_manager_)
    funneled_sequence_manager_->SetTaskRunner(std::move(task_runner));
}

scoped_refptr<SingleThreadTaskRunner>
ThreadControllerImpl::GetDefaultTaskRunner() {
  if (!funneled_sequence_manager_)
    return nullptr;
  return funneled_sequence_manager_->GetTaskRunnerFromController();
}

void ThreadControllerImpl::RestoreDefaultTaskRunner() {
  // Undoes SetDefaultTaskRunner with the runner saved at construction, which may be null.
  if (funneled_sequence_manager_)
    funneled_sequence_manager_->SetTaskRunner(message_loop_task_runner_);
}

void ThreadControllerImpl::AddNestingObserver(
    RunLoop::NestingObserver* observer) {
  nesting_observer_ = observer;
  // The controller registers itself, not `observer`, so that it can keep the nesting depth for
  // DoWork and then pass the event on.
  RunLoop::AddNestingObserverOnCurrentThread(this);
}

void ThreadControllerImpl::RemoveNestingObserver(
    RunLoop::NestingObserver* observer) {
  nesting_observer_ = nullptr;
  RunLoop::RemoveNestingObserverOnCurrentThread(this);
}

const scoped_refptr<AssociatedThreadId>&
ThreadControllerImpl::GetAssociatedThread() const {
  return associated_thread_;
}

void ThreadControllerImpl::OnBeginNestedRunLoop() {
  ++main_sequence_only_.nesting_depth;
  // The nested loop may run tasks of this manager too.
  work_deduplicator_.OnWorkRequested();
  // Posted whatever the deduplicator answered. If a task of this manager started the nested loop,
  // its DoWork is still on the stack and posts no successor until that loop ends, so the loop
  // needs a DoWork of its own.
  if (task_runner_)
    task_runner_->PostTask(FROM_HERE, immediate_do_work_closure_);
  if (nesting_observer_)
    nesting_observer_->OnBeginNestedRunLoop();
}

void ThreadControllerImpl::OnExitNestedRunLoop() {
  --main_sequence_only_.nesting_depth;
  if (nesting_observer_)
    nesting_observer_->OnExitNestedRunLoop();
}

// Runs at most `work_batch_size` tasks, then picks one of three endings: post again at once,
// cancel the delayed DoWork because nothing is left, or have one posted for the next delayed task.
void ThreadControllerImpl::DoWork(WorkType work_type) {
  TRACE_EVENT0("disabled-by-default-sequence_manager",
               "ThreadControllerImpl::DoWork");
  work_deduplicator_.OnWorkStarted();
  // A task may destroy this controller and its manager.
  WeakPtr<ThreadControllerImpl> weak_ptr = weak_factory_.GetWeakPtr();

  for (int i = 0; i < main_sequence_only_.work_batch_size; i++) {
    Task* task = sequence_->SelectNextTask();
    if (!task)
      break;
    {
      TRACE_EVENT0("disabled-by-default-devtools.timeline", "RunTask");
      RX_TRACE_EVENT_SCOPED("toplevel", "ThreadControllerImpl::RunTask", 0,
                            kTaskRunEventFlags, "src_file",
                            task->posted_from.file_name(), "src_func",
                            task->posted_from.function_name());
      // Allocations made by the task are attributed to where it was posted.
      trace_event::HeapProfilerScopedTaskExecutionTracker heap_context(
          task->posted_from.file_name(), task->posted_from.program_counter());
      task_annotator_.RunTask("SequenceManager RunTask", task);
    }
    // After such a task no member may be touched, `sequence_` included. The block above has closed
    // by then, so the trace event and the heap context end on this path too.
    if (!weak_ptr)
      return;
    sequence_->DidRunTask();
    // Inside a nested loop the funneled manager's tasks get their turn
    // after each of ours.
    if (main_sequence_only_.nesting_depth > 0)
      break;
  }

  // Has to come before the delay is computed: a post that arrives later may be missed by
  // DelayTillNextTask, and DidCheckForMoreWork then reports it.
  work_deduplicator_.WillCheckForMoreWork();
  LazyNow lazy_now(time_source_);
  const TimeDelta delay_till_next_task =
      sequence_->DelayTillNextTask(&lazy_now);

  // OnSystemIdle is asked only when nothing is due; true means there is work to do now after all.
  if (delay_till_next_task <= TimeDelta() || sequence_->OnSystemIdle()) {
    if (work_deduplicator_.DidCheckForMoreWork(
            WorkDeduplicator::kIsImmediate) ==
        WorkDeduplicator::kScheduleImmediate) {
      task_runner_->PostTask(FROM_HERE, immediate_do_work_closure_);
    }
    return;
  }

  if (work_deduplicator_.DidCheckForMoreWork(WorkDeduplicator::kIsDelayed) ==
      WorkDeduplicator::kScheduleImmediate) {
    // A post came in while this DoWork was deciding.
    task_runner_->PostTask(FROM_HERE, immediate_do_work_closure_);
    return;
  }

  // Handled before the sum below, since the maximum means no task and not a time to wait for.
  if (delay_till_next_task.is_max()) {
    main_sequence_only_.next_delayed_do_work = TimeTicks::Max();
    CancelDelayedDoWork();
    return;
  }

  // Uses the LazyNow that the delay was computed with, so that the sum gives back the task's exact
  // run time. At 100 ms a delay of 15 ms gives 115; a later DoWork at 105 gets 10, again 115, and
  // posts nothing.
  const TimeTicks next_task_at = lazy_now.Now() + delay_till_next_task;
  if (next_task_at == main_sequence_only_.next_delayed_do_work)
    return;
  main_sequence_only_.next_delayed_do_work = next_task_at;
  PostDelayedDoWork(delay_till_next_task);
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
