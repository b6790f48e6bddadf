/*
 * Makes one task runner serve as the current thread's executor: posts and runner requests all end
 * at task_runner_, with traits and thread mode ignored. The constructor installs the object and
 * the destructor puts back its predecessor.
 */
#include "base/task/simple_task_executor.h"

#include <utility>

#include "base/location.h"
#include "base/task/single_thread_task_runner.h"

namespace base {

SimpleTaskExecutor::SimpleTaskExecutor(
    scoped_refptr<SingleThreadTaskRunner> task_runner)
    : task_runner_(std::move(task_runner)),
      previous_task_executor_(GetTaskExecutorForCurrentThread()) {
  // The initializer list has already saved the previous executor, which this call replaces.
  SetTaskExecutorForCurrentThread(this);
}

SimpleTaskExecutor::~SimpleTaskExecutor() {
  // Nested executors must be destroyed in reverse order and on the same thread, or this reinstates
  // the wrong one.
  SetTaskExecutorForCurrentThread(previous_task_executor_);
}

bool SimpleTaskExecutor::PostDelayedTask(const Location& from_here,
                                         const TaskTraits& traits,
                                         OnceClosure task,
                                         TimeDelta delay) {
  return task_runner_->PostDelayedTask(from_here, std::move(task), delay);
}

scoped_refptr<TaskRunner> SimpleTaskExecutor::CreateTaskRunner(
    const TaskTraits& traits) {
  return task_runner_;
}

scoped_refptr<SequencedTaskRunner>
SimpleTaskExecutor::CreateSequencedTaskRunner(const TaskTraits& traits) {
  return task_runner_;
}

scoped_refptr<SingleThreadTaskRunner>
SimpleTaskExecutor::CreateSingleThreadTaskRunner(
    const TaskTraits& traits,
    SingleThreadTaskRunnerThreadMode thread_mode) {
  return task_runner_;
}

}  // namespace base
