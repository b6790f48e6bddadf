/*
 * Wraps each closure in a fresh sequence and passes both to the delegate, provided the generation
 * saved at construction shows that the delegate still exists. Two posts share no sequence, so
 * nothing orders them.
 */
#include "base/task/thread_pool/pooled_parallel_task_runner.h"

#include <utility>

#include "base/task/thread_pool/pooled_task_runner_delegate.h"
#include "base/task/thread_pool/sequence.h"

namespace base {
namespace internal {

PooledParallelTaskRunner::PooledParallelTaskRunner(
    const TaskTraits& traits,
    PooledTaskRunnerDelegate* pooled_task_runner_delegate)
    : traits_(traits),
      pooled_task_runner_delegate_(pooled_task_runner_delegate),
      delegate_generation_(pooled_task_runner_delegate->generation()) {}

PooledParallelTaskRunner::~PooledParallelTaskRunner() = default;

bool PooledParallelTaskRunner::PostDelayedTask(const Location& from_here,
                                               OnceClosure closure,
                                               TimeDelta delay) {
  // Compares the saved number alone, so the raw pointer is not followed once the delegate is gone.
  if (!PooledTaskRunnerDelegate::IsAlive(delegate_generation_))
    return false;
  auto sequence = MakeRefCounted<Sequence>(
      traits_, this, TaskSource::ExecutionMode::kParallel);
  return pooled_task_runner_delegate_->PostTaskWithSequence(
      Task(from_here, std::move(closure), delay), std::move(sequence));
}

}  // namespace internal
}  // namespace base
