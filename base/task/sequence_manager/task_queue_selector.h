// TaskQueueSelector: picks the work queue that the sequence manager takes
// its next task from: the most urgent priority that has runnable work and,
// within it, the older of the oldest immediate and the oldest delayed task.
// After three delayed picks in a row while immediate work of the picked
// priority waited, the immediate queue wins once, so that a stream of
// delayed tasks cannot starve immediate ones.
#ifndef BASE_TASK_SEQUENCE_MANAGER_TASK_QUEUE_SELECTOR_H_
#define BASE_TASK_SEQUENCE_MANAGER_TASK_QUEUE_SELECTOR_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <optional>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/sequence_manager/work_queue_sets.h"

namespace base {
namespace trace_event {
class TracedValue;
}  // namespace trace_event

namespace sequence_manager {
namespace internal {

class AssociatedThreadId;

class TaskQueueSelector : public WorkQueueSets::Observer {
 public:
  // How many delayed picks in a row may pass waiting immediate work.
  static constexpr uint64_t kMaxDelayedStarvationTasks = 3;

  class Observer {
   public:
    virtual ~Observer() = default;
    // A queue was enabled; the manager may have work now.
    virtual void OnTaskQueueEnabled(TaskQueueImpl* queue) = 0;
  };

  explicit TaskQueueSelector(
      scoped_refptr<AssociatedThreadId> associated_thread);
  TaskQueueSelector(const TaskQueueSelector&) = delete;
  TaskQueueSelector& operator=(const TaskQueueSelector&) = delete;
  ~TaskQueueSelector() override;

  // Both work queues of the queue enter the sets at normal priority, or at
  // the given one.
  void AddQueue(TaskQueueImpl* queue);
  void AddQueueWithPriority(TaskQueueImpl* queue,
                            TaskQueue::QueuePriority priority);
  // Only when the queue is enabled (a disabled one is in no set).
  void RemoveQueue(TaskQueueImpl* queue);
  void RemoveQueueUnconditionally(TaskQueueImpl* queue);
  void EnableQueue(TaskQueueImpl* queue);
  void DisableQueue(TaskQueueImpl* queue);
  void SetQueuePriority(TaskQueueImpl* queue,
                        TaskQueue::QueuePriority priority);

  // Null when nothing can run.
  WorkQueue* SelectWorkQueueToService();

  // The most urgent priority with runnable work.
  std::optional<TaskQueue::QueuePriority> GetHighestPendingPriority() const {
    if (!active_priorities_)
      return std::nullopt;
    return static_cast<TaskQueue::QueuePriority>(
        __builtin_ctzll(active_priorities_));
  }
  bool HasTasksWithPriority(TaskQueue::QueuePriority priority) const;

  void CollectSkippedOverLowerPriorityTasks(
      const WorkQueue* selected_work_queue,
      std::vector<const Task*>* result) const;

  void SetTaskQueueSelectorObserver(Observer* observer) {
    task_queue_selector_observer_ = observer;
  }

  // Adds the selector's own entries to `state`'s current dictionary.
  void AsValue(trace_event::TracedValue* state) const;

  void SetImmediateStarvationCountForTest(uint64_t count) {
    immediate_starvation_count_ = count;
  }
  const WorkQueueSets* delayed_work_queue_sets() const {
    return &delayed_work_queue_sets_;
  }
  const WorkQueueSets* immediate_work_queue_sets() const {
    return &immediate_work_queue_sets_;
  }

  // WorkQueueSets::Observer:
  void WorkQueueSetBecameEmpty(size_t set_index) override;
  void WorkQueueSetBecameNonEmpty(size_t set_index) override;

 private:
  void ChangeSetIndex(TaskQueueImpl* queue, TaskQueue::QueuePriority priority);

  const scoped_refptr<AssociatedThreadId> associated_thread_;

  // Per priority, how many of the two sets have work (0 to 2).
  std::array<int, TaskQueue::kQueuePriorityCount> non_empty_set_counts_ = {};
  // Bit p is set while priority p has work in either set.
  uint64_t active_priorities_ = 0;

  WorkQueueSets delayed_work_queue_sets_;
  WorkQueueSets immediate_work_queue_sets_;
  uint64_t immediate_starvation_count_ = 0;

  Observer* task_queue_selector_observer_ = nullptr;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_TASK_QUEUE_SELECTOR_H_
