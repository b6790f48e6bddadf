/*
 * Tests the TaskQueue handle that callers hold, mainly how it behaves when other parties disagree
 * or the machinery behind it is gone. Enabling depends on the combined votes of the live voters,
 * and a handle must go on answering after its queue is shut down or its manager destroyed. Two
 * plain tests at the end cover priority names and the timing record without a manager.
 */
#include "base/task/sequence_manager/task_queue.h"

#include <memory>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/task/sequence_manager/lazy_now.h"
#include "base/task/sequence_manager/test/sequence_manager_test_base.h"

namespace base {
namespace sequence_manager {
namespace internal {
namespace {

using TaskQueueTest = SequenceManagerTestBase;

TEST_F(TaskQueueTest, QueueRunsOnlyWhileEveryVoterVotesForIt) {
  scoped_refptr<TaskQueue> queue = CreateQueue(TaskQueue::Spec("queue"));
  std::unique_ptr<TaskQueue::QueueEnabledVoter> a =
      queue->CreateQueueEnabledVoter();
  std::unique_ptr<TaskQueue::QueueEnabledVoter> b =
      queue->CreateQueueEnabledVoter();
  EXPECT_TRUE(queue->IsQueueEnabled());
  b->SetVoteToEnable(false);
  EXPECT_FALSE(queue->IsQueueEnabled());
  // While `b` still objects, `a` changing its vote and changing it back must not enable the queue.
  a->SetVoteToEnable(false);
  a->SetVoteToEnable(true);
  EXPECT_FALSE(queue->IsQueueEnabled());
  // Withdrawing the dissenting vote enables the queue again.
  b.reset();
  EXPECT_TRUE(queue->IsQueueEnabled());
  // With no voters left nobody objects, so the queue stays enabled.
  a.reset();
  EXPECT_TRUE(queue->IsQueueEnabled());
}

TEST_F(TaskQueueTest, ShutDownQueueAnswersAsAnEmptyDisabledOne) {
  scoped_refptr<TaskQueue> queue = CreateQueue(TaskQueue::Spec("gone"));
  // The delayed task and the fence give the queue a pending task, a wake-up and a fence to lose;
  // on a fresh queue several checks below would pass without the shutdown doing anything.
  Post(queue, "a", TimeDelta::FromSeconds(1));
  queue->InsertFence(TaskQueue::InsertFencePosition::kNow);
  queue->ShutdownTaskQueue();
  EXPECT_STREQ("gone", queue->GetName());
  EXPECT_FALSE(queue->IsQueueEnabled());
  EXPECT_TRUE(queue->IsEmpty());
  EXPECT_EQ(0u, queue->GetNumberOfPendingTasks());
  EXPECT_FALSE(queue->HasTaskToRunImmediately());
  EXPECT_FALSE(queue->GetNextScheduledWakeUp());
  EXPECT_EQ(TaskQueue::kLowPriority, queue->GetQueuePriority());
  EXPECT_EQ(nullptr, queue->GetTimeDomain());
  EXPECT_FALSE(queue->HasActiveFence());
  EXPECT_FALSE(queue->BlockedByFence());
  EXPECT_EQ(0u, queue->GetEnqueueOrderAtWhichWeBecameUnblocked());
  // Callers must be ready for a null voter once the queue is shut down.
  EXPECT_EQ(nullptr, queue->CreateQueueEnabledVoter());
  queue->SetQueuePriority(TaskQueue::kHighPriority);  // does nothing
  queue->InsertFence(TaskQueue::InsertFencePosition::kNow);
  // A runner can still be obtained after shutdown, but posting through it returns false, which is
  // how a poster learns that the task will not run.
  EXPECT_FALSE(
      queue->CreateTaskRunner(1)->PostTask(FROM_HERE, BindOnce([] {})));
  EXPECT_FALSE(queue->GetTaskRunner()->PostTask(FROM_HERE, BindOnce([] {})));
  queue->ShutdownTaskQueue();  // a second time does nothing
}

TEST_F(TaskQueueTest, HandleOutlivingItsManagerAnswersAsShutDown) {
  scoped_refptr<TaskQueue> queue = CreateQueue(TaskQueue::Spec("orphaned"));
  // The voter is created while the manager lives, so that it outlives the manager too and its vote
  // and destruction are tested afterwards.
  std::unique_ptr<TaskQueue::QueueEnabledVoter> voter =
      queue->CreateQueueEnabledVoter();
  Post(queue, "a");
  // Destroyed without shutting the queue down first and with a task still pending.
  manager_.reset();
  // Nothing here may reach the destroyed manager.
  queue->SetQueuePriority(TaskQueue::kHighPriority);
  queue->InsertFence(TaskQueue::InsertFencePosition::kNow);
  queue->RemoveFence();
  voter->SetVoteToEnable(false);
  voter.reset();
  EXPECT_FALSE(queue->IsQueueEnabled());
  EXPECT_TRUE(queue->IsEmpty());
  EXPECT_EQ(nullptr, queue->CreateQueueEnabledVoter());
  EXPECT_FALSE(queue->GetTaskRunner()->PostTask(FROM_HERE, BindOnce([] {})));
  queue->ShutdownTaskQueue();
}

TEST(TaskQueuePriorityTest, NamesOfPriorities) {
  EXPECT_STREQ("control",
               TaskQueue::PriorityToString(TaskQueue::kControlPriority));
  EXPECT_STREQ("very_high",
               TaskQueue::PriorityToString(TaskQueue::kVeryHighPriority));
  EXPECT_STREQ("best_effort",
               TaskQueue::PriorityToString(TaskQueue::kBestEffortPriority));
  // A value without a name yields null rather than some default text, so callers that print names
  // must check.
  EXPECT_EQ(nullptr, TaskQueue::PriorityToString(
                         static_cast<TaskQueue::QueuePriority>(7)));
}

TEST(TaskTimingTest, SecondEndKeepsTheFirst) {
  // Only wall time is recorded, from fixed instants, so the result does not depend on the real
  // clock.
  TaskQueue::TaskTiming timing(/*has_wall_time=*/true,
                               /*has_thread_time=*/false);
  LazyNow start(TimeTicks() + TimeDelta::FromSeconds(1));
  timing.RecordTaskStart(&start);
  LazyNow end(TimeTicks() + TimeDelta::FromSeconds(3));
  timing.RecordTaskEnd(&end);
  LazyNow later(TimeTicks() + TimeDelta::FromSeconds(9));
  timing.RecordTaskEnd(&later);
  EXPECT_EQ(TaskQueue::TaskTiming::State::Finished, timing.state());
  // From 1 s to the first end at 3 s; if the second end had counted, this would be 8 s.
  EXPECT_EQ(TimeDelta::FromSeconds(2), timing.wall_duration());
}

}  // namespace
}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
