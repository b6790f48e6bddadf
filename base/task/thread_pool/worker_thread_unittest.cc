/*
 * Drives a real worker thread with a scripted delegate and checks when it starts, runs work,
 * sleeps and leaves. A test builds the worker through the fixture, starts it, waits for the entry
 * signal, queues a closure and then calls WakeUp, since queuing alone wakes nobody. The worker
 * fetches the source through GetWork on its own thread, and the closure signals an event the test
 * waits for. The call counters and the source list are what the two threads share, next to the
 * events.
 */
#include "base/task/thread_pool/worker_thread.h"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/synchronization/condition_variable.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/thread_pool/sequence.h"
#include "base/task/thread_pool/task_tracker.h"
#include "base/task/thread_pool/test_utils.h"
#include "base/thread_annotations.h"
#include "base/threading/platform_thread.h"

namespace base {
namespace internal {
namespace {

// Hands out the sources a test queues, one per GetWork, and records what
// the worker does.
class QueueDelegate : public WorkerThread::Delegate {
 public:
  // The events belong to the test: a worker may destroy its delegate on
  // its own thread right after its last signal.
  QueueDelegate(TaskTracker* tracker,
                WaitableEvent* entered,
                WaitableEvent* exited)
      : entered_(*entered), exited_(*exited), tracker_(tracker) {}

  WorkerThread::ThreadLabel GetThreadLabel() const override {
    return WorkerThread::ThreadLabel::POOLED;
  }
  void OnMainEntry(const WorkerThread*) override { entered_.Signal(); }
  RegisteredTaskSource GetWork(WorkerThread*) override {
    AutoLock auto_lock(lock_);
    // Counted under the lock that is held until this call returns, so a thread leaving
    // WaitForGetWorkCalls knows the counted call has already made its choice. A source queued
    // after that can only go to a later call.
    num_get_work_.fetch_add(1);
    get_work_cv_.Broadcast();
    if (sources_.empty())
      return nullptr;
    // Takes the newest source first. The tests queue one source at a time, so they do not depend
    // on this order.
    RegisteredTaskSource source = std::move(sources_.back());
    sources_.pop_back();
    (void)source.WillRunTask();
    return source;
  }
  // Lets the source go instead of queuing it again; Queue puts a single task in each sequence, so
  // no work is left behind.
  void DidProcessTask(RegisteredTaskSource source) override {
    num_did_process_.fetch_add(1);
  }
  // Without a timeout, an idle worker does not call GetWork by itself, which would upset the exact
  // counts the tests expect.
  TimeDelta GetSleepTimeout() override { return TimeDelta::Max(); }
  void OnMainExit(WorkerThread*) override { exited_.Signal(); }

  // Waits until GetWork has been called `n` times in all. (A count, not
  // an event: signals of an automatic event that come close together
  // would read as one.)
  void WaitForGetWorkCalls(int n) {
    AutoLock auto_lock(lock_);
    // Wait gives up lock_ while it blocks, which is what lets GetWork get in and raise the count.
    while (num_get_work_.load() < n)
      get_work_cv_.Wait();
  }

  // BLOCK_SHUTDOWN lets a test queue work even after StartShutdown, where the CHECK would
  // otherwise stop the test. The caller must still wake the worker.
  void Queue(OnceClosure closure) {
    Task task = test::MakeTask(std::move(closure));
    CHECK(tracker_->WillPostTask(&task, TaskShutdownBehavior::BLOCK_SHUTDOWN));
    RegisteredTaskSource source =
        tracker_->RegisterTaskSource(test::CreateSequenceWithTask(
            std::move(task), TaskTraits(TaskShutdownBehavior::BLOCK_SHUTDOWN)));
    AutoLock auto_lock(lock_);
    sources_.push_back(std::move(source));
  }

  WaitableEvent& entered_;
  WaitableEvent& exited_;
  // Atomic because a task reads it without holding lock_.
  std::atomic<int> num_get_work_{0};
  std::atomic<int> num_did_process_{0};

 private:
  TaskTracker* const tracker_;
  Lock lock_;
  ConditionVariable get_work_cv_{&lock_};
  std::vector<RegisteredTaskSource> sources_ GUARDED_BY(lock_);
};

class WorkerThreadTest : public testing::Test {
 protected:
  scoped_refptr<WorkerThread> MakeWorker(
      ThreadPriority priority_hint = ThreadPriority::NORMAL) {
    auto delegate =
        std::make_unique<QueueDelegate>(&tracker_, &entered_, &exited_);
    // Taken before the move hands the delegate to the worker. The pointer is good only as long as
    // the worker keeps its delegate.
    delegate_ = delegate.get();
    return MakeRefCounted<WorkerThread>(priority_hint, std::move(delegate),
                                        tracker_.GetTrackedRef());
  }

  // Both events are declared before tracker_ and so are destroyed after it.
  WaitableEvent entered_;
  WaitableEvent exited_;
  TaskTracker tracker_{""};
  QueueDelegate* delegate_ = nullptr;
};

// Start still reports success after an earlier Cleanup, so its result does not tell whether a
// thread exists.
TEST_F(WorkerThreadTest, CleanupBeforeStartCreatesNoThread) {
  scoped_refptr<WorkerThread> worker = MakeWorker();
  worker->Cleanup();
  EXPECT_TRUE(worker->Start());
  EXPECT_FALSE(worker->ThreadAliveForTesting());
  worker->JoinForTesting();
}

TEST_F(WorkerThreadTest, RunsWorkWhenWokenAndLeavesAfterCleanup) {
  scoped_refptr<WorkerThread> worker = MakeWorker();
  ASSERT_TRUE(worker->Start());
  delegate_->entered_.Wait();

  WaitableEvent ran;
  delegate_->Queue(BindOnce(&WaitableEvent::Signal, Unretained(&ran)));
  worker->WakeUp();
  ran.Wait();

  // With nothing to do after Cleanup, the worker leaves without waiting.
  worker->Cleanup();
  // The closure signals `ran` from inside the task, before DidProcessTask is called. Only the exit
  // signal makes it certain that the count below has reached 1.
  delegate_->exited_.Wait();
  EXPECT_TRUE(worker->ShouldExit());
  EXPECT_EQ(1, delegate_->num_did_process_.load());
  worker->JoinForTesting();
}

// Expected GetWork calls: the first takes the blocking task, the second finds nothing and the
// worker sleeps, the third takes the recording task. A turn caused by the stale wake-up before
// that task is queued would use up the third call, and the task would read 4.
TEST_F(WorkerThreadTest, AWakeUpDuringATaskIsDiscarded) {
  scoped_refptr<WorkerThread> worker = MakeWorker();
  ASSERT_TRUE(worker->Start());
  delegate_->entered_.Wait();

  WaitableEvent task_running;
  WaitableEvent release_task;
  delegate_->Queue(BindOnce(
      [](WaitableEvent* running, WaitableEvent* release, WorkerThread* worker) {
        running->Signal();
        // Called by the task itself, so the wake-up arrives while the task runs, whatever the
        // timing of the test thread.
        worker->WakeUp();  // stale once the task is done
        release->Wait();
      },
      &task_running, &release_task, Unretained(worker.get())));
  worker->WakeUp();
  task_running.Wait();
  release_task.Signal();

  // After the task one more GetWork finds nothing, then the worker sleeps:
  // the wake-up from inside the task did not cause another turn.
  delegate_->WaitForGetWorkCalls(2);
  WaitableEvent ran;
  int get_work_calls_when_run = 0;
  delegate_->Queue(BindOnce(
      [](QueueDelegate* delegate, int* calls, WaitableEvent* ran) {
        *calls = delegate->num_get_work_.load();
        // Signalled after the plain int is written; the test reads it only after its wait.
        ran->Signal();
      },
      Unretained(delegate_), &get_work_calls_when_run, &ran));
  worker->WakeUp();
  ran.Wait();
  EXPECT_EQ(3, get_work_calls_when_run);
  // Joins while the events on this stack still exist, as the closures hold bare pointers to them.
  worker->JoinForTesting();
}

TEST_F(WorkerThreadTest,
       BackgroundWorkerRunsAtNormalPriorityOnceShutdownStarts) {
  scoped_refptr<WorkerThread> worker = MakeWorker(ThreadPriority::BACKGROUND);
  ASSERT_TRUE(worker->Start());
  delegate_->entered_.Wait();

  // Starts with a priority that neither check expects, so a missing store cannot pass for a
  // result.
  std::atomic<ThreadPriority> seen{ThreadPriority::REALTIME_AUDIO};
  // Waited for twice. Automatic reset keeps the first task's signal from ending the second wait
  // early.
  WaitableEvent ran(WaitableEvent::ResetPolicy::AUTOMATIC);
  auto record = [](std::atomic<ThreadPriority>* seen, WaitableEvent* ran) {
    // Has to run as a task, because it asks for the priority of the calling thread.
    seen->store(PlatformThread::GetCurrentThreadPriority());
    ran->Signal();
  };
  delegate_->Queue(BindOnce(record, &seen, &ran));
  worker->WakeUp();
  ran.Wait();
  EXPECT_EQ(ThreadPriority::BACKGROUND, seen.load());

  // Keeps shutdown from completing, so that the worker stays.
  Task blocker_task = test::MakeTask();
  ASSERT_TRUE(tracker_.WillPostTask(&blocker_task,
                                    TaskShutdownBehavior::BLOCK_SHUTDOWN));
  RegisteredTaskSource blocker =
      tracker_.RegisterTaskSource(test::CreateSequenceWithTask(
          std::move(blocker_task),
          TaskTraits(TaskShutdownBehavior::BLOCK_SHUTDOWN)));
  ASSERT_TRUE(tracker_.StartShutdown());
  delegate_->Queue(BindOnce(record, &seen, &ran));
  worker->WakeUp();
  ran.Wait();
  EXPECT_EQ(ThreadPriority::NORMAL, seen.load());
  worker->JoinForTesting();
  // The blocker's task is never run, so its source must go before CompleteShutdown can finish. The
  // join comes first, while shutdown is still pending.
  blocker = nullptr;
  tracker_.CompleteShutdown();
}

TEST_F(WorkerThreadTest, ExitsOnceShutdownIsComplete) {
  scoped_refptr<WorkerThread> worker = MakeWorker();
  ASSERT_TRUE(worker->Start());
  delegate_->entered_.Wait();
  ASSERT_TRUE(tracker_.StartShutdown());
  tracker_.CompleteShutdown();
  // The worker sleeps without a timeout, so it needs this wake-up to notice that shutdown is
  // complete.
  worker->WakeUp();
  delegate_->exited_.Wait();
  worker->JoinForTesting();
  EXPECT_FALSE(worker->ThreadAliveForTesting());
}

TEST_F(WorkerThreadTest, WorkerOutlivesItsOwnersReference) {
  scoped_refptr<WorkerThread> worker = MakeWorker();
  QueueDelegate* delegate = delegate_;
  ASSERT_TRUE(worker->Start());
  delegate->entered_.Wait();
  // Usable up to the Cleanup call below, since nothing before that tells the worker to leave.
  WorkerThread* raw = worker.get();
  worker = nullptr;
  // The thread's own reference keeps the worker (and its delegate) alive.
  WaitableEvent ran;
  delegate->Queue(BindOnce(&WaitableEvent::Signal, Unretained(&ran)));
  raw->WakeUp();
  ran.Wait();
  raw->Cleanup();
  // Waits on the fixture's event rather than through `delegate`: after Cleanup the worker may be
  // gone, and its delegate with it. For the same reason there is no join through `raw`.
  exited_.Wait();
}

}  // namespace
}  // namespace internal
}  // namespace base
