// The priority of the task running on the calling thread, for code that
// adapts to it (blocking-call accounting, for instance). Schedulers set it
// around each task they run:
//
//   ScopedSetTaskPriorityForCurrentThread scope(TaskPriority::BEST_EFFORT);
//   ... GetTaskPriorityForCurrentThread() == TaskPriority::BEST_EFFORT ...
//
// A scope opened inside another restores the outer priority when it ends.
#ifndef BASE_TASK_SCOPED_SET_TASK_PRIORITY_FOR_CURRENT_THREAD_H_
#define BASE_TASK_SCOPED_SET_TASK_PRIORITY_FOR_CURRENT_THREAD_H_

#include "base/task/task_traits.h"

namespace base {
namespace internal {

class ScopedSetTaskPriorityForCurrentThread {
 public:
  explicit ScopedSetTaskPriorityForCurrentThread(TaskPriority priority);
  ScopedSetTaskPriorityForCurrentThread(
      const ScopedSetTaskPriorityForCurrentThread&) = delete;
  ScopedSetTaskPriorityForCurrentThread& operator=(
      const ScopedSetTaskPriorityForCurrentThread&) = delete;
  ~ScopedSetTaskPriorityForCurrentThread();

  TaskPriority priority() const { return priority_; }

 private:
  const TaskPriority priority_;
  // The scope this one hides, put back when this one ends.
  ScopedSetTaskPriorityForCurrentThread* const previous_;
};

// The innermost scope's priority, or USER_BLOCKING outside any scope.
TaskPriority GetTaskPriorityForCurrentThread();

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_SCOPED_SET_TASK_PRIORITY_FOR_CURRENT_THREAD_H_
