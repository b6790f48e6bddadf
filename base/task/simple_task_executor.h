// SimpleTaskExecutor: the executor of a thread that runs its own sequence
// manager. Every post goes to the thread's default runner and every runner
// it makes is that runner, whatever the traits say. It is the thread's
// current executor from construction to destruction, and then puts back
// the executor that was current before it:
//
//   SimpleTaskExecutor executor(default_task_runner);
//   ... GetTaskExecutorForCurrentThread() == &executor ...
#ifndef BASE_TASK_SIMPLE_TASK_EXECUTOR_H_
#define BASE_TASK_SIMPLE_TASK_EXECUTOR_H_

#include "base/memory/scoped_refptr.h"
#include "base/task/task_executor.h"

namespace base {

class SimpleTaskExecutor : public TaskExecutor {
 public:
  explicit SimpleTaskExecutor(
      scoped_refptr<SingleThreadTaskRunner> task_runner);
  SimpleTaskExecutor(const SimpleTaskExecutor&) = delete;
  SimpleTaskExecutor& operator=(const SimpleTaskExecutor&) = delete;
  ~SimpleTaskExecutor() override;

  bool PostDelayedTask(const Location& from_here,
                       const TaskTraits& traits,
                       OnceClosure task,
                       TimeDelta delay) override;
  scoped_refptr<TaskRunner> CreateTaskRunner(const TaskTraits& traits) override;
  scoped_refptr<SequencedTaskRunner> CreateSequencedTaskRunner(
      const TaskTraits& traits) override;
  scoped_refptr<SingleThreadTaskRunner> CreateSingleThreadTaskRunner(
      const TaskTraits& traits,
      SingleThreadTaskRunnerThreadMode thread_mode) override;

 private:
  const scoped_refptr<SingleThreadTaskRunner> task_runner_;
  TaskExecutor* const previous_task_executor_;
};

}  // namespace base

#endif  // BASE_TASK_SIMPLE_TASK_EXECUTOR_H_
