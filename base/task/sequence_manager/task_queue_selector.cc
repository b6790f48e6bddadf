/*
 * Chooses the next work queue by keeping the delayed and the immediate work queue of each task
 * queue in two parallel sets indexed by priority. The sets call back when a priority gains or
 * loses work, and those calls maintain a bit mask from which selection reads the most urgent
 * priority without a scan. Adding, removing and priority changes are applied to both sets, so the
 * two halves of a queue stay at one priority. A starvation count carried from one selection to the
 * next decides when immediate work overrides older delayed work.
 */
#include "base/task/sequence_manager/task_queue_selector.h"

#include <utility>

#include "base/check.h"
#include "base/task/sequence_manager/associated_thread_id.h"
#include "base/task/sequence_manager/task_queue_impl.h"
#include "base/trace_event/traced_value.h"

namespace base {
namespace sequence_manager {
namespace internal {

// Both sets receive `this` while the selector is still being built. The counts and the mask they
// report into are declared before them, so those are already initialized.
TaskQueueSelector::TaskQueueSelector(
    scoped_refptr<AssociatedThreadId> associated_thread)
    : associated_thread_(std::move(associated_thread)),
      delayed_work_queue_sets_("delayed", this),
      immediate_work_queue_sets_("immediate", this) {}

// The immediate sets are declared after the delayed ones, so they go first.
TaskQueueSelector::~TaskQueueSelector() = default;

void TaskQueueSelector::AddQueue(TaskQueueImpl* queue) {
  AddQueueWithPriority(queue, TaskQueue::kDefaultPriority);
}

void TaskQueueSelector::AddQueueWithPriority(
    TaskQueueImpl* queue,
    TaskQueue::QueuePriority priority) {
  delayed_work_queue_sets_.AddQueue(queue->delayed_work_queue(), priority);
  immediate_work_queue_sets_.AddQueue(queue->immediate_work_queue(), priority);
}

void TaskQueueSelector::RemoveQueue(TaskQueueImpl* queue) {
  if (queue->IsQueueEnabled())
    RemoveQueueUnconditionally(queue);
}

void TaskQueueSelector::RemoveQueueUnconditionally(TaskQueueImpl* queue) {
  // A work queue that belongs to no set is skipped, so a queue that is already disabled may be
  // passed here.
  if (queue->delayed_work_queue()->work_queue_sets())
    delayed_work_queue_sets_.RemoveQueue(queue->delayed_work_queue());
  if (queue->immediate_work_queue()->work_queue_sets())
    immediate_work_queue_sets_.RemoveQueue(queue->immediate_work_queue());
}

void TaskQueueSelector::EnableQueue(TaskQueueImpl* queue) {
  // The priority is read back from the queue, so a change made while it was disabled applies now.
  // The observer is told last, when the queue can already be selected.
  AddQueueWithPriority(queue, queue->GetQueuePriority());
  if (task_queue_selector_observer_)
    task_queue_selector_observer_->OnTaskQueueEnabled(queue);
}

void TaskQueueSelector::DisableQueue(TaskQueueImpl* queue) {
  RemoveQueueUnconditionally(queue);
}

void TaskQueueSelector::SetQueuePriority(TaskQueueImpl* queue,
                                         TaskQueue::QueuePriority priority) {
  // The priority indexes the per-priority counts and is a shift distance in the mask, so it must
  // be in range.
  CHECK_LT(priority, TaskQueue::kQueuePriorityCount);
  if (queue->IsQueueEnabled()) {
    ChangeSetIndex(queue, priority);
    return;
  }
  // A disabled queue is in no set; it enters at this index when enabled.
  queue->delayed_work_queue()->AssignSetIndex(priority);
  queue->immediate_work_queue()->AssignSetIndex(priority);
}

void TaskQueueSelector::ChangeSetIndex(TaskQueueImpl* queue,
                                       TaskQueue::QueuePriority priority) {
  delayed_work_queue_sets_.ChangeSetIndex(queue->delayed_work_queue(),
                                          priority);
  immediate_work_queue_sets_.ChangeSetIndex(queue->immediate_work_queue(),
                                            priority);
}

void TaskQueueSelector::WorkQueueSetBecameEmpty(size_t set_index) {
  CHECK_GT(non_empty_set_counts_[set_index], 0);
  // The bit goes only when both sets are empty at this index: with work in both the count is 2,
  // the first to empty leaves 1 and the bit stays, the second leaves 0 and clears it.
  if (--non_empty_set_counts_[set_index] == 0)
    active_priorities_ &= ~(uint64_t{1} << set_index);
}

void TaskQueueSelector::WorkQueueSetBecameNonEmpty(size_t set_index) {
  CHECK_LT(non_empty_set_counts_[set_index], 2);
  if (non_empty_set_counts_[set_index]++ == 0)
    active_priorities_ |= uint64_t{1} << set_index;
}

WorkQueue* TaskQueueSelector::SelectWorkQueueToService() {
  if (!active_priorities_)
    return nullptr;
  // The lowest set bit is the most urgent priority: a mask of binary 1100 gives 2. The builtin is
  // undefined for zero, which the early return rules out.
  const size_t priority =
      static_cast<size_t>(__builtin_ctzll(active_priorities_));

  WorkQueue* chosen = nullptr;
  if (immediate_starvation_count_ < kMaxDelayedStarvationTasks) {
    EnqueueOrder immediate_order;
    WorkQueue* immediate_queue =
        immediate_work_queue_sets_.GetOldestQueueAndEnqueueOrderInSet(
            priority, &immediate_order);
    if (immediate_queue) {
      EnqueueOrder delayed_order;
      WorkQueue* delayed_queue =
          delayed_work_queue_sets_.GetOldestQueueAndEnqueueOrderInSet(
              priority, &delayed_order);
      // The smaller enqueue order is the older task; on equal orders the delayed queue wins.
      chosen = (delayed_queue && immediate_order >= delayed_order)
                   ? delayed_queue
                   : immediate_queue;
    } else {
      chosen = delayed_work_queue_sets_.GetOldestQueueInSet(priority);
    }
  } else {
    // The delayed streak has used up its allowance, so age is ignored and immediate work goes
    // first if there is some.
    chosen = immediate_work_queue_sets_.GetOldestQueueInSet(priority);
    if (!chosen)
      chosen = delayed_work_queue_sets_.GetOldestQueueInSet(priority);
  }

  // `chosen` is not null here, because the bit of this priority is set only while one of its two
  // sets has work. The count grows only if immediate work of the same priority was passed over;
  // another outcome ends the streak.
  if (chosen->queue_type() == WorkQueue::QueueType::kDelayed &&
      !immediate_work_queue_sets_.IsSetEmpty(priority)) {
    ++immediate_starvation_count_;
  } else {
    immediate_starvation_count_ = 0;
  }
  return chosen;
}

bool TaskQueueSelector::HasTasksWithPriority(
    TaskQueue::QueuePriority priority) const {
  return !delayed_work_queue_sets_.IsSetEmpty(priority) ||
         !immediate_work_queue_sets_.IsSetEmpty(priority);
}

void TaskQueueSelector::CollectSkippedOverLowerPriorityTasks(
    const WorkQueue* selected_work_queue,
    std::vector<const Task*>* result) const {
  delayed_work_queue_sets_.CollectSkippedOverLowerPriorityTasks(
      selected_work_queue, result);
  immediate_work_queue_sets_.CollectSkippedOverLowerPriorityTasks(
      selected_work_queue, result);
}

void TaskQueueSelector::AsValue(trace_event::TracedValue* state) const {
  state->SetDouble("immediate_starvation_count",
                   static_cast<double>(immediate_starvation_count_));
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
