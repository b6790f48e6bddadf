/*
 * Tests the controller through real managers, one funneled into another on the same thread, and
 * directly over a runner that only stores what is posted. In the fixture the inner manager's
 * DoWorks are tasks of `outer_queue_`, so one RunLoop drives both managers. They share a mock
 * clock that the outer manager's pump moves, which makes delays exact without real waiting. Other
 * tests leave out the funneled manager or its default runner and check that posts are still
 * accepted while nothing runs.
 */
#include "base/task/sequence_manager/thread_controller_impl.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/run_loop.h"
#include "base/task/sequence_manager/lazy_now.h"
#include "base/task/sequence_manager/sequence_manager.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/sequence_manager/test/mock_clock_pump.h"
#include "base/task/sequence_manager/test/test_task.h"
#include "base/test/simple_test_tick_clock.h"
#include "base/test/test_simple_task_runner.h"
#include "base/trace_event/heap_profiler_allocation_context_tracker.h"

namespace base {
namespace sequence_manager {
namespace internal {
namespace {

// A second manager on a thread that already runs one: its work is posted
// to the first one's default runner.
class FunneledSequenceManagerTest : public testing::Test {
 public:
  FunneledSequenceManagerTest() {
    outer_ = CreateSequenceManagerOnCurrentThreadWithPump(
        std::make_unique<MockClockPump>(&clock_), Settings());
    outer_queue_ = outer_->CreateTaskQueue(TaskQueue::Spec("outer"));
    // Has to precede the creation of `inner_`, whose controller takes the outer manager's default
    // runner once, when it is made.
    outer_->SetDefaultTaskRunner(outer_queue_->GetTaskRunner());
    inner_ = CreateSequenceManagerOnCurrentThread(Settings());
    inner_queue_ = inner_->CreateTaskQueue(TaskQueue::Spec("inner"));
  }

  ~FunneledSequenceManagerTest() override {
    // The inner manager goes first, since its controller keeps a raw pointer to the outer one.
    // After the test that destroys `inner_` early, this shuts the queue down a second time and
    // resets a null pointer.
    inner_queue_->ShutdownTaskQueue();
    inner_.reset();
    outer_queue_->ShutdownTaskQueue();
  }

  SequenceManager::Settings Settings() {
    return SequenceManager::Settings::Builder().SetTickClock(&clock_).Build();
  }

  OnceClosure Log(std::string entry) {
    return LogTask(&log_, std::move(entry));
  }

  // Declared first and so destroyed last: both managers and the pump hold its address.
  SimpleTestTickClock clock_;
  std::unique_ptr<SequenceManager> outer_;
  scoped_refptr<TaskQueue> outer_queue_;
  std::unique_ptr<SequenceManager> inner_;
  scoped_refptr<TaskQueue> inner_queue_;
  std::vector<std::string> log_;
};

// The inner delayed task is due at 15 ms, so the inner controller posts a delayed DoWork to the
// outer runner. Once the loop is idle the pump moves the clock straight to that time, and the task
// reads exactly start + 15 ms.
TEST_F(FunneledSequenceManagerTest, InnerTasksRunFromTheOuterLoop) {
  // The thread's manager stays the outer one.
  EXPECT_EQ(outer_.get(), SequenceManagerImpl::GetCurrent());
  const TimeTicks start = clock_.NowTicks();
  inner_queue_->GetTaskRunner()->PostTask(FROM_HERE, Log("inner"));
  outer_queue_->GetTaskRunner()->PostTask(FROM_HERE, Log("outer"));
  TimeTicks delayed_ran_at;
  RunLoop run_loop;
  inner_queue_->GetTaskRunner()->PostDelayedTask(
      FROM_HERE,
      BindOnce(
          [](SimpleTestTickClock* clock, TimeTicks* ran_at, RunLoop* run_loop) {
            *ran_at = clock->NowTicks();
            run_loop->Quit();
          },
          &clock_, &delayed_ran_at, &run_loop),
      TimeDelta::FromMilliseconds(15));
  run_loop.Run();
  // Checks only that both ran, not in which order.
  EXPECT_EQ(2u, log_.size());
  EXPECT_EQ(start + TimeDelta::FromMilliseconds(15), delayed_ran_at);
}

// The task deletes the controller whose DoWork is running it. DoWork has to notice this through
// its weak pointer and return without calling DidRunTask on the source.
TEST_F(FunneledSequenceManagerTest, TaskThatDestroysItsManagerEndsTheDoWork) {
  inner_queue_->GetTaskRunner()->PostTask(
      FROM_HERE, BindOnce(
                     [](FunneledSequenceManagerTest* test) {
                       test->inner_queue_->ShutdownTaskQueue();
                       test->inner_.reset();
                     },
                     Unretained(this)));
  RunLoop().RunUntilIdle();
  EXPECT_FALSE(inner_);
  // `inner_queue_` still holds a reference, so the queue object can be asked for a runner, but it
  // accepts no more tasks.
  EXPECT_FALSE(inner_queue_->GetTaskRunner()->PostTask(FROM_HERE, Log("no")));
}

// The first inner post puts one DoWork in the outer queue ahead of x and y. In the nested loop
// that DoWork runs only a and posts its successor behind y, so x and y come next, and b and c
// follow in DoWorks of their own.
TEST_F(FunneledSequenceManagerTest,
       InsideANestedLoopOneInnerTaskRunsPerDoWork) {
  inner_->SetWorkBatchSize(3);
  outer_queue_->GetTaskRunner()->PostTask(
      FROM_HERE,
      BindOnce(
          [](FunneledSequenceManagerTest* test) {
            for (const char* name : {"a", "b", "c"})
              test->inner_queue_->GetTaskRunner()->PostTask(FROM_HERE,
                                                            test->Log(name));
            for (const char* name : {"x", "y"})
              test->outer_queue_->GetTaskRunner()->PostTask(FROM_HERE,
                                                            test->Log(name));
            // The loop type lets the outer manager run tasks while its own task is still on the
            // stack; the inner DoWorks are such tasks.
            RunLoop(RunLoop::Type::kNestableTasksAllowed).RunUntilIdle();
          },
          Unretained(this)));
  RunLoop().RunUntilIdle();
  // Outside a nested loop the batch of 3 would have run a, b and c at once.
  EXPECT_EQ(std::vector<std::string>({"a", "x", "y", "b", "c"}), log_);
}

TEST_F(FunneledSequenceManagerTest,
       TasksCarryTheirPostingPlaceForTheHeapProfiler) {
  using trace_event::AllocationContextTracker;
  // Switched on before the loop runs, so that the context is recorded when the task starts.
  AllocationContextTracker::SetCaptureMode(
      AllocationContextTracker::CaptureMode::MIXED_STACK);
  AllocationContextTracker* tracker =
      AllocationContextTracker::GetInstanceForCurrentThread();
  // Kept in a variable because the checks below need the very same place: another FROM_HERE would
  // be a different one.
  const Location from_here = FROM_HERE;
  const char* context = nullptr;
  const void* frame = nullptr;
  RunLoop run_loop;
  inner_queue_->GetTaskRunner()->PostTask(
      from_here, BindOnce(
                     [](AllocationContextTracker* tracker, const char** context,
                        const void** frame, OnceClosure quit) {
                       *context = tracker->task_contexts().back();
                       *frame = tracker->tracked_stack().back().value;
                       std::move(quit).Run();
                     },
                     tracker, &context, &frame, run_loop.QuitClosure()));
  run_loop.Run();
  // The mode is set by a static call and would outlast this test, so it is switched off again.
  AllocationContextTracker::SetCaptureMode(
      AllocationContextTracker::CaptureMode::DISABLED);
  // Compares the pointers, not the text: the tracker holds the location's own file name.
  EXPECT_EQ(from_here.file_name(), context);
  EXPECT_EQ(from_here.program_counter(), frame);
  // Both popped after the task.
  EXPECT_EQ(1u, tracker->task_contexts().size());
  // The context stack keeps one entry outside the task, hence 1 above, while the frame stack is
  // empty.
  EXPECT_TRUE(tracker->tracked_stack().empty());
}

TEST(ThreadControllerImplTest, ManagerWithNothingToFunnelIntoStillBinds) {
  // No manager runs on this thread: nothing will ever run its tasks, but it
  // binds and is destroyed cleanly.
  std::unique_ptr<SequenceManager> manager =
      CreateSequenceManagerOnCurrentThread(
          SequenceManager::Settings::Builder().Build());
  scoped_refptr<TaskQueue> queue =
      manager->CreateTaskQueue(TaskQueue::Spec("stranded"));
  // True means only that the queue took the task. ScheduleWork finds no runner and posts nothing.
  EXPECT_TRUE(queue->GetTaskRunner()->PostTask(FROM_HERE, BindOnce([] {})));
  EXPECT_EQ(nullptr, SequenceManagerImpl::GetCurrent());
  queue->ShutdownTaskQueue();
}

TEST(ThreadControllerImplTest,
     FunneledManagerWithoutADefaultRunnerRunsNothing) {
  // The outer manager runs this thread but was given no default runner, so
  // there is nothing to post the inner manager's work to (nor a loop to run
  // it: a run loop needs the thread's runner).
  SimpleTestTickClock clock;
  std::unique_ptr<SequenceManager> outer =
      CreateSequenceManagerOnCurrentThreadWithPump(
          std::make_unique<MockClockPump>(&clock),
          SequenceManager::Settings::Builder().SetTickClock(&clock).Build());
  // Declared after `outer`, so it is destroyed before the manager its controller points to.
  std::unique_ptr<SequenceManager> inner = CreateSequenceManagerOnCurrentThread(
      SequenceManager::Settings::Builder().SetTickClock(&clock).Build());
  scoped_refptr<TaskQueue> queue =
      inner->CreateTaskQueue(TaskQueue::Spec("inner"));
  bool ran = false;
  EXPECT_TRUE(queue->GetTaskRunner()->PostTask(
      FROM_HERE, BindOnce([](bool* ran) { *ran = true; }, &ran)));
  // Covers the delayed path as well, where PostDelayedDoWork has its own check for a missing
  // runner.
  EXPECT_TRUE(queue->GetTaskRunner()->PostDelayedTask(
      FROM_HERE, BindOnce([](bool* ran) { *ran = true; }, &ran),
      TimeDelta::FromSeconds(1)));
  EXPECT_FALSE(ran);
  queue->ShutdownTaskQueue();
}

// Makes the protected constructor reachable, to pair a runner with no funneled manager.
class TestThreadControllerImpl : public ThreadControllerImpl {
 public:
  TestThreadControllerImpl(scoped_refptr<SingleThreadTaskRunner> task_runner,
                           const TickClock* clock)
      : ThreadControllerImpl(nullptr, std::move(task_runner), clock) {}
};

TEST(ThreadControllerImplTest, SameDelayedRunTimePostsOneDelayedDoWork) {
  SimpleTestTickClock clock;
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  TestThreadControllerImpl controller(runner, &clock);
  LazyNow lazy_now(&clock);
  const TimeTicks run_time = clock.NowTicks() + TimeDelta::FromSeconds(2);
  controller.SetNextDelayedDoWork(&lazy_now, run_time);
  controller.SetNextDelayedDoWork(&lazy_now, run_time);
  // The second call finds its time equal to `next_delayed_do_work` and returns before posting.
  EXPECT_EQ(std::vector<TimeDelta>({TimeDelta::FromSeconds(2)}),
            runner->PendingDelays());
  controller.SetNextDelayedDoWork(&lazy_now,
                                  clock.NowTicks() + TimeDelta::FromSeconds(1));
  // The earlier time is posted anew. The 2 s entry is cancelled only through its weak pointer, so
  // the runner still lists it.
  EXPECT_EQ(std::vector<TimeDelta>(
                {TimeDelta::FromSeconds(2), TimeDelta::FromSeconds(1)}),
            runner->PendingDelays());

  // Without a funneled manager there is no default runner to hand out.
  EXPECT_EQ(nullptr, controller.GetDefaultTaskRunner());
  // Has no manager to pass the runner to, so the getter below still returns null.
  controller.SetDefaultTaskRunner(runner);
  EXPECT_EQ(nullptr, controller.GetDefaultTaskRunner());
  // Drops the stored DoWorks unrun: this controller was given no task source for them to use.
  runner->ClearPendingTasks();
}

}  // namespace
}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
