/*
 * Holds the ready tasks of one task queue and keeps the WorkQueueSets heap in step with the front
 * of that list. Tasks enter singly, in a batch through TaskPusher, or by taking over the task
 * queue's incoming immediate tasks, and leave through TakeTaskFromWorkQueue or as cancelled tasks.
 * Whenever the queue gains, loses or changes a front task that its fence lets through, the sets
 * must hear of it, or they would select by a stale order. Without sets, the methods only change
 * the queue itself.
 */
#include "base/task/sequence_manager/work_queue.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "base/check.h"
#include "base/debug/alias.h"
#include "base/task/sequence_manager/task_queue_impl.h"
#include "base/task/sequence_manager/work_queue_sets.h"
#include "base/trace_event/traced_value.h"

namespace base {
namespace sequence_manager {
namespace internal {

namespace {

// Copies at most 15 characters of `text` (null: none) and a terminator.
void CopyTruncated(const char* text, char (&buffer)[16]) {
  // The scan stops after 15 characters, which leaves the last byte of the buffer for the
  // terminator.
  const size_t length = text ? strnlen(text, sizeof(buffer) - 1) : 0;
  // memcpy must not be given a null source even for a length of 0, hence the empty string.
  memcpy(buffer, text ? text : "", length);
  buffer[length] = '\0';
}

}  // namespace

WorkQueue::WorkQueue(TaskQueueImpl* task_queue,
                     const char* name,
                     QueueType queue_type)
    : task_queue_(task_queue), name_(name), queue_type_(queue_type) {}

WorkQueue::~WorkQueue() = default;

void WorkQueue::AsValue(TimeTicks now, trace_event::TracedValue* state) const {
  for (size_t i = 0; i < tasks_.size(); ++i)
    TaskQueueImpl::TaskAsValue(tasks_.at(i), now, state);
}

const Task* WorkQueue::GetBackTask() const {
  return tasks_.empty() ? nullptr : &tasks_.back();
}

void WorkQueue::Push(Task task) {
  const bool was_empty = tasks_.empty();
  tasks_.push_back(std::move(task));
  // A task behind an existing front does not change the heap key, and a blocked queue must stay
  // out of the heap.
  if (!was_empty || !work_queue_sets_ || BlockedByFence())
    return;
  work_queue_sets_->OnTaskPushedToEmptyQueue(this);
}

WorkQueue::TaskPusher::TaskPusher(WorkQueue* work_queue)
    : work_queue_(work_queue), was_empty_(work_queue->Empty()) {}

WorkQueue::TaskPusher::TaskPusher(TaskPusher&& other) noexcept
    : work_queue_(other.work_queue_), was_empty_(other.was_empty_) {
  // Disarms the source, so that only the new pusher notifies the sets when it is destroyed.
  other.work_queue_ = nullptr;
}

WorkQueue::TaskPusher::~TaskPusher() {
  // A fence change during the batch may already have put the queue in its
  // heap.
  if (!work_queue_ || !was_empty_ || work_queue_->Empty() ||
      !work_queue_->work_queue_sets_ || work_queue_->BlockedByFence() ||
      work_queue_->heap_handle_.IsValid()) {
    return;
  }
  work_queue_->work_queue_sets_->OnTaskPushedToEmptyQueue(work_queue_);
}

void WorkQueue::TaskPusher::Push(Task task) {
  work_queue_->tasks_.push_back(std::move(task));
}

WorkQueue::TaskPusher WorkQueue::CreateTaskPusher() {
  return TaskPusher(this);
}

void WorkQueue::PushNonNestableTaskToFront(Task task) {
  const bool was_empty = tasks_.empty();
  // Read before the push, because the new front can be older than the fence and change the answer.
  const bool was_blocked = BlockedByFence();
  tasks_.push_front(std::move(task));
  if (!work_queue_sets_)
    return;
  // The task now in front is itself hidden by the fence, so the queue has nothing to offer the
  // sets.
  if (fence_ && tasks_.front().enqueue_order() >= fence_)
    return;
  // A queue that already had a visible front is in the heap and only needs a new key. One that was
  // empty or blocked has to be entered: with fence 5 and front 7, pushing order 3 makes it
  // visible.
  if (!was_empty && !was_blocked)
    work_queue_sets_->OnQueuesFrontTaskChanged(this);
  else
    work_queue_sets_->OnTaskPushedToEmptyQueue(this);
}

void WorkQueue::ReloadEmptyImmediateQueue() {
  CHECK(tasks_.empty());
  task_queue_->TakeImmediateIncomingQueueTasks(&tasks_);
  if (tasks_.empty() || !work_queue_sets_ || BlockedByFence())
    return;
  work_queue_sets_->OnTaskPushedToEmptyQueue(this);
}

void WorkQueue::OnQueueBecameEmpty() {
  // Refilling here keeps the queue in its heap when more immediate work is
  // waiting, instead of leaving and re-entering it.
  if (queue_type_ == QueueType::kImmediate)
    task_queue_->TakeImmediateIncomingQueueTasks(&tasks_);
  tasks_.MaybeShrinkQueue();
}

Task WorkQueue::TakeTaskFromWorkQueue() {
  CHECK(work_queue_sets_);
  CHECK(!tasks_.empty());
  Task pending_task = std::move(tasks_.front());
  tasks_.pop_front();
  // The refill comes before the sets are told, so that they see the final front and can keep the
  // queue in the heap if more immediate work arrived.
  if (tasks_.empty())
    OnQueueBecameEmpty();
  work_queue_sets_->OnPopMinQueueInSet(this);
  task_queue_->TraceQueueSize();
  return pending_task;
}

bool WorkQueue::RemoveAllCanceledTasksFromFront() {
  if (!work_queue_sets_)
    return false;
  bool task_removed = false;
  while (!tasks_.empty()) {
    const Task& pending_task = tasks_.front();
    // Which task is inspected stays on the stack for crash dumps: a bad
    // closure crashes in the cancellation query below.
    struct {
      char file_name[16];
      char function_name[16];
      int line;
      const void* program_counter;
      const void* task;
    } record = {{},
                {},
                pending_task.posted_from.line_number(),
                pending_task.posted_from.program_counter(),
                &pending_task};
    CopyTruncated(pending_task.posted_from.file_name(), record.file_name);
    CopyTruncated(pending_task.posted_from.function_name(),
                  record.function_name);
    debug::Alias(&record);
    // Only the front run is dropped; a cancelled task behind a live one stays until it reaches the
    // front.
    if (!pending_task.IsCancelled())
      break;
    tasks_.pop_front();
    task_removed = true;
  }
  if (!task_removed)
    return false;
  if (tasks_.empty())
    OnQueueBecameEmpty();
  // A queue without a valid handle, such as one blocked by its fence, is not in the heap and has
  // no key to update.
  if (heap_handle_.IsValid())
    work_queue_sets_->OnQueuesFrontTaskChanged(this);
  task_queue_->TraceQueueSize();
  return true;
}

void WorkQueue::AssignToWorkQueueSets(WorkQueueSets* work_queue_sets) {
  work_queue_sets_ = work_queue_sets;
}

void WorkQueue::AssignSetIndex(size_t work_queue_set_index) {
  work_queue_set_index_ = work_queue_set_index;
}

bool WorkQueue::InsertFence(EnqueueOrder fence) {
  // Judged against the old fence. An empty queue without a fence counts as unblocked here.
  const bool was_unblocked =
      !fence_ || (!tasks_.empty() && tasks_.front().enqueue_order() < fence_);
  fence_ = fence;
  if (!work_queue_sets_)
    return false;
  // Moving the fence forward can reveal the front: with front 7, going from fence 5 to fence 9
  // enters the queue into the heap and returns true.
  if (!tasks_.empty() && !was_unblocked &&
      tasks_.front().enqueue_order() < fence_) {
    work_queue_sets_->OnTaskPushedToEmptyQueue(this);
    return true;
  }
  // Nothing is visible under the new fence, so the sets must stop offering this queue.
  if (tasks_.empty() || tasks_.front().enqueue_order() >= fence_)
    work_queue_sets_->OnQueueBlocked(this);
  return false;
}

void WorkQueue::InsertFenceSilently(EnqueueOrder fence) {
  fence_ = fence;
}

// The returned old state lets the caller work out later whether the sets need to be told.
bool WorkQueue::SwapFenceSilently(EnqueueOrder fence) {
  const bool was_blocked = BlockedByFence();
  fence_ = fence;
  return was_blocked;
}

bool WorkQueue::RemoveFence() {
  // Must be read while the old fence is still in place, since without a fence nothing is blocked.
  const bool was_blocked = BlockedByFence();
  fence_ = EnqueueOrder::none();
  if (work_queue_sets_ && !tasks_.empty() && was_blocked) {
    work_queue_sets_->OnTaskPushedToEmptyQueue(this);
    return true;
  }
  return false;
}

bool WorkQueue::ShouldRunBefore(const WorkQueue* other) const {
  EnqueueOrder other_order;
  if (!other->GetFrontTaskEnqueueOrder(&other_order))
    return false;
  EnqueueOrder order;
  if (!GetFrontTaskEnqueueOrder(&order))
    order = EnqueueOrder::none();
  return order < other_order;
}

void WorkQueue::MaybeShrinkQueue() {
  tasks_.MaybeShrinkQueue();
}

void WorkQueue::DeletePendingTasks() {
  tasks_.clear();
  // The queue is empty by now, so this report tells the sets that it has no front task left.
  if (work_queue_sets_ && heap_handle_.IsValid())
    work_queue_sets_->OnQueuesFrontTaskChanged(this);
}

void WorkQueue::CollectTasksOlderThan(EnqueueOrder reference,
                                      std::vector<const Task*>* result) const {
  for (size_t i = 0; i < tasks_.size(); ++i) {
    const Task& task = tasks_.at(i);
    // Stopping at the first newer task relies on the enqueue order of the list: orders 3, 5 and 9
    // with reference 6 give 3 and 5.
    if (task.enqueue_order() >= reference)
      break;
    // These pointers refer to tasks still stored in the queue, so they must not be used after
    // those tasks are removed.
    result->push_back(&task);
  }
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
