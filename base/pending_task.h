// PendingTask: the record every posted task travels in, from the poster to
// the thread that runs it: the closure, where it was posted, when it may run,
// and the posting sites of the tasks that led to it.
//
//   PendingTask task(FROM_HERE, BindOnce(&Work), TimeTicks(),
//   Nestable::kNestable); std::move(task.task).Run();
//
// Schedulers add their own ordering numbers around it (the sequence
// manager's Task, the thread pool's task).
#ifndef BASE_PENDING_TASK_H_
#define BASE_PENDING_TASK_H_

#include <stdint.h>

#include <array>
#include <utility>

#include "base/callback.h"
#include "base/location.h"
#include "base/time/time.h"

namespace base {

// Whether a task may run inside a nested run loop.
enum class Nestable : uint8_t {
  kNonNestable = 0,
  kNestable = 1,
};

struct PendingTask {
  // How many ancestors' posting sites a task remembers.
  static constexpr size_t kTaskBacktraceLength = 4;

  PendingTask();
  PendingTask(const Location& posted_from,
              OnceClosure task,
              TimeTicks delayed_run_time = TimeTicks(),
              Nestable nestable = Nestable::kNestable)
      : task(std::move(task)),
        posted_from(posted_from),
        delayed_run_time(delayed_run_time),
        nestable(nestable) {}
  // Moving takes the closure; every other field is copied. Defined here:
  // schedulers move every task a few times on its way to running.
  PendingTask(PendingTask&& other) noexcept = default;
  PendingTask& operator=(PendingTask&& other) noexcept = default;
  PendingTask(const PendingTask&) = delete;
  PendingTask& operator=(const PendingTask&) = delete;
  ~PendingTask() = default;

  // Order of a max-heap of delayed tasks: the earliest run time on top and,
  // among equal run times, the smallest sequence number. a < b when a should
  // run after b.
  bool operator<(const PendingTask& other) const;

  // The work; null once it has been taken to run.
  OnceClosure task;
  Location posted_from;
  // When a delayed task becomes ripe; null for an immediate task.
  TimeTicks delayed_run_time;
  // When the task entered a queue; null when nobody asked for it.
  TimeTicks queue_time;
  // Posting sites of the ancestors, nearest first; null past the known
  // ancestry.
  std::array<const void*, kTaskBacktraceLength> task_backtrace = {};
  // Hash of the IPC message being handled when the task (or an ancestor)
  // was posted; 0 for none.
  uint32_t ipc_hash = 0;
  // The poster's sequence number, truncated to 32 bits: only a secondary key
  // and a label; schedulers that order by it keep the full number beside it.
  int sequence_num = 0;
  // The ancestry was longer than task_backtrace holds.
  bool task_backtrace_overflow = false;
  Nestable nestable = Nestable::kNestable;
  // The task asked for a high-resolution wake-up.
  bool is_high_res = false;
};

}  // namespace base

#endif  // BASE_PENDING_TASK_H_
