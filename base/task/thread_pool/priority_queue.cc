/*
 * Keeps an intrusive heap of registered task sources and a count per priority, and changes the two
 * together. Each entry carries its own copy of the source's sort key, so a later change in the
 * source reaches the heap only through UpdateSortKey. Removal and re-sorting start from the heap
 * handle stored in the source. Destruction and move assignment share one release path.
 */
#include "base/task/thread_pool/priority_queue.h"

#include <utility>

#include "base/check.h"

namespace base {
namespace internal {

PriorityQueue::TaskSourceAndSortKey::TaskSourceAndSortKey() = default;

PriorityQueue::TaskSourceAndSortKey::TaskSourceAndSortKey(
    RegisteredTaskSource task_source,
    const TaskSourceSortKey& sort_key)
    : task_source_(std::move(task_source)), sort_key_(sort_key) {}

PriorityQueue::TaskSourceAndSortKey::TaskSourceAndSortKey(
    TaskSourceAndSortKey&& other) = default;

PriorityQueue::TaskSourceAndSortKey&
PriorityQueue::TaskSourceAndSortKey::operator=(TaskSourceAndSortKey&& other) =
    default;

PriorityQueue::TaskSourceAndSortKey::~TaskSourceAndSortKey() = default;

PriorityQueue::PriorityQueue() {
  container_.reserve(4);
}

PriorityQueue& PriorityQueue::operator=(PriorityQueue&& other) {
  // The sources held so far go under this queue's own flush flag, before that flag is overwritten.
  FlushAndRelease();
  container_ = std::move(other.container_);
  // Moving a std::array or a bool only copies it; without the exchange the other queue would keep
  // counts of sources it gave away.
  num_task_sources_per_priority_ =
      std::exchange(other.num_task_sources_per_priority_, {});
  is_flush_on_destroy_enabled_ =
      std::exchange(other.is_flush_on_destroy_enabled_, false);
  return *this;
}

PriorityQueue::~PriorityQueue() {
  FlushAndRelease();
}

void PriorityQueue::FlushAndRelease() {
  if (is_flush_on_destroy_enabled_) {
    while (!container_.empty()) {
      // Declared before the clearing task, the registration outlives it. For a Sequence, that task
      // destroys the queued tasks without running them.
      RegisteredTaskSource task_source = PopTaskSource();
      Task clearing_task = task_source.Clear();
      std::move(clearing_task.task).Run();
    }
  }
  // The remaining registrations unregister as their entries go, last first.
  while (!container_.empty()) {
    // The key is needed for the count, so this precedes the erase. Taking the last leaf leaves no
    // hole to fill.
    DecrementCountForPriority(
        container_[container_.size() - 1].sort_key().priority());
    container_.erase(HeapHandle(container_.size() - 1));
  }
}

void PriorityQueue::Push(
    TransactionWithRegisteredTaskSource transaction_with_task_source) {
  // Read before the registration is moved out below.
  TaskSourceSortKey sort_key =
      transaction_with_task_source.task_source->GetSortKey();
  IncrementCountForPriority(sort_key.priority());
  container_.insert(TaskSourceAndSortKey(
      std::move(transaction_with_task_source.task_source), sort_key));
}

const TaskSourceSortKey& PriorityQueue::PeekSortKey() const {
  CHECK(!IsEmpty());
  return container_.top().sort_key();
}

const RegisteredTaskSource& PriorityQueue::PeekTaskSource() const {
  CHECK(!IsEmpty());
  return container_.top().task_source();
}

RegisteredTaskSource PriorityQueue::SwapTopTaskSource(
    RegisteredTaskSource task_source) {
  CHECK(!IsEmpty());
  // Only the registration changes, not the key: the order holds without a
  // re-sort. The heap hands out const elements; the element itself is not.
  auto& top = const_cast<TaskSourceAndSortKey&>(container_.top());
  CHECK_EQ(top.task_source().get(), task_source.get());
  RegisteredTaskSource previous = top.take_task_source();
  top.task_source() = std::move(task_source);
  // The heap takes no part in this swap and writes no handle; index 0 is the top.
  top.task_source()->SetHeapHandle(HeapHandle(0));
  return previous;
}

RegisteredTaskSource PriorityQueue::PopTaskSource() {
  CHECK(!IsEmpty());
  DecrementCountForPriority(container_.top().sort_key().priority());
  // take() leaves the source's handle invalid.
  TaskSourceAndSortKey entry = container_.pop();
  return entry.take_task_source();
}

RegisteredTaskSource PriorityQueue::RemoveTaskSource(
    const TaskSource& task_source) {
  if (IsEmpty())
    return nullptr;
  const HeapHandle heap_handle = task_source.GetHeapHandle();
  if (!heap_handle.IsValid())
    return nullptr;
  // An index beyond the heap is fatal inside take().
  TaskSourceAndSortKey entry = container_.take(heap_handle);
  // A handle is only a position and does not name its queue: a source at index 1 of another queue
  // would take out whatever is at index 1 here. Hence the source must be in this queue or in none.
  CHECK_EQ(entry.task_source().get(), &task_source);
  DecrementCountForPriority(entry.sort_key().priority());
  return entry.take_task_source();
}

void PriorityQueue::UpdateSortKey(const TaskSource::Transaction& transaction) {
  if (IsEmpty())
    return;
  TaskSource* const task_source = transaction.task_source();
  const HeapHandle heap_handle = task_source->GetHeapHandle();
  if (!heap_handle.IsValid())
    return;
  auto& entry = const_cast<TaskSourceAndSortKey&>(container_.at(heap_handle));
  const TaskSourceSortKey new_sort_key = task_source->GetSortKey();
  // The old priority comes from the entry's copy, the new one from the source: USER_BLOCKING to
  // BEST_EFFORT takes one off the former's count and adds one to the latter's.
  DecrementCountForPriority(entry.sort_key().priority());
  IncrementCountForPriority(new_sort_key.priority());
  // Replace moves the entry up when the new key ranks strictly above the
  // old one, down otherwise.
  container_.Replace(heap_handle, TaskSourceAndSortKey(entry.take_task_source(),
                                                       new_sort_key));
}

void PriorityQueue::IncrementCountForPriority(TaskPriority priority) {
  ++num_task_sources_per_priority_[static_cast<size_t>(priority)];
}

void PriorityQueue::DecrementCountForPriority(TaskPriority priority) {
  // Below zero the unsigned count would wrap to a huge value.
  DCHECK_GT(num_task_sources_per_priority_[static_cast<size_t>(priority)], 0u);
  --num_task_sources_per_priority_[static_cast<size_t>(priority)];
}

}  // namespace internal
}  // namespace base
