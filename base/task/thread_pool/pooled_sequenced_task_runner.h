// PooledSequencedTaskRunner: the pool's runner for work that must run one
// task at a time, in posting order, on whichever worker picks its sequence
// up. Its priority can be changed for everything it has queued or will
// queue.
#ifndef BASE_TASK_THREAD_POOL_POOLED_SEQUENCED_TASK_RUNNER_H_
#define BASE_TASK_THREAD_POOL_POOLED_SEQUENCED_TASK_RUNNER_H_

#include <stdint.h>

#include "base/memory/scoped_refptr.h"
#include "base/task/task_traits.h"
#include "base/task/updateable_sequenced_task_runner.h"

namespace base {
namespace internal {

class PooledTaskRunnerDelegate;
class Sequence;

class PooledSequencedTaskRunner : public UpdateableSequencedTaskRunner {
 public:
  // `pooled_task_runner_delegate` is not owned; posts are refused once it
  // is gone.
  PooledSequencedTaskRunner(
      const TaskTraits& traits,
      PooledTaskRunnerDelegate* pooled_task_runner_delegate);
  PooledSequencedTaskRunner(const PooledSequencedTaskRunner&) = delete;
  PooledSequencedTaskRunner& operator=(const PooledSequencedTaskRunner&) =
      delete;

  bool PostDelayedTask(const Location& from_here,
                       OnceClosure closure,
                       TimeDelta delay) override;
  // Pool tasks never nest: the same as PostDelayedTask.
  bool PostNonNestableDelayedTask(const Location& from_here,
                                  OnceClosure closure,
                                  TimeDelta delay) override;
  // True while a task of this runner runs on the calling thread.
  bool RunsTasksInCurrentSequence() const override;
  void UpdatePriority(TaskPriority priority) override;

 private:
  ~PooledSequencedTaskRunner() override;

  PooledTaskRunnerDelegate* const pooled_task_runner_delegate_;
  const uint64_t delegate_generation_;
  const scoped_refptr<Sequence> sequence_;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_POOLED_SEQUENCED_TASK_RUNNER_H_
