/*
 * Admits work to the pool, runs it and counts it, so that shutdown can wait for what must finish.
 * A source enters through RegisterTaskSource; RunAndPopNextTask then asks BeforeRunTask for
 * permission, takes or clears one task, runs it in RunTask and settles the counts. Shutdown rests
 * on one atomic word, state_: blocking items move it in steps of 2, and the change that leaves
 * exactly 1 signals the event CompleteShutdown waits on. Incomplete sources have a separate count,
 * which serves the flushes. StartShutdown has to come before CompleteShutdown, because it creates
 * that event.
 */
#include "base/task/thread_pool/task_tracker.h"

#include <optional>
#include <string>
#include <utility>

#include "base/base_switches.h"
#include "base/check.h"
#include "base/command_line.h"
#include "base/debug/alias.h"
#include "base/json/json_writer.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/metrics/histogram.h"
#include "base/metrics/histogram_base.h"
#include "base/task/scoped_set_task_priority_for_current_thread.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/single_thread_task_runner.h"
#include "base/task/thread_pool/ephemeral_task_executor.h"
#include "base/threading/sequence_local_storage_map.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/trace_event/heap_profiler_allocation_context_tracker.h"
#include "base/trace_event/trace_event.h"
#include "base/values.h"

namespace base {
namespace internal {

namespace {

// The flags of the "ThreadPool_RunTask" event.
constexpr unsigned int kRunTaskTraceEventFlags = 0x8000;

// The returned text becomes part of histogram names, so changing it moves the samples to a
// histogram with another name. The empty string at the end is for a value that none of the cases
// names.
const char* PrioritySuffix(TaskPriority priority) {
  switch (priority) {
    case TaskPriority::BEST_EFFORT:
      return "BackgroundTaskPriority";
    case TaskPriority::USER_VISIBLE:
      return "UserVisibleTaskPriority";
    case TaskPriority::USER_BLOCKING:
      return "UserBlockingTaskPriority";
  }
  return "";
}

// Joins the parts with dots: "TaskLatencyMicroseconds", "Test" and BEST_EFFORT give
// "ThreadPool.TaskLatencyMicroseconds.Test.BackgroundTaskPriority". A StringPiece need not end in
// a null character, hence the appends by pointer and size.
std::string HistogramName(StringPiece kind,
                          StringPiece label,
                          TaskPriority priority) {
  std::string name("ThreadPool.");
  name.append(kind.data(), kind.size());
  name += '.';
  name.append(label.data(), label.size());
  name += '.';
  name += PrioritySuffix(priority);
  return name;
}

// The constructor fills the histogram arrays from this list. A priority left out would keep a null
// pointer there, which the recording code dereferences without a check. The enumerator values
// index arrays of three, so they must stay within 0 to 2.
constexpr TaskPriority kAllPriorities[] = {TaskPriority::BEST_EFFORT,
                                           TaskPriority::USER_VISIBLE,
                                           TaskPriority::USER_BLOCKING};

// ForCurrentProcess needs a command line that has been set up, so that is tested first; a process
// without one counts as not having the switch.
bool HasLogBestEffortTasksSwitch() {
  return CommandLine::InitializedForCurrentProcess() &&
         CommandLine::ForCurrentProcess()->HasSwitch(
             switches::kLogBestEffortTasks);
}

}  // namespace

TaskTracingInfo::TaskTracingInfo(const TaskTraits& task_traits,
                                 const char* execution_mode,
                                 const SequenceToken& sequence_token)
    : task_traits_(task_traits),
      execution_mode_(execution_mode),
      sequence_token_(sequence_token) {}

TaskTracingInfo::~TaskTracingInfo() = default;

void TaskTracingInfo::AppendAsTraceFormat(std::string* out) const {
  DictionaryValue dict;
  dict.SetString("task_priority",
                 TaskPriorityToString(task_traits_.priority()));
  dict.SetString("execution_mode", execution_mode_);
  // An invalid token, such as a default-constructed one, leaves the key out altogether, so a
  // reader of the trace must treat "sequence_token" as optional.
  if (sequence_token_.IsValid())
    dict.SetInteger("sequence_token", sequence_token_.ToInternalValue());
  std::string json;
  // A flat dictionary is never refused; the argument must be a JSON value
  // whatever happens.
  if (!JSONWriter::Write(dict, &json, 200))
    json = "{}";
  out->append(json);
}

// The switch is read once, here, so a later change to the command line does not affect this
// tracker. flush_cv_ can be bound to flush_lock_ because the class declares the lock ahead of it.
TaskTracker::TaskTracker(StringPiece histogram_label)
    : histogram_label_(histogram_label.data(), histogram_label.size()),
      has_log_best_effort_tasks_switch_(HasLogBestEffortTasksSwitch()),
      flush_cv_(&flush_lock_) {
  // Returning early leaves the histogram pointers null, so code that records must test the label
  // first, as RunTask and the heartbeat method do.
  if (histogram_label_.empty())
    return;
  for (TaskPriority priority : kAllPriorities) {
    const size_t index = static_cast<size_t>(priority);
    // Latencies from 1 microsecond to 20 milliseconds spread over 50 buckets; longer ones fall
    // into the overflow bucket. The factory returns the registered histogram when the name exists
    // already, so trackers with the same label share it.
    task_latency_histograms_[index] = Histogram::FactoryMicrosecondsTimeGet(
        HistogramName("TaskLatencyMicroseconds", histogram_label_, priority),
        TimeDelta::FromMicroseconds(1), TimeDelta::FromMilliseconds(20), 50,
        HistogramBase::kZidTargeted);
    heartbeat_latency_histograms_[index] =
        Histogram::FactoryMicrosecondsTimeGet(
            HistogramName("HeartbeatLatencyMicroseconds", histogram_label_,
                          priority),
            TimeDelta::FromMicroseconds(1), TimeDelta::FromMilliseconds(20), 50,
            HistogramBase::kZidTargeted);
    // These samples are plain counts, not times, so they come from the other factory; a count of 0
    // falls into the underflow bucket, below the minimum of 1.
    num_tasks_run_while_queuing_histograms_[index] = Histogram::FactoryGet(
        HistogramName("NumTasksRunWhileQueuing", histogram_label_, priority), 1,
        500, 50, HistogramBase::kZidTargeted);
  }
}

TaskTracker::~TaskTracker() = default;

// Passing here reserves nothing: the caller still has to register the source, and registration can
// refuse it if shutdown has moved on in between.
bool TaskTracker::WillPostTask(Task* task,
                               TaskShutdownBehavior shutdown_behavior) {
  DCHECK(task->task);
  if (HasShutdownStarted()) {
    // A BLOCK_SHUTDOWN task posted while shutdown waits is still run; a
    // delayed one, or one posted once shutdown is over, would never run.
    if (shutdown_behavior != TaskShutdownBehavior::BLOCK_SHUTDOWN ||
        !task->delayed_run_time.is_null() || IsShutdownComplete()) {
      return false;
    }
  }
  task_annotator_.WillQueueTask("ThreadPool_PostTask", task, "");
  return true;
}

// Looks at the delay and not at the shutdown behaviour. An immediate task passes even after
// shutdown has started, while a delayed one is turned back even if it is BLOCK_SHUTDOWN.
bool TaskTracker::WillPostTaskNow(const Task& task, TaskPriority priority) {
  if (!task.delayed_run_time.is_null() && HasShutdownStarted())
    return false;
  if (has_log_best_effort_tasks_switch_ &&
      priority == TaskPriority::BEST_EFFORT) {
    LOG(INFO) << task.posted_from.ToString();
  }
  return true;
}

// Admission comes before the count, so a refused source leaves num_incomplete_task_sources_
// untouched and needs no undoing. When a BLOCK_SHUTDOWN source is returned, state_ has already
// grown by 2 for it.
RegisteredTaskSource TaskTracker::RegisterTaskSource(
    scoped_refptr<TaskSource> task_source) {
  DCHECK(task_source);
  if (!BeforeQueueTaskSource(task_source->shutdown_behavior()))
    return nullptr;
  num_incomplete_task_sources_.fetch_add(1, std::memory_order_relaxed);
  return RegisteredTaskSource(std::move(task_source), this);
}

// Undoes what registration counted, so the source must report the same behaviour as it did then; a
// different answer would leave state_ off by 2. The shutdown item goes first: if it was the last,
// shutdown is complete before the flushers hear about the source.
scoped_refptr<TaskSource> TaskTracker::UnregisterTaskSource(
    scoped_refptr<TaskSource> task_source) {
  if (task_source->shutdown_behavior() ==
      TaskShutdownBehavior::BLOCK_SHUTDOWN) {
    DecrementNumItemsBlockingShutdown();
  }
  DecrementNumIncompleteTaskSources();
  return task_source;
}

// Owns the registration for one step. With two tasks in a sequence the first call hands it back
// and the second returns nothing; the registration is then destroyed, which unregisters the
// source.
RegisteredTaskSource TaskTracker::RunAndPopNextTask(
    RegisteredTaskSource task_source) {
  DCHECK(task_source);
  const TaskShutdownBehavior shutdown_behavior =
      task_source->shutdown_behavior();
  // For SKIP_ON_SHUTDOWN a true answer has also added 2 to state_, so AfterRunTask must follow or
  // shutdown would wait forever.
  const bool can_run_task = BeforeRunTask(shutdown_behavior);

  Task task;
  TaskTraits traits;
  {
    // The scope closes the transaction before the task runs, so it is not held for as long as the
    // task takes. The traits are copied out while it is still open.
    TaskSource::Transaction transaction = task_source->BeginTransaction();
    // A source shutdown forbids to run is emptied: the clearing task
    // destroys what it held, inside the source's context.
    task = can_run_task ? task_source.TakeTask(&transaction)
                        : task_source.Clear(&transaction);
    traits = transaction.traits();
  }

  RunTask(std::move(task), task_source.get(), traits);

  // When permission was refused nothing was counted, so calling AfterRunTask would take away a 2
  // that was never added. A cleared source does not raise the number of tasks run either.
  if (can_run_task) {
    num_tasks_run_.fetch_add(1, std::memory_order_relaxed);
    AfterRunTask(shutdown_behavior);
  }

  const bool task_source_must_be_queued = task_source.DidProcessTask();
  if (task_source_must_be_queued)
    return task_source;
  return nullptr;
}

// A state of 5 reads as started with two blocking items, 4 as two items and not started. The
// acquire load pairs with the add in StartShutdown, so a thread that sees the bit also sees what
// was written before it.
bool TaskTracker::HasShutdownStarted() const {
  return (state_.load(std::memory_order_acquire) & 1) != 0;
}

// Can lag behind state_: after the last decrement has left 1, this stays false until the
// signalling code has stored the flag.
bool TaskTracker::IsShutdownComplete() const {
  return shutdown_complete_.load(std::memory_order_acquire);
}

void TaskTracker::SignalShutdownEventLockRequired() {
  // The flag first: whoever the event wakes (CompleteShutdown's caller)
  // must find shutdown complete.
  shutdown_complete_.store(true, std::memory_order_release);
  shutdown_event_->Signal();
}

bool TaskTracker::StartShutdown() {
  AutoLock auto_lock(shutdown_lock_);
  // A second call must not add to the state: 1 would become 2, which reads
  // as "not started, one item".
  if (shutdown_event_)
    return false;
  // The event must exist before bit 0 is set, because a decrement that reaches 1 right after the
  // add will signal it. Manual reset keeps it signalled, so CompleteShutdown may be called late or
  // more than once.
  shutdown_event_.emplace(WaitableEvent::ResetPolicy::MANUAL,
                          WaitableEvent::InitialState::NOT_SIGNALED);
  // fetch_add returns the old value, hence the + 1. With one blocking item 2 becomes 3 and the
  // event stays unsignalled; with none 0 becomes 1 and shutdown is complete at once.
  const uint32_t new_state = state_.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (new_state == 1)
    SignalShutdownEventLockRequired();
  return true;
}

void TaskTracker::CompleteShutdown() {
  WaitableEvent* shutdown_event;
  {
    AutoLock auto_lock(shutdown_lock_);
    CHECK(shutdown_event_);
    // The event lives as long as the tracker; no lock is held while
    // waiting, so that the last blocking item can signal it.
    shutdown_event = &*shutdown_event_;
  }
  shutdown_event->Wait();
  {
    // Sources that do not block shutdown may still be registered, so their count may never reach
    // zero to wake the flushers. This broadcast lets them see that shutdown is complete.
    AutoLock auto_lock(flush_lock_);
    flush_cv_.Broadcast();
  }
  // Called after flush_lock_ is released, since it takes that lock itself.
  CallFlushCallbackForTesting();
}

// Tests again after each wake-up: a condition variable can wake without cause, and another source
// may have been registered meanwhile.
void TaskTracker::FlushForTesting() {
  AutoLock auto_lock(flush_lock_);
  while (num_incomplete_task_sources_.load(std::memory_order_acquire) != 0 &&
         !IsShutdownComplete()) {
    flush_cv_.Wait();
  }
}

// The callback is stored before the count is read, so a last source that goes away in between
// still finds it. Both threads may then try to run it, but only the one that moves it out first
// gets it.
void TaskTracker::FlushAsyncForTesting(OnceClosure flush_callback) {
  DCHECK(flush_callback);
  {
    AutoLock auto_lock(flush_lock_);
    flush_callback_for_testing_ = std::move(flush_callback);
  }
  if (num_incomplete_task_sources_.load(std::memory_order_acquire) == 0 ||
      IsShutdownComplete()) {
    CallFlushCallbackForTesting();
  }
}

bool TaskTracker::HasIncompleteTaskSourcesForTesting() const {
  return num_incomplete_task_sources_.load(std::memory_order_acquire) != 0;
}

// Changes the value and nothing else: it wakes no worker and stops no running task.
// RunAndPopNextTask does not consult the policy, so callers have to ask CanRunPriority beforehand.
void TaskTracker::SetCanRunPolicy(CanRunPolicy can_run_policy) {
  can_run_policy_.exchange(can_run_policy);
}

bool TaskTracker::CanRunPriority(TaskPriority priority) const {
  switch (GetCanRunPolicy()) {
    case CanRunPolicy::kAll:
      return true;
    case CanRunPolicy::kForegroundOnly:
      return priority != TaskPriority::BEST_EFFORT;
    case CanRunPolicy::kNone:
      return false;
  }
  return false;
}

void TaskTracker::RecordHeartbeatLatencyAndTasksRunWhileQueuingHistograms(
    TaskPriority priority,
    TimeTicks posted_time,
    int num_tasks_run_when_posted) const {
  if (histogram_label_.empty())
    return;
  GetHistogramForPriority(heartbeat_latency_histograms_, priority)
      ->AddTimeMicrosecondsGranularity(TimeTicks::Now() - posted_time);
  // The counter rises after a task has returned, so a probe that records from inside its own task
  // is not yet part of the difference.
  GetHistogramForPriority(num_tasks_run_while_queuing_histograms_, priority)
      ->Add(GetNumTasksRun() - num_tasks_run_when_posted);
}

// Builds the thread's context from scoped objects, and their destruction in reverse order takes it
// down again. The source is borrowed and must outlive the call; RunAndPopNextTask keeps the
// registration alive meanwhile.
void TaskTracker::RunTask(Task task,
                          TaskSource* task_source,
                          const TaskTraits& traits) {
  // A clearing task never waited in a queue: it has no latency to record.
  if (!histogram_label_.empty() && !task.queue_time.is_null()) {
    GetHistogramForPriority(task_latency_histograms_, traits.priority())
        ->AddTimeMicrosecondsGranularity(TimeTicks::Now() - task.queue_time);
  }

  const TaskSource::ExecutionEnvironment environment =
      task_source->GetExecutionEnvironment();

  const ScopedSetSequenceTokenForCurrentThread
      scoped_set_sequence_token_for_current_thread(environment.token);
  const ScopedSetTaskPriorityForCurrentThread
      scoped_set_task_priority_for_current_thread(traits.priority());
  // A source with no storage of its own (a one-task sequence) still gives
  // its task a map, destroyed right after it.
  std::optional<SequenceLocalStorageMap> local_storage_map;
  if (!environment.sequence_local_storage)
    local_storage_map.emplace();
  // Declared after the local map, so the thread stops pointing at that map before it is destroyed.
  const ScopedSetSequenceLocalStorageMapForCurrentThread
      scoped_set_sequence_local_storage_map_for_current_thread(
          environment.sequence_local_storage
              ? environment.sequence_local_storage
              : &local_storage_map.value());

  // Optionals, so that what is created inside the switch lasts until the task is done. Parallel
  // and job work leaves them empty, having no runner to present as current.
  std::optional<SequencedTaskRunnerHandle> sequenced_task_runner_handle;
  std::optional<ThreadTaskRunnerHandle> thread_task_runner_handle;
  std::optional<EphemeralTaskExecutor> ephemeral_task_executor;
  switch (task_source->execution_mode()) {
    case TaskSource::ExecutionMode::kJob:
    case TaskSource::ExecutionMode::kParallel:
      break;
    case TaskSource::ExecutionMode::kSequenced: {
      DCHECK(task_source->task_runner());
      // The cast is unchecked and rests on the execution mode: a kSequenced source must carry a
      // SequencedTaskRunner.
      auto* const sequenced_task_runner =
          static_cast<SequencedTaskRunner*>(task_source->task_runner());
      sequenced_task_runner_handle.emplace(
          scoped_refptr<SequencedTaskRunner>(sequenced_task_runner));
      // The second argument is null because a sequence has no single-thread runner to offer; the
      // case below passes its runner for both.
      ephemeral_task_executor.emplace(sequenced_task_runner, nullptr);
      break;
    }
    case TaskSource::ExecutionMode::kSingleThread: {
      DCHECK(task_source->task_runner());
      auto* const single_thread_task_runner =
          static_cast<SingleThreadTaskRunner*>(task_source->task_runner());
      // ThreadTaskRunnerHandle answers for the sequenced handle as well, so no second handle is
      // made here.
      thread_task_runner_handle.emplace(
          scoped_refptr<SingleThreadTaskRunner>(single_thread_task_runner));
      ephemeral_task_executor.emplace(single_thread_task_runner,
                                      single_thread_task_runner);
      break;
    }
  }

  {
    RX_TRACE_EVENT_SCOPED("toplevel", "ThreadPool_RunTask", 0,
                          kRunTaskTraceEventFlags, "src_file",
                          task.posted_from.file_name(), "src_func",
                          task.posted_from.function_name());
    // The heap profiler attributes the task's allocations to its posting
    // site.
    const trace_event::HeapProfilerScopedTaskExecutionTracker
        heap_profiler_task_context(task.posted_from.file_name(),
                                   task.posted_from.program_counter());
    {
      RX_TRACE_EVENT_SCOPED(
          "thread_pool", "ThreadPool_TaskInfo", 0, TRACE_EVENT_FLAG_NONE,
          "task_info",
          std::make_unique<TaskTracingInfo>(
              traits, ExecutionModeToString(task_source->execution_mode()),
              environment.token));

      // The behaviour only selects the stack frame here; whether the task may run was settled
      // before it was taken.
      RunTaskWithShutdownBehavior(task, traits.shutdown_behavior());

      // What the closure bound goes inside the task's context.
      task.task = OnceClosure();
    }
  }
  // The executor goes first (it puts back its predecessor), then the
  // handles, then the scopes above.
  ephemeral_task_executor.reset();
}

// A BLOCK_SHUTDOWN source is counted for as long as it is registered, so shutdown waits for its
// queued tasks too, not just the running one. The other behaviours only need bit 0 to be clear and
// add nothing.
bool TaskTracker::BeforeQueueTaskSource(
    TaskShutdownBehavior shutdown_behavior) {
  if (shutdown_behavior == TaskShutdownBehavior::BLOCK_SHUTDOWN)
    return TryIncrementNumItemsBlockingShutdown(/*after_shutdown_start=*/true);
  return !HasShutdownStarted();
}

bool TaskTracker::BeforeRunTask(TaskShutdownBehavior shutdown_behavior) {
  switch (shutdown_behavior) {
    case TaskShutdownBehavior::BLOCK_SHUTDOWN:
      // Counted from its registration.
      return true;
    case TaskShutdownBehavior::SKIP_ON_SHUTDOWN:
      // Counted while it runs, so that shutdown waits for it.
      return TryIncrementNumItemsBlockingShutdown(
          /*after_shutdown_start=*/false);
    case TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN:
      // Not counted, so shutdown can complete while such a task is still running.
      return !HasShutdownStarted();
  }
  return false;
}

// BLOCK_SHUTDOWN keeps its count until the source is unregistered, and CONTINUE_ON_SHUTDOWN never
// had one.
void TaskTracker::AfterRunTask(TaskShutdownBehavior shutdown_behavior) {
  if (shutdown_behavior == TaskShutdownBehavior::SKIP_ON_SHUTDOWN)
    DecrementNumItemsBlockingShutdown();
}

bool TaskTracker::TryIncrementNumItemsBlockingShutdown(
    bool after_shutdown_start) {
  // One compare-and-swap decides against the count itself: checking a
  // completion flag after adding would let an item in between the removal
  // that left none and the signal, and nothing would ever run it.
  uint32_t state = state_.load(std::memory_order_acquire);
  for (;;) {
    // An even state admits both kinds. At 3 a blocking registration still gets in and makes it 5,
    // but a SKIP_ON_SHUTDOWN run does not. At 1 both are refused, so 1 is final and the event is
    // signalled once.
    if ((state & 1) != 0 && (!after_shutdown_start || state == 1))
      return false;
    // A failed exchange loads the current value into `state`, so the next round judges fresh data.
    // The weak form may also fail without any change, which the loop absorbs.
    if (state_.compare_exchange_weak(state, state + 2,
                                     std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
      return true;
    }
  }
}

// Going from 5 to 3 leaves an item and 2 to 0 happens before shutdown, so neither signals; 3 to 1
// does. Each call must match a successful increment, or the unsigned value would wrap.
void TaskTracker::DecrementNumItemsBlockingShutdown() {
  const uint32_t new_state = state_.fetch_sub(2, std::memory_order_acq_rel) - 2;
  // 1: shutdown has started and nothing blocks it any more.
  if (new_state != 1)
    return;
  AutoLock auto_lock(shutdown_lock_);
  SignalShutdownEventLockRequired();
}

void TaskTracker::DecrementNumIncompleteTaskSources() {
  const int32_t prev =
      num_incomplete_task_sources_.fetch_sub(1, std::memory_order_acq_rel);
  DCHECK_GE(prev, 1);
  if (prev != 1)
    return;
  {
    // The count changed outside this lock, but a flusher tests it while holding the lock. By the
    // time the lock is free here, a flusher that saw the old count is already waiting and cannot
    // miss the broadcast.
    AutoLock auto_lock(flush_lock_);
    // Every flusher waits for the same condition: wake them all.
    flush_cv_.Broadcast();
  }
  CallFlushCallbackForTesting();
}

// The callback is moved out under the lock and run after its release, so it may call the flush
// methods itself without deadlock.
void TaskTracker::CallFlushCallbackForTesting() {
  OnceClosure flush_callback;
  {
    AutoLock auto_lock(flush_lock_);
    flush_callback = std::move(flush_callback_for_testing_);
  }
  if (flush_callback)
    std::move(flush_callback).Run();
}

// noinline keeps this frame on the stack. The line number, kept alive by Alias, makes the three
// bodies differ so that the linker does not fold them into one, and its use after the call rules
// out a tail call that would drop the frame.
__attribute__((noinline)) void TaskTracker::RunContinueOnShutdown(Task& task) {
  const int line_number = __LINE__;
  task_annotator_.RunTask("ThreadPool_RunTask_ContinueOnShutdown", &task);
  debug::Alias(&line_number);
}

__attribute__((noinline)) void TaskTracker::RunSkipOnShutdown(Task& task) {
  const int line_number = __LINE__;
  task_annotator_.RunTask("ThreadPool_RunTask_SkipOnShutdown", &task);
  debug::Alias(&line_number);
}

__attribute__((noinline)) void TaskTracker::RunBlockShutdown(Task& task) {
  const int line_number = __LINE__;
  task_annotator_.RunTask("ThreadPool_RunTask_BlockShutdown", &task);
  debug::Alias(&line_number);
}

void TaskTracker::RunTaskWithShutdownBehavior(
    Task& task,
    TaskShutdownBehavior shutdown_behavior) {
  switch (shutdown_behavior) {
    case TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN:
      RunContinueOnShutdown(task);
      return;
    case TaskShutdownBehavior::SKIP_ON_SHUTDOWN:
      RunSkipOnShutdown(task);
      return;
    case TaskShutdownBehavior::BLOCK_SHUTDOWN:
      RunBlockShutdown(task);
      return;
  }
}

HistogramBase* TaskTracker::GetHistogramForPriority(
    const std::array<HistogramBase*, 3>& histograms,
    TaskPriority priority) const {
  return histograms[static_cast<size_t>(priority)];
}

}  // namespace internal
}  // namespace base
