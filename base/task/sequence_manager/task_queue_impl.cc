/*
 * Takes tasks posted from different threads and feeds them to the main thread's two work queues.
 * An immediate post goes into an incoming deque under any_thread_lock_, and the immediate work
 * queue takes that deque over whole when it is empty. A delayed post ends up in a heap owned by
 * the main thread, from which MoveReadyDelayedTasksToWorkQueue moves it once it is due. Fences are
 * enqueue orders that hold back later tasks. Settings that posting threads need are kept twice, in
 * main_thread_only() and any_thread_, and must change together. UnregisterTaskQueue has to run
 * before destruction.
 */
#include "base/task/sequence_manager/task_queue_impl.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/bind.h"
#include "base/check.h"
#include "base/location.h"
#include "base/strings/stringprintf.h"
#include "base/task/sequence_manager/associated_thread_id.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/time_domain.h"
#include "base/task/task_observer.h"
#include "base/threading/thread_restrictions.h"
#include "base/trace_event/blame_context.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/traced_value.h"

namespace base {
namespace sequence_manager {
namespace internal {

// Keeps a raw pointer to the queue. Runners share ownership of this object and may outlive the
// queue, so outer_ is touched only while an operation token is held.
TaskQueueImpl::GuardedTaskPoster::GuardedTaskPoster(TaskQueueImpl* outer)
    : outer_(outer) {}

TaskQueueImpl::GuardedTaskPoster::~GuardedTaskPoster() = default;

// The token stays alive until the post has returned, which is what makes
// ShutdownAndWaitForZeroOperations wait for a post in progress. False means that the task was not
// queued and will not run.
bool TaskQueueImpl::GuardedTaskPoster::PostTask(PostedTask&& task) {
  // A refused task is destroyed, with its closure, when the caller's
  // PostedTask goes, before the post returns.
  OperationsController::OperationToken token =
      operations_controller_.TryBeginOperation();
  if (!token)
    return false;
  outer_->PostTask(std::move(task));
  return true;
}

// The runner owns references to the poster and the thread id but not to the queue. A runner kept
// after the queue is gone can therefore still be called, and its posts return false.
TaskQueueImpl::TaskRunner::TaskRunner(
    scoped_refptr<GuardedTaskPoster> task_poster,
    scoped_refptr<AssociatedThreadId> associated_thread,
    TaskType task_type)
    : task_poster_(std::move(task_poster)),
      associated_thread_(std::move(associated_thread)),
      task_type_(task_type) {}

TaskQueueImpl::TaskRunner::~TaskRunner() = default;

bool TaskQueueImpl::TaskRunner::PostDelayedTask(const Location& location,
                                                OnceClosure callback,
                                                TimeDelta delay) {
  // The task carries a reference to this runner, so the runner lives at least as long as the tasks
  // posted through it.
  return task_poster_->PostTask(PostedTask(this, std::move(callback), location,
                                           delay, Nestable::kNestable,
                                           task_type_));
}

bool TaskQueueImpl::TaskRunner::PostNonNestableDelayedTask(
    const Location& location,
    OnceClosure callback,
    TimeDelta delay) {
  return task_poster_->PostTask(PostedTask(this, std::move(callback), location,
                                           delay, Nestable::kNonNestable,
                                           task_type_));
}

bool TaskQueueImpl::TaskRunner::RunsTasksInCurrentSequence() const {
  // Answers from the shared thread id without touching the queue, so it works after the queue has
  // been unregistered.
  return associated_thread_->IsBoundToCurrentThread();
}

TaskQueueImpl::DelayedIncomingQueue::DelayedIncomingQueue() = default;
TaskQueueImpl::DelayedIncomingQueue::~DelayedIncomingQueue() = default;

// The standard heap functions put the greatest element on top. Calling a task "less" when it runs
// later turns that round, so the top is the earliest task. With run times 30, 10 and 20 the top is
// 10, and equal times fall back to posting order.
bool TaskQueueImpl::DelayedIncomingQueue::RunsLater::operator()(
    const Task& a,
    const Task& b) const {
  if (a.delayed_run_time != b.delayed_run_time)
    return a.delayed_run_time > b.delayed_run_time;
  // The full sequence order: the 32-bit sequence_num wraps after 2^31 posts.
  return a.sequence_order() > b.sequence_order();
}

// The flag is read before the move, as the task must not be relied on afterwards.
// pending_high_res_tasks_ has to match the number of is_high_res tasks in the heap, because
// UpdateDelayedWakeUpImpl picks the wake-up resolution from it.
void TaskQueueImpl::DelayedIncomingQueue::push(Task task) {
  if (task.is_high_res)
    ++pending_high_res_tasks_;
  queue_.push_back(std::move(task));
  std::push_heap(queue_.begin(), queue_.end(), RunsLater());
}

// Removes and returns the earliest task. pop_heap first moves it to the back of the vector, where
// it can be moved out without disturbing the heap order of the rest. References obtained from
// top() are no longer good after this call.
Task TaskQueueImpl::DelayedIncomingQueue::take_top() {
  CHECK(!queue_.empty());
  std::pop_heap(queue_.begin(), queue_.end(), RunsLater());
  Task task = std::move(queue_.back());
  queue_.pop_back();
  if (task.is_high_res)
    --pending_high_res_tasks_;
  return task;
}

// The high-resolution count travels with its tasks. Swapping with a fresh local queue is how the
// callers detach all delayed tasks at once.
void TaskQueueImpl::DelayedIncomingQueue::swap(DelayedIncomingQueue* other) {
  queue_.swap(other->queue_);
  std::swap(pending_high_res_tasks_, other->pending_high_res_tasks_);
}

// Removing from the middle of the vector breaks both the heap order and the count, so both are
// rebuilt from what is left. With three high-resolution tasks of which one is cancelled, the count
// is set to 2.
void TaskQueueImpl::DelayedIncomingQueue::SweepCancelledTasks() {
  queue_.erase(
      std::remove_if(queue_.begin(), queue_.end(),
                     [](const Task& task) { return task.IsCancelled(); }),
      queue_.end());
  pending_high_res_tasks_ = static_cast<size_t>(
      std::count_if(queue_.begin(), queue_.end(),
                    [](const Task& task) { return task.is_high_res; }));
  std::make_heap(queue_.begin(), queue_.end(), RunsLater());
}

// Pops one task at a time, so the order of destruction is defined, which clear() would not
// promise. "Last" is the back of the heap's array, which need not be the task with the latest run
// time.
void TaskQueueImpl::DelayedIncomingQueue::DestroyTasksLastFirst() {
  while (!queue_.empty())
    queue_.pop_back();
  pending_high_res_tasks_ = 0;
}

// Lists the tasks in the order of the heap's array: the first is the next to run, but the rest are
// not sorted by run time.
void TaskQueueImpl::DelayedIncomingQueue::AsValue(
    TimeTicks now,
    trace_event::TracedValue* state) const {
  for (const Task& task : queue_)
    TaskAsValue(task, now, state);
}

// State shared with posting threads, read and written under any_thread_lock_. It starts with the
// same time domain as the main thread's copy.
TaskQueueImpl::AnyThread::AnyThread(TimeDomain* time_domain)
    : time_domain(time_domain) {}

TaskQueueImpl::AnyThread::~AnyThread() = default;

// State that the main thread uses without a lock. Both work queues exist from the start and are
// replaced, not removed, on unregistering, so other methods use them without a null check.
TaskQueueImpl::MainThreadOnly::MainThreadOnly(TaskQueueImpl* task_queue,
                                              TimeDomain* time_domain)
    : time_domain(time_domain),
      delayed_work_queue(
          std::make_unique<WorkQueue>(task_queue,
                                      "delayed",
                                      WorkQueue::QueueType::kDelayed)),
      immediate_work_queue(
          std::make_unique<WorkQueue>(task_queue,
                                      "immediate",
                                      WorkQueue::QueueType::kImmediate)) {}

TaskQueueImpl::MainThreadOnly::~MainThreadOnly() = default;

// Without a sequence manager the queue is bound to the constructing thread and its poster goes on
// refusing. That matters because the posting methods use sequence_manager_ without checking it.
TaskQueueImpl::TaskQueueImpl(SequenceManagerImpl* sequence_manager,
                             TimeDomain* time_domain,
                             const TaskQueue::Spec& spec)
    : name_(spec.name),
      sequence_manager_(sequence_manager),
      associated_thread_(sequence_manager
                             ? sequence_manager->associated_thread()
                             : AssociatedThreadId::CreateBound()),
      task_poster_(MakeRefCounted<GuardedTaskPoster>(this)),
      any_thread_(time_domain),
      main_thread_only_(this, time_domain),
      should_monitor_quiescence_(spec.should_monitor_quiescence),
      should_notify_observers_(spec.should_notify_observers),
      delayed_fence_allowed_(spec.delayed_fence_allowed) {
  // The poster starts out refusing; only a queue with a manager, fully
  // built, accepts posts.
  if (sequence_manager_) {
    empty_queues_to_reload_handle_ =
        sequence_manager_->GetFlagToRequestReloadForEmptyQueue(this);
    // Last step of construction: from here another thread holding a runner could enter PostTask,
    // which needs the reload flag handle set just above.
    task_poster_->StartAcceptingOperations();
  }
}

TaskQueueImpl::~TaskQueueImpl() {
  // A registered queue could still be posted to through its runners.
  CHECK(!sequence_manager_ || IsUnregistered())
      << "a task queue must be unregistered before it is destroyed";
}

scoped_refptr<SingleThreadTaskRunner> TaskQueueImpl::CreateTaskRunner(
    TaskType task_type) const {
  // Each call makes a new runner, but all share one poster, so shutting that down once stops every
  // runner of the queue.
  return MakeRefCounted<TaskRunner>(task_poster_, associated_thread_,
                                    task_type);
}

// Shuts the queue down in a fixed order: stop posts, clear the shared state, leave the time
// domain, detach all tasks, then destroy them. Because it waits for posts in progress, it must not
// be called from inside a post to this same queue, which would wait for itself.
void TaskQueueImpl::UnregisterTaskQueue() {
  TRACE_EVENT0("base", "TaskQueueImpl::UnregisterTaskQueue");
  {
    // Posters already inside the queue finish first; from here on every
    // post through any runner of this queue is refused.
    ScopedAllowBaseSyncPrimitivesOutsideBlockingScope allow_wait(FROM_HERE);
    task_poster_->ShutdownAndWaitForZeroOperations();
  }

  // Filled by a swap under the lock and cleared at the end, so that no task destructor runs with
  // any_thread_lock_ held. Such a destructor may call back into the queue, and the lock cannot be
  // taken twice by one thread.
  ChunkedTaskDeque immediate_incoming_queue;
  {
    AutoLock lock(any_thread_lock_);
    any_thread_.unregistered = true;
    any_thread_.time_domain = nullptr;
    any_thread_.task_queue_observer = nullptr;
    any_thread_.on_task_ready_handler = OnTaskReadyHandler();
    immediate_incoming_queue.swap(any_thread_.immediate_incoming_queue);
  }

  if (main_thread_only().time_domain)
    main_thread_only().time_domain->UnregisterQueue(this);
  main_thread_only().on_task_completed_handler = OnTaskCompletedHandler();
  main_thread_only().time_domain = nullptr;
  main_thread_only().task_queue_observer = nullptr;
  // The flag can be released only after posting has been shut down, since PostImmediateTaskImpl
  // raises it through this handle.
  empty_queues_to_reload_handle_.ReleaseAtomicFlag();

  // The queue keeps empty work queues, so that it still answers queries
  // until it is deleted.
  DelayedIncomingQueue delayed_incoming_queue;
  // Taking the heap away here means that a destructor asking for the queue's size finds it already
  // empty instead of half torn down.
  delayed_incoming_queue.swap(&main_thread_only().delayed_incoming_queue);
  std::unique_ptr<WorkQueue> immediate_work_queue =
      std::exchange(main_thread_only().immediate_work_queue,
                    std::make_unique<WorkQueue>(
                        this, "immediate", WorkQueue::QueueType::kImmediate));
  std::unique_ptr<WorkQueue> delayed_work_queue =
      std::exchange(main_thread_only().delayed_work_queue,
                    std::make_unique<WorkQueue>(
                        this, "delayed", WorkQueue::QueueType::kDelayed));

  // Everything is detached before any task is destroyed, so that a task
  // destructor that posts to this queue is refused.
  immediate_work_queue.reset();
  delayed_work_queue.reset();
  delayed_incoming_queue.DestroyTasksLastFirst();
  immediate_incoming_queue.clear();
}

bool TaskQueueImpl::IsUnregistered() const {
  AutoLock lock(any_thread_lock_);
  return any_thread_.unregistered;
}

// Counts delayed tasks that are not due yet and cancelled tasks that have not been swept, so a
// queue with nothing to run now can still be non-empty. The first three containers belong to the
// main thread and need no lock.
bool TaskQueueImpl::IsEmpty() const {
  if (!main_thread_only().delayed_work_queue->Empty() ||
      !main_thread_only().delayed_incoming_queue.empty() ||
      !main_thread_only().immediate_work_queue->Empty()) {
    return false;
  }
  AutoLock lock(any_thread_lock_);
  return any_thread_.immediate_incoming_queue.empty();
}

// With 2 ready delayed tasks, 3 waiting for their time, 1 in the immediate work queue and 4
// incoming, the result is 10. Cancelled tasks count until they are removed.
size_t TaskQueueImpl::GetNumberOfPendingTasks() const {
  size_t task_count = main_thread_only().delayed_work_queue->Size() +
                      main_thread_only().delayed_incoming_queue.size() +
                      main_thread_only().immediate_work_queue->Size();
  AutoLock lock(any_thread_lock_);
  return task_count + any_thread_.immediate_incoming_queue.size();
}

// Tells whether some task is ready by time alone. Fences and the enabled state are not looked at,
// so true does not mean that the selector may run the task; CouldTaskRun answers that for a given
// order.
bool TaskQueueImpl::HasTaskToRunImmediately() const {
  if (!main_thread_only().delayed_work_queue->Empty() ||
      !main_thread_only().immediate_work_queue->Empty()) {
    return true;
  }
  // A delayed task can be due while still in the heap, because it leaves only when
  // MoveReadyDelayedTasksToWorkQueue next runs. The top has the earliest run time, so looking at
  // it is enough.
  if (!main_thread_only().delayed_incoming_queue.empty() &&
      main_thread_only().time_domain &&
      main_thread_only().delayed_incoming_queue.top().delayed_run_time <=
          main_thread_only().time_domain->Now()) {
    return true;
  }
  AutoLock lock(any_thread_lock_);
  return !any_thread_.immediate_incoming_queue.empty();
}

// Runs on the posting thread, with the poster's token held. Only a delay of exactly zero takes the
// immediate path; otherwise the calling thread decides whether the delayed heap can be reached
// directly.
void TaskQueueImpl::PostTask(PostedTask&& task) {
  if (task.delay.is_zero()) {
    PostImmediateTaskImpl(std::move(task));
    return;
  }
  PostDelayedTaskImpl(std::move(task),
                      !associated_thread_->IsBoundToCurrentThread());
}

// Appends the task under the lock and wakes the main thread if it would not otherwise look. Also
// used by PushOntoDelayedIncomingQueue to carry a delayed task across threads. An empty callback
// is a fatal error here, at the post, where the culprit is still on the stack.
void TaskQueueImpl::PostImmediateTaskImpl(PostedTask&& task) {
  CHECK(task.callback);
  bool should_schedule_work = false;
  {
    AutoLock lock(any_thread_lock_);
    // The time domain is read under the lock because SetTimeDomain can replace it from the main
    // thread. LazyNow puts off reading the clock until something asks for the time.
    LazyNow lazy_now = any_thread_.time_domain->CreateLazyNow();
    // A queue that allows delayed fences needs the queue time of every immediate task:
    // TakeImmediateIncomingQueueTasksLocked compares it with the fence's time.
    if (sequence_manager_->GetAddQueueTimeToTasks() || delayed_fence_allowed_)
      task.queue_time = lazy_now.Now();

    // Taken inside the lock so that numbers rise from front to back of the incoming queue. The
    // fence methods judge the whole queue by its front task and would be wrong if two posters
    // could append in the opposite order to their numbers.
    const EnqueueOrder sequence_number =
        sequence_manager_->GetNextSequenceNumber();
    const bool was_immediate_incoming_queue_empty =
        any_thread_.immediate_incoming_queue.empty();
    // An immediate task has a null run time and its enqueue order is fixed now, equal to its
    // sequence number. The reference may be used only until the lock is released, since the main
    // thread can then swap the deque away.
    Task& queued_task = any_thread_.immediate_incoming_queue.emplace_back(
        std::move(task), TimeTicks(), sequence_number, sequence_number);

    // The handler runs on the posting thread with any_thread_lock_ held, so it must not post to
    // this queue or call its methods that take the lock.
    if (any_thread_.on_task_ready_handler)
      any_thread_.on_task_ready_handler.Run(queued_task, &lazy_now);
    sequence_manager_->WillQueueTask(&queued_task, name_);
    MaybeReportIpcTaskQueuedFromAnyThreadLocked(queued_task);

    // Only the first task into an empty queue needs the thread's attention:
    // later ones are found with it.
    if (was_immediate_incoming_queue_empty &&
        any_thread_.immediate_work_queue_empty) {
      // Raised under the lock, like the places that lower it, so the flag and
      // immediate_work_queue_empty cannot drift apart. It is raised even when no wake-up is asked
      // for, so a disabled or fenced queue is still reloaded at the next chance.
      empty_queues_to_reload_handle_.SetActive(true);
      should_schedule_work =
          any_thread_.post_immediate_task_should_schedule_work;
    }
  }
  // Outside the lock: waking the thread may take the pump's own locks.
  if (should_schedule_work)
    sequence_manager_->ScheduleWork();
  // Must stay outside the block above, because it takes any_thread_lock_ itself.
  TraceQueueSize();
}

// Turns the delay into a run time as of the post. The sequence number also dates from the post, so
// equal run times keep posting order, while the enqueue order is left unset until the task is due.
void TaskQueueImpl::PostDelayedTaskImpl(PostedTask&& task, bool cross_thread) {
  CHECK(task.callback);
  const EnqueueOrder sequence_number =
      sequence_manager_->GetNextSequenceNumber();
  if (cross_thread) {
    TimeTicks now;
    {
      AutoLock lock(any_thread_lock_);
      now = any_thread_.time_domain->Now();
    }
    // The run time is fixed on the posting thread, so time spent getting to the main thread does
    // not lengthen the delay: posted at 100 ms with a delay of 50 ms, the task is due at 150 ms
    // even if it arrives at 140 ms.
    const TimeTicks run_time = now + task.delay;
    if (sequence_manager_->GetAddQueueTimeToTasks())
      task.queue_time = now;
    PushOntoDelayedIncomingQueue(Task(std::move(task), run_time,
                                      sequence_number, EnqueueOrder(),
                                      WakeUpResolution::kLow));
    return;
  }
  // On the main thread its own copy of the time domain is enough, with no lock.
  const TimeTicks now = main_thread_only().time_domain->Now();
  const TimeTicks run_time = now + task.delay;
  if (sequence_manager_->GetAddQueueTimeToTasks())
    task.queue_time = now;
  PushOntoDelayedIncomingQueueFromMainThread(
      Task(std::move(task), run_time, sequence_number, EnqueueOrder(),
           WakeUpResolution::kLow),
      now, /*notify_task_annotator=*/true);
}

// Main thread only. notify_task_annotator is false for a task that came from another thread,
// because PushOntoDelayedIncomingQueue announced it at the post and it must not be announced
// twice.
void TaskQueueImpl::PushOntoDelayedIncomingQueueFromMainThread(
    Task pending_task,
    TimeTicks now,
    bool notify_task_annotator) {
  if (notify_task_annotator) {
    sequence_manager_->WillQueueTask(&pending_task, name_);
    MaybeReportIpcTaskQueuedFromMainThread(pending_task);
  }
  main_thread_only().delayed_incoming_queue.push(std::move(pending_task));
  LazyNow lazy_now(now);
  // The new task may have become the top of the heap and so need an earlier wake-up. If it has
  // not, the wake-up compares equal and nothing is sent.
  UpdateDelayedWakeUp(&lazy_now);
  TraceQueueSize();
}

// May run on any thread. The delayed task is announced here, where its poster is still on the
// stack; the task that carries it is announced separately by PostImmediateTaskImpl.
void TaskQueueImpl::PushOntoDelayedIncomingQueue(Task pending_task) {
  sequence_manager_->WillQueueTask(&pending_task, name_);
  MaybeReportIpcTaskQueuedFromAnyThreadUnlocked(pending_task);

  // The delayed heap belongs to the main thread: the task travels there as
  // an immediate, non-nestable task of its own.
  scoped_refptr<SequencedTaskRunner> task_runner = pending_task.task_runner;
  // Runner and type are copied out beforehand because pending_task is moved into the closure
  // within the same call, and the order in which arguments are evaluated is not fixed.
  const TaskType task_type = pending_task.task_type;
  PostImmediateTaskImpl(
      PostedTask(std::move(task_runner),
                 BindOnce(&TaskQueueImpl::ScheduleDelayedWorkTask,
                          Unretained(this), std::move(pending_task)),
                 FROM_HERE, TimeDelta(), Nestable::kNonNestable, task_type));
}

// Runs on the main thread as the body of the carrier task. The task may have fallen due on the
// way: with a run time of 150 ms it goes into the heap if it arrives at 140 ms, but takes the
// other branch at 160 ms.
void TaskQueueImpl::ScheduleDelayedWorkTask(Task pending_task) {
  const TimeTicks now = main_thread_only().time_domain->Now();
  if (now < pending_task.delayed_run_time) {
    PushOntoDelayedIncomingQueueFromMainThread(std::move(pending_task), now,
                                               false);
  } else {
    // Already due: it enters the delayed work queue now, at the time it
    // arrived.
    pending_task.delayed_run_time = now;
    // It goes through the heap, not straight to the work queue, so that tasks due before it are
    // moved first and it gets its enqueue order like the rest. If it arrives at 160 ms, a task due
    // at 155 ms still goes ahead of it.
    main_thread_only().delayed_incoming_queue.push(std::move(pending_task));
    LazyNow lazy_now(now);
    MoveReadyDelayedTasksToWorkQueue(&lazy_now);
  }
  TraceQueueSize();
}

// Moves due tasks in run-time order and stops at the first live one that is still in the future.
// Cancelled tasks that reach the top are dropped whatever their time, so they cause no wake-up.
void TaskQueueImpl::MoveReadyDelayedTasksToWorkQueue(LazyNow* lazy_now) {
  {
    // One notification of the sets for the whole batch.
    WorkQueue::TaskPusher pusher =
        main_thread_only().delayed_work_queue->CreateTaskPusher();
    DelayedIncomingQueue& delayed_incoming_queue =
        main_thread_only().delayed_incoming_queue;
    while (!delayed_incoming_queue.empty()) {
      const Task& top = delayed_incoming_queue.top();
      sequence_manager_->SetAsyncStackCrashKey(top);
      if (top.IsCancelled()) {
        delayed_incoming_queue.take_top();
        continue;
      }
      if (top.delayed_run_time > lazy_now->Now())
        break;
      if (main_thread_only().delayed_fence) {
        const TimeTicks task_time = top.delayed_run_time.is_null()
                                        ? top.queue_time
                                        : top.delayed_run_time;
        // The delayed fence becomes real at the first task due at or after its time. InsertFence
        // takes a sequence number before this task gets its own: if the fence is 40, the task
        // becomes at least 41 and is held back, while tasks moved earlier in the loop have lower
        // orders and pass.
        if (task_time >= *main_thread_only().delayed_fence) {
          InsertFence(TaskQueue::InsertFencePosition::kNow);
          main_thread_only().delayed_fence.reset();
        }
      }
      // `top` refers into the heap, so everything that needs it has to come before this line.
      Task task = delayed_incoming_queue.take_top();
      // The order is given when the task becomes ready, which places it among immediate tasks by
      // readiness and not by posting. A task posted as number 12 that falls due when 80 is next
      // runs behind an immediate task numbered 79.
      task.set_enqueue_order(sequence_manager_->GetNextSequenceNumber());
      if (main_thread_only().on_task_ready_handler)
        main_thread_only().on_task_ready_handler.Run(task, lazy_now);
      pusher.Push(std::move(task));
    }
  }
  // The heap has a new top, or none, so the wake-up is worked out again. This follows the pusher's
  // scope, because the update also asks whether the delayed work queue is empty.
  UpdateDelayedWakeUp(lazy_now);
}

// Runs on the main thread for a queue whose reload flag was raised. The null TimeTicks passed to
// the observer stands for work that is ready now, as opposed to a future wake-up time.
void TaskQueueImpl::ReloadEmptyImmediateWorkQueue() {
  // The flag may have been raised for tasks that the work queue already
  // took when it ran dry; it takes the rest the next time.
  if (!main_thread_only().immediate_work_queue->Empty())
    return;
  main_thread_only().immediate_work_queue->ReloadEmptyImmediateQueue();
  if (main_thread_only().task_queue_observer && IsQueueEnabled())
    main_thread_only().task_queue_observer->OnQueueNextWakeUpChanged(
        TimeTicks());
}

void TaskQueueImpl::TakeImmediateIncomingQueueTasks(ChunkedTaskDeque* queue) {
  AutoLock lock(any_thread_lock_);
  TakeImmediateIncomingQueueTasksLocked(queue);
}

// Hands the whole incoming deque over by a swap, so the lock is held briefly however many tasks
// there are, unless a delayed fence has to be looked for. The caller must hold any_thread_lock_
// and be on the main thread.
void TaskQueueImpl::TakeImmediateIncomingQueueTasksLocked(
    ChunkedTaskDeque* queue) {
  // The swap puts the caller's deque in place of the incoming one. Any tasks left in it would land
  // among the incoming tasks, ahead of later posts and out of the caller's sight.
  CHECK(queue->empty());
  queue->swap(any_thread_.immediate_incoming_queue);
  // The incoming queue now holds the emptied storage.
  any_thread_.immediate_incoming_queue.MaybeShrinkQueue();

  // A delayed fence turns into a real one at the first immediate task
  // posted at or after its time.
  if (main_thread_only().delayed_fence) {
    for (size_t i = 0; i < queue->size(); ++i) {
      const Task& task = queue->at(i);
      // For a fence at 500 ms and tasks 11, 12 and 13 queued at 480, 505 and 510 ms, the second is
      // the first match and the fence becomes 12. Task 11 is below it and may run; 12 and 13 may
      // not.
      if (task.queue_time >= *main_thread_only().delayed_fence) {
        main_thread_only().delayed_fence.reset();
        main_thread_only().current_fence = task.enqueue_order();
        // The immediate queue is being refilled and tells its sets itself
        // once it has its tasks. The delayed queue may be in its heap with
        // a front that the fence now blocks, so it is told.
        main_thread_only().immediate_work_queue->InsertFenceSilently(
            task.enqueue_order());
        main_thread_only().delayed_work_queue->InsertFence(
            task.enqueue_order());
        break;
      }
    }
  }
  // Comes after the fence has been settled, since whether a post should wake the thread depends on
  // current_fence.
  UpdateCrossThreadQueueStateLocked();
}

// Refreshes what PostImmediateTaskImpl reads on other threads. Call it on the main thread with
// any_thread_lock_ held after changing the enabled state, the current fence or the observer; with
// stale values a post could fail to wake the thread.
void TaskQueueImpl::UpdateCrossThreadQueueStateLocked() {
  any_thread_.immediate_work_queue_empty =
      main_thread_only().immediate_work_queue->Empty();
  if (main_thread_only().task_queue_observer) {
    // The observer must hear of every post, fence or not.
    any_thread_.post_immediate_task_should_schedule_work = IsQueueEnabled();
  } else {
    // Tasks posted behind a fence cannot run: they need no wake-up.
    any_thread_.post_immediate_task_should_schedule_work =
        IsQueueEnabled() && !main_thread_only().current_fence;
  }
}

// The earliest delayed task sets the wake-up. A disabled queue reports none even with tasks in its
// heap, and passing that on withdraws a wake-up requested before. The sequence order tells apart
// wake-ups at the same time.
std::optional<DelayedWakeUp> TaskQueueImpl::GetNextScheduledWakeUpImpl() {
  if (main_thread_only().delayed_incoming_queue.empty() || !IsQueueEnabled())
    return std::nullopt;
  const Task& top = main_thread_only().delayed_incoming_queue.top();
  return DelayedWakeUp{top.delayed_run_time, top.sequence_order()};
}

std::optional<TimeTicks> TaskQueueImpl::GetNextScheduledWakeUp() {
  std::optional<DelayedWakeUp> wake_up = GetNextScheduledWakeUpImpl();
  if (!wake_up)
    return std::nullopt;
  return wake_up->time;
}

// Call after anything that can change the top of the heap or the enabled state. any_thread_lock_
// must not be held, since the update may take it.
void TaskQueueImpl::UpdateDelayedWakeUp(LazyNow* lazy_now) {
  UpdateDelayedWakeUpImpl(lazy_now, GetNextScheduledWakeUpImpl());
}

void TaskQueueImpl::UpdateDelayedWakeUpImpl(
    LazyNow* lazy_now,
    std::optional<DelayedWakeUp> wake_up) {
  // An unchanged wake-up is not sent again. This relies on scheduled_wake_up matching what the
  // time domain was last told, which is why SetTimeDomain resets it on a change of domain.
  if (main_thread_only().scheduled_wake_up == wake_up)
    return;
  main_thread_only().scheduled_wake_up = wake_up;

  // The observer hears of a delayed wake-up only if nothing is waiting in the other three
  // containers. Otherwise the queue has work before that time and the later time would mislead.
  if (wake_up && main_thread_only().task_queue_observer &&
      main_thread_only().delayed_work_queue->Empty() &&
      main_thread_only().immediate_work_queue->Empty()) {
    bool incoming_empty;
    {
      AutoLock lock(any_thread_lock_);
      incoming_empty = any_thread_.immediate_incoming_queue.empty();
    }
    // The answer was copied out so that the observer is called without the lock and may itself
    // call into the queue.
    if (incoming_empty)
      main_thread_only().task_queue_observer->OnQueueNextWakeUpChanged(
          wake_up->time);
  }

  // An unregistered queue has no time domain left to tell.
  if (!main_thread_only().time_domain)
    return;
  const WakeUpResolution resolution =
      main_thread_only()
              .delayed_incoming_queue.has_pending_high_resolution_tasks()
          ? WakeUpResolution::kHigh
          : WakeUpResolution::kLow;
  main_thread_only().time_domain->SetNextWakeUpForQueue(this, wake_up,
                                                        resolution, lazy_now);
}

// Updates the main thread's state, the delayed wake-up, the any-thread copy and finally the
// selector, in that order. Setting the current value again changes nothing, so disabled_time keeps
// the moment of the first disabling.
void TaskQueueImpl::SetQueueEnabled(bool enabled) {
  if (main_thread_only().is_enabled == enabled)
    return;
  main_thread_only().is_enabled = enabled;
  main_thread_only().disabled_time.reset();
  if (enabled) {
    main_thread_only().should_report_posted_tasks_when_disabled = false;
  } else if (main_thread_only().time_domain) {
    main_thread_only().disabled_time = main_thread_only().time_domain->Now();
  }

  // A disabled queue asks for no delayed wake-up.
  if (main_thread_only().time_domain) {
    LazyNow lazy_now = main_thread_only().time_domain->CreateLazyNow();
    // Runs after is_enabled has changed, because the wake-up depends on it: disabling withdraws
    // the request, and enabling asks again for the top of the heap.
    UpdateDelayedWakeUp(&lazy_now);
  }

  bool has_pending_immediate_work;
  {
    AutoLock lock(any_thread_lock_);
    UpdateCrossThreadQueueStateLocked();
    has_pending_immediate_work =
        !main_thread_only().delayed_work_queue->Empty() ||
        !main_thread_only().immediate_work_queue->Empty() ||
        !any_thread_.immediate_incoming_queue.empty();
    // Posting threads work from these copies when they report tasks posted to a disabled queue, so
    // all three change under one lock.
    any_thread_.is_enabled = main_thread_only().is_enabled;
    any_thread_.disabled_time = main_thread_only().disabled_time;
    any_thread_.should_report_posted_tasks_when_disabled =
        main_thread_only().should_report_posted_tasks_when_disabled;
  }

  if (!sequence_manager_)
    return;
  if (!enabled) {
    sequence_manager_->selector()->DisableQueue(this);
    return;
  }
  // While the queue was disabled its observer was not told of immediate work, so waiting tasks are
  // reported now. The test was made under the lock, but the call is made outside it.
  if (has_pending_immediate_work && main_thread_only().task_queue_observer)
    main_thread_only().task_queue_observer->OnQueueNextWakeUpChanged(
        TimeTicks());
  sequence_manager_->selector()->EnableQueue(this);
  if (!BlockedByFence())
    NoteUnblocked();
}

// Switching on is ignored unless the trace category is recording; switching off works at any time.
// SetQueueEnabled also switches it off on enabling, so it has to be set anew for each disabled
// period.
void TaskQueueImpl::SetShouldReportPostedTasksWhenDisabled(bool should_report) {
  if (main_thread_only().should_report_posted_tasks_when_disabled ==
      should_report) {
    return;
  }
  // Reports are only ever wanted by a trace of this category.
  if (should_report && !TRACE_EVENT_CATEGORY_ENABLED_FOR_RECORDING(
                           "disabled-by-default-lifecycles")) {
    return;
  }
  main_thread_only().should_report_posted_tasks_when_disabled = should_report;
  AutoLock lock(any_thread_lock_);
  any_thread_.should_report_posted_tasks_when_disabled = should_report;
}

void TaskQueueImpl::SetQueuePriority(TaskQueue::QueuePriority priority) {
  const TaskQueue::QueuePriority previous_priority = GetQueuePriority();
  if (priority == previous_priority)
    return;
  sequence_manager_->selector()->SetQueuePriority(this, priority);
  // A larger number is a lower priority. Going from low to normal or higher takes a fresh number,
  // so tasks queued before the change still count as held back. A change between normal and higher
  // priorities leaves the mark alone.
  if (priority > TaskQueue::kNormalPriority) {
    // Every task of a low-priority queue counts as held back.
    main_thread_only()
        .enqueue_order_at_which_we_became_unblocked_with_normal_priority =
        EnqueueOrder::max();
  } else if (previous_priority > TaskQueue::kNormalPriority) {
    main_thread_only()
        .enqueue_order_at_which_we_became_unblocked_with_normal_priority =
        sequence_manager_->GetNextSequenceNumber();
  }
}

void TaskQueueImpl::AddTaskObserver(TaskObserver* task_observer) {
  main_thread_only().task_observers.AddObserver(task_observer);
}

void TaskQueueImpl::RemoveTaskObserver(TaskObserver* task_observer) {
  main_thread_only().task_observers.RemoveObserver(task_observer);
}

// Records the point from which tasks no longer count as held back: with a mark of 50, task 48 was
// queued while the queue was blocked and task 53 was not. A low-priority queue keeps its maximum
// mark for the second field.
void TaskQueueImpl::NoteUnblocked() {
  const EnqueueOrder order = sequence_manager_->GetNextSequenceNumber();
  main_thread_only().enqueue_order_at_which_we_became_unblocked = order;
  if (GetQueuePriority() <= TaskQueue::kNormalPriority) {
    main_thread_only()
        .enqueue_order_at_which_we_became_unblocked_with_normal_priority =
        order;
  }
}

// Replaces any earlier fence, real or delayed. A task may run if its order is below the fence, so
// moving the fence forward can free tasks as well as block them; the rest of the method finds out
// whether a front task was freed.
void TaskQueueImpl::InsertFence(TaskQueue::InsertFencePosition position) {
  main_thread_only().delayed_fence.reset();
  const EnqueueOrder previous_fence = main_thread_only().current_fence;
  const EnqueueOrder current_fence =
      position == TaskQueue::InsertFencePosition::kNow
          ? sequence_manager_->GetNextSequenceNumber()
          : EnqueueOrder::blocking_fence();
  main_thread_only().current_fence = current_fence;

  // Both work queues must be given the fence, so the calls are separate statements joined with |=.
  // A short-circuiting || would skip the second.
  bool front_task_unblocked =
      main_thread_only().immediate_work_queue->InsertFence(current_fence);
  front_task_unblocked |=
      main_thread_only().delayed_work_queue->InsertFence(current_fence);

  {
    AutoLock lock(any_thread_lock_);
    // A later fence lets through incoming tasks between the two.
    if (!front_task_unblocked && previous_fence &&
        previous_fence < current_fence &&
        !any_thread_.immediate_incoming_queue.empty()) {
      const EnqueueOrder front =
          any_thread_.immediate_incoming_queue.front().enqueue_order();
      // With the fence moved from 20 to 30, an incoming front task numbered 25 was blocked and is
      // now free. One numbered 18 was free already and one numbered 33 is still blocked, so
      // neither counts as a change.
      if (front > previous_fence && front < current_fence)
        front_task_unblocked = true;
    }
    UpdateCrossThreadQueueStateLocked();
  }

  if (IsQueueEnabled() && front_task_unblocked) {
    NoteUnblocked();
    // The freed tasks were posted without a wake-up, or passed over by the thread, so it has to be
    // told. As with posts, this happens after the lock is released.
    sequence_manager_->ScheduleWork();
  }
}

// RemoveFence comes first, as it clears delayed_fence too and would wipe out the new time. Nothing
// is blocked yet: the fence becomes real when a task at or after this time is moved or taken.
void TaskQueueImpl::InsertFenceAt(TimeTicks time) {
  RemoveFence();
  main_thread_only().delayed_fence = time;
}

void TaskQueueImpl::RemoveFence() {
  const EnqueueOrder previous_fence = main_thread_only().current_fence;
  main_thread_only().current_fence = EnqueueOrder::none();
  main_thread_only().delayed_fence.reset();

  // The work queues say whether the fence was holding back their front task. The old value was
  // saved above because the incoming queue has to be compared with it.
  bool front_task_unblocked =
      main_thread_only().immediate_work_queue->RemoveFence();
  front_task_unblocked |= main_thread_only().delayed_work_queue->RemoveFence();

  {
    AutoLock lock(any_thread_lock_);
    // With the old fence at 20, an incoming front task numbered 25 was waiting behind it and is
    // now free. If the front is 18, the queue was not blocked and its unblocked mark is left
    // alone.
    if (!front_task_unblocked && previous_fence &&
        !any_thread_.immediate_incoming_queue.empty() &&
        any_thread_.immediate_incoming_queue.front().enqueue_order() >
            previous_fence) {
      front_task_unblocked = true;
    }
    UpdateCrossThreadQueueStateLocked();
  }

  if (IsQueueEnabled() && front_task_unblocked) {
    NoteUnblocked();
    sequence_manager_->ScheduleWork();
  }
}

// True only if no task anywhere in the queue can pass the fence. One unblocked work queue is
// enough for false.
bool TaskQueueImpl::BlockedByFence() const {
  if (!main_thread_only().current_fence)
    return false;
  if (!main_thread_only().immediate_work_queue->BlockedByFence() ||
      !main_thread_only().delayed_work_queue->BlockedByFence()) {
    return false;
  }
  AutoLock lock(any_thread_lock_);
  // With nothing incoming the queue stays blocked, because a later post gets a higher number than
  // the fence. With a fence at 30, an incoming front task of 28 gives false and one of 33 gives
  // true.
  if (any_thread_.immediate_incoming_queue.empty())
    return true;
  return any_thread_.immediate_incoming_queue.front().enqueue_order() >
         main_thread_only().current_fence;
}

// A delayed fence whose time has passed counts as active even if no task has yet turned it into a
// real one.
bool TaskQueueImpl::HasActiveFence() {
  if (main_thread_only().delayed_fence && main_thread_only().time_domain &&
      main_thread_only().time_domain->Now() >
          *main_thread_only().delayed_fence) {
    return true;
  }
  return !!main_thread_only().current_fence;
}

// The fence itself is excluded: with a fence at 12, task 11 may run and task 12 may not. This
// matches a delayed fence, which takes the order of the first task it is to stop.
bool TaskQueueImpl::CouldTaskRun(EnqueueOrder enqueue_order) const {
  if (!IsQueueEnabled())
    return false;
  if (!main_thread_only().current_fence)
    return true;
  return enqueue_order < main_thread_only().current_fence;
}

// The observer also changes when posts wake the thread: with one set, posts behind a fence do so
// too. Hence the refresh of the shared state under the same lock.
void TaskQueueImpl::SetObserver(TaskQueue::Observer* observer) {
  main_thread_only().task_queue_observer = observer;
  AutoLock lock(any_thread_lock_);
  any_thread_.task_queue_observer = observer;
  UpdateCrossThreadQueueStateLocked();
}

// The shared pointer changes first, under the lock, so that posts read the new clock from then on.
// The early return also covers an unregistered queue, whose main-thread time domain is null and
// could not be used below.
void TaskQueueImpl::SetTimeDomain(TimeDomain* time_domain) {
  {
    AutoLock lock(any_thread_lock_);
    if (any_thread_.unregistered || time_domain == any_thread_.time_domain)
      return;
    any_thread_.time_domain = time_domain;
  }
  main_thread_only().time_domain->UnregisterQueue(this);
  main_thread_only().time_domain = time_domain;
  LazyNow lazy_now = time_domain->CreateLazyNow();
  // The new domain knows nothing of the wake-up reported to the old one.
  main_thread_only().scheduled_wake_up.reset();
  // Tells the new domain about the top of the heap, if there is one. Run times already in the heap
  // are not converted to the new domain's clock.
  UpdateDelayedWakeUp(&lazy_now);
}

// The handler is kept twice because tasks become ready in two places: an immediate one on its
// posting thread, a delayed one on the main thread in MoveReadyDelayedTasksToWorkQueue. It must
// therefore cope with being called on either.
void TaskQueueImpl::SetOnTaskReadyHandler(OnTaskReadyHandler handler) {
  main_thread_only().on_task_ready_handler = handler;
  AutoLock lock(any_thread_lock_);
  any_thread_.on_task_ready_handler = std::move(handler);
}

void TaskQueueImpl::SetOnTaskStartedHandler(OnTaskStartedHandler handler) {
  main_thread_only().on_task_started_handler = std::move(handler);
}

void TaskQueueImpl::SetOnTaskCompletedHandler(OnTaskCompletedHandler handler) {
  main_thread_only().on_task_completed_handler = std::move(handler);
}

void TaskQueueImpl::OnTaskStarted(const Task& task,
                                  const TaskQueue::TaskTiming& timing) {
  if (main_thread_only().on_task_started_handler)
    main_thread_only().on_task_started_handler.Run(task, timing);
}

// The timing is passed as a mutable pointer, so the handler can alter it before the caller goes
// on. Without a handler it is left as it was.
void TaskQueueImpl::OnTaskCompleted(const Task& task,
                                    TaskQueue::TaskTiming* timing,
                                    LazyNow* lazy_now) {
  if (main_thread_only().on_task_completed_handler)
    main_thread_only().on_task_completed_handler.Run(task, timing, lazy_now);
}

// Enters the blame context before the observers run, and NotifyDidProcessTask leaves it after they
// have run, so the observers' work falls within it. The two calls must be paired for each task.
void TaskQueueImpl::NotifyWillProcessTask(const Task& task,
                                          bool was_blocked_or_low_priority) {
  if (main_thread_only().blame_context)
    main_thread_only().blame_context->Enter();
  main_thread_only().task_observers.Notify([&](TaskObserver* observer) {
    observer->WillProcessTask(task, was_blocked_or_low_priority);
  });
}

void TaskQueueImpl::NotifyDidProcessTask(const Task& task) {
  main_thread_only().task_observers.Notify(
      [&](TaskObserver* observer) { observer->DidProcessTask(task); });
  if (main_thread_only().blame_context)
    main_thread_only().blame_context->Leave();
}

// Puts back a non-nestable task that was taken out but not run. It goes to the front because it
// was next in line when it was taken, and it keeps its old enqueue order.
void TaskQueueImpl::RequeueDeferredNonNestableTask(
    Task task,
    WorkQueue::QueueType work_queue_type) {
  if (work_queue_type == WorkQueue::QueueType::kDelayed) {
    main_thread_only().delayed_work_queue->PushNonNestableTaskToFront(
        std::move(task));
    return;
  }
  if (main_thread_only().immediate_work_queue->Empty()) {
    // The incoming tasks stay where they are until this one has run and
    // the work queue runs dry again.
    AutoLock lock(any_thread_lock_);
    // The work queue is about to become non-empty, so the reload request is withdrawn and posters
    // are told that it is not empty. If task 7 returns while 9 and 10 are incoming, 7 runs first
    // and the two follow at the next reload. Both values change under the lock that posters hold
    // when they read them.
    empty_queues_to_reload_handle_.SetActive(false);
    any_thread_.immediate_work_queue_empty = false;
    main_thread_only().immediate_work_queue->PushNonNestableTaskToFront(
        std::move(task));
    return;
  }
  main_thread_only().immediate_work_queue->PushNonNestableTaskToFront(
      std::move(task));
}

// Drops cancelled delayed tasks and then lets the containers give back spare storage. The wake-up
// is worked out again at the end, since the task that set it may have been among those swept.
void TaskQueueImpl::ReclaimMemory(TimeTicks now) {
  if (main_thread_only().delayed_incoming_queue.empty())
    return;
  main_thread_only().delayed_incoming_queue.SweepCancelledTasks();
  main_thread_only().delayed_work_queue->MaybeShrinkQueue();
  main_thread_only().immediate_work_queue->MaybeShrinkQueue();
  {
    AutoLock lock(any_thread_lock_);
    any_thread_.immediate_incoming_queue.MaybeShrinkQueue();
  }
  LazyNow lazy_now(now);
  UpdateDelayedWakeUp(&lazy_now);
}

// Empties the queue but leaves it registered, so it can still be posted to. Delayed and incoming
// tasks are swapped into locals first, so whatever their destructors post lands in the fresh
// containers and is kept.
void TaskQueueImpl::DeletePendingTasks() {
  main_thread_only().delayed_work_queue->DeletePendingTasks();
  main_thread_only().immediate_work_queue->DeletePendingTasks();
  DelayedIncomingQueue delayed_incoming_queue;
  delayed_incoming_queue.swap(&main_thread_only().delayed_incoming_queue);
  ChunkedTaskDeque immediate_incoming_queue;
  {
    AutoLock lock(any_thread_lock_);
    immediate_incoming_queue.swap(any_thread_.immediate_incoming_queue);
    // Posters have to see an empty work queue again; otherwise the next post would neither raise
    // the reload flag nor wake the thread. The pending flag is lowered because its tasks are gone.
    any_thread_.immediate_work_queue_empty = true;
    empty_queues_to_reload_handle_.SetActive(false);
  }
  if (main_thread_only().time_domain) {
    LazyNow lazy_now = main_thread_only().time_domain->CreateLazyNow();
    // With the heap now empty this withdraws any wake-up that the time domain still has for the
    // queue.
    UpdateDelayedWakeUp(&lazy_now);
  }
  // The taken tasks are destroyed here, outside the lock: their destructors
  // may post.
}

// Must be called without any_thread_lock_, which it takes to count the incoming tasks. The
// category test comes first, so a post made while tracing is off pays almost nothing.
void TaskQueueImpl::TraceQueueSize() const {
  if (!TRACE_EVENT_CATEGORY_ENABLED_FOR_RECORDING(
          "disabled-by-default-sequence_manager")) {
    return;
  }
  // Only the main thread may read its own queues.
  if (!associated_thread_->IsBoundToCurrentThread())
    return;
  size_t total_task_count;
  {
    AutoLock lock(any_thread_lock_);
    total_task_count = any_thread_.immediate_incoming_queue.size() +
                       main_thread_only().immediate_work_queue->Size() +
                       main_thread_only().delayed_work_queue->Size() +
                       main_thread_only().delayed_incoming_queue.size();
  }
  TRACE_COUNTER1("disabled-by-default-sequence_manager", GetName(),
                 static_cast<int32_t>(total_task_count));
}

namespace {

// How long the queue has been disabled, when a task posted to it now is to
// be reported; `state` is the main thread's or the any-thread copy of the
// queue's enabled state.
template <typename State>
std::optional<TimeDelta> TimeSinceDisabledToReport(const Task& pending_task,
                                                   const State& state) {
  // Only tasks with a non-zero ipc_hash are reported. These tests go before the clock is read, as
  // this runs for each post.
  if (!pending_task.ipc_hash)
    return std::nullopt;
  if (!TRACE_EVENT_CATEGORY_ENABLED_FOR_RECORDING(
          "disabled-by-default-lifecycles")) {
    return std::nullopt;
  }
  if (state.is_enabled || !state.should_report_posted_tasks_when_disabled ||
      !state.disabled_time || !state.time_domain) {
    return std::nullopt;
  }
  // Queue disabled at 200 ms and task posted at 350 ms: the result is 150 ms. Given the any-thread
  // state, the caller must hold the lock while this runs, because it reads several of its fields.
  return state.time_domain->Now() - *state.disabled_time;
}

}  // namespace

// Uses the main thread's copy of the state and so needs no lock.
void TaskQueueImpl::MaybeReportIpcTaskQueuedFromMainThread(
    const Task& pending_task) {
  if (std::optional<TimeDelta> time_since_disabled =
          TimeSinceDisabledToReport(pending_task, main_thread_only())) {
    MaybeReportIpcTaskQueued(pending_task, *time_since_disabled);
  }
}

// The caller must already hold any_thread_lock_; PostImmediateTaskImpl calls this from inside its
// locked section.
void TaskQueueImpl::MaybeReportIpcTaskQueuedFromAnyThreadLocked(
    const Task& pending_task) {
  if (std::optional<TimeDelta> time_since_disabled =
          TimeSinceDisabledToReport(pending_task, any_thread_)) {
    MaybeReportIpcTaskQueued(pending_task, *time_since_disabled);
  }
}

void TaskQueueImpl::MaybeReportIpcTaskQueuedFromAnyThreadUnlocked(
    const Task& pending_task) {
  // Tested before the lock is taken, so tasks that would not be reported do not contend for it.
  if (!pending_task.ipc_hash)
    return;
  AutoLock lock(any_thread_lock_);
  MaybeReportIpcTaskQueuedFromAnyThreadLocked(pending_task);
}

void TaskQueueImpl::MaybeReportIpcTaskQueued(const Task& pending_task,
                                             TimeDelta time_since_disabled) {
  // The begin and end events are emitted one after the other, so the slice has almost no length.
  // Its use is in its arguments, which are split between the two: queue and time on the first,
  // hash and location on the second.
  RX_TRACE_EVENT_ADD(TRACE_EVENT_PHASE_BEGIN, "disabled-by-default-lifecycles",
                     "task_posted_to_disabled_queue", nullptr, 0, 0,
                     TRACE_EVENT_FLAG_NONE, "task_queue_name", GetName(),
                     "time_since_disabled_ms",
                     time_since_disabled.InMilliseconds());
  RX_TRACE_EVENT_ADD(TRACE_EVENT_PHASE_END, "disabled-by-default-lifecycles",
                     "task_posted_to_disabled_queue", nullptr, 0, 0,
                     TRACE_EVENT_FLAG_NONE, "ipc_hash", pending_task.ipc_hash,
                     "location", pending_task.posted_from.program_counter());
}

void TaskQueueImpl::AsValue(TimeTicks now,
                            bool force_verbose,
                            trace_event::TracedValue* state) const {
  // Held for the whole dump, so the incoming queue cannot change between its size and its
  // contents. Nothing called below may take this lock.
  AutoLock lock(any_thread_lock_);
  state->BeginDictionary();
  state->SetString("name", GetName());
  // The dictionary has to be closed on this early exit as well, or the values written after it
  // would end up nested inside.
  if (any_thread_.unregistered) {
    state->SetBoolean("unregistered", true);
    state->EndDictionary();
    return;
  }
  state->SetString(
      "task_queue_id",
      StringPrintf("0x%llx", static_cast<unsigned long long>(
                                 reinterpret_cast<uintptr_t>(this))));
  state->SetBoolean("enabled", IsQueueEnabled());
  if (main_thread_only().time_domain) {
    state->SetString("time_domain_name",
                     main_thread_only().time_domain->GetName());
  }
  state->SetInteger(
      "any_thread_.immediate_incoming_queuesize",
      static_cast<int>(any_thread_.immediate_incoming_queue.size()));
  state->SetInteger(
      "delayed_incoming_queue_size",
      static_cast<int>(main_thread_only().delayed_incoming_queue.size()));
  state->SetInteger(
      "immediate_work_queue_size",
      static_cast<int>(main_thread_only().immediate_work_queue->Size()));
  state->SetInteger(
      "delayed_work_queue_size",
      static_cast<int>(main_thread_only().delayed_work_queue->Size()));
  state->SetInteger(
      "any_thread_.immediate_incoming_queuecapacity",
      static_cast<int>(any_thread_.immediate_incoming_queue.capacity()));
  state->SetInteger(
      "immediate_work_queue_capacity",
      static_cast<int>(main_thread_only().immediate_work_queue->Capacity()));
  state->SetInteger(
      "delayed_work_queue_capacity",
      static_cast<int>(main_thread_only().delayed_work_queue->Capacity()));
  if (!main_thread_only().delayed_incoming_queue.empty()) {
    // Negative when the task is overdue: a run time of 100 ms seen at 105 ms gives -5.
    const TimeDelta delay_to_next_task =
        main_thread_only().delayed_incoming_queue.top().delayed_run_time - now;
    state->SetDouble("delay_to_next_task_ms",
                     delay_to_next_task.InMillisecondsF());
  }
  if (main_thread_only().current_fence) {
    state->SetDouble("current_fence", static_cast<double>(static_cast<uint64_t>(
                                          main_thread_only().current_fence)));
  }
  if (main_thread_only().delayed_fence) {
    state->SetDouble("delayed_fence_seconds_from_now",
                     (*main_thread_only().delayed_fence - now).InSecondsF());
  }
  // The arrays list each task, which can be large, so they are written on request or when the
  // verbose category is recording.
  if (force_verbose ||
      TRACE_EVENT_CATEGORY_ENABLED_FOR_RECORDING(
          "disabled-by-default-sequence_manager.verbose_snapshots")) {
    state->BeginArray("immediate_incoming_queue");
    for (size_t i = 0; i < any_thread_.immediate_incoming_queue.size(); ++i)
      TaskAsValue(any_thread_.immediate_incoming_queue.at(i), now, state);
    state->EndArray();
    state->BeginArray("delayed_work_queue");
    main_thread_only().delayed_work_queue->AsValue(now, state);
    state->EndArray();
    state->BeginArray("immediate_work_queue");
    main_thread_only().immediate_work_queue->AsValue(now, state);
    state->EndArray();
    state->BeginArray("delayed_incoming_queue");
    main_thread_only().delayed_incoming_queue.AsValue(now, state);
    state->EndArray();
  }
  state->SetString("priority", TaskQueue::PriorityToString(GetQueuePriority()));
  state->EndDictionary();
}

// static
void TaskQueueImpl::TaskAsValue(const Task& task,
                                TimeTicks now,
                                trace_event::TracedValue* state) {
  state->BeginDictionary();
  state->SetString("posted_from", task.posted_from.ToString());
  // A task waiting in the delayed heap has no enqueue order yet, so the key is left out for it.
  if (task.enqueue_order_set()) {
    state->SetDouble(
        "enqueue_order",
        static_cast<double>(static_cast<uint64_t>(task.enqueue_order())));
  }
  state->SetInteger("sequence_num", task.sequence_num);
  state->SetBoolean("nestable", task.nestable == Nestable::kNestable);
  state->SetBoolean("is_high_res", task.is_high_res);
  state->SetBoolean("is_cancelled", task.IsCancelled());
  state->SetDouble("delayed_run_time",
                   (task.delayed_run_time - TimeTicks()).InMillisecondsF());
  // An immediate task has a null run time. Subtracting `now` from that would show a large negative
  // delay, so zero is written instead.
  const TimeDelta delayed_run_time_from_now =
      task.delayed_run_time.is_null() ? TimeDelta()
                                      : (task.delayed_run_time - now);
  state->SetDouble("delayed_run_time_milliseconds_from_now",
                   delayed_run_time_from_now.InMillisecondsF());
  state->EndDictionary();
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
