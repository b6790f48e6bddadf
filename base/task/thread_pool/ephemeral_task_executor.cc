/*
 * Swaps itself in as the thread's executor on construction and swaps the saved one back on
 * destruction, so instances must be destroyed on the thread that made them, in reverse order. In
 * between, it answers posts and runner requests from two raw runner pointers.
 */
#include "base/task/thread_pool/ephemeral_task_executor.h"

#include <utility>

#include "base/location.h"
#include "base/task/single_thread_task_runner.h"

namespace base {
namespace internal {

// The current executor is read in the initializer list, before the body replaces it; read later,
// it would be this object itself.
EphemeralTaskExecutor::EphemeralTaskExecutor(
    SequencedTaskRunner* sequenced_task_runner,
    SingleThreadTaskRunner* single_thread_task_runner)
    : sequenced_task_runner_(sequenced_task_runner),
      single_thread_task_runner_(single_thread_task_runner),
      previous_task_executor_(GetTaskExecutorForCurrentThread()) {
  SetTaskExecutorForCurrentThread(this);
}

EphemeralTaskExecutor::~EphemeralTaskExecutor() {
  // The executor that was current before the task (a thread's own, say)
  // must be current again afterwards, not none.
  SetTaskExecutorForCurrentThread(previous_task_executor_);
}

bool EphemeralTaskExecutor::PostDelayedTask(const Location& from_here,
                                            const TaskTraits& traits,
                                            OnceClosure task,
                                            TimeDelta delay) {
  return sequenced_task_runner_->PostDelayedTask(from_here, std::move(task),
                                                 delay);
}

scoped_refptr<TaskRunner> EphemeralTaskExecutor::CreateTaskRunner(
    const TaskTraits& traits) {
  // Takes a new reference, so the caller may keep the runner after this executor is gone.
  return scoped_refptr<TaskRunner>(sequenced_task_runner_);
}

scoped_refptr<SequencedTaskRunner>
EphemeralTaskExecutor::CreateSequencedTaskRunner(const TaskTraits& traits) {
  return scoped_refptr<SequencedTaskRunner>(sequenced_task_runner_);
}

scoped_refptr<SingleThreadTaskRunner>
EphemeralTaskExecutor::CreateSingleThreadTaskRunner(
    const TaskTraits& traits,
    SingleThreadTaskRunnerThreadMode thread_mode) {
  return scoped_refptr<SingleThreadTaskRunner>(single_thread_task_runner_);
}

}  // namespace internal
}  // namespace base
