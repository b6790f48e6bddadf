// The posting functions of the process-wide thread pool: post by traits,
// or make runners by traits, without holding any runner.
//
//   ThreadPool::PostTask(FROM_HERE, BindOnce(&Work));
//   ThreadPool::PostTaskWithTraits(
//       FROM_HERE, {TaskPriority::BEST_EFFORT, MayBlock()}, BindOnce(&Io));
//   scoped_refptr<SequencedTaskRunner> runner =
//       ThreadPool::CreateSequencedTaskRunner(TaskTraits(MayBlock()));
//
// Posts without traits get the default ones (USER_BLOCKING,
// SKIP_ON_SHUTDOWN). While no pool instance exists (ThreadPoolInstance),
// every post returns false and every factory returns null.
#ifndef BASE_TASK_POST_TASK_H_
#define BASE_TASK_POST_TASK_H_

#include "base/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner_thread_mode.h"
#include "base/task/task_traits.h"
#include "base/time/time.h"

namespace base {

class Location;
class SequencedTaskRunner;
class SingleThreadTaskRunner;
class TaskRunner;
class UpdateableSequencedTaskRunner;

class ThreadPool {
 public:
  ThreadPool() = delete;

  // False when the task was refused (no pool, or the pool is shutting
  // down); it is then destroyed unrun.
  static bool PostTask(const Location& from_here, OnceClosure task);
  static bool PostDelayedTask(const Location& from_here,
                              OnceClosure task,
                              TimeDelta delay);
  static bool PostTaskWithTraits(const Location& from_here,
                                 const TaskTraits& traits,
                                 OnceClosure task);
  static bool PostDelayedTaskWithTraits(const Location& from_here,
                                        const TaskTraits& traits,
                                        OnceClosure task,
                                        TimeDelta delay);

  // Runs `task` in the pool and then `reply` on the calling sequence. False
  // when the pool refused the task: neither will run (the reply is
  // destroyed on the calling sequence).
  static bool PostTaskAndReply(const Location& from_here,
                               OnceClosure task,
                               OnceClosure reply);
  static bool PostTaskAndReplyWithTraits(const Location& from_here,
                                         const TaskTraits& traits,
                                         OnceClosure task,
                                         OnceClosure reply);

  // Null while no pool instance exists.
  static scoped_refptr<TaskRunner> CreateTaskRunner(const TaskTraits& traits);
  static scoped_refptr<SequencedTaskRunner> CreateSequencedTaskRunner(
      const TaskTraits& traits);
  static scoped_refptr<UpdateableSequencedTaskRunner>
  CreateUpdateableSequencedTaskRunner(const TaskTraits& traits);
  static scoped_refptr<SingleThreadTaskRunner> CreateSingleThreadTaskRunner(
      const TaskTraits& traits,
      SingleThreadTaskRunnerThreadMode thread_mode =
          SingleThreadTaskRunnerThreadMode::SHARED);
};

}  // namespace base

#endif  // BASE_TASK_POST_TASK_H_
