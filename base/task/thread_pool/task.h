// Task: one closure posted to the thread pool, with where it was posted
// from, when it may run (null: now), when it entered its sequence's queue,
// and a process-wide order number that breaks ties between delayed tasks
// due at the same time. Tasks are move-only and never nest.
//
//   Task task(FROM_HERE, BindOnce(&Work), TimeDelta::FromSeconds(1));
//   // task.delayed_run_time == now + 1 s
#ifndef BASE_TASK_THREAD_POOL_TASK_H_
#define BASE_TASK_THREAD_POOL_TASK_H_

#include <stdint.h>

#include "base/callback.h"
#include "base/location.h"
#include "base/pending_task.h"
#include "base/time/time.h"

namespace base {
namespace internal {

struct Task : public PendingTask {
  Task();
  // A zero delay makes an immediate task; any other delay a task due at
  // now + delay (saturating).
  Task(const Location& posted_from, OnceClosure task, TimeDelta delay);
  Task(Task&& other) noexcept;
  Task& operator=(Task&& other) noexcept;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task();

  // The full order number; PendingTask::sequence_num holds its low 32 bits
  // for the annotations. 64 bits so that the order of due-at-the-same-time
  // tasks survives more than 2^31 posts.
  int64_t sequence_order = 0;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_TASK_H_
