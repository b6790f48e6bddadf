#include "base/task/thread_pool/task_tracker_posix.h"

#include <utility>

namespace base {
namespace internal {

TaskTrackerPosix::TaskTrackerPosix(StringPiece histogram_label)
    : TaskTracker(histogram_label) {}

TaskTrackerPosix::~TaskTrackerPosix() = default;

void TaskTrackerPosix::RunTask(Task task,
                               TaskSource* task_source,
                               const TaskTraits& traits) {
  // The descriptor watcher comes with the kqueue pump; until then a task
  // runs without a watching context.
  TaskTracker::RunTask(std::move(task), task_source, traits);
}

}  // namespace internal
}  // namespace base
