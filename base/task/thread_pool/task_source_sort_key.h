// TaskSourceSortKey: the key by which queued task sources are ordered:
// higher priority first, then the one whose next task has waited longer.
#ifndef BASE_TASK_THREAD_POOL_TASK_SOURCE_SORT_KEY_H_
#define BASE_TASK_THREAD_POOL_TASK_SOURCE_SORT_KEY_H_

#include "base/task/task_traits.h"
#include "base/time/time.h"

namespace base {
namespace internal {

class TaskSourceSortKey {
 public:
  TaskSourceSortKey() = default;
  TaskSourceSortKey(TaskPriority priority, TimeTicks ready_time)
      : priority_(priority), ready_time_(ready_time) {}

  // True when this key belongs at or above `other`: a greater priority, or
  // the same priority and a ready time no later. Two equal keys each rank
  // at or above the other.
  bool ranks_at_or_above(const TaskSourceSortKey& other) const {
    if (priority_ != other.priority_)
      return priority_ > other.priority_;
    return ready_time_ <= other.ready_time_;
  }

  bool operator==(const TaskSourceSortKey& other) const = default;

  TaskPriority priority() const { return priority_; }
  TimeTicks ready_time() const { return ready_time_; }

 private:
  TaskPriority priority_ = TaskPriority::USER_BLOCKING;
  TimeTicks ready_time_;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_TASK_SOURCE_SORT_KEY_H_
