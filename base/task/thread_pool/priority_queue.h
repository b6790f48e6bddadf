// PriorityQueue: the runnable task sources of one thread group or one
// single-thread worker, the most urgent on top, with a count per priority
// that the groups read to decide how many workers to wake. Each source
// knows its place in the queue (its heap handle), so it is removed or
// re-sorted without a search. The queue has no lock of its own: its
// owner's lock guards it, taken after the source's own lock.
//
//   queue.Push(TransactionWithRegisteredTaskSource::FromTaskSource(
//       std::move(registered_source)));
//   RegisteredTaskSource top = queue.PopTaskSource();
#ifndef BASE_TASK_THREAD_POOL_PRIORITY_QUEUE_H_
#define BASE_TASK_THREAD_POOL_PRIORITY_QUEUE_H_

#include <stddef.h>

#include <array>

#include "base/containers/intrusive_heap.h"
#include "base/task/task_traits.h"
#include "base/task/thread_pool/task_source.h"
#include "base/task/thread_pool/task_source_sort_key.h"

namespace base {
namespace internal {

class PriorityQueue {
 public:
  PriorityQueue();
  PriorityQueue(const PriorityQueue&) = delete;
  PriorityQueue& operator=(const PriorityQueue&) = delete;
  // Takes the other queue's sources, counts and flush flag; what this queue
  // held is released as its destructor would.
  PriorityQueue& operator=(PriorityQueue&& other);
  ~PriorityQueue();

  // Queues the source with the sort key it has now (read under the
  // transaction's lock, which stays with the caller).
  void Push(TransactionWithRegisteredTaskSource transaction_with_task_source);

  // Both need a non-empty queue; the registration stays in place.
  const TaskSourceSortKey& PeekSortKey() const;
  const RegisteredTaskSource& PeekTaskSource() const;

  // Puts `task_source`, a registration of the top source, in the place of
  // the top registration, which it returns; the entry keeps its place and
  // key. Needs a non-empty queue.
  RegisteredTaskSource SwapTopTaskSource(RegisteredTaskSource task_source);

  // Removes the top source; needs a non-empty queue.
  RegisteredTaskSource PopTaskSource();

  // Removes `task_source` when it is in this queue; empty otherwise.
  RegisteredTaskSource RemoveTaskSource(const TaskSource& task_source);

  // Moves the source of `transaction` to the place its current sort key
  // gives it; nothing when it is not queued.
  void UpdateSortKey(const TaskSource::Transaction& transaction);

  bool IsEmpty() const { return container_.empty(); }
  size_t Size() const { return container_.size(); }

  size_t GetCountForPriority(TaskPriority priority) const {
    return num_task_sources_per_priority_[static_cast<size_t>(priority)];
  }

  // When the queue is destroyed, each source is cleared first and the
  // clearing task run at once on the destroying thread (workers being
  // joined leave nothing behind that would run later).
  void EnableFlushOnDestroy() { is_flush_on_destroy_enabled_ = true; }

 private:
  class TaskSourceAndSortKey {
   public:
    TaskSourceAndSortKey();
    TaskSourceAndSortKey(RegisteredTaskSource task_source,
                         const TaskSourceSortKey& sort_key);
    TaskSourceAndSortKey(TaskSourceAndSortKey&& other);
    TaskSourceAndSortKey& operator=(TaskSourceAndSortKey&& other);
    ~TaskSourceAndSortKey();

    RegisteredTaskSource take_task_source() { return std::move(task_source_); }
    RegisteredTaskSource& task_source() { return task_source_; }
    const RegisteredTaskSource& task_source() const { return task_source_; }
    const TaskSourceSortKey& sort_key() const { return sort_key_; }

   private:
    RegisteredTaskSource task_source_;
    TaskSourceSortKey sort_key_;
  };

  // a belongs at or below b: b's key ranks at or above a's, so an entry
  // rises past every parent it ranks at or above.
  struct BelongsBelow {
    bool operator()(const TaskSourceAndSortKey& a,
                    const TaskSourceAndSortKey& b) const {
      return b.sort_key().ranks_at_or_above(a.sort_key());
    }
  };

  // The handle lives in the task source, where its owners find it.
  struct HandleInTaskSource {
    void SetHeapHandle(TaskSourceAndSortKey* entry, HeapHandle handle) const {
      if (entry->task_source())
        entry->task_source()->SetHeapHandle(handle);
    }
    void ClearHeapHandle(TaskSourceAndSortKey* entry) const {
      if (entry->task_source())
        entry->task_source()->ClearHeapHandle();
    }
    HeapHandle GetHeapHandle(const TaskSourceAndSortKey* entry) const {
      return entry->task_source() ? entry->task_source()->GetHeapHandle()
                                  : HeapHandle::Invalid();
    }
  };

  void IncrementCountForPriority(TaskPriority priority);
  void DecrementCountForPriority(TaskPriority priority);
  // Releases every queued source as the destructor does.
  void FlushAndRelease();

  IntrusiveHeap<TaskSourceAndSortKey, BelongsBelow, HandleInTaskSource>
      container_;
  std::array<size_t, 3> num_task_sources_per_priority_ = {};
  bool is_flush_on_destroy_enabled_ = false;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_PRIORITY_QUEUE_H_
