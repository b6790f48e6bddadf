// ThreadGroupNative: a thread group without threads of its own. For every
// task source that could run it submits one work item to the system's
// thread pool, and each work item, when it runs, takes one source from the
// group's queue and runs one task of it. Concurrency is the system's to
// choose. The platform form (ThreadGroupNativeMac) says how work items are
// submitted and waited for.
#ifndef BASE_TASK_THREAD_POOL_THREAD_GROUP_NATIVE_H_
#define BASE_TASK_THREAD_POOL_THREAD_GROUP_NATIVE_H_

#include <stddef.h>

#include "base/task/thread_pool/thread_group.h"

namespace base {
namespace internal {

class ThreadGroupNative : public ThreadGroup {
 public:
  // What else a work item sets up on its thread; nothing on this platform.
  enum class WorkerEnvironment {
    NONE = 0,
  };

  ThreadGroupNative(const ThreadGroupNative&) = delete;
  ThreadGroupNative& operator=(const ThreadGroupNative&) = delete;
  ~ThreadGroupNative() override;

  // Sources queued before this (handed over from another group too) are
  // served from now on.
  void Start(WorkerEnvironment worker_environment = WorkerEnvironment::NONE);

  // ThreadGroup:
  void UpdateSortKey(TaskSource::Transaction transaction) override;
  void PushTaskSourceAndWakeUpWorkers(
      TransactionWithRegisteredTaskSource transaction_with_task_source)
      override;
  void JoinForTesting() override;
  size_t GetMaxConcurrentNonBlockedTasksDeprecated() const override;
  void ReportHeartbeatMetrics() const override;
  void DidUpdateCanRunPolicy() override;

 protected:
  ThreadGroupNative(TrackedRef<TaskTracker> task_tracker,
                    TrackedRef<Delegate> delegate);

  // The body of every work item: takes one source and runs one task of it.
  void RunNextTaskSourceImpl();

  // Waits until every submitted work item has finished.
  virtual void JoinImpl() = 0;
  // Makes the platform's pool.
  virtual void StartImpl() = 0;
  // Submits one work item that calls RunNextTaskSourceImpl. Never called
  // with the group lock held.
  virtual void SubmitWork() = 0;

 private:
  class ScopedCommandsExecutor;

  // ThreadGroup:
  void EnsureEnoughWorkersLockRequired(BaseScopedCommandsExecutor* executor)
      override EXCLUSIVE_LOCKS_REQUIRED(lock_);

  RegisteredTaskSource GetWork();
  void UpdateMinAllowedPriorityLockRequired() EXCLUSIVE_LOCKS_REQUIRED(lock_);

  WorkerEnvironment worker_environment_ = WorkerEnvironment::NONE;
  bool started_ GUARDED_BY(lock_) = false;
  // Submitted work items that have not looked for a source yet.
  size_t num_pending_threadpool_work_ GUARDED_BY(lock_) = 0;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_THREAD_GROUP_NATIVE_H_
