// TaskRunner: the reference-counted interface through which work is posted
// to some place that runs it (a thread, a sequence, the thread pool). Posting
// is safe from any thread. A post that returns false was refused (the
// destination is gone or shutting down) and its closure has been destroyed
// without running.
//
//   task_runner->PostTask(FROM_HERE, BindOnce(&Work));
//   task_runner->PostDelayedTask(FROM_HERE, BindOnce(&Work),
//                                TimeDelta::FromSeconds(1));
//   task_runner->PostTaskAndReply(FROM_HERE, BindOnce(&Work),
//                                 BindOnce(&Done));   // Done runs here
//
// SequencedTaskRunner (one task at a time, in posting order) and
// SingleThreadTaskRunner (all on one thread) add ordering guarantees.
#ifndef BASE_TASK_TASK_RUNNER_H_
#define BASE_TASK_TASK_RUNNER_H_

#include "base/callback.h"
#include "base/memory/ref_counted.h"
#include "base/time/time.h"

namespace base {

class Location;
class TaskRunner;

// Every last release of a runner goes through here, so that an
// implementation can choose where and how it is destroyed.
struct TaskRunnerTraits {
  static void Destruct(const TaskRunner* task_runner);
};

class TaskRunner : public RefCountedThreadSafe<TaskRunner, TaskRunnerTraits> {
 public:
  // True when the runner accepted the task; a zero delay means as soon as
  // possible.
  virtual bool PostDelayedTask(const Location& from_here,
                               OnceClosure task,
                               TimeDelta delay) = 0;

  // PostDelayedTask with a zero delay.
  bool PostTask(const Location& from_here, OnceClosure task);

  // Posts `task` here and, once it has run, `reply` to the sequence that
  // calls this (which must have one when the post succeeds). A reply that
  // never runs is destroyed on that sequence too.
  bool PostTaskAndReply(const Location& from_here,
                        OnceClosure task,
                        OnceClosure reply);

 protected:
  friend struct TaskRunnerTraits;

  TaskRunner();
  virtual ~TaskRunner();

  // Called on the last release; deletes the runner at once unless an
  // implementation says otherwise.
  virtual void OnDestruct() const;
};

}  // namespace base

#endif  // BASE_TASK_TASK_RUNNER_H_
