// PooledTaskRunnerDelegate: what the pool's runners post through; the pool
// instance implements it. A runner remembers the generation of the
// delegate that made it and posts only while that very delegate is alive,
// so a runner that outlives its pool refuses posts, and a runner of a
// destroyed pool never reaches the pool that replaced it.
#ifndef BASE_TASK_THREAD_POOL_POOLED_TASK_RUNNER_DELEGATE_H_
#define BASE_TASK_THREAD_POOL_POOLED_TASK_RUNNER_DELEGATE_H_

#include <stdint.h>

#include "base/memory/scoped_refptr.h"
#include "base/task/task_traits.h"
#include "base/task/thread_pool/sequence.h"
#include "base/task/thread_pool/task.h"
#include "base/task/thread_pool/task_source.h"

namespace base {
namespace internal {

class PooledTaskRunnerDelegate {
 public:
  PooledTaskRunnerDelegate();
  PooledTaskRunnerDelegate(const PooledTaskRunnerDelegate&) = delete;
  PooledTaskRunnerDelegate& operator=(const PooledTaskRunnerDelegate&) = delete;
  virtual ~PooledTaskRunnerDelegate();

  // Whether the most recently made delegate is still alive.
  static bool AnyDelegateAlive();
  // Whether the delegate of `generation` is the live one.
  static bool IsAlive(uint64_t generation);

  // Unique to this delegate in the process.
  uint64_t generation() const { return generation_; }

  // Whether a running job should give its worker back.
  virtual bool ShouldYield(const TaskSource* task_source) = 0;

  // Admits the task, delays it or pushes it into the sequence, and queues
  // the sequence when it becomes runnable. False when refused.
  virtual bool PostTaskWithSequence(Task task,
                                    scoped_refptr<Sequence> sequence) = 0;

  // For job sources, which nothing in this system posts.
  virtual bool EnqueueJobTaskSource(scoped_refptr<TaskSource> task_source) = 0;
  virtual void RemoveJobTaskSource(scoped_refptr<TaskSource> task_source) = 0;

  // Changes the source's priority and re-sorts or moves it if queued.
  virtual void UpdatePriority(scoped_refptr<TaskSource> task_source,
                              TaskPriority priority) = 0;

 private:
  const uint64_t generation_;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_POOLED_TASK_RUNNER_DELEGATE_H_
