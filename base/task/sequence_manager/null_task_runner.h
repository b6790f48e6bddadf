// NullTaskRunner: the runner of a task queue that is gone, or never had an
// implementation: it refuses every post.
#ifndef BASE_TASK_SEQUENCE_MANAGER_NULL_TASK_RUNNER_H_
#define BASE_TASK_SEQUENCE_MANAGER_NULL_TASK_RUNNER_H_

#include "base/task/single_thread_task_runner.h"
#include "base/threading/thread_checker_impl.h"

namespace base {
namespace sequence_manager {
namespace internal {

class NullTaskRunner : public SingleThreadTaskRunner {
 public:
  NullTaskRunner();

  bool PostDelayedTask(const Location& from_here,
                       OnceClosure task,
                       TimeDelta delay) override;
  bool PostNonNestableDelayedTask(const Location& from_here,
                                  OnceClosure task,
                                  TimeDelta delay) override;
  // True on the thread that made it.
  bool RunsTasksInCurrentSequence() const override;

 private:
  ~NullTaskRunner() override;

  ThreadCheckerImpl thread_checker_;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_NULL_TASK_RUNNER_H_
