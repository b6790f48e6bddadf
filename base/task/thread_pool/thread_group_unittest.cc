/*
 * Checks the queueing, worker-demand, yield and handoff logic of the thread-group base class on a
 * single thread. The test group turns the protected steps into plain calls that take the group
 * lock themselves, and it merely counts requests for workers. The fixture acts as delegate and
 * routes by priority to one of two groups that share a task tracker. Tests push registered
 * sources, take them as a worker would, and read queue sizes and demand in between.
 */
#include "base/task/thread_pool/thread_group.h"

#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/task/thread_pool/sequence.h"
#include "base/task/thread_pool/task_tracker.h"
#include "base/task/thread_pool/test_utils.h"
#include "base/task/thread_pool/tracked_ref.h"

namespace base {
namespace internal {
namespace {

// A group without threads: tests call the steps a worker would.
class TestThreadGroup : public ThreadGroup {
 public:
  TestThreadGroup(TrackedRef<TaskTracker> task_tracker,
                  TrackedRef<Delegate> delegate)
      : ThreadGroup(std::move(task_tracker), std::move(delegate)) {}

  // Adds no commands of its own, since there are no workers to wake. The base part still matters:
  // it releases registrations given up under the lock once the lock is gone.
  class Executor : public BaseScopedCommandsExecutor {};

  void UpdateSortKey(TaskSource::Transaction transaction) override {
    Executor executor;
    UpdateSortKeyImpl(&executor, std::move(transaction));
  }
  void PushTaskSourceAndWakeUpWorkers(
      TransactionWithRegisteredTaskSource transaction_with_task_source)
      override {
    if (other_group_) {
      // Whoever pushes here must not hold the other group's lock.
      const bool other_lock_free = other_group_->lock_.Try();
      // Try fails instead of hanging when this thread still holds the lock, so a wrong order shows
      // up as a false flag. A lock that was obtained is given back at once, or the other group's
      // next call would block.
      if (other_lock_free)
        other_group_->lock_.Release();
      pushed_with_other_lock_free_ = other_lock_free;
    }
    Executor executor;
    PushTaskSourceAndWakeUpWorkersImpl(&executor,
                                       std::move(transaction_with_task_source));
  }
  void JoinForTesting() override {}
  size_t GetMaxConcurrentNonBlockedTasksDeprecated() const override {
    return 1;
  }
  void ReportHeartbeatMetrics() const override {}
  void DidUpdateCanRunPolicy() override {}

  // The executor is declared before the lock and so destroyed after it, which keeps the release of
  // registrations outside the lock.
  RegisteredTaskSource Take() {
    Executor executor;
    AutoLock auto_lock(lock_);
    return TakeRegisteredTaskSource(&executor);
  }
  void ReEnqueue(RegisteredTaskSource task_source) {
    // The transaction takes the source's lock, which has to come before the group's.
    auto transaction_with_task_source =
        TransactionWithRegisteredTaskSource::FromTaskSource(
            std::move(task_source));
    Executor executor;
    // Destruction runs backwards from here: the group lock is released first, then this executor
    // pushes a source that changed group, then the plain executor goes. Declared after the lock,
    // it would push into the other group with this group's lock held.
    ScopedReenqueueExecutor reenqueue_executor;
    AutoLock auto_lock(lock_);
    ReEnqueueTaskSourceLockRequired(&executor, &reenqueue_executor,
                                    std::move(transaction_with_task_source));
  }
  size_t NumAdditionalBestEffort() {
    AutoLock auto_lock(lock_);
    return GetNumAdditionalWorkersForBestEffortTaskSourcesLockRequired();
  }
  size_t NumAdditionalForeground() {
    AutoLock auto_lock(lock_);
    return GetNumAdditionalWorkersForForegroundTaskSourcesLockRequired();
  }
  size_t QueueSize() {
    AutoLock auto_lock(lock_);
    return priority_queue_.Size();
  }

  // Counts the requests for workers, not workers. A push that finds its source already queued adds
  // nothing.
  int num_ensure_enough_workers = 0;
  // When set, a push into this group first probes whether that group's lock is free.
  TestThreadGroup* other_group_ = nullptr;
  bool pushed_with_other_lock_free_ = false;

 private:
  void EnsureEnoughWorkersLockRequired(BaseScopedCommandsExecutor*) override {
    ++num_ensure_enough_workers;
  }
};

// Best-effort sources go to the "background" group, the rest to the
// "foreground" one.
class ThreadGroupTest : public testing::Test, public ThreadGroup::Delegate {
 protected:
  ThreadGroupTest()
      : foreground_(tracker_.GetTrackedRef(),
                    delegate_factory_.GetTrackedRef()),
        background_(tracker_.GetTrackedRef(),
                    delegate_factory_.GetTrackedRef()) {}

  // Thread policy is ignored here, unlike in the real pool, so priority alone decides the group.
  ThreadGroup* GetThreadGroupForTraits(const TaskTraits& traits) override {
    return traits.priority() == TaskPriority::BEST_EFFORT
               ? static_cast<ThreadGroup*>(&background_)
               : &foreground_;
  }

  RegisteredTaskSource RegisterSequence(TaskPriority priority) {
    return tracker_.RegisterTaskSource(
        test::CreateSequenceWithTask(test::MakeTask(), TaskTraits(priority)));
  }

  // Pushes into the group given, whatever the delegate would choose, which lets a test queue
  // best-effort sources in the foreground group.
  void Push(TestThreadGroup* group, RegisteredTaskSource task_source) {
    group->PushTaskSourceAndWakeUpWorkers(
        TransactionWithRegisteredTaskSource::FromTaskSource(
            std::move(task_source)));
  }

  // Sources pushed in a row must not share a queue time.
  test::ScopedTickingClock clock_;
  // The tracker and the factory are declared before the groups, which hold tracked references to
  // both and must be destroyed first.
  TaskTracker tracker_{""};
  TrackedRefFactory<ThreadGroup::Delegate> delegate_factory_{this};
  TestThreadGroup foreground_;
  TestThreadGroup background_;
};

TEST_F(ThreadGroupTest, UnsaturatedSourceStaysQueuedUnderAFreshRegistration) {
  auto job = MakeRefCounted<test::MockJobTaskSource>(
      TaskTraits(), BindRepeating([] {}), /*num_tasks=*/10,
      /*max_concurrency=*/3);
  Push(&foreground_, tracker_.RegisterTaskSource(job));
  // The job has ten tasks and room for three workers, so one take leaves it unsaturated and it can
  // stay queued for the next worker.
  RegisteredTaskSource first = foreground_.Take();
  ASSERT_TRUE(first);
  EXPECT_EQ(job.get(), first.get());
  EXPECT_EQ(1u, foreground_.QueueSize());
  EXPECT_TRUE(job->IsQueued());

  // Once shutdown refuses the fresh registration, the source is popped.
  ASSERT_TRUE(tracker_.StartShutdown());
  // This is the second of three allowed workers, so it is not saturation that empties the queue
  // here.
  RegisteredTaskSource second = foreground_.Take();
  EXPECT_EQ(job.get(), second.get());
  EXPECT_EQ(0u, foreground_.QueueSize());
  EXPECT_FALSE(job->IsQueued());
  tracker_.CompleteShutdown();
}

TEST_F(ThreadGroupTest, ASourceIsNeverQueuedTwice) {
  auto sequence = test::CreateSequenceWithTask(test::MakeTask(), TaskTraits());
  Push(&foreground_, tracker_.RegisterTaskSource(sequence));
  Push(&foreground_, tracker_.RegisterTaskSource(sequence));
  EXPECT_EQ(1u, foreground_.QueueSize());
  // The extra registration was released once the lock was dropped.
  EXPECT_EQ(1, foreground_.num_ensure_enough_workers);
  RegisteredTaskSource taken = foreground_.Take();
  // Drops the last registration. Had the duplicate from the second push leaked, the tracker would
  // still count the source as incomplete.
  taken = nullptr;
  EXPECT_FALSE(tracker_.HasIncompleteTaskSourcesForTesting());
}

TEST_F(ThreadGroupTest, TopSourceCountsForItsRemainingConcurrency) {
  // The job holds 100 tasks but allows 5 workers, and it is the limit that sets its share of the
  // demand.
  Push(&foreground_,
       tracker_.RegisterTaskSource(MakeRefCounted<test::MockJobTaskSource>(
           TaskTraits(TaskPriority::BEST_EFFORT), BindRepeating([] {}), 100,
           5)));
  Push(&foreground_, RegisterSequence(TaskPriority::BEST_EFFORT));
  Push(&foreground_, RegisterSequence(TaskPriority::BEST_EFFORT));
  // max(1, 3 + 5 - 1)
  EXPECT_EQ(7u, foreground_.NumAdditionalBestEffort());
  EXPECT_EQ(0u, foreground_.NumAdditionalForeground());

  Push(&foreground_, RegisterSequence(TaskPriority::USER_VISIBLE));
  // The foreground source is on top now: best-effort sources count one each.
  EXPECT_EQ(3u, foreground_.NumAdditionalBestEffort());
  EXPECT_EQ(1u, foreground_.NumAdditionalForeground());

  tracker_.SetCanRunPolicy(TaskTracker::CanRunPolicy::kForegroundOnly);
  // All three best-effort sources are still queued, but sources that the policy refuses ask for no
  // workers.
  EXPECT_EQ(0u, foreground_.NumAdditionalBestEffort());
  EXPECT_EQ(1u, foreground_.NumAdditionalForeground());
}

TEST_F(ThreadGroupTest, ShouldYieldFollowsTheRunPolicyAtOnce) {
  for (TaskPriority priority :
       {TaskPriority::BEST_EFFORT, TaskPriority::USER_VISIBLE,
        TaskPriority::USER_BLOCKING}) {
    // The group is empty and the policy allows everything, so there is no reason to yield even at
    // the lowest priority.
    EXPECT_FALSE(foreground_.ShouldYield(priority));
  }
  // The group is not told of this change, and its DidUpdateCanRunPolicy is empty anyway: the
  // answer has to come from the tracker's current policy.
  tracker_.SetCanRunPolicy(TaskTracker::CanRunPolicy::kForegroundOnly);
  EXPECT_TRUE(foreground_.ShouldYield(TaskPriority::BEST_EFFORT));
  EXPECT_FALSE(foreground_.ShouldYield(TaskPriority::USER_VISIBLE));
  tracker_.SetCanRunPolicy(TaskTracker::CanRunPolicy::kNone);
  EXPECT_TRUE(foreground_.ShouldYield(TaskPriority::USER_BLOCKING));
}

TEST_F(ThreadGroupTest, ASourceThatChangedGroupIsReEnqueuedAfterTheLock) {
  background_.other_group_ = &foreground_;
  auto sequence = test::CreateSequenceWithTask(
      test::MakeTask(), TaskTraits(TaskPriority::USER_VISIBLE));
  {
    Sequence::Transaction transaction(sequence->BeginTransaction());
    transaction.PushTask(test::MakeTask());
  }
  Push(&foreground_, tracker_.RegisterTaskSource(sequence));
  RegisteredTaskSource running = foreground_.Take();
  (void)running.WillRunTask();
  {
    // The source is off the queue at this point, so there is no sort key to update. The scope
    // closes the transaction before ReEnqueue opens its own on the same source, and the new
    // priority makes the delegate name the background group.
    TaskSource::Transaction transaction = sequence->BeginTransaction();
    transaction.UpdatePriority(TaskPriority::BEST_EFFORT);
  }
  foreground_.ReEnqueue(std::move(running));
  EXPECT_EQ(0u, foreground_.QueueSize());
  EXPECT_EQ(1u, background_.QueueSize());
  EXPECT_TRUE(background_.pushed_with_other_lock_free_);
}

TEST_F(ThreadGroupTest, HandoffMovesTheWholeQueue) {
  Push(&foreground_, RegisterSequence(TaskPriority::USER_VISIBLE));
  Push(&foreground_, RegisterSequence(TaskPriority::USER_BLOCKING));
  TestThreadGroup destination(tracker_.GetTrackedRef(),
                              delegate_factory_.GetTrackedRef());
  foreground_.InvalidateAndHandoffAllTaskSourcesToOtherThreadGroup(
      &destination);
  EXPECT_EQ(0u, foreground_.QueueSize());
  EXPECT_EQ(2u, destination.QueueSize());
  // Two queued sources, the top one a sequence that can use one worker: max(1, 2 + 1 - 1) = 2.
  EXPECT_EQ(2u, destination.NumAdditionalForeground());
}

}  // namespace
}  // namespace internal
}  // namespace base
