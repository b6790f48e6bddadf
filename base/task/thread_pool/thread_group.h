// ThreadGroup: a set of threads that run the pool's task sources out of one
// shared PriorityQueue. A group is either a worker group with threads of
// its own (ThreadGroupImpl) or a native group that hands work items to the
// system's thread pool (ThreadGroupNative). This is what both share: the
// lock and the queue, the delegate that says which group a source belongs
// to, the command executors that defer wake-ups, releases and re-enqueues
// until the lock is released, the hand-off of a whole queue to another
// group, the yield test for running tasks, and the record of which group
// the current thread works for.
//
// Lock order: a task source's lock (transaction), then a group's lock;
// nothing of another group, a worker or the metrics system is entered with
// a group's lock held: that work goes through the executors.
#ifndef BASE_TASK_THREAD_POOL_THREAD_GROUP_H_
#define BASE_TASK_THREAD_POOL_THREAD_GROUP_H_

#include <stddef.h>

#include <atomic>
#include <optional>
#include <vector>

#include "base/synchronization/lock.h"
#include "base/task/task_traits.h"
#include "base/task/thread_pool/priority_queue.h"
#include "base/task/thread_pool/task_source.h"
#include "base/task/thread_pool/tracked_ref.h"
#include "base/thread_annotations.h"

namespace base {
namespace internal {

class TaskTracker;

class ThreadGroup {
 public:
  // Implemented by the pool.
  class Delegate {
   public:
    virtual ~Delegate() = default;

    // The group in which sources with `traits` run.
    virtual ThreadGroup* GetThreadGroupForTraits(const TaskTraits& traits) = 0;
  };

  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  virtual ~ThreadGroup();

  // Repositions a queued source after its priority changed.
  virtual void UpdateSortKey(TaskSource::Transaction transaction) = 0;

  // Queues a source (when it is not queued already) and makes sure enough
  // threads run.
  virtual void PushTaskSourceAndWakeUpWorkers(
      TransactionWithRegisteredTaskSource transaction_with_task_source) = 0;

  virtual void JoinForTesting() = 0;

  // How many tasks the group runs at once when none blocks.
  virtual size_t GetMaxConcurrentNonBlockedTasksDeprecated() const = 0;

  virtual void ReportHeartbeatMetrics() const = 0;

  // The task tracker's run policy changed.
  virtual void DidUpdateCanRunPolicy() = 0;

  // Which group the calling thread works for (set by the group's threads).
  void BindToCurrentThread();
  void UnbindFromCurrentThread();
  bool IsBoundToCurrentThread() const;

  // Removes `task_source` from the queue; empty when it was not queued.
  RegisteredTaskSource RemoveTaskSource(const TaskSource& task_source);

  // Moves this group's whole queue into `destination`, whose queue must be
  // empty. Used before the pool starts, when it replaces a group.
  void InvalidateAndHandoffAllTaskSourcesToOtherThreadGroup(
      ThreadGroup* destination);

  // Whether a task running at `priority` should give its worker back: its
  // priority may not run now, or something more urgent waits.
  bool ShouldYield(TaskPriority priority) const;

 protected:
  // Collects registrations to release once the group lock is released.
  class BaseScopedCommandsExecutor {
   public:
    BaseScopedCommandsExecutor(const BaseScopedCommandsExecutor&) = delete;
    BaseScopedCommandsExecutor& operator=(const BaseScopedCommandsExecutor&) =
        delete;

    void ScheduleReleaseTaskSource(RegisteredTaskSource task_source);

   protected:
    BaseScopedCommandsExecutor();
    ~BaseScopedCommandsExecutor();

   private:
    std::vector<RegisteredTaskSource> task_sources_to_release_;
  };

  // Holds a source a worker ran whose traits now map to another group; on
  // destruction, after this group's lock is released, pushes it there.
  class ScopedReenqueueExecutor {
   public:
    ScopedReenqueueExecutor();
    ScopedReenqueueExecutor(const ScopedReenqueueExecutor&) = delete;
    ScopedReenqueueExecutor& operator=(const ScopedReenqueueExecutor&) = delete;
    ~ScopedReenqueueExecutor();

    // A second call replaces the first (whose transaction ends and whose
    // registration is released).
    void SchedulePushTaskSourceAndWakeUpWorkers(
        TransactionWithRegisteredTaskSource transaction_with_task_source,
        ThreadGroup* destination_thread_group);

   private:
    std::optional<TransactionWithRegisteredTaskSource>
        transaction_with_task_source_;
    ThreadGroup* destination_thread_group_ = nullptr;
  };

  ThreadGroup(TrackedRef<TaskTracker> task_tracker,
              TrackedRef<Delegate> delegate);

  // Workers wanted by the queued sources of each kind, the top source
  // counting for its remaining concurrency.
  size_t GetNumAdditionalWorkersForBestEffortTaskSourcesLockRequired() const
      EXCLUSIVE_LOCKS_REQUIRED(lock_);
  size_t GetNumAdditionalWorkersForForegroundTaskSourcesLockRequired() const
      EXCLUSIVE_LOCKS_REQUIRED(lock_);

  // Takes the top source for a worker (the queue must not be empty); empty
  // when the source refused to run now.
  RegisteredTaskSource TakeRegisteredTaskSource(
      BaseScopedCommandsExecutor* executor) EXCLUSIVE_LOCKS_REQUIRED(lock_);

  // Puts back a source a worker ran one task of, here or (through
  // `reenqueue_executor`) in the group its traits now map to.
  void ReEnqueueTaskSourceLockRequired(
      BaseScopedCommandsExecutor* workers_executor,
      ScopedReenqueueExecutor* reenqueue_executor,
      TransactionWithRegisteredTaskSource transaction_with_task_source)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);

  void UpdateSortKeyImpl(BaseScopedCommandsExecutor* executor,
                         TaskSource::Transaction transaction);
  void PushTaskSourceAndWakeUpWorkersImpl(
      BaseScopedCommandsExecutor* executor,
      TransactionWithRegisteredTaskSource transaction_with_task_source);

  // Asks for whatever threads or work items the queue needs.
  virtual void EnsureEnoughWorkersLockRequired(
      BaseScopedCommandsExecutor* executor) EXCLUSIVE_LOCKS_REQUIRED(lock_) = 0;

  const TrackedRef<TaskTracker> task_tracker_;
  const TrackedRef<Delegate> delegate_;

  // Guards the queue and the state of the concrete group. The lock has a
  // cache line of its own: every poster and worker waiting for it writes
  // its line with each try, and the holder would otherwise lose the queue
  // and counters it is working on to those writes, and hold the lock longer.
  static constexpr size_t kCacheLineSize = 64;  // x86-64
  alignas(kCacheLineSize) mutable Lock lock_;
  alignas(kCacheLineSize) PriorityQueue priority_queue_ GUARDED_BY(lock_);

  // A task running below this priority should yield. Written under the
  // lock, read without it by ShouldYield: a reader may see an old value.
  std::atomic<TaskPriority> min_allowed_priority_{TaskPriority::BEST_EFFORT};
};

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_THREAD_GROUP_H_
