/*
 * Builds the two records a post passes through: a PostedTask gathers what the poster supplied, and
 * a Task is made by taking over its callback and runner. Both are moved rather than copied on the
 * way, so the closure has one owner at a time.
 */
#include "base/task/sequence_manager/tasks.h"

#include <utility>

namespace base {
namespace sequence_manager {

namespace internal {

PostedTask::PostedTask(scoped_refptr<SequencedTaskRunner> task_runner,
                       OnceClosure callback,
                       const Location& location,
                       TimeDelta delay,
                       Nestable nestable,
                       TaskType task_type)
    : callback(std::move(callback)),
      location(location),
      delay(delay),
      nestable(nestable),
      task_type(task_type),
      task_runner(std::move(task_runner)) {}

PostedTask::PostedTask(PostedTask&& other) noexcept = default;
PostedTask::~PostedTask() = default;

}  // namespace internal

Task::Task(internal::PostedTask&& posted_task,
           TimeTicks desired_run_time,
           internal::EnqueueOrder sequence_order,
           internal::EnqueueOrder enqueue_order,
           WakeUpResolution resolution)
    : PendingTask(posted_task.location,
                  std::move(posted_task.callback),
                  desired_run_time,
                  posted_task.nestable),
      task_type(posted_task.task_type),
      task_runner(std::move(posted_task.task_runner)),
      sequence_order_(sequence_order),
      enqueue_order_(enqueue_order) {
  // Keeps the low 32 bits: order 4294967301 becomes 5. Compare `sequence_order_` where the full
  // number matters.
  sequence_num = static_cast<int>(static_cast<uint64_t>(sequence_order));
  is_high_res = resolution == WakeUpResolution::kHigh;
  // Still valid here, since only the callback and the runner were moved out of `posted_task`.
  queue_time = posted_task.queue_time;
}

Task::Task(Task&& other) noexcept = default;
Task& Task::operator=(Task&& other) noexcept = default;
Task::~Task() = default;

}  // namespace sequence_manager
}  // namespace base
