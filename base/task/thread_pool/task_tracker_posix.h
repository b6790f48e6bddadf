// TaskTrackerPosix: the task tracker of this platform. Every task it runs
// can watch descriptors through the pool's service thread: it runs inside
// a descriptor-watcher scope over the service thread's runner.
#ifndef BASE_TASK_THREAD_POOL_TASK_TRACKER_POSIX_H_
#define BASE_TASK_THREAD_POOL_TASK_TRACKER_POSIX_H_

#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"
#include "base/task/thread_pool/task_tracker.h"

namespace base {
namespace internal {

class TaskTrackerPosix : public TaskTracker {
 public:
  explicit TaskTrackerPosix(StringPiece histogram_label);
  TaskTrackerPosix(const TaskTrackerPosix&) = delete;
  TaskTrackerPosix& operator=(const TaskTrackerPosix&) = delete;
  ~TaskTrackerPosix() override;

  // The service thread's runner; set by the pool's Start before any task
  // runs.
  void set_io_thread_task_runner(
      scoped_refptr<SingleThreadTaskRunner> io_thread_task_runner) {
    io_thread_task_runner_ = std::move(io_thread_task_runner);
  }

 protected:
  // TaskTracker:
  void RunTask(Task task,
               TaskSource* task_source,
               const TaskTraits& traits) override;

 private:
  scoped_refptr<SingleThreadTaskRunner> io_thread_task_runner_;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_TASK_TRACKER_POSIX_H_
