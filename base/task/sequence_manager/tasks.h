// The task records inside the sequence manager. A PostedTask is what a task
// runner hands its queue; the queue turns it into a Task, a PendingTask with
// the ordering numbers the scheduler needs.
#ifndef BASE_TASK_SEQUENCE_MANAGER_TASKS_H_
#define BASE_TASK_SEQUENCE_MANAGER_TASKS_H_

#include <stdint.h>

#include <utility>

#include "base/callback.h"
#include "base/location.h"
#include "base/memory/scoped_refptr.h"
#include "base/pending_task.h"
#include "base/task/sequence_manager/enqueue_order.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"

namespace base {
namespace sequence_manager {

// A label the poster gives its tasks; 0 is none.
using TaskType = uint8_t;

enum class WakeUpResolution : uint8_t { kLow = 0, kHigh = 1 };

// When a queue next needs the thread, and the full sequence order of the
// task that asks for it, which breaks ties between queues due at once.
struct DelayedWakeUp {
  TimeTicks time;
  uint64_t sequence_num = 0;

  bool operator==(const DelayedWakeUp& other) const = default;
};

namespace internal {

struct PostedTask {
  PostedTask(scoped_refptr<SequencedTaskRunner> task_runner,
             OnceClosure callback,
             const Location& location,
             TimeDelta delay = TimeDelta(),
             Nestable nestable = Nestable::kNestable,
             TaskType task_type = 0)
      : callback(std::move(callback)),
        location(location),
        delay(delay),
        nestable(nestable),
        task_type(task_type),
        task_runner(std::move(task_runner)) {}
  PostedTask(PostedTask&& other) noexcept = default;
  PostedTask(const PostedTask&) = delete;
  PostedTask& operator=(const PostedTask&) = delete;
  ~PostedTask() = default;

  OnceClosure callback;
  Location location;
  TimeDelta delay;
  Nestable nestable;
  TaskType task_type;
  // The runner the task was posted through; the thread publishes it as the
  // current task's runner while the task runs.
  scoped_refptr<SequencedTaskRunner> task_runner;
  // When the post happened, if the queue records it; null otherwise.
  TimeTicks queue_time;
};

}  // namespace internal

struct Task : public PendingTask {
  // `sequence_order` is the post's full number (the 32-bit sequence_num is
  // its truncation); `enqueue_order` is none for a delayed task, which gets
  // one when it ripens.
  Task(internal::PostedTask&& posted_task,
       TimeTicks desired_run_time,
       internal::EnqueueOrder sequence_order,
       internal::EnqueueOrder enqueue_order = internal::EnqueueOrder(),
       WakeUpResolution resolution = WakeUpResolution::kLow)
      : PendingTask(posted_task.location,
                    std::move(posted_task.callback),
                    desired_run_time,
                    posted_task.nestable),
        task_type(posted_task.task_type),
        task_runner(std::move(posted_task.task_runner)),
        sequence_order_(sequence_order),
        enqueue_order_(enqueue_order) {
    sequence_num = static_cast<int>(static_cast<uint64_t>(sequence_order));
    is_high_res = resolution == WakeUpResolution::kHigh;
    queue_time = posted_task.queue_time;
  }
  // Defined here: a task is moved on its way from the poster to the thread.
  Task(Task&& other) noexcept = default;
  Task& operator=(Task&& other) noexcept = default;
  ~Task() = default;

  internal::EnqueueOrder enqueue_order() const { return enqueue_order_; }
  void set_enqueue_order(internal::EnqueueOrder enqueue_order) {
    enqueue_order_ = enqueue_order;
  }
  bool enqueue_order_set() const { return enqueue_order_ != 0; }

  internal::EnqueueOrder sequence_order() const { return sequence_order_; }

  // Whether running the closure would do nothing (a weak receiver is gone).
  // A task whose closure was taken counts as cancelled.
  bool IsCancelled() const { return task.is_null() || task.IsCancelled(); }

  TaskType task_type;
  scoped_refptr<SequencedTaskRunner> task_runner;

 private:
  internal::EnqueueOrder sequence_order_;
  internal::EnqueueOrder enqueue_order_;
};

}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_TASKS_H_
