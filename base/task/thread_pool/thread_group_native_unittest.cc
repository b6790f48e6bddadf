/*
 * Drives the native group's accounting of work items by hand, then once over real libdispatch. The
 * manual group only counts submissions, and a test runs the shared work-item body on its own
 * thread, so the counters can be read between any two steps. The fixture doubles as the delegate
 * and answers with its one manual group for all traits. Tests push sources, run what is pending,
 * compare the counts and join.
 */
#include "base/task/thread_pool/thread_group_native.h"

#include <atomic>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/thread_pool/sequence.h"
#include "base/task/thread_pool/task_tracker.h"
#include "base/task/thread_pool/test_utils.h"
#include "base/task/thread_pool/thread_group_native_mac.h"

namespace base {
namespace internal {
namespace {

// Work items are counted and run by the test, one at a time.
class ManualThreadGroupNative : public ThreadGroupNative {
 public:
  ManualThreadGroupNative(TrackedRef<TaskTracker> task_tracker,
                          TrackedRef<Delegate> delegate)
      : ThreadGroupNative(std::move(task_tracker), std::move(delegate)) {}

  // Runs one submitted work item.
  void RunWorkItem() {
    // A failed assertion returns here, so an item that was not submitted never reaches GetWork,
    // where the unsigned pending count would wrap below zero.
    ASSERT_GT(submitted_ - run_, 0);
    ++run_;
    RunNextTaskSourceImpl();
  }
  int pending() const { return submitted_ - run_; }
  int submitted() const { return submitted_; }

 private:
  // No item runs in the background here, so there is nothing to wait for. Items still pending at a
  // join are not run.
  void JoinImpl() override {}
  void StartImpl() override {}
  // Called from the executor's destructor, after the group lock is released, so the count is up to
  // date once a push or Start has returned.
  void SubmitWork() override { ++submitted_; }

  int submitted_ = 0;
  int run_ = 0;
};

class ThreadGroupNativeTest : public testing::Test,
                              public ThreadGroup::Delegate {
 protected:
  ThreadGroup* GetThreadGroupForTraits(const TaskTraits&) override {
    return &group_;
  }

  void Push(scoped_refptr<TaskSource> task_source) {
    group_.PushTaskSourceAndWakeUpWorkers(
        TransactionWithRegisteredTaskSource::FromTaskSource(
            tracker_.RegisterTaskSource(std::move(task_source))));
  }

  // The task dereferences runs, so null is allowed only where the task never runs.
  scoped_refptr<Sequence> SequenceWithTask(TaskPriority priority,
                                           std::atomic<int>* runs) {
    return test::CreateSequenceWithTask(
        test::MakeTask(BindOnce([](std::atomic<int>* n) { ++*n; }, runs)),
        TaskTraits(priority));
  }

  // The group holds tracked references to the tracker and the factory, so both are declared before
  // it and destroyed after it.
  TaskTracker tracker_{""};
  TrackedRefFactory<ThreadGroup::Delegate> delegate_factory_{this};
  ManualThreadGroupNative group_{tracker_.GetTrackedRef(),
                                 delegate_factory_.GetTrackedRef()};
};

TEST_F(ThreadGroupNativeTest, OneWorkItemPerWorkerASourceCanUse) {
  Push(SequenceWithTask(TaskPriority::USER_VISIBLE, nullptr));
  // Nothing is submitted before Start.
  EXPECT_EQ(0, group_.submitted());
  group_.Start();
  EXPECT_EQ(1, group_.submitted());
  group_.JoinForTesting();
}

TEST_F(ThreadGroupNativeTest, AJobGetsAWorkItemForEachWorkerItCanUse) {
  group_.Start();
  std::atomic<int> runs{0};
  Push(MakeRefCounted<test::MockJobTaskSource>(
      TaskTraits(), BindRepeating([](std::atomic<int>* n) { ++*n; }, &runs),
      /*num_tasks=*/3, /*max_concurrency=*/3));
  // One queued source whose top entry can use three workers: 1 + 3 - 1 = 3.
  EXPECT_EQ(3, group_.submitted());
  Push(SequenceWithTask(TaskPriority::BEST_EFFORT, &runs));
  // The job still asks for 3 and the sequence adds 1. With 3 items pending, only 4 - 3 = 1 is
  // submitted.
  EXPECT_EQ(4, group_.submitted());
  while (group_.pending() > 0)
    group_.RunWorkItem();
  EXPECT_EQ(4, runs.load());
  group_.JoinForTesting();
}

TEST_F(ThreadGroupNativeTest, AWorkItemThatFindsNothingEndsAtOnce) {
  group_.Start();
  std::atomic<int> runs{0};
  Push(SequenceWithTask(TaskPriority::USER_VISIBLE, &runs));
  group_.RunWorkItem();
  EXPECT_EQ(1, runs.load());
  // The one pending item was used up: a new source needs a new item.
  Push(SequenceWithTask(TaskPriority::USER_VISIBLE, &runs));
  EXPECT_EQ(2, group_.submitted());
  group_.RunWorkItem();
  EXPECT_EQ(2, runs.load());
  group_.JoinForTesting();
}

TEST_F(ThreadGroupNativeTest, RefusedWorkIsSubmittedAgainWhenThePolicyAllows) {
  group_.Start();
  std::atomic<int> runs{0};
  Push(SequenceWithTask(TaskPriority::USER_BLOCKING, &runs));
  ASSERT_EQ(1, group_.pending());
  // The item was submitted before the policy forbade running.
  tracker_.SetCanRunPolicy(TaskTracker::CanRunPolicy::kNone);
  // GetWork lowers the pending count before it asks the policy, so a refused item is used up while
  // its source stays queued.
  group_.RunWorkItem();
  EXPECT_EQ(0, runs.load());
  EXPECT_EQ(0, group_.pending());

  tracker_.SetCanRunPolicy(TaskTracker::CanRunPolicy::kAll);
  // The group counts again when told of the change: one source wanted against no pending items
  // submits a new one.
  group_.DidUpdateCanRunPolicy();
  ASSERT_EQ(1, group_.pending());
  group_.RunWorkItem();
  EXPECT_EQ(1, runs.load());
  group_.ReportHeartbeatMetrics();
  group_.JoinForTesting();
}

TEST_F(ThreadGroupNativeTest, TheDispatchFormRunsItsWorkOnAConcurrentQueue) {
  ThreadGroupNativeMac group(tracker_.GetTrackedRef(),
                             delegate_factory_.GetTrackedRef());
  group.Start();
  WaitableEvent ran;
  group.PushTaskSourceAndWakeUpWorkers(
      TransactionWithRegisteredTaskSource::FromTaskSource(
          tracker_.RegisterTaskSource(test::CreateSequenceWithTask(
              test::MakeTask(
                  BindOnce(&WaitableEvent::Signal, Unretained(&ran))),
              TaskTraits()))));
  ran.Wait();
  // The signal comes from inside the work item, which may still be finishing. The group must not
  // be destroyed before the join has seen it end.
  tracker_.FlushForTesting();
  group.JoinForTesting();
}

}  // namespace
}  // namespace internal
}  // namespace base
