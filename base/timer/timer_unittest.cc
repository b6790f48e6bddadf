#include "base/timer/timer.h"

#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/test/test_mock_time_task_runner.h"
#include "base/test/test_simple_task_runner.h"
#include "base/threading/sequenced_task_runner_handle.h"

namespace base {
namespace {

constexpr TimeDelta kSecond = TimeDelta::FromSeconds(1);

// Sets a flag when destroyed: shows when a timer lets go of its closure.
class DestructionFlag {
 public:
  explicit DestructionFlag(bool* destroyed) : destroyed_(destroyed) {}
  ~DestructionFlag() { *destroyed_ = true; }

 private:
  bool* const destroyed_;
};

class TimerTest : public testing::Test {
 protected:
  // A timer on the mock-time runner, reading its clock.
  template <typename Timer>
  std::unique_ptr<Timer> MakeTimer() {
    auto timer = std::make_unique<Timer>(runner_->GetMockTickClock());
    timer->SetTaskRunner(runner_);
    return timer;
  }

  RepeatingClosure Counter(int* count) {
    return BindRepeating([](int* count) { ++*count; }, count);
  }

  // Run times of the user task, relative to the test's start.
  RepeatingClosure Recorder(std::vector<TimeDelta>* times) {
    return BindRepeating(
        [](TestMockTimeTaskRunner* runner, TimeTicks start,
           std::vector<TimeDelta>* times) {
          times->push_back(runner->NowTicks() - start);
        },
        Unretained(runner_.get()), start_, times);
  }

  scoped_refptr<TestMockTimeTaskRunner> runner_ =
      MakeRefCounted<TestMockTimeTaskRunner>();
  const TimeTicks start_ = runner_->NowTicks();
};

TEST_F(TimerTest, RestartingOneShotTimerKeepsOnePostedTask) {
  auto timer = MakeTimer<OneShotTimer>();
  std::vector<TimeDelta> runs;
  for (int i = 0; i < 10; ++i) {
    timer->Start(FROM_HERE, 10 * kSecond, Recorder(&runs));
    EXPECT_EQ(1u, runner_->GetPendingTaskCount()) << "restart " << i;
    runner_->FastForwardBy(kSecond);
  }

  // The last restart was at 9 s. The first task came due at 10 s and
  // reposted itself for the remaining 9 s.
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(1u, runner_->GetPendingTaskCount());
  EXPECT_EQ(9 * kSecond, runner_->NextPendingTaskDelay());

  runner_->FastForwardBy(9 * kSecond - TimeDelta::FromMicroseconds(1));
  EXPECT_TRUE(runs.empty());
  EXPECT_TRUE(timer->IsRunning());
  runner_->FastForwardBy(TimeDelta::FromMicroseconds(1));
  EXPECT_EQ(std::vector<TimeDelta>{19 * kSecond}, runs);
  EXPECT_FALSE(timer->IsRunning());
  EXPECT_EQ(0u, runner_->GetPendingTaskCount());
}

TEST_F(TimerTest, ShorterRestartAbandonsThePostedTask) {
  auto timer = MakeTimer<OneShotTimer>();
  std::vector<TimeDelta> runs;
  timer->Start(FROM_HERE, 10 * kSecond, Recorder(&runs));
  runner_->FastForwardBy(kSecond);
  timer->Start(FROM_HERE, 2 * kSecond, Recorder(&runs));
  EXPECT_EQ(2u, runner_->GetPendingTaskCount());

  runner_->FastForwardBy(20 * kSecond);
  // The abandoned task ran idle at 10 s.
  EXPECT_EQ(std::vector<TimeDelta>{3 * kSecond}, runs);
  EXPECT_EQ(0u, runner_->GetPendingTaskCount());
}

TEST_F(TimerTest, ZeroAndNegativeDelaysPostImmediateTasks) {
  for (TimeDelta delay : {TimeDelta(), -kSecond}) {
    SCOPED_TRACE(delay);
    auto timer = MakeTimer<OneShotTimer>();
    int count = 0;
    timer->Start(FROM_HERE, delay, Counter(&count));
    EXPECT_EQ(TimeDelta(), runner_->NextPendingTaskDelay());
    runner_->RunUntilIdle();
    EXPECT_EQ(1, count);
    EXPECT_FALSE(timer->IsRunning());
  }
}

TEST_F(TimerTest, StoppedOneShotTimerDropsItsClosureAndResetRunsNothing) {
  auto timer = MakeTimer<OneShotTimer>();
  bool destroyed = false;
  int count = 0;
  timer->Start(FROM_HERE, kSecond,
               BindOnce([](DestructionFlag*, int* count) { ++*count; },
                        Owned(new DestructionFlag(&destroyed)), &count));
  timer->Stop();
  EXPECT_FALSE(timer->IsRunning());
  EXPECT_TRUE(destroyed);
  // The posted task stays queued and runs idle.
  EXPECT_EQ(1u, runner_->GetPendingTaskCount());

  // The closure is gone: a reset has nothing to run, whether it reuses the
  // posted task or, once that has run, posts a new one.
  timer->Reset();
  runner_->FastForwardBy(2 * kSecond);
  timer->Reset();
  runner_->FastForwardBy(2 * kSecond);
  EXPECT_EQ(0, count);
  EXPECT_FALSE(timer->IsRunning());
}

TEST_F(TimerTest, RetainingTimerRunsItsClosureOncePerReset) {
  auto timer = MakeTimer<RetainingOneShotTimer>();
  int count = 0;
  timer->Start(FROM_HERE, kSecond, Counter(&count));
  runner_->FastForwardBy(5 * kSecond);
  EXPECT_EQ(1, count);
  EXPECT_FALSE(timer->IsRunning());

  timer->Reset();
  runner_->FastForwardBy(5 * kSecond);
  EXPECT_EQ(2, count);

  // Stopping keeps the closure.
  timer->Reset();
  timer->Stop();
  runner_->FastForwardBy(5 * kSecond);
  EXPECT_EQ(2, count);
  timer->Reset();
  runner_->FastForwardBy(5 * kSecond);
  EXPECT_EQ(3, count);
}

TEST_F(TimerTest, RepeatingTimerRunsEveryDelayUntilStopped) {
  auto timer = MakeTimer<RepeatingTimer>();
  std::vector<TimeDelta> runs;
  timer->Start(FROM_HERE, 10 * kSecond, Recorder(&runs));
  runner_->FastForwardBy(35 * kSecond);
  EXPECT_EQ((std::vector<TimeDelta>{10 * kSecond, 20 * kSecond, 30 * kSecond}),
            runs);
  EXPECT_TRUE(timer->IsRunning());

  timer->Stop();
  runner_->FastForwardBy(30 * kSecond);
  EXPECT_EQ(3u, runs.size());

  // The closure stayed; the period counts from the reset (at 65 s).
  timer->Reset();
  runner_->FastForwardBy(10 * kSecond);
  EXPECT_EQ(4u, runs.size());
  EXPECT_EQ(75 * kSecond, runs.back());
}

TEST_F(TimerTest, DestroyedTimerLeavesItsPostedTaskHarmless) {
  auto timer = MakeTimer<RepeatingTimer>();
  int count = 0;
  timer->Start(FROM_HERE, kSecond, Counter(&count));
  timer.reset();
  EXPECT_EQ(1u, runner_->GetPendingTaskCount());
  runner_->FastForwardBy(5 * kSecond);
  EXPECT_EQ(0, count);
}

TEST_F(TimerTest, UserTaskMayDestroyOrRestartItsOwnTimer) {
  // A repeating timer destroyed by its own task posts nothing after it.
  std::unique_ptr<RepeatingTimer> repeating = MakeTimer<RepeatingTimer>();
  repeating->Start(
      FROM_HERE, kSecond,
      BindRepeating(
          [](std::unique_ptr<RepeatingTimer>* timer) { timer->reset(); },
          &repeating));
  runner_->FastForwardBy(kSecond);
  EXPECT_FALSE(repeating);
  runner_->FastForwardBy(5 * kSecond);
  EXPECT_EQ(0u, runner_->GetPendingTaskCount());

  // A one-shot timer restarted by its own task runs again.
  auto one_shot = MakeTimer<OneShotTimer>();
  int count = 0;
  struct Restarter {
    static void Run(OneShotTimer* timer, int* count) {
      if (++*count < 3)
        timer->Start(FROM_HERE, kSecond,
                     BindOnce(&Restarter::Run, timer, count));
    }
  };
  one_shot->Start(FROM_HERE, kSecond,
                  BindOnce(&Restarter::Run, one_shot.get(), &count));
  runner_->FastForwardBy(10 * kSecond);
  EXPECT_EQ(3, count);
  EXPECT_FALSE(one_shot->IsRunning());
}

// A runner that refuses the post, or drops the queued task, never leaves
// the timer waiting for a task that will not come.
TEST_F(TimerTest, DroppedOrRefusedTaskStopsTheTimer) {
  auto simple_runner = MakeRefCounted<TestSimpleTaskRunner>();
  RetainingOneShotTimer timer;
  timer.SetTaskRunner(simple_runner);
  int count = 0;
  timer.Start(FROM_HERE, kSecond, Counter(&count));
  EXPECT_TRUE(timer.IsRunning());
  simple_runner->ClearPendingTasks();
  EXPECT_FALSE(timer.IsRunning());

  // Not stuck on the dropped task: a reset posts a new one.
  timer.Reset();
  EXPECT_EQ(1u, simple_runner->NumPendingTasks());
  simple_runner->RunPendingTasks();
  EXPECT_EQ(1, count);

  simple_runner->RefusePosts();
  timer.Reset();
  EXPECT_FALSE(timer.IsRunning());
}

TEST_F(TimerTest, WithoutATaskRunnerPostsToTheCurrentSequence) {
  SequencedTaskRunnerHandle handle(runner_);
  OneShotTimer timer(runner_->GetMockTickClock());
  int count = 0;
  timer.Start(FROM_HERE, kSecond, Counter(&count));
  EXPECT_EQ(1u, runner_->GetPendingTaskCount());
  EXPECT_EQ(kSecond, timer.GetCurrentDelay());
  runner_->FastForwardBy(kSecond);
  EXPECT_EQ(1, count);
}

}  // namespace
}  // namespace base
