// WorkQueue: the tasks of one task queue that are ready to run, in enqueue
// order. Every task queue has two, "immediate" and "delayed". A fence (an
// enqueue order) hides the tasks at or beyond it; 1 hides every task. While
// the queue belongs to a WorkQueueSets and has a front task that its fence
// lets through, it sits in the heap of its set index, keyed by that task's
// enqueue order, and tells the sets whenever its front changes.
#ifndef BASE_TASK_SEQUENCE_MANAGER_WORK_QUEUE_H_
#define BASE_TASK_SEQUENCE_MANAGER_WORK_QUEUE_H_

#include <stddef.h>

#include <vector>

#include "base/containers/intrusive_heap.h"
#include "base/task/sequence_manager/chunked_task_deque.h"
#include "base/task/sequence_manager/enqueue_order.h"
#include "base/task/sequence_manager/tasks.h"

namespace base {
namespace trace_event {
class TracedValue;
}  // namespace trace_event

namespace sequence_manager {
namespace internal {

class TaskQueueImpl;
class WorkQueueSets;

class WorkQueue {
 public:
  enum class QueueType { kImmediate = 0, kDelayed = 1 };

  // Appends without telling anyone; when the pusher goes, the sets learn of
  // the queue's first task if the queue was empty before. For bulk moves.
  class TaskPusher {
   public:
    TaskPusher(TaskPusher&& other) noexcept;
    TaskPusher(const TaskPusher&) = delete;
    TaskPusher& operator=(const TaskPusher&) = delete;
    ~TaskPusher();

    void Push(Task task);

   private:
    friend class WorkQueue;
    explicit TaskPusher(WorkQueue* work_queue);

    WorkQueue* work_queue_;
    const bool was_empty_;
  };

  // `task_queue` owns the work queue and outlives it.
  WorkQueue(TaskQueueImpl* task_queue, const char* name, QueueType queue_type);
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;
  ~WorkQueue();

  // Appends one dictionary per task, front to back, to `state`'s current
  // array.
  void AsValue(TimeTicks now, trace_event::TracedValue* state) const;

  const char* name() const { return name_; }
  QueueType queue_type() const { return queue_type_; }
  TaskQueueImpl* task_queue() const { return task_queue_; }

  bool Empty() const { return tasks_.empty(); }
  size_t Size() const { return tasks_.size(); }
  size_t Capacity() const { return tasks_.capacity(); }

  // Null when empty. Defined here with the fence queries below: the
  // scheduler asks them around every task.
  const Task* GetFrontTask() const {
    return tasks_.empty() ? nullptr : &tasks_.front();
  }
  const Task* GetBackTask() const;

  // False when empty or blocked by the fence; else the front's order.
  bool GetFrontTaskEnqueueOrder(EnqueueOrder* enqueue_order) const {
    if (tasks_.empty() || BlockedByFence())
      return false;
    *enqueue_order = tasks_.front().enqueue_order();
    return true;
  }

  void Push(Task task);
  TaskPusher CreateTaskPusher();
  // For a non-nestable task deferred while nested: it goes back in front.
  void PushNonNestableTaskToFront(Task task);

  // Takes the task queue's incoming immediate tasks; the queue must be
  // empty.
  void ReloadEmptyImmediateQueue();

  // The queue must have an unblocked front task.
  Task TakeTaskFromWorkQueue();

  // Drops cancelled tasks at the front; true when any was dropped.
  bool RemoveAllCanceledTasksFromFront();

  WorkQueueSets* work_queue_sets() const { return work_queue_sets_; }
  size_t work_queue_set_index() const { return work_queue_set_index_; }
  HeapHandle heap_handle() const { return heap_handle_; }
  void set_heap_handle(HeapHandle handle) { heap_handle_ = handle; }

  void AssignToWorkQueueSets(WorkQueueSets* work_queue_sets);
  void AssignSetIndex(size_t work_queue_set_index);

  // Returns whether the queue became unblocked, telling the sets.
  bool InsertFence(EnqueueOrder fence);
  // Without telling the sets; the caller tells them later.
  void InsertFenceSilently(EnqueueOrder fence);
  // Whether the old fence blocked the queue; stores the new one silently.
  bool SwapFenceSilently(EnqueueOrder fence);
  // Returns whether the queue became unblocked, telling the sets.
  bool RemoveFence();
  bool BlockedByFence() const {
    if (!fence_)
      return false;
    // A queue with a fence and no task is blocked: the next task to arrive
    // is newer than the fence.
    return tasks_.empty() || tasks_.front().enqueue_order() >= fence_;
  }
  EnqueueOrder fence() const { return fence_; }

  // Whether this queue's unblocked front is older than the other's.
  bool ShouldRunBefore(const WorkQueue* other) const;

  void MaybeShrinkQueue();
  void DeletePendingTasks();

  // Appends the tasks from the front older than `reference`.
  void CollectTasksOlderThan(EnqueueOrder reference,
                             std::vector<const Task*>* result) const;

 private:
  // After the queue ran dry: an immediate queue refills from its task queue,
  // then storage may be given back.
  void OnQueueBecameEmpty();

  ChunkedTaskDeque tasks_;
  WorkQueueSets* work_queue_sets_ = nullptr;
  TaskQueueImpl* const task_queue_;
  size_t work_queue_set_index_ = 0;
  HeapHandle heap_handle_;
  const char* const name_;
  EnqueueOrder fence_;
  const QueueType queue_type_;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_WORK_QUEUE_H_
