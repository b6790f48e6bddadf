// UpdateableSequencedTaskRunner: a SequencedTaskRunner whose tasks, queued
// and future, can all be moved to another priority at once.
#ifndef BASE_TASK_UPDATEABLE_SEQUENCED_TASK_RUNNER_H_
#define BASE_TASK_UPDATEABLE_SEQUENCED_TASK_RUNNER_H_

#include "base/task/sequenced_task_runner.h"
#include "base/task/task_traits.h"

namespace base {

class UpdateableSequencedTaskRunner : public SequencedTaskRunner {
 public:
  virtual void UpdatePriority(TaskPriority priority) = 0;

 protected:
  ~UpdateableSequencedTaskRunner() override = default;
};

}  // namespace base

#endif  // BASE_TASK_UPDATEABLE_SEQUENCED_TASK_RUNNER_H_
