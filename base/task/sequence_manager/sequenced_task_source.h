// SequencedTaskSource: what a thread controller pulls work from (the
// sequence manager): the next task, word that it ran, how long the thread
// may sleep, and word that the thread is idle.
#ifndef BASE_TASK_SEQUENCE_MANAGER_SEQUENCED_TASK_SOURCE_H_
#define BASE_TASK_SEQUENCE_MANAGER_SEQUENCED_TASK_SOURCE_H_

#include "base/time/time.h"

namespace base {
namespace sequence_manager {

class LazyNow;
struct Task;

namespace internal {

class SequencedTaskSource {
 public:
  virtual ~SequencedTaskSource() = default;

  // The task to run, owned by the source until DidRunTask; null when none
  // can run now. Every non-null answer is followed by one DidRunTask before
  // the next selection at the same nesting level.
  virtual Task* SelectNextTask() = 0;
  virtual void DidRunTask() = 0;

  // 0 when a task can run now, the delay until the next delayed task
  // otherwise, TimeDelta::Max() when there is none.
  virtual TimeDelta DelayTillNextTask(LazyNow* lazy_now) = 0;

  virtual bool HasPendingHighResolutionTasks() = 0;

  // Called when the thread has nothing to do; true when that produced work.
  virtual bool OnSystemIdle() = 0;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_SEQUENCED_TASK_SOURCE_H_
