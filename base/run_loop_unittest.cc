/*
 * Exercises how run loops quit, nest and time out on one thread, with a mock clock in place of
 * real waiting. The fixture owns a sequence manager, its one default queue and a string log; tests
 * post tasks that append to the log, run a loop, then compare the log with the expected order.
 * Work that one loop leaves behind stays queued, so a second loop on the same thread can show that
 * it was delayed rather than lost.
 */
#include "base/run_loop.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/task/sequence_manager/sequence_manager.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/sequence_manager/test/mock_clock_pump.h"
#include "base/task/sequence_manager/test/test_task.h"
#include "base/test/simple_test_tick_clock.h"

namespace base {
namespace {

// Counts the nested loops that begin and end. It is registered by address from a test's stack, so
// a test that adds it also removes it before returning.
class RecordingNestingObserver : public RunLoop::NestingObserver {
 public:
  void OnBeginNestedRunLoop() override { ++begins; }
  void OnExitNestedRunLoop() override { ++exits; }
  int begins = 0;
  int exits = 0;
};

// A thread with a sequence manager whose pump waits by moving a mock clock,
// so that delayed tasks and run time-outs need no real waiting.
class RunLoopTest : public testing::Test {
 public:
  RunLoopTest() {
    manager_ = sequence_manager::CreateSequenceManagerOnCurrentThreadWithPump(
        std::make_unique<sequence_manager::MockClockPump>(&clock_),
        sequence_manager::SequenceManager::Settings::Builder()
            .SetTickClock(&clock_)
            .Build());
    queue_ = manager_->CreateTaskQueue(
        sequence_manager::TaskQueue::Spec("default_tq"));
    manager_->SetDefaultTaskRunner(queue_->GetTaskRunner());
    runner_ = queue_->GetTaskRunner();
  }

  // The body runs before any member is destroyed, so the queue shuts down while its manager still
  // exists.
  ~RunLoopTest() override { queue_->ShutdownTaskQueue(); }

  // The task writes through a pointer to log_, so it must not run once the fixture is gone.
  OnceClosure Log(std::string entry) {
    return sequence_manager::LogTask(&log_, std::move(entry));
  }

  // Declared ahead of manager_, whose pump and settings are given its address: members are
  // destroyed in reverse order, so the clock outlives them.
  SimpleTestTickClock clock_;
  std::unique_ptr<sequence_manager::SequenceManager> manager_;
  scoped_refptr<sequence_manager::TaskQueue> queue_;
  scoped_refptr<SingleThreadTaskRunner> runner_;
  std::vector<std::string> log_;
};

TEST_F(RunLoopTest, RunUntilIdleRunsWhatIsReadyAndReturns) {
  runner_->PostTask(FROM_HERE, Log("a"));
  runner_->PostTask(FROM_HERE, Log("b"));
  // Not due for one second of mock time. Going idle ends the loop before the clock moves that far,
  // so "later" stays out of the log.
  runner_->PostDelayedTask(FROM_HERE, Log("later"), TimeDelta::FromSeconds(1));
  RunLoop().RunUntilIdle();
  EXPECT_EQ(std::vector<std::string>({"a", "b"}), log_);
}

TEST_F(RunLoopTest, QuitBeforeRunMakesRunReturnWithoutRunningAnything) {
  RecordingNestingObserver observer;
  RunLoop::AddNestingObserverOnCurrentThread(&observer);
  runner_->PostTask(FROM_HERE, Log("never in this loop"));
  RunLoop run_loop;
  // The loop object remembers a quit that comes early, so Run() returns with the posted task still
  // queued.
  run_loop.Quit();
  run_loop.Run();
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(0, observer.begins);
  RunLoop::RemoveNestingObserverOnCurrentThread(&observer);
}

TEST_F(RunLoopTest, QuittingTheOuterLoopFromANestedOneEndsBothInTurn) {
  RecordingNestingObserver observer;
  RunLoop::AddNestingObserverOnCurrentThread(&observer);
  RunLoop outer;
  runner_->PostTask(
      FROM_HERE,
      BindOnce(
          [](RunLoopTest* test, RunLoop* outer) {
            EXPECT_FALSE(RunLoop::IsNestedOnCurrentThread());
            // Application tasks run in a nested loop only with this type. With the default one,
            // the task that quits the nested loop would stay queued and nested.Run() would not
            // return.
            RunLoop nested(RunLoop::Type::kNestableTasksAllowed);
            test->runner_->PostTask(
                FROM_HERE,
                BindOnce(
                    [](RunLoopTest* test, RunLoop* outer, RunLoop* nested) {
                      EXPECT_TRUE(RunLoop::IsNestedOnCurrentThread());
                      // Only marks the outer loop as quitting: its Run() is further down the stack
                      // and cannot return until nested.Run() and the task around it have.
                      outer->Quit();
                      test->log_.push_back("outer quit");
                      // The nested loop keeps running.
                      test->runner_->PostTask(FROM_HERE, nested->QuitClosure());
                      // Queued behind the nested loop's quit, and the outer loop is already
                      // quitting, so neither loop reaches it.
                      test->runner_->PostTask(
                          FROM_HERE, test->Log("after the outer quit"));
                    },
                    Unretained(test), Unretained(outer), Unretained(&nested)));
            // Posted before the nested loop starts, so it is ahead of the quit that the first
            // nested task posts. The order is "outer quit", "still nested", the nested quit, then
            // "nested done".
            test->runner_->PostTask(FROM_HERE, test->Log("still nested"));
            nested.Run();
            test->log_.push_back("nested done");
          },
          Unretained(this), Unretained(&outer)));
  outer.Run();
  EXPECT_EQ(
      std::vector<std::string>({"outer quit", "still nested", "nested done"}),
      log_);
  // One begin and one exit for two loops: the outermost loop is not reported as nested.
  EXPECT_EQ(1, observer.begins);
  EXPECT_EQ(1, observer.exits);
  EXPECT_FALSE(RunLoop::IsRunningOnCurrentThread());
  RunLoop::RemoveNestingObserverOnCurrentThread(&observer);
  // The task the outer loop left is still there for the next loop.
  RunLoop().RunUntilIdle();
  EXPECT_EQ("after the outer quit", log_.back());
}

TEST_F(RunLoopTest, QuitClosureOutlivingItsLoopDoesNothing) {
  RepeatingClosure quit;
  {
    RunLoop run_loop;
    quit = run_loop.QuitClosure();
  }
  // The loop is already destroyed here. The closure is tried both called directly and, below, as a
  // task inside a different loop.
  quit.Run();
  runner_->PostTask(FROM_HERE, quit);
  RunLoop().RunUntilIdle();
}

TEST_F(RunLoopTest, QuitWhenIdleClosureEndsTheLoopOnceTheQueueIsDry) {
  RunLoop run_loop;
  // Posted first, yet "a" and "b" still run, because this closure ends the loop only when no ready
  // work is left. A plain quit closure in this place would leave the log empty.
  runner_->PostTask(FROM_HERE, run_loop.QuitWhenIdleClosure());
  runner_->PostTask(FROM_HERE, Log("a"));
  runner_->PostTask(FROM_HERE, Log("b"));
  run_loop.Run();
  EXPECT_EQ(std::vector<std::string>({"a", "b"}), log_);
}

TEST_F(RunLoopTest, RunTimeOutEndsALoopNobodyQuits) {
  bool timed_out = false;
  // Applies to the loop run while this object is in scope. The mock clock goes to 4 s and logs
  // "before", then to 5 s, where the time-out ends the loop; the task due at 6 s is not reached.
  RunLoop::ScopedRunTimeoutForTest run_timeout(
      TimeDelta::FromSeconds(5),
      BindRepeating([](bool* timed_out) { *timed_out = true; }, &timed_out));
  const TimeTicks start = clock_.NowTicks();
  runner_->PostDelayedTask(FROM_HERE, Log("before"), TimeDelta::FromSeconds(4));
  runner_->PostDelayedTask(FROM_HERE, Log("after"), TimeDelta::FromSeconds(6));
  RunLoop().Run();
  EXPECT_TRUE(timed_out);
  EXPECT_EQ(TimeDelta::FromSeconds(5), clock_.NowTicks() - start);
  EXPECT_EQ(std::vector<std::string>({"before"}), log_);
}

TEST_F(RunLoopTest, NonNestableTaskWaitsForTheNestedLoopToEnd) {
  runner_->PostTask(
      FROM_HERE,
      BindOnce(
          [](RunLoopTest* test) {
            // Posted first but logged last: the nested loop passes over it and runs "nestable",
            // and the outer loop takes it up after the current task has returned.
            test->runner_->PostNonNestableTask(FROM_HERE,
                                               test->Log("non-nestable"));
            test->runner_->PostTask(FROM_HERE, test->Log("nestable"));
            RunLoop(RunLoop::Type::kNestableTasksAllowed).RunUntilIdle();
            test->log_.push_back("nested done");
          },
          Unretained(this)));
  RunLoop().RunUntilIdle();
  EXPECT_EQ(
      std::vector<std::string>({"nestable", "nested done", "non-nestable"}),
      log_);
}

TEST_F(RunLoopTest, DefaultNestedLoopLeavesApplicationTasksQueued) {
  runner_->PostTask(FROM_HERE, BindOnce(
                                   [](RunLoopTest* test) {
                                     RunLoop nested;
                                     // Runs inside the nested loop only once
                                     // allowed.
                                     test->runner_->PostTask(
                                         FROM_HERE, test->Log("queued"));
                                     // RunUntilIdle() returns although "queued" is pending, since
                                     // that task may not run at this depth. The outer loop runs it
                                     // once this task ends.
                                     nested.RunUntilIdle();
                                     EXPECT_TRUE(test->log_.empty());
                                   },
                                   Unretained(this)));
  RunLoop().RunUntilIdle();
  EXPECT_EQ(std::vector<std::string>({"queued"}), log_);
}

}  // namespace
}  // namespace base
