/*
 * Checks when a sequence asks to be queued, how long it keeps a reference on its runner, and how
 * sort keys rank. The fixture plays both sides: Push opens a transaction as a poster does, and a
 * registration without a tracker gives access to the worker's steps, WillRunTask, TakeTask and
 * DidProcessTask, or to Clear. Runner ownership is observed through HasOneRef, which is true while
 * the fixture's own reference is the sole one.
 */
#include "base/task/thread_pool/sequence.h"

#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/task/thread_pool/test_utils.h"
#include "base/test/test_simple_task_runner.h"

namespace base {
namespace internal {
namespace {

// Drives a sequence through the calls a worker makes.
class SequenceTest : public testing::Test {
 protected:
  SequenceTest()
      : runner_(MakeRefCounted<TestSimpleTaskRunner>()),
        sequence_(
            MakeRefCounted<Sequence>(TaskTraits(),
                                     runner_.get(),
                                     TaskSource::ExecutionMode::kSequenced)) {}

  // Pushes a task; returns what WillPushTask said before the push.
  bool Push(OnceClosure closure = OnceClosure()) {
    // The lock is held from the question to the push, so the answer cannot go stale in between. It
    // is released on return, before the worker calls take it for themselves.
    Sequence::Transaction transaction(sequence_->BeginTransaction());
    const bool will_push = transaction.WillPushTask();
    transaction.PushTask(test::MakeTask(std::move(closure)));
    return will_push;
  }

  // A registration no tracker counts.
  RegisteredTaskSource Registered() {
    return RegisteredTaskSource::CreateForTesting(sequence_);
  }

  scoped_refptr<TestSimpleTaskRunner> runner_;
  // Declared after the runner, so this reference is released first, while the runner that the
  // sequence points to is still alive.
  scoped_refptr<Sequence> sequence_;
};

TEST_F(SequenceTest, RunsTasksInPostingOrderOneWorkerAtATime) {
  std::vector<int> order;
  EXPECT_TRUE(
      Push(BindOnce([](std::vector<int>* o) { o->push_back(1); }, &order)));
  EXPECT_FALSE(
      Push(BindOnce([](std::vector<int>* o) { o->push_back(2); }, &order)));

  RegisteredTaskSource registered = Registered();
  EXPECT_EQ(TaskSource::RunStatus::kAllowedSaturated, registered.WillRunTask());
  EXPECT_EQ(1u, sequence_->GetRemainingConcurrency());
  Task first = registered.TakeTask();
  std::move(first.task).Run();
  // True means a task is left and the sequence has to be queued again; after the second task the
  // answer is false.
  EXPECT_TRUE(registered.DidProcessTask());

  (void)registered.WillRunTask();
  Task second = registered.TakeTask();
  std::move(second.task).Run();
  EXPECT_FALSE(registered.DidProcessTask());
  EXPECT_EQ((std::vector<int>{1, 2}), order);
}

TEST_F(SequenceTest, HoldsItsRunnerOnlyWhileItHasWork) {
  // Building the sequence from a raw runner pointer took no reference.
  ASSERT_TRUE(runner_->HasOneRef());
  Push();
  EXPECT_FALSE(runner_->HasOneRef());

  RegisteredTaskSource registered = Registered();
  (void)registered.WillRunTask();
  Task task = registered.TakeTask();
  // Emptied by the worker, but the worker still holds it: a push now asks
  // for no registration and takes no reference.
  EXPECT_FALSE(Push());
  // The task pushed during the run is still there, so the sequence has to be queued again and
  // keeps its runner reference.
  EXPECT_TRUE(registered.DidProcessTask());
  EXPECT_FALSE(runner_->HasOneRef());

  (void)registered.WillRunTask();
  task = registered.TakeTask();
  EXPECT_FALSE(registered.DidProcessTask());
  EXPECT_TRUE(runner_->HasOneRef());
}

TEST_F(SequenceTest, ClearDestroysTheTasksWithoutRunningThem) {
  bool ran = false;
  Push(BindOnce([](bool* ran) { *ran = true; }, &ran));
  Push(BindOnce([](bool* ran) { *ran = true; }, &ran));
  RegisteredTaskSource registered = Registered();
  // No WillRunTask came first, so no worker holds the sequence and no DidProcessTask is needed to
  // release the runner.
  Task clearing_task = registered.Clear();
  // Nobody held the sequence: the runner reference goes with the tasks.
  EXPECT_TRUE(sequence_->BeginTransaction().WillPushTask());
  std::move(clearing_task.task).Run();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(runner_->HasOneRef());
}

TEST_F(SequenceTest, ClearOfAHeldSequenceLeavesTheRunnerToDidProcessTask) {
  Push();
  Push();
  RegisteredTaskSource registered = Registered();
  (void)registered.WillRunTask();
  Task task = registered.TakeTask();
  Task clearing_task = registered.Clear();
  // Drops the clearing task without running it. The runner reference still stays until the worker
  // reports through DidProcessTask.
  clearing_task = Task();
  EXPECT_FALSE(runner_->HasOneRef());
  EXPECT_FALSE(registered.DidProcessTask());
  EXPECT_TRUE(runner_->HasOneRef());
}

TEST_F(SequenceTest, ASequenceDroppedWithQueuedWorkReleasesItsRunner) {
  struct DestroyFlag {
    explicit DestroyFlag(bool* flag) : flag(flag) {}
    ~DestroyFlag() { *flag = true; }
    bool* flag;
  };
  bool destroyed = false;
  Push(BindOnce([](std::unique_ptr<DestroyFlag>) {},
                std::make_unique<DestroyFlag>(&destroyed)));
  // The first task sits in the front slot and this one goes to the ring, so the drop below covers
  // both places.
  Push();
  EXPECT_FALSE(runner_->HasOneRef());
  // No registration was made in this test, so this is the last reference and the sequence dies
  // here.
  sequence_ = nullptr;
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(runner_->HasOneRef());
}

TEST_F(SequenceTest, SortKeyIsPriorityAndFrontQueueTime) {
  Push();
  Push();
  TaskSourceSortKey key;
  {
    Sequence::Transaction transaction(sequence_->BeginTransaction());
    // A copy made before the priority change: it keeps USER_BLOCKING, the priority this sequence
    // started with, while a later key shows BEST_EFFORT.
    key = sequence_->GetSortKey();
    transaction.UpdatePriority(TaskPriority::BEST_EFFORT);
  }
  EXPECT_EQ(TaskPriority::USER_BLOCKING, key.priority());
  EXPECT_FALSE(key.ready_time().is_null());
  {
    Sequence::Transaction transaction(sequence_->BeginTransaction());
    EXPECT_EQ(TaskPriority::BEST_EFFORT, sequence_->GetSortKey().priority());
    EXPECT_EQ(key.ready_time(), sequence_->GetSortKey().ready_time());
  }
  EXPECT_EQ(TaskPriority::BEST_EFFORT, sequence_->priority_racy());
}

TEST_F(SequenceTest, PriorityUpdatesAreIgnoredUnderAllTasksUserBlocking) {
  test::ScopedFeatureListForTesting features("AllTasksUserBlocking");
  Sequence::Transaction transaction(sequence_->BeginTransaction());
  transaction.UpdatePriority(TaskPriority::BEST_EFFORT);
  EXPECT_EQ(TaskPriority::USER_BLOCKING, transaction.traits().priority());
  EXPECT_EQ(TaskPriority::USER_BLOCKING, sequence_->priority_racy());
}

TEST(TaskSourceSortKeyTest, RanksByPriorityThenOlderReadyTime) {
  const TimeTicks t0 = TimeTicks() + TimeDelta::FromSeconds(1);
  const TimeTicks t1 = t0 + TimeDelta::FromSeconds(1);
  // With ready times of 1 s and 2 s, USER_BLOCKING at 2 s still outranks USER_VISIBLE at 1 s; time
  // decides only between equal priorities.
  const TaskSourceSortKey blocking_late(TaskPriority::USER_BLOCKING, t1);
  const TaskSourceSortKey visible_early(TaskPriority::USER_VISIBLE, t0);
  const TaskSourceSortKey visible_late(TaskPriority::USER_VISIBLE, t1);
  EXPECT_TRUE(blocking_late.ranks_at_or_above(visible_early));
  EXPECT_FALSE(visible_early.ranks_at_or_above(blocking_late));
  EXPECT_TRUE(visible_early.ranks_at_or_above(visible_late));
  EXPECT_FALSE(visible_late.ranks_at_or_above(visible_early));
  // Equal keys rank at or above each other.
  EXPECT_TRUE(visible_early.ranks_at_or_above(visible_early));
}

TEST(SequenceDeathTest, PushingAnEmptyClosureIsFatal) {
  auto sequence = MakeRefCounted<Sequence>(
      TaskTraits(), nullptr, TaskSource::ExecutionMode::kParallel);
  // The transaction is opened inside the statement, which gtest runs in a child process, so the
  // parent never takes this lock.
  EXPECT_DEATH(
      {
        Sequence::Transaction transaction(sequence->BeginTransaction());
        transaction.PushTask(Task(FROM_HERE, OnceClosure(), TimeDelta()));
      },
      "task.task");
}

}  // namespace
}  // namespace internal
}  // namespace base
