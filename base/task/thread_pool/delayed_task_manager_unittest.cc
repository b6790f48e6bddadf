/*
 * Exercises the manager against a mock-time runner that serves both as its clock and as its
 * service thread, so wake-ups can be counted and time moves only when a test says so. Each task
 * appends its id to one shared vector from inside its callback, which makes the vector a record of
 * the hand-back order.
 */
#include "base/task/thread_pool/delayed_task_manager.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/test/test_mock_time_task_runner.h"
#include "base/test/test_simple_task_runner.h"
#include "base/time/tick_clock.h"

namespace base {
namespace internal {
namespace {

class DelayedTaskManagerTest : public testing::Test {
 protected:
  // A task due `delay` from now on the service runner's clock.
  Task MakeTask(TimeDelta delay, int id) {
    // The one second passed here does not decide when the task is due: the run time is overwritten
    // below with one from the mock clock, the same clock the manager reads. That also lets a test
    // ask for a negative delay.
    Task task(
        FROM_HERE,
        BindOnce([](std::vector<int>* ran, int id) { ran->push_back(id); },
                 &ran_, id),
        TimeDelta::FromSeconds(1));
    task.delayed_run_time = service_->NowTicks() + delay;
    return task;
  }

  void Add(TimeDelta delay, int id) {
    // The callback runs the closure on the spot instead of queueing it, so no test has to pump
    // `runner_`.
    manager_.AddDelayedTask(
        MakeTask(delay, id),
        BindOnce([](Task task) { std::move(task.task).Run(); }), runner_);
  }

  // Declared before `manager_`, and so destroyed after it, because the manager keeps a bare
  // pointer to this runner's clock.
  scoped_refptr<TestMockTimeTaskRunner> service_ =
      MakeRefCounted<TestMockTimeTaskRunner>();
  // A runner kept alive by the tasks that wait.
  scoped_refptr<TestSimpleTaskRunner> runner_ =
      MakeRefCounted<TestSimpleTaskRunner>();
  DelayedTaskManager manager_{service_->GetMockTickClock()};
  std::vector<int> ran_;
};

TEST_F(DelayedTaskManagerTest, TasksAddedBeforeStartWaitForIt) {
  EXPECT_FALSE(manager_.NextScheduledRunTime().has_value());
  Add(TimeDelta::FromSeconds(2), 2);
  Add(TimeDelta::FromSeconds(1), 1);
  EXPECT_EQ(service_->NowTicks() + TimeDelta::FromSeconds(1),
            manager_.NextScheduledRunTime());
  // Both tasks are overdue after this, yet without a service runner there is nowhere to post a
  // wake-up.
  service_->FastForwardBy(TimeDelta::FromSeconds(5));
  EXPECT_TRUE(ran_.empty());

  manager_.Start(service_);
  // One wake-up, for the earliest.
  EXPECT_EQ(1u, service_->GetPendingTaskCount());
  // The earliest task is four seconds late, and the delay is zero rather than negative.
  EXPECT_EQ(TimeDelta(), service_->NextPendingTaskDelay());
  service_->RunUntilIdle();
  EXPECT_EQ((std::vector<int>{1, 2}), ran_);
  EXPECT_FALSE(manager_.NextScheduledRunTime().has_value());
}

TEST_F(DelayedTaskManagerTest, RipeTasksGoInRunTimeOrderThenPostingOrder) {
  manager_.Start(service_);
  Add(TimeDelta::FromSeconds(3), 30);
  Add(TimeDelta::FromSeconds(1), 10);
  Add(TimeDelta::FromSeconds(3), 31);
  Add(TimeDelta::FromSeconds(2), 20);
  // Tasks 30 and 31 share the three-second run time, so only their posting order can put 30 first.
  service_->FastForwardBy(TimeDelta::FromSeconds(3));
  EXPECT_EQ((std::vector<int>{10, 20, 30, 31}), ran_);
}

TEST_F(DelayedTaskManagerTest, OnlyANewEarliestTaskPostsAWakeUp) {
  manager_.Start(service_);
  Add(TimeDelta::FromSeconds(10), 1);
  EXPECT_EQ(1u, service_->GetPendingTaskCount());
  // Later: covered by the pending wake-up.
  Add(TimeDelta::FromSeconds(20), 2);
  EXPECT_EQ(1u, service_->GetPendingTaskCount());
  // Earlier: an extra, earlier wake-up.
  Add(TimeDelta::FromSeconds(5), 3);
  EXPECT_EQ(2u, service_->GetPendingTaskCount());
  EXPECT_EQ(TimeDelta::FromSeconds(5), service_->NextPendingTaskDelay());
  // A task already due is scheduled at once.
  Add(-TimeDelta::FromSeconds(1), 4);
  EXPECT_EQ(TimeDelta(), service_->NextPendingTaskDelay());

  // Task 2 had no wake-up of its own; it runs only because handling an earlier one schedules the
  // next task that waits.
  service_->FastForwardBy(TimeDelta::FromSeconds(20));
  EXPECT_EQ((std::vector<int>{4, 3, 1, 2}), ran_);
  EXPECT_EQ(0u, service_->GetPendingTaskCount());
}

TEST_F(DelayedTaskManagerTest, DestructionDestroysWaitingTasksAndRunners) {
  {
    DelayedTaskManager manager(service_->GetMockTickClock());
    manager.AddDelayedTask(
        MakeTask(TimeDelta::FromSeconds(1), 1),
        BindOnce([](Task task) { std::move(task.task).Run(); }), runner_);
    // The waiting task holds a second reference to the runner besides the fixture's.
    EXPECT_FALSE(runner_->HasOneRef());
  }
  EXPECT_TRUE(runner_->HasOneRef());
  EXPECT_TRUE(ran_.empty());
}

TEST(DelayedTaskManagerDeathTest, AnEmptyClosureIsFatal) {
  DelayedTaskManager manager;
  Task task(FROM_HERE, OnceClosure(), TimeDelta::FromSeconds(1));
  // The statement runs in a child process, whose error output must match the pattern.
  EXPECT_DEATH(
      manager.AddDelayedTask(std::move(task), BindOnce([](Task) {}), nullptr),
      "task.task");
}

}  // namespace
}  // namespace internal
}  // namespace base
