// PooledParallelTaskRunner: the pool's runner for work without ordering.
// Each post becomes a one-task sequence, so its tasks may run at the same
// time on different workers, in no particular order.
#ifndef BASE_TASK_THREAD_POOL_POOLED_PARALLEL_TASK_RUNNER_H_
#define BASE_TASK_THREAD_POOL_POOLED_PARALLEL_TASK_RUNNER_H_

#include <stdint.h>

#include "base/task/task_runner.h"
#include "base/task/task_traits.h"

namespace base {
namespace internal {

class PooledTaskRunnerDelegate;

class PooledParallelTaskRunner : public TaskRunner {
 public:
  // `pooled_task_runner_delegate` is not owned; posts are refused once it
  // is gone.
  PooledParallelTaskRunner(
      const TaskTraits& traits,
      PooledTaskRunnerDelegate* pooled_task_runner_delegate);
  PooledParallelTaskRunner(const PooledParallelTaskRunner&) = delete;
  PooledParallelTaskRunner& operator=(const PooledParallelTaskRunner&) = delete;

  bool PostDelayedTask(const Location& from_here,
                       OnceClosure closure,
                       TimeDelta delay) override;

 private:
  ~PooledParallelTaskRunner() override;

  const TaskTraits traits_;
  PooledTaskRunnerDelegate* const pooled_task_runner_delegate_;
  const uint64_t delegate_generation_;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_POOLED_PARALLEL_TASK_RUNNER_H_
