#include "base/task/thread_pool/task_tracker_posix.h"

#include <optional>
#include <utility>

#include "base/files/file_descriptor_watcher_posix.h"

namespace base {
namespace internal {

TaskTrackerPosix::TaskTrackerPosix(StringPiece histogram_label)
    : TaskTracker(histogram_label) {}

TaskTrackerPosix::~TaskTrackerPosix() = default;

void TaskTrackerPosix::RunTask(Task task,
                               TaskSource* task_source,
                               const TaskTraits& traits) {
  // A tracker that was never given the service thread (one used on its
  // own) runs tasks without a watching context.
  std::optional<FileDescriptorWatcher> file_descriptor_watcher;
  if (io_thread_task_runner_)
    file_descriptor_watcher.emplace(io_thread_task_runner_);
  TaskTracker::RunTask(std::move(task), task_source, traits);
}

}  // namespace internal
}  // namespace base
