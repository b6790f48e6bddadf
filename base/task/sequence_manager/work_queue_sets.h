// WorkQueueSets: the work queues of one kind (immediate or delayed) of all
// task queues of a sequence manager, one set per priority. Each set is a
// min-heap of work queues keyed by the enqueue order of their front tasks,
// so the oldest runnable task of a priority is found in constant time. The
// observer (the selector) hears when a set becomes empty or non-empty.
#ifndef BASE_TASK_SEQUENCE_MANAGER_WORK_QUEUE_SETS_H_
#define BASE_TASK_SEQUENCE_MANAGER_WORK_QUEUE_SETS_H_

#include <stddef.h>

#include <array>
#include <vector>

#include "base/containers/intrusive_heap.h"
#include "base/task/sequence_manager/enqueue_order.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/sequence_manager/work_queue.h"

namespace base {
namespace sequence_manager {
namespace internal {

class WorkQueueSets {
 public:
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void WorkQueueSetBecameEmpty(size_t set_index) = 0;
    virtual void WorkQueueSetBecameNonEmpty(size_t set_index) = 0;
  };

  WorkQueueSets(const char* name, Observer* observer);
  WorkQueueSets(const WorkQueueSets&) = delete;
  WorkQueueSets& operator=(const WorkQueueSets&) = delete;
  ~WorkQueueSets();

  const char* name() const { return name_; }

  void AddQueue(WorkQueue* queue, size_t set_index);
  void RemoveQueue(WorkQueue* work_queue);
  void ChangeSetIndex(WorkQueue* queue, size_t set_index);

  // Called by the work queues when their front task changes.
  void OnQueuesFrontTaskChanged(WorkQueue* queue);
  void OnTaskPushedToEmptyQueue(WorkQueue* work_queue);
  // The queue, the top of its heap, has just given up its front task.
  void OnPopMinQueueInSet(WorkQueue* work_queue);
  void OnQueueBlocked(WorkQueue* work_queue);

  // Null when the set is empty. Defined here: the selector asks before
  // every task.
  WorkQueue* GetOldestQueueInSet(size_t set_index) const {
    const Heap& heap = work_queue_heaps_[set_index];
    return heap.empty() ? nullptr : heap.top().value;
  }
  WorkQueue* GetOldestQueueAndEnqueueOrderInSet(
      size_t set_index,
      EnqueueOrder* out_enqueue_order) const {
    const Heap& heap = work_queue_heaps_[set_index];
    if (heap.empty())
      return nullptr;
    *out_enqueue_order = heap.top().key;
    return heap.top().value;
  }

  bool IsSetEmpty(size_t set_index) const {
    return work_queue_heaps_[set_index].empty();
  }

  // The tasks of lower priorities than `selected_work_queue`'s that are
  // older than its front task.
  void CollectSkippedOverLowerPriorityTasks(
      const WorkQueue* selected_work_queue,
      std::vector<const Task*>* result) const;

  // Whether `work_queue` sits in the heap of its set index.
  bool ContainsWorkQueueForTest(const WorkQueue* work_queue) const;

 private:
  struct OldestTaskEnqueueOrder {
    EnqueueOrder key;
    WorkQueue* value;

    bool operator>(const OldestTaskEnqueueOrder& other) const {
      return key > other.key;
    }
  };

  // The heap position of an entry is kept in its work queue.
  struct HandleInWorkQueue {
    void SetHeapHandle(OldestTaskEnqueueOrder* entry, HeapHandle handle) const {
      entry->value->set_heap_handle(handle);
    }
    void ClearHeapHandle(OldestTaskEnqueueOrder* entry) const {
      if (entry->value)
        entry->value->set_heap_handle(HeapHandle());
    }
    HeapHandle GetHeapHandle(const OldestTaskEnqueueOrder* entry) const {
      return entry->value->heap_handle();
    }
  };

  using Heap = IntrusiveHeap<OldestTaskEnqueueOrder,
                             std::greater<OldestTaskEnqueueOrder>,
                             HandleInWorkQueue>;

  // Erases the queue from its heap and reports the heap empty if it is.
  void EraseAndReport(WorkQueue* work_queue);

  const char* const name_;
  std::array<Heap, TaskQueue::kQueuePriorityCount> work_queue_heaps_;
  Observer* const observer_;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_WORK_QUEUE_SETS_H_
