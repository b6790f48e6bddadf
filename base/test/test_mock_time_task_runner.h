// TestMockTimeTaskRunner: a SingleThreadTaskRunner with a clock of its own
// that stands still until the test moves it. Delayed tasks run when the test
// fast-forwards past their time, in time order, with the clock set to each
// task's time while it runs, so code that reads the runner's clock sees the
// time it would see on a real thread. No test waits for real time:
//
//   auto runner = MakeRefCounted<TestMockTimeTaskRunner>();
//   OneShotTimer timer(runner->GetMockTickClock());
//   timer.SetTaskRunner(runner);
//   timer.Start(FROM_HERE, TimeDelta::FromSeconds(10), BindOnce(&Fire));
//   runner->FastForwardBy(TimeDelta::FromSeconds(10));   // Fire has run
//
// Posting is safe from any thread; tasks run on the thread that drives the
// runner, which should be the one that created it (RunsTasksInCurrentSequence
// answers for that thread).
#ifndef BASE_TEST_TEST_MOCK_TIME_TASK_RUNNER_H_
#define BASE_TEST_TEST_MOCK_TIME_TASK_RUNNER_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "base/pending_task.h"
#include "base/synchronization/lock.h"
#include "base/task/single_thread_task_runner.h"
#include "base/test/simple_test_tick_clock.h"
#include "base/thread_annotations.h"
#include "base/threading/platform_thread.h"

namespace base {

class TickClock;

class TestMockTimeTaskRunner : public SingleThreadTaskRunner {
 public:
  TestMockTimeTaskRunner();

  bool PostDelayedTask(const Location& from_here,
                       OnceClosure task,
                       TimeDelta delay) override;
  bool PostNonNestableDelayedTask(const Location& from_here,
                                  OnceClosure task,
                                  TimeDelta delay) override;
  bool RunsTasksInCurrentSequence() const override;

  // The runner's clock; it lives as long as the runner.
  const TickClock* GetMockTickClock() const { return &clock_; }
  TimeTicks NowTicks() const { return clock_.NowTicks(); }

  // Moves the clock forward by `delta` (not negative), running every task
  // that comes due on the way, those posted meanwhile included.
  void FastForwardBy(TimeDelta delta);
  // Runs the tasks due now, and those they post for now, without moving
  // the clock.
  void RunUntilIdle();

  size_t GetPendingTaskCount() const;
  // How long until the next task is due (zero when one is due now), or
  // TimeDelta::Max() when none is pending.
  TimeDelta NextPendingTaskDelay() const;
  // Destroys the pending tasks unrun.
  void ClearPendingTasks();

 private:
  struct Posted {
    PendingTask task;
    TimeTicks run_time;
    uint64_t order;
  };

  ~TestMockTimeTaskRunner() override;

  bool Post(const Location& from_here,
            OnceClosure task,
            TimeDelta delay,
            Nestable nestable);
  // Takes out the earliest task due at or before `limit`; false when none.
  bool TakeNextTaskDueBy(TimeTicks limit, Posted* out);
  void RunTasksDueBy(TimeTicks limit);

  const PlatformThreadRef owner_thread_;
  SimpleTestTickClock clock_;
  mutable Lock lock_;
  std::vector<Posted> pending_ GUARDED_BY(lock_);
  uint64_t next_order_ GUARDED_BY(lock_) = 0;
};

}  // namespace base

#endif  // BASE_TEST_TEST_MOCK_TIME_TASK_RUNNER_H_
