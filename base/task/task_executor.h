// TaskExecutor: something that posts work by traits rather than through one
// particular runner, and makes runners for traits. The thread pool is one;
// a thread with its own sequence manager offers one for its default runner;
// while a pool task of a sequence runs, an executor for that task's runner
// is the thread's current one:
//
//   if (TaskExecutor* executor = GetTaskExecutorForCurrentThread())
//     executor->CreateSequencedTaskRunner(TaskTraits())->PostTask(...);
//
// Up to four executors can be registered for the traits' extension ids 1
// to 4, during start-up, before other threads look them up.
#ifndef BASE_TASK_TASK_EXECUTOR_H_
#define BASE_TASK_TASK_EXECUTOR_H_

#include <stdint.h>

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

class TaskExecutor {
 public:
  virtual ~TaskExecutor() = default;

  // False when the task was refused; it is then destroyed unrun.
  virtual bool PostDelayedTask(const Location& from_here,
                               const TaskTraits& traits,
                               OnceClosure task,
                               TimeDelta delay) = 0;

  virtual scoped_refptr<TaskRunner> CreateTaskRunner(
      const TaskTraits& traits) = 0;
  virtual scoped_refptr<SequencedTaskRunner> CreateSequencedTaskRunner(
      const TaskTraits& traits) = 0;
  virtual scoped_refptr<SingleThreadTaskRunner> CreateSingleThreadTaskRunner(
      const TaskTraits& traits,
      SingleThreadTaskRunnerThreadMode thread_mode) = 0;
};

// The calling thread's current executor, or null.
TaskExecutor* GetTaskExecutorForCurrentThread();
void SetTaskExecutorForCurrentThread(TaskExecutor* task_executor);

// The extension ids an executor can be registered under.
constexpr uint8_t kMinTaskExecutorExtensionId = 1;
constexpr uint8_t kMaxTaskExecutorExtensionId = 4;

// Registers `task_executor` for traits whose extension id is
// `extension_id`. False, registering nothing, for an id outside 1 to 4.
[[nodiscard]] bool RegisterTaskExecutor(uint8_t extension_id,
                                        TaskExecutor* task_executor);
// Empties the entry of `extension_id`; an id outside 1 to 4 does nothing.
void UnregisterTaskExecutorForTesting(uint8_t extension_id);

// The executor registered for the traits' extension id; null for id 0, for
// an id nobody registered and for an id outside 1 to 4.
TaskExecutor* GetRegisteredTaskExecutorForTraits(const TaskTraits& traits);

}  // namespace base

#endif  // BASE_TASK_TASK_EXECUTOR_H_
