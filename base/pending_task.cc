/*
 * Compares tasks in reverse for a max-heap: at equal run times, sequence number 3 surfaces before
 * 5.
 */
#include "base/pending_task.h"

namespace base {

PendingTask::PendingTask() = default;

bool PendingTask::operator<(const PendingTask& other) const {
  if (delayed_run_time < other.delayed_run_time)
    return false;
  if (delayed_run_time > other.delayed_run_time)
    return true;
  return sequence_num > other.sequence_num;
}

}  // namespace base
