/*
 * Creates one sequence with the runner and hands that same sequence to the delegate with every
 * post, which is what ties the tasks together. Calls that need the delegate first compare the
 * generation saved at construction and do nothing once it is gone.
 */
#include "base/task/thread_pool/pooled_sequenced_task_runner.h"

#include <utility>

#include "base/task/thread_pool/pooled_task_runner_delegate.h"
#include "base/task/thread_pool/sequence.h"
#include "base/threading/sequence_token.h"

namespace base {
namespace internal {

PooledSequencedTaskRunner::PooledSequencedTaskRunner(
    const TaskTraits& traits,
    PooledTaskRunnerDelegate* pooled_task_runner_delegate)
    : pooled_task_runner_delegate_(pooled_task_runner_delegate),
      delegate_generation_(pooled_task_runner_delegate->generation()),
      sequence_(
          MakeRefCounted<Sequence>(traits,
                                   this,
                                   TaskSource::ExecutionMode::kSequenced)) {}

PooledSequencedTaskRunner::~PooledSequencedTaskRunner() = default;

bool PooledSequencedTaskRunner::PostDelayedTask(const Location& from_here,
                                                OnceClosure closure,
                                                TimeDelta delay) {
  if (!PooledTaskRunnerDelegate::IsAlive(delegate_generation_))
    return false;
  // The member reference is copied, not moved, because the next post needs the same sequence.
  return pooled_task_runner_delegate_->PostTaskWithSequence(
      Task(from_here, std::move(closure), delay), sequence_);
}

bool PooledSequencedTaskRunner::PostNonNestableDelayedTask(
    const Location& from_here,
    OnceClosure closure,
    TimeDelta delay) {
  return PostDelayedTask(from_here, std::move(closure), delay);
}

// Matches the sequence's token against the one set for the calling thread. This needs no delegate,
// hence no generation check.
bool PooledSequencedTaskRunner::RunsTasksInCurrentSequence() const {
  return sequence_->token() == SequenceToken::GetForCurrentThread();
}

void PooledSequencedTaskRunner::UpdatePriority(TaskPriority priority) {
  // With the delegate gone, the change is dropped silently.
  if (!PooledTaskRunnerDelegate::IsAlive(delegate_generation_))
    return;
  pooled_task_runner_delegate_->UpdatePriority(sequence_, priority);
}

}  // namespace internal
}  // namespace base
