// EphemeralTaskExecutor: the thread's current executor while one pool task
// of a sequenced or single-thread source runs. Posts go to that task's
// runner, whatever the traits say, and the runners it makes are that
// runner. When the task is done it puts back the executor that was current
// before it.
#ifndef BASE_TASK_THREAD_POOL_EPHEMERAL_TASK_EXECUTOR_H_
#define BASE_TASK_THREAD_POOL_EPHEMERAL_TASK_EXECUTOR_H_

#include "base/task/task_executor.h"

namespace base {
namespace internal {

class EphemeralTaskExecutor : public TaskExecutor {
 public:
  // `single_thread_task_runner` is null for a sequenced source. Neither is
  // owned: the running task's source keeps them alive.
  EphemeralTaskExecutor(SequencedTaskRunner* sequenced_task_runner,
                        SingleThreadTaskRunner* single_thread_task_runner);
  EphemeralTaskExecutor(const EphemeralTaskExecutor&) = delete;
  EphemeralTaskExecutor& operator=(const EphemeralTaskExecutor&) = delete;
  ~EphemeralTaskExecutor() override;

  bool PostDelayedTask(const Location& from_here,
                       const TaskTraits& traits,
                       OnceClosure task,
                       TimeDelta delay) override;
  scoped_refptr<TaskRunner> CreateTaskRunner(const TaskTraits& traits) override;
  scoped_refptr<SequencedTaskRunner> CreateSequencedTaskRunner(
      const TaskTraits& traits) override;
  // Null for a sequenced source.
  scoped_refptr<SingleThreadTaskRunner> CreateSingleThreadTaskRunner(
      const TaskTraits& traits,
      SingleThreadTaskRunnerThreadMode thread_mode) override;

 private:
  SequencedTaskRunner* const sequenced_task_runner_;
  SingleThreadTaskRunner* const single_thread_task_runner_;
  TaskExecutor* const previous_task_executor_;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_EPHEMERAL_TASK_EXECUTOR_H_
