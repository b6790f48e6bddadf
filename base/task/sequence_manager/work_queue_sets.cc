/*
 * Keeps, for each priority, a heap of the work queues that have a runnable front task, and tells
 * the observer when a heap turns empty or non-empty. AddQueue ties a queue to this object and to a
 * set index, but the queue has a heap entry only while it can name a front task. The On... methods
 * then insert, re-key or erase that entry. A valid heap handle marks a queue that has one, and its
 * set index must name the heap that holds it.
 */
#include "base/task/sequence_manager/work_queue_sets.h"

#include "base/check.h"

namespace base {
namespace sequence_manager {
namespace internal {

WorkQueueSets::WorkQueueSets(const char* name, Observer* observer)
    : name_(name), observer_(observer) {
  for (Heap& heap : work_queue_heaps_)
    heap.reserve(4);
}

WorkQueueSets::~WorkQueueSets() {
  // Last index first; clearing a heap invalidates its queues' handles.
  for (size_t i = work_queue_heaps_.size(); i-- > 0;)
    work_queue_heaps_[i].clear();
}

void WorkQueueSets::AddQueue(WorkQueue* work_queue, size_t set_index) {
  CHECK(!work_queue->work_queue_sets());
  CHECK_LT(set_index, work_queue_heaps_.size());
  work_queue->AssignToWorkQueueSets(this);
  work_queue->AssignSetIndex(set_index);
  EnqueueOrder enqueue_order;
  // An empty or blocked queue is registered without a heap entry.
  if (!work_queue->GetFrontTaskEnqueueOrder(&enqueue_order))
    return;
  Heap& heap = work_queue_heaps_[set_index];
  const bool was_empty = heap.empty();
  heap.insert({enqueue_order, work_queue});
  if (was_empty)
    observer_->WorkQueueSetBecameNonEmpty(set_index);
}

void WorkQueueSets::RemoveQueue(WorkQueue* work_queue) {
  CHECK_EQ(this, work_queue->work_queue_sets());
  // Erasing needs only the queue's handle and set index, so the owner pointer can be cleared
  // first.
  work_queue->AssignToWorkQueueSets(nullptr);
  if (work_queue->heap_handle().IsValid())
    EraseAndReport(work_queue);
}

void WorkQueueSets::ChangeSetIndex(WorkQueue* work_queue, size_t set_index) {
  CHECK_EQ(this, work_queue->work_queue_sets());
  CHECK_LT(set_index, work_queue_heaps_.size());
  // Read before AssignSetIndex overwrites it, because the entry still sits in the old heap.
  const size_t old_set = work_queue->work_queue_set_index();
  work_queue->AssignSetIndex(set_index);
  EnqueueOrder enqueue_order;
  if (!work_queue->GetFrontTaskEnqueueOrder(&enqueue_order))
    return;
  Heap& old_heap = work_queue_heaps_[old_set];
  Heap& new_heap = work_queue_heaps_[set_index];
  // Sampled before the erase, while old_heap is tested after the insert, so a move to the same set
  // reports nothing: for a lone queue in set 2, new_was_empty is false and old_heap holds one
  // entry again when it is checked.
  const bool new_was_empty = new_heap.empty();
  old_heap.erase(work_queue->heap_handle());
  new_heap.insert({enqueue_order, work_queue});
  if (old_heap.empty())
    observer_->WorkQueueSetBecameEmpty(old_set);
  if (new_was_empty)
    observer_->WorkQueueSetBecameNonEmpty(set_index);
}

void WorkQueueSets::OnQueuesFrontTaskChanged(WorkQueue* work_queue) {
  EnqueueOrder enqueue_order;
  const size_t set_index = work_queue->work_queue_set_index();
  CHECK_EQ(this, work_queue->work_queue_sets());
  CHECK(work_queue->heap_handle().IsValid());
  if (work_queue->GetFrontTaskEnqueueOrder(&enqueue_order)) {
    work_queue_heaps_[set_index].Replace(work_queue->heap_handle(),
                                         {enqueue_order, work_queue});
    return;
  }
  EraseAndReport(work_queue);
}

void WorkQueueSets::OnTaskPushedToEmptyQueue(WorkQueue* work_queue) {
  EnqueueOrder enqueue_order;
  const bool has_enqueue_order =
      work_queue->GetFrontTaskEnqueueOrder(&enqueue_order);
  CHECK(has_enqueue_order);
  CHECK_EQ(this, work_queue->work_queue_sets());
  const size_t set_index = work_queue->work_queue_set_index();
  Heap& heap = work_queue_heaps_[set_index];
  const bool was_empty = heap.empty();
  heap.insert({enqueue_order, work_queue});
  if (was_empty)
    observer_->WorkQueueSetBecameNonEmpty(set_index);
}

void WorkQueueSets::OnPopMinQueueInSet(WorkQueue* work_queue) {
  const size_t set_index = work_queue->work_queue_set_index();
  Heap& heap = work_queue_heaps_[set_index];
  CHECK(!heap.empty());
  CHECK_EQ(work_queue, heap.top().value);
  EnqueueOrder enqueue_order;
  if (work_queue->GetFrontTaskEnqueueOrder(&enqueue_order)) {
    // Handle 0 is the top of the heap, shown above to be this queue's entry. Its key moves from
    // the taken task's order to the next one's, say from 5 to 7, and the entry sinks if another
    // queue is now older.
    heap.Replace(HeapHandle(0), {enqueue_order, work_queue});
    return;
  }
  heap.pop();
  if (heap.empty())
    observer_->WorkQueueSetBecameEmpty(set_index);
}

void WorkQueueSets::OnQueueBlocked(WorkQueue* work_queue) {
  // A queue that was empty or already blocked has no entry to erase.
  if (work_queue->heap_handle().IsValid())
    EraseAndReport(work_queue);
}

void WorkQueueSets::EraseAndReport(WorkQueue* work_queue) {
  // The index must still name the heap holding the entry, so ChangeSetIndex, which assigns the new
  // index first, erases from the old heap itself.
  const size_t set_index = work_queue->work_queue_set_index();
  Heap& heap = work_queue_heaps_[set_index];
  heap.erase(work_queue->heap_handle());
  if (heap.empty())
    observer_->WorkQueueSetBecameEmpty(set_index);
}

void WorkQueueSets::CollectSkippedOverLowerPriorityTasks(
    const WorkQueue* selected_work_queue,
    std::vector<const Task*>* result) const {
  EnqueueOrder selected_enqueue_order;
  CHECK(selected_work_queue->GetFrontTaskEnqueueOrder(&selected_enqueue_order));
  // A higher index is a lower priority: for a queue selected from set 2 the scan starts at set 3.
  // Queues without a heap entry, being empty or blocked, add nothing.
  for (size_t priority = selected_work_queue->work_queue_set_index() + 1;
       priority < work_queue_heaps_.size(); ++priority) {
    for (const OldestTaskEnqueueOrder& entry : work_queue_heaps_[priority])
      entry.value->CollectTasksOlderThan(selected_enqueue_order, result);
  }
}

bool WorkQueueSets::ContainsWorkQueueForTest(
    const WorkQueue* work_queue) const {
  const Heap& heap = work_queue_heaps_[work_queue->work_queue_set_index()];
  for (const OldestTaskEnqueueOrder& entry : heap) {
    if (entry.value == work_queue)
      return true;
  }
  return false;
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
