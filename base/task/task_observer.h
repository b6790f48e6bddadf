// TaskObserver: told before and after each task that a scheduler runs (the
// sequence manager's observers, a task queue's own observers).
#ifndef BASE_TASK_TASK_OBSERVER_H_
#define BASE_TASK_TASK_OBSERVER_H_

namespace base {

struct PendingTask;

class TaskObserver {
 public:
  // `was_blocked_or_low_priority`: the task waited behind a fence, a
  // disabled queue or a low priority at some point.
  virtual void WillProcessTask(const PendingTask& pending_task,
                               bool was_blocked_or_low_priority) = 0;
  virtual void DidProcessTask(const PendingTask& pending_task) = 0;

 protected:
  virtual ~TaskObserver() = default;
};

}  // namespace base

#endif  // BASE_TASK_TASK_OBSERVER_H_
