// TaskQueueImpl: one prioritised task queue of a sequence manager. Any
// thread posts to it through its task runners; only the thread the manager
// is bound to (the main thread) takes tasks out.
//
// Immediate tasks land, under the any-thread lock, in the immediate
// incoming queue and move in bulk into the immediate work queue when that
// runs dry. Delayed tasks wait in a heap ordered by run time and move into
// the delayed work queue when ripe. A fence holds back the tasks at or
// after it; a disabled queue offers no task at all. Clients hold it through
// TaskQueue (task_queue.h).
#ifndef BASE_TASK_SEQUENCE_MANAGER_TASK_QUEUE_IMPL_H_
#define BASE_TASK_SEQUENCE_MANAGER_TASK_QUEUE_IMPL_H_

#include <stddef.h>

#include <memory>
#include <optional>
#include <vector>

#include "base/callback.h"
#include "base/containers/intrusive_heap.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/observer_list.h"
#include "base/synchronization/lock.h"
#include "base/task/sequence_manager/atomic_flag_set.h"
#include "base/task/sequence_manager/chunked_task_deque.h"
#include "base/task/sequence_manager/enqueue_order.h"
#include "base/task/sequence_manager/lazy_now.h"
#include "base/task/sequence_manager/operations_controller.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/sequence_manager/tasks.h"
#include "base/task/sequence_manager/work_queue.h"
#include "base/task/single_thread_task_runner.h"
#include "base/thread_annotations.h"
#include "base/time/time.h"

namespace base {
namespace trace_event {
class BlameContext;
class TracedValue;
}  // namespace trace_event

class TaskObserver;

namespace sequence_manager {

class TimeDomain;

namespace internal {

class AssociatedThreadId;
class SequenceManagerImpl;

class TaskQueueImpl {
 public:
  using OnTaskReadyHandler = RepeatingCallback<void(const Task&, LazyNow*)>;
  using OnTaskStartedHandler =
      RepeatingCallback<void(const Task&, const TaskQueue::TaskTiming&)>;
  using OnTaskCompletedHandler =
      RepeatingCallback<void(const Task&, TaskQueue::TaskTiming*, LazyNow*)>;

  // Without a sequence manager the queue never accepts a post.
  TaskQueueImpl(SequenceManagerImpl* sequence_manager,
                TimeDomain* time_domain,
                const TaskQueue::Spec& spec);
  TaskQueueImpl(const TaskQueueImpl&) = delete;
  TaskQueueImpl& operator=(const TaskQueueImpl&) = delete;
  ~TaskQueueImpl();

  // Any thread.
  scoped_refptr<SingleThreadTaskRunner> CreateTaskRunner(
      TaskType task_type) const;
  const char* GetName() const { return name_; }
  bool IsEmpty() const;
  size_t GetNumberOfPendingTasks() const;
  bool HasTaskToRunImmediately() const;
  bool IsUnregistered() const;
  const scoped_refptr<AssociatedThreadId>& associated_thread() const {
    return associated_thread_;
  }

  // The rest runs on the main thread.

  // Refuses every later post (waiting for posters already inside) and drops
  // the queue's tasks.
  void UnregisterTaskQueue();

  bool IsQueueEnabled() const { return main_thread_only().is_enabled; }
  void SetQueueEnabled(bool enabled);
  void SetShouldReportPostedTasksWhenDisabled(bool should_report);

  // The earliest delayed task while the queue is enabled.
  std::optional<DelayedWakeUp> GetNextScheduledWakeUpImpl();
  std::optional<TimeTicks> GetNextScheduledWakeUp();

  void SetQueuePriority(TaskQueue::QueuePriority priority);
  // Defined here, like WasBlockedOrLowPriority: asked around every task.
  TaskQueue::QueuePriority GetQueuePriority() const {
    return static_cast<TaskQueue::QueuePriority>(
        main_thread_only().immediate_work_queue->work_queue_set_index());
  }

  void AddTaskObserver(TaskObserver* task_observer);
  void RemoveTaskObserver(TaskObserver* task_observer);

  void InsertFence(TaskQueue::InsertFencePosition position);
  void InsertFenceAt(TimeTicks time);
  void RemoveFence();
  bool HasActiveFence();
  bool BlockedByFence() const;
  EnqueueOrder GetEnqueueOrderAtWhichWeBecameUnblocked() const {
    return main_thread_only().enqueue_order_at_which_we_became_unblocked;
  }
  // Whether a task of that order could run now (enabled, not fenced).
  bool CouldTaskRun(EnqueueOrder enqueue_order) const;
  // Whether a task of that order waited behind a fence, a disabled queue or
  // a priority below normal.
  bool WasBlockedOrLowPriority(EnqueueOrder enqueue_order) const {
    return enqueue_order <
           main_thread_only()
               .enqueue_order_at_which_we_became_unblocked_with_normal_priority;
  }

  void SetObserver(TaskQueue::Observer* observer);
  // Entered before each task's observers hear of it and left after; null
  // for none. It must outlive the queue or be cleared first.
  void SetBlameContext(trace_event::BlameContext* blame_context) {
    main_thread_only().blame_context = blame_context;
  }
  void SetTimeDomain(TimeDomain* time_domain);
  TimeDomain* GetTimeDomain() const { return main_thread_only().time_domain; }

  void SetOnTaskReadyHandler(OnTaskReadyHandler handler);
  void SetOnTaskStartedHandler(OnTaskStartedHandler handler);
  void SetOnTaskCompletedHandler(OnTaskCompletedHandler handler);
  void OnTaskStarted(const Task& task, const TaskQueue::TaskTiming& timing);
  void OnTaskCompleted(const Task& task,
                       TaskQueue::TaskTiming* timing,
                       LazyNow* lazy_now);
  bool RequiresTaskTiming() const {
    return !main_thread_only().on_task_started_handler.is_null() ||
           !main_thread_only().on_task_completed_handler.is_null();
  }

  bool ShouldMonitorQuiescence() const { return should_monitor_quiescence_; }
  bool ShouldNotifyObservers() const { return should_notify_observers_; }

  void NotifyWillProcessTask(const Task& task,
                             bool was_blocked_or_low_priority);
  void NotifyDidProcessTask(const Task& task);

  // Moves the delayed tasks due at `lazy_now` into the delayed work queue.
  void MoveReadyDelayedTasksToWorkQueue(LazyNow* lazy_now);
  // The reload flag's callback.
  void ReloadEmptyImmediateWorkQueue();
  // Swaps the incoming immediate tasks into `queue`, which must be empty.
  void TakeImmediateIncomingQueueTasks(ChunkedTaskDeque* queue);
  // A non-nestable task deferred while nested goes back to the front of the
  // work queue it came from.
  void RequeueDeferredNonNestableTask(Task task,
                                      WorkQueue::QueueType work_queue_type);

  // Drops cancelled delayed tasks and gives back unused storage.
  void ReclaimMemory(TimeTicks now);
  void DeletePendingTasks();

  // The queue as one dictionary of `state`'s current array; verbose (or
  // while verbose snapshots are traced) with its tasks.
  void AsValue(TimeTicks now,
               bool force_verbose,
               trace_event::TracedValue* state) const;
  // One task as a dictionary of `state`'s current array.
  static void TaskAsValue(const Task& task,
                          TimeTicks now,
                          trace_event::TracedValue* state);

  WorkQueue* delayed_work_queue() {
    return main_thread_only().delayed_work_queue.get();
  }
  const WorkQueue* delayed_work_queue() const {
    return main_thread_only().delayed_work_queue.get();
  }
  WorkQueue* immediate_work_queue() {
    return main_thread_only().immediate_work_queue.get();
  }
  const WorkQueue* immediate_work_queue() const {
    return main_thread_only().immediate_work_queue.get();
  }

  // The queue's position in its time domain's heap.
  HeapHandle heap_handle() const { return main_thread_only().heap_handle; }
  void set_heap_handle(HeapHandle handle) {
    main_thread_only().heap_handle = handle;
  }

  void TraceQueueSize() const;

  SequenceManagerImpl* sequence_manager() const { return sequence_manager_; }

 private:
  friend class WorkQueue;
  friend class TaskQueueImplTestPeer;

  // Counted: the queue holds one reference and each of its runners another,
  // so a runner may outlive the queue; once the queue is unregistered
  // (always before it is destroyed) the poster refuses every post without
  // touching it.
  class GuardedTaskPoster : public RefCountedThreadSafe<GuardedTaskPoster> {
   public:
    explicit GuardedTaskPoster(TaskQueueImpl* outer);
    GuardedTaskPoster(const GuardedTaskPoster&) = delete;
    GuardedTaskPoster& operator=(const GuardedTaskPoster&) = delete;

    bool PostTask(PostedTask&& task);

    void StartAcceptingOperations() {
      operations_controller_.StartAcceptingOperations();
    }
    void ShutdownAndWaitForZeroOperations() {
      operations_controller_.ShutdownAndWaitForZeroOperations();
    }

    const OperationsController& operations_controller_for_testing() const {
      return operations_controller_;
    }

   private:
    friend class RefCountedThreadSafe<GuardedTaskPoster>;
    ~GuardedTaskPoster();

    OperationsController operations_controller_;
    // Only touched inside an operation, while the queue is alive.
    TaskQueueImpl* const outer_;
  };

  class TaskRunner : public SingleThreadTaskRunner {
   public:
    TaskRunner(scoped_refptr<GuardedTaskPoster> task_poster,
               scoped_refptr<AssociatedThreadId> associated_thread,
               TaskType task_type);

    bool PostDelayedTask(const Location& location,
                         OnceClosure callback,
                         TimeDelta delay) override;
    bool PostNonNestableDelayedTask(const Location& location,
                                    OnceClosure callback,
                                    TimeDelta delay) override;
    bool RunsTasksInCurrentSequence() const override;

   private:
    ~TaskRunner() override;

    const scoped_refptr<GuardedTaskPoster> task_poster_;
    const scoped_refptr<AssociatedThreadId> associated_thread_;
    const TaskType task_type_;
  };

  // The delayed tasks, as a max-heap whose top is the earliest run time
  // and, among equal times, the smallest sequence order (compared whole).
  class DelayedIncomingQueue {
   public:
    DelayedIncomingQueue();
    DelayedIncomingQueue(const DelayedIncomingQueue&) = delete;
    DelayedIncomingQueue& operator=(const DelayedIncomingQueue&) = delete;
    ~DelayedIncomingQueue();

    void push(Task task);
    const Task& top() const { return queue_.front(); }
    Task take_top();
    bool empty() const { return queue_.empty(); }
    size_t size() const { return queue_.size(); }
    bool has_pending_high_resolution_tasks() const {
      return pending_high_res_tasks_ > 0;
    }
    void swap(DelayedIncomingQueue* other);
    void SweepCancelledTasks();
    // Destroys every task, the last in storage first.
    void DestroyTasksLastFirst();
    void AsValue(TimeTicks now, trace_event::TracedValue* state) const;

   private:
    struct RunsLater {
      bool operator()(const Task& a, const Task& b) const;
    };

    std::vector<Task> queue_;
    size_t pending_high_res_tasks_ = 0;
  };

  struct AnyThread {
    explicit AnyThread(TimeDomain* time_domain);
    ~AnyThread();

    // Null once unregistered.
    TimeDomain* time_domain;
    TaskQueue::Observer* task_queue_observer = nullptr;
    ChunkedTaskDeque immediate_incoming_queue;
    // Mirrors of main-thread facts that posting must read.
    bool immediate_work_queue_empty = true;
    bool post_immediate_task_should_schedule_work = true;
    bool unregistered = false;
    OnTaskReadyHandler on_task_ready_handler;
    // Copies for reporting posts to a disabled queue.
    bool is_enabled = true;
    std::optional<TimeTicks> disabled_time;
    bool should_report_posted_tasks_when_disabled = false;
  };

  struct MainThreadOnly {
    MainThreadOnly(TaskQueueImpl* task_queue, TimeDomain* time_domain);
    ~MainThreadOnly();

    TimeDomain* time_domain;
    TaskQueue::Observer* task_queue_observer = nullptr;
    std::unique_ptr<WorkQueue> delayed_work_queue;
    std::unique_ptr<WorkQueue> immediate_work_queue;
    DelayedIncomingQueue delayed_incoming_queue;
    ObserverList<TaskObserver> task_observers;
    trace_event::BlameContext* blame_context = nullptr;
    EnqueueOrder current_fence;
    std::optional<TimeTicks> delayed_fence;
    EnqueueOrder enqueue_order_at_which_we_became_unblocked;
    // The same, for priorities of normal and above; the maximum while the
    // priority is below normal.
    EnqueueOrder
        enqueue_order_at_which_we_became_unblocked_with_normal_priority;
    OnTaskReadyHandler on_task_ready_handler;
    OnTaskStartedHandler on_task_started_handler;
    OnTaskCompletedHandler on_task_completed_handler;
    // The wake-up last reported to the time domain.
    std::optional<DelayedWakeUp> scheduled_wake_up;
    bool is_enabled = true;
    std::optional<TimeTicks> disabled_time;
    bool should_report_posted_tasks_when_disabled = false;
    HeapHandle heap_handle;
  };

  MainThreadOnly& main_thread_only() { return main_thread_only_; }
  const MainThreadOnly& main_thread_only() const { return main_thread_only_; }

  void PostTask(PostedTask&& task);
  void PostImmediateTaskImpl(PostedTask&& task);
  void PostDelayedTaskImpl(PostedTask&& task, bool cross_thread);
  void PushOntoDelayedIncomingQueueFromMainThread(Task pending_task,
                                                  TimeTicks now,
                                                  bool notify_task_annotator);
  void PushOntoDelayedIncomingQueue(Task pending_task);
  void ScheduleDelayedWorkTask(Task pending_task);
  void UpdateDelayedWakeUp(LazyNow* lazy_now);
  void UpdateDelayedWakeUpImpl(LazyNow* lazy_now,
                               std::optional<DelayedWakeUp> wake_up);
  // Unblocked orders after a fence change or enabling.
  void NoteUnblocked();
  void UpdateCrossThreadQueueStateLocked()
      EXCLUSIVE_LOCKS_REQUIRED(any_thread_lock_);
  void TakeImmediateIncomingQueueTasksLocked(ChunkedTaskDeque* queue)
      EXCLUSIVE_LOCKS_REQUIRED(any_thread_lock_);

  // Reports a post to a disabled queue while its tracing category is on.
  void MaybeReportIpcTaskQueuedFromMainThread(const Task& pending_task);
  void MaybeReportIpcTaskQueuedFromAnyThreadLocked(const Task& pending_task)
      EXCLUSIVE_LOCKS_REQUIRED(any_thread_lock_);
  void MaybeReportIpcTaskQueuedFromAnyThreadUnlocked(const Task& pending_task);
  void MaybeReportIpcTaskQueued(const Task& pending_task,
                                TimeDelta time_since_disabled);

  const char* const name_;
  SequenceManagerImpl* const sequence_manager_;
  const scoped_refptr<AssociatedThreadId> associated_thread_;
  const scoped_refptr<GuardedTaskPoster> task_poster_;

  mutable Lock any_thread_lock_;
  AnyThread any_thread_ GUARDED_BY(any_thread_lock_);

  MainThreadOnly main_thread_only_;

  // Raised from any thread when a post lands in an empty queue.
  AtomicFlagSet::AtomicFlag empty_queues_to_reload_handle_;

  const bool should_monitor_quiescence_;
  const bool should_notify_observers_;
  const bool delayed_fence_allowed_;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_TASK_QUEUE_IMPL_H_
