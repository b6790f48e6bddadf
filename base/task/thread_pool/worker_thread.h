// WorkerThread: one platform thread of the thread pool. It knows nothing of
// queues or policies: it asks its delegate for work, runs one task of the
// source it gets through the task tracker, hands the source back, and
// sleeps on its own wake-up event when there is nothing to do. The worker
// group and the single-thread runner manager supply the delegates.
//
//   scoped_refptr<WorkerThread> worker = MakeRefCounted<WorkerThread>(
//       ThreadPriority::NORMAL, std::move(delegate), task_tracker);
//   worker->Start();
//   worker->WakeUp();    // there is work
//   worker->Cleanup();   // leave at the next loop check
//
// The worker holds a reference on itself while its thread runs, so it
// outlives the thread whoever else drops it.
#ifndef BASE_TASK_THREAD_POOL_WORKER_THREAD_H_
#define BASE_TASK_THREAD_POOL_WORKER_THREAD_H_

#include <memory>

#include "base/memory/ref_counted.h"
#include "base/synchronization/atomic_flag.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/thread_pool/task_source.h"
#include "base/task/thread_pool/tracked_ref.h"
#include "base/thread_annotations.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"

namespace base {

class WorkerThreadObserver;

namespace internal {

class TaskTracker;

class WorkerThread : public RefCountedThreadSafe<WorkerThread>,
                     public PlatformThread::Delegate {
 public:
  // What kind of worker a delegate drives.
  enum class ThreadLabel {
    POOLED = 0,
    SHARED = 1,
    DEDICATED = 2,
  };

  class Delegate {
   public:
    virtual ~Delegate() = default;

    virtual ThreadLabel GetThreadLabel() const = 0;
    // On the new thread, once, before any work.
    virtual void OnMainEntry(const WorkerThread* worker) = 0;
    // The next source to run one task of, or empty.
    virtual RegisteredTaskSource GetWork(WorkerThread* worker) = 0;
    // The source back after its task ran; empty when it needs no
    // re-enqueue.
    virtual void DidProcessTask(RegisteredTaskSource task_source) = 0;
    // How long to sleep without work; the maximum sleeps until woken.
    virtual TimeDelta GetSleepTimeout() = 0;
    // Sleeps on `wake_up_event` for GetSleepTimeout().
    virtual void WaitForWork(WaitableEvent* wake_up_event);
    // On the thread, once, after the last work.
    virtual void OnMainExit(WorkerThread* worker) {}
  };

  // `predecessor_lock` only documents the lock taken before the worker's
  // own lock (the owning group's); it has no behaviour.
  WorkerThread(ThreadPriority priority_hint,
               std::unique_ptr<Delegate> delegate,
               TrackedRef<TaskTracker> task_tracker,
               const Lock* predecessor_lock = nullptr);
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Creates the thread; called without a group lock held. True without a
  // thread when Cleanup or JoinForTesting came first; false when no thread
  // could be created.
  bool Start(WorkerThreadObserver* worker_thread_observer = nullptr);

  void WakeUp();

  // The thread leaves its loop at its next check.
  void Cleanup();

  // Makes the thread leave and waits for its end.
  void JoinForTesting();
  bool ThreadAliveForTesting() const;

  Delegate* delegate() { return delegate_.get(); }

  // The unused period of an idle worker below the top of the idle stack,
  // on the clock that ignores overrides.
  void BeginUnusedPeriod();
  void EndUnusedPeriod();
  // Null outside an unused period.
  TimeTicks GetLastUsedTime() const;

  // Cleanup or a join was asked for, or shutdown is complete.
  bool ShouldExit() const;

 private:
  friend class RefCountedThreadSafe<WorkerThread>;

  ~WorkerThread() override;

  // PlatformThread::Delegate:
  void ThreadMain() override;

  // One function for each kind of worker, so a crash stack says which.
  void RunPooledWorker();
  void RunBackgroundPooledWorker();
  void RunSharedWorker();
  void RunBackgroundSharedWorker();
  void RunDedicatedWorker();
  void RunBackgroundDedicatedWorker();
  void RunWorker();

  // The hint, but never below NORMAL once shutdown has started.
  ThreadPriority GetDesiredThreadPriority() const;
  void UpdateThreadPriority(ThreadPriority desired_thread_priority);

  // From Start until the thread's main function ends.
  scoped_refptr<WorkerThread> self_;

  mutable Lock thread_lock_;
  PlatformThreadHandle thread_handle_ GUARDED_BY(thread_lock_);
  TimeTicks last_used_time_ GUARDED_BY(thread_lock_);

  // Automatic; waits on it are not blocking calls (the worker is idle).
  WaitableEvent wake_up_event_{WaitableEvent::ResetPolicy::AUTOMATIC,
                               WaitableEvent::InitialState::NOT_SIGNALED};

  AtomicFlag should_exit_;

  const std::unique_ptr<Delegate> delegate_;
  const TrackedRef<TaskTracker> task_tracker_;

  // Written by Start before the thread exists.
  WorkerThreadObserver* worker_thread_observer_ = nullptr;

  const ThreadPriority priority_hint_;
  // Only on the worker's thread after construction.
  ThreadPriority current_thread_priority_;

  AtomicFlag join_called_for_testing_;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_WORKER_THREAD_H_
