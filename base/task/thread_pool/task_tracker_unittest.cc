/*
 * Drives TaskTracker directly, without a pool: a test admits a task, registers it in a sequence
 * and plays the worker's part with WillRunTask followed by RunAndPopNextTask. The cases cover
 * shutdown, flushes, the run policy, the context of a running task, histograms, logging and the
 * trace JSON. Two tests add a second thread, because a task or a flush must stay blocked while the
 * test looks at the tracker. Shutdown cannot be undone, so a test that shuts down once per
 * behaviour makes a new tracker in each round.
 */
#include "base/task/thread_pool/task_tracker.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/base_switches.h"
#include "base/bind.h"
#include "base/command_line.h"
#include "base/location.h"
#include "base/mac/log_capture_for_testing.h"
#include "base/metrics/histogram_test_support.h"
#include "base/synchronization/atomic_flag.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/scoped_set_task_priority_for_current_thread.h"
#include "base/task/single_thread_task_runner.h"
#include "base/task/task_executor.h"
#include "base/task/thread_pool/sequence.h"
#include "base/task/thread_pool/test_utils.h"
#include "base/test/test_simple_task_runner.h"
#include "base/threading/sequence_local_storage_map.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/threading/thread_task_runner_handle.h"

namespace base {
namespace internal {
namespace {

// The admission test loops over this list, so a behaviour missing here would go unchecked there.
constexpr TaskShutdownBehavior kAllBehaviors[] = {
    TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN,
    TaskShutdownBehavior::SKIP_ON_SHUTDOWN,
    TaskShutdownBehavior::BLOCK_SHUTDOWN};

// gtest builds a new fixture object for each test, so the shutdown state, policy and counts of one
// test cannot reach the next.
class TaskTrackerTest : public testing::Test {
 protected:
  // Admits a task and registers its one-task sequence, as a post does.
  RegisteredTaskSource Post(TaskShutdownBehavior behavior,
                            OnceClosure closure = OnceClosure()) {
    Task task = test::MakeTask(std::move(closure));
    // EXPECT and not ASSERT, because gtest's fatal assertions need a function that returns void.
    EXPECT_TRUE(tracker_.WillPostTask(&task, behavior));
    return tracker_.RegisterTaskSource(
        test::CreateSequenceWithTask(std::move(task), TaskTraits(behavior)));
  }

  // What a worker does with a registration its group handed it.
  RegisteredTaskSource RunNext(RegisteredTaskSource task_source) {
    (void)task_source.WillRunTask();
    // Ownership moves into the tracker and comes back only when the source has to be queued again,
    // so callers test the result or assign it back.
    return tracker_.RunAndPopNextTask(std::move(task_source));
  }

  TaskTracker tracker_{""};
};

// Before shutdown each behaviour may post both immediate and delayed tasks. Afterwards, of the
// same six combinations, only the immediate BLOCK_SHUTDOWN post passes.
TEST_F(TaskTrackerTest, AdmissionBeforeAndAfterShutdownStarts) {
  for (TaskShutdownBehavior behavior : kAllBehaviors) {
    SCOPED_TRACE(TaskShutdownBehaviorToString(behavior));
    Task immediate = test::MakeTask();
    // The second is never waited out; what counts for the tracker is that the task has a delayed
    // run time at all.
    Task delayed(FROM_HERE, BindOnce([] {}), TimeDelta::FromSeconds(1));
    EXPECT_TRUE(tracker_.WillPostTask(&immediate, behavior));
    EXPECT_TRUE(tracker_.WillPostTask(&delayed, behavior));
  }
  // Shutdown waits for this one, so it has started but is not complete.
  RegisteredTaskSource blocker = Post(TaskShutdownBehavior::BLOCK_SHUTDOWN);
  // The blocker's registration made state_ 2 and this makes it 3. Without the blocker it would be
  // 1, shutdown would be complete and even BLOCK_SHUTDOWN posts would be refused.
  ASSERT_TRUE(tracker_.StartShutdown());
  for (TaskShutdownBehavior behavior : kAllBehaviors) {
    SCOPED_TRACE(TaskShutdownBehaviorToString(behavior));
    const bool blocks = behavior == TaskShutdownBehavior::BLOCK_SHUTDOWN;
    Task immediate = test::MakeTask();
    Task delayed(FROM_HERE, BindOnce([] {}), TimeDelta::FromSeconds(1));
    EXPECT_EQ(blocks, tracker_.WillPostTask(&immediate, behavior));
    EXPECT_FALSE(tracker_.WillPostTask(&delayed, behavior));
    // A delayed task that ripens now is refused whatever its behaviour; an
    // immediate one may still enter its source.
    EXPECT_TRUE(
        tracker_.WillPostTaskNow(immediate, TaskPriority::USER_BLOCKING));
    EXPECT_FALSE(
        tracker_.WillPostTaskNow(delayed, TaskPriority::USER_BLOCKING));
    // Registers even the task whose post was refused, to test this gate on its own. An admitted
    // registration lasts until the end of the round, taking state_ from 3 to 5 and back, so the
    // blocker alone keeps shutdown open.
    RegisteredTaskSource registered =
        tracker_.RegisterTaskSource(test::CreateSequenceWithTask(
            std::move(immediate), TaskTraits(behavior)));
    EXPECT_EQ(blocks, static_cast<bool>(registered));
  }
}

// The sources are registered before shutdown and run after it, so BeforeRunTask refuses and the
// source is cleared instead. The empty result shows that a cleared source is not queued again, and
// the counter stays at 0 because clearing is not a run.
TEST_F(TaskTrackerTest, QueuedTasksThatShutdownDropsAreClearedUnrun) {
  for (TaskShutdownBehavior behavior :
       {TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN,
        TaskShutdownBehavior::SKIP_ON_SHUTDOWN}) {
    SCOPED_TRACE(TaskShutdownBehaviorToString(behavior));
    TaskTracker tracker("");
    bool ran = false;
    Task task = test::MakeTask(BindOnce([](bool* ran) { *ran = true; }, &ran));
    ASSERT_TRUE(tracker.WillPostTask(&task, behavior));
    RegisteredTaskSource registered = tracker.RegisterTaskSource(
        test::CreateSequenceWithTask(std::move(task), TaskTraits(behavior)));
    ASSERT_TRUE(tracker.StartShutdown());
    // Returns without a worker, since registering these behaviours adds nothing to state_:
    // StartShutdown took it from 0 to 1.
    tracker.CompleteShutdown();
    (void)registered.WillRunTask();
    EXPECT_FALSE(tracker.RunAndPopNextTask(std::move(registered)));
    EXPECT_FALSE(ran);
    EXPECT_EQ(0, tracker.GetNumTasksRun());
  }
}

// A queued SKIP_ON_SHUTDOWN source is incomplete but does not block, so StartShutdown finds no
// items and signals the event itself. The final CompleteShutdown would hang if it did not.
TEST_F(TaskTrackerTest, NoBlockingWorkCompletesShutdownAtOnce) {
  RegisteredTaskSource skip = Post(TaskShutdownBehavior::SKIP_ON_SHUTDOWN);
  ASSERT_TRUE(tracker_.StartShutdown());
  EXPECT_TRUE(tracker_.HasShutdownStarted());
  EXPECT_TRUE(tracker_.IsShutdownComplete());
  tracker_.CompleteShutdown();
}

// Registration counts the source once, however many tasks it holds: state_ goes to 2, then to 3
// with StartShutdown. The first run leaves it at 3; after the second the registration is dropped,
// which brings it to 1.
TEST_F(TaskTrackerTest, ShutdownWaitsForEveryTaskOfABlockingSource) {
  int runs = 0;
  auto sequence =
      MakeRefCounted<Sequence>(TaskTraits(TaskShutdownBehavior::BLOCK_SHUTDOWN),
                               nullptr, TaskSource::ExecutionMode::kSequenced);
  {
    // The scope ends this transaction before the tracker opens its own on the same sequence.
    Sequence::Transaction transaction(sequence->BeginTransaction());
    for (int i = 0; i < 2; ++i)
      transaction.PushTask(
          test::MakeTask(BindOnce([](int* r) { ++*r; }, &runs)));
  }
  RegisteredTaskSource registered = tracker_.RegisterTaskSource(sequence);
  ASSERT_TRUE(tracker_.StartShutdown());
  EXPECT_FALSE(tracker_.IsShutdownComplete());

  registered = RunNext(std::move(registered));
  // Fatal on failure, because the next step needs a registration to run. A non-empty result means
  // that the second task is still waiting.
  ASSERT_TRUE(registered);
  EXPECT_FALSE(tracker_.IsShutdownComplete());
  registered = RunNext(std::move(registered));
  // The last task ran and the registration went with it.
  EXPECT_FALSE(registered);
  EXPECT_EQ(2, runs);
  EXPECT_TRUE(tracker_.IsShutdownComplete());
  tracker_.CompleteShutdown();
}

// Two events hold the task open, so StartShutdown is sure to meet a running task. With
// SKIP_ON_SHUTDOWN state_ goes 0, 2, 3 and shutdown has to wait; with CONTINUE_ON_SHUTDOWN it goes
// from 0 to 1 and shutdown is complete at once.
TEST_F(TaskTrackerTest, ShutdownWaitsForARunningSkipTaskButNotAContinueTask) {
  for (TaskShutdownBehavior behavior :
       {TaskShutdownBehavior::SKIP_ON_SHUTDOWN,
        TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN}) {
    SCOPED_TRACE(TaskShutdownBehaviorToString(behavior));
    TaskTracker tracker("");
    WaitableEvent task_running;
    WaitableEvent release_task;
    Task task = test::MakeTask(BindOnce(
        [](WaitableEvent* running, WaitableEvent* release) {
          running->Signal();
          release->Wait();
        },
        &task_running, &release_task));
    ASSERT_TRUE(tracker.WillPostTask(&task, behavior));
    RegisteredTaskSource registered = tracker.RegisterTaskSource(
        test::CreateSequenceWithTask(std::move(task), TaskTraits(behavior)));
    (void)registered.WillRunTask();
    test::ClosureThread worker(BindOnce(
        [](TaskTracker* tracker, RegisteredTaskSource registered) {
          EXPECT_FALSE(tracker->RunAndPopNextTask(std::move(registered)));
        },
        &tracker, std::move(registered)));
    worker.Start();
    // Once this returns the task has passed BeforeRunTask. Starting shutdown any earlier could get
    // the task cleared instead of run, and then task_running would never be signalled.
    task_running.Wait();

    // The registration of a non-blocking source does not hold shutdown; a
    // running SKIP_ON_SHUTDOWN task does.
    ASSERT_TRUE(tracker.StartShutdown());
    const bool waits = behavior == TaskShutdownBehavior::SKIP_ON_SHUTDOWN;
    EXPECT_EQ(!waits, tracker.IsShutdownComplete());
    // Must come before CompleteShutdown, which would otherwise wait forever for the
    // SKIP_ON_SHUTDOWN task.
    release_task.Signal();
    tracker.CompleteShutdown();
    EXPECT_TRUE(tracker.IsShutdownComplete());
    // A CONTINUE_ON_SHUTDOWN task may still be running after CompleteShutdown, so the thread is
    // joined before the events and the tracker it uses go out of scope.
    worker.Join();
  }
}

// Tests two gates that decide on different data: WillPostTask reads the completion flag, while
// RegisterTaskSource looks for a state_ of exactly 1. That is why the task is offered for
// registration even though its post was refused.
TEST_F(TaskTrackerTest, BlockShutdownPostsAfterCompletionAreRefused) {
  ASSERT_TRUE(tracker_.StartShutdown());
  tracker_.CompleteShutdown();
  bool ran = false;
  Task task = test::MakeTask(BindOnce([](bool* ran) { *ran = true; }, &ran));
  // Nothing would ever run it: the post must not report success.
  EXPECT_FALSE(
      tracker_.WillPostTask(&task, TaskShutdownBehavior::BLOCK_SHUTDOWN));
  EXPECT_FALSE(tracker_.RegisterTaskSource(test::CreateSequenceWithTask(
      std::move(task), TaskTraits(TaskShutdownBehavior::BLOCK_SHUTDOWN))));
  EXPECT_TRUE(tracker_.IsShutdownComplete());
  // A refused registration must not have raised the source count, or a flush would have something
  // to wait for that never goes away.
  EXPECT_FALSE(tracker_.HasIncompleteTaskSourcesForTesting());
}

TEST_F(TaskTrackerTest, SecondStartShutdownChangesNothing) {
  ASSERT_TRUE(tracker_.StartShutdown());
  EXPECT_FALSE(tracker_.StartShutdown());
  EXPECT_TRUE(tracker_.HasShutdownStarted());
  EXPECT_TRUE(tracker_.IsShutdownComplete());
  // The state still says "started": a skip task is refused.
  Task task = test::MakeTask();
  EXPECT_FALSE(
      tracker_.WillPostTask(&task, TaskShutdownBehavior::SKIP_ON_SHUTDOWN));
  // Still returns, since the event made by the first call stays signalled.
  tracker_.CompleteShutdown();
}

// The first callback runs inside the call because nothing is registered yet. After that one source
// is outstanding, and both the second callback and the blocked flusher wait for the count to drop
// from 1 to 0.
TEST_F(TaskTrackerTest, FlushWaitsForRegisteredSources) {
  bool flushed = false;
  tracker_.FlushAsyncForTesting(BindOnce([](bool* f) { *f = true; }, &flushed));
  EXPECT_TRUE(flushed);

  RegisteredTaskSource registered =
      Post(TaskShutdownBehavior::SKIP_ON_SHUTDOWN);
  EXPECT_TRUE(tracker_.HasIncompleteTaskSourcesForTesting());
  // Cleared so that the later checks speak of the second callback and not of the first.
  flushed = false;
  tracker_.FlushAsyncForTesting(BindOnce([](bool* f) { *f = true; }, &flushed));
  EXPECT_FALSE(flushed);

  WaitableEvent flush_returned;
  test::ClosureThread flusher(BindOnce(
      [](TaskTracker* tracker, WaitableEvent* returned) {
        tracker->FlushForTesting();
        returned->Signal();
      },
      &tracker_, &flush_returned));
  flusher.Start();
  // Holds whether or not the flusher has reached its wait: with the source still registered
  // FlushForTesting cannot have returned.
  EXPECT_FALSE(flush_returned.IsSignaled());
  // Dropping the last registration runs the pending callback on this same thread, so the plain
  // bool needs no synchronization. The flusher is woken by the same drop.
  EXPECT_FALSE(RunNext(std::move(registered)));
  flush_returned.Wait();
  EXPECT_TRUE(flushed);
  EXPECT_FALSE(tracker_.HasIncompleteTaskSourcesForTesting());
}

TEST_F(TaskTrackerTest, FlushEndsWithShutdownEvenWithIncompleteSources) {
  RegisteredTaskSource registered =
      Post(TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN);
  ASSERT_TRUE(tracker_.StartShutdown());
  tracker_.CompleteShutdown();
  // Returns through the second half of the loop condition, shutdown being complete, although the
  // count is still 1 as the next line checks.
  tracker_.FlushForTesting();
  EXPECT_TRUE(tracker_.HasIncompleteTaskSourcesForTesting());
}

// One tracker serves all the rows, because the policy, unlike shutdown, can be replaced at will.
TEST_F(TaskTrackerTest, RunPolicyDecidesWhichPrioritiesMayRun) {
  const struct {
    TaskTracker::CanRunPolicy policy;
    bool best_effort;
    bool user_visible;
    bool user_blocking;
  } kCases[] = {
      {TaskTracker::CanRunPolicy::kAll, true, true, true},
      {TaskTracker::CanRunPolicy::kForegroundOnly, false, true, true},
      {TaskTracker::CanRunPolicy::kNone, false, false, false},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(static_cast<int>(test_case.policy));
    tracker_.SetCanRunPolicy(test_case.policy);
    EXPECT_EQ(test_case.best_effort,
              tracker_.CanRunPriority(TaskPriority::BEST_EFFORT));
    EXPECT_EQ(test_case.user_visible,
              tracker_.CanRunPriority(TaskPriority::USER_VISIBLE));
    EXPECT_EQ(test_case.user_blocking,
              tracker_.CanRunPriority(TaskPriority::USER_BLOCKING));
  }
}

TEST_F(TaskTrackerTest, TasksRunInTheContextOfTheirSource) {
  // The parallel row gets this runner too, although RunTask ignores it in that mode. The missing
  // handles there are thus due to the mode and not to a missing runner.
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  const struct {
    TaskSource::ExecutionMode mode;
    bool sequenced_handle;
    bool thread_handle;
  } kCases[] = {
      {TaskSource::ExecutionMode::kParallel, false, false},
      {TaskSource::ExecutionMode::kSequenced, true, false},
      {TaskSource::ExecutionMode::kSingleThread, true, true},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(ExecutionModeToString(test_case.mode));
    // The task only records what it finds, and the checks follow once it has returned. The
    // defaults mostly describe a thread without context.
    struct Seen {
      bool sequenced_handle = false;
      bool thread_handle = false;
      bool runner_is_handle = false;
      TaskExecutor* executor = nullptr;
      bool executor_gives_runner = false;
      SequenceToken token;
      // Starts at a value other than the USER_VISIBLE expected below, so the check cannot pass
      // unless the task really recorded its priority.
      TaskPriority priority = TaskPriority::USER_BLOCKING;
      bool has_storage = false;
    } seen;
    const TaskTraits traits(TaskPriority::USER_VISIBLE);
    auto sequence = test::CreateSequenceWithTask(
        test::MakeTask(BindOnce(
            [](Seen* seen, TaskRunner* runner) {
              seen->sequenced_handle = SequencedTaskRunnerHandle::IsSet();
              seen->thread_handle = ThreadTaskRunnerHandle::IsSet();
              seen->runner_is_handle =
                  seen->sequenced_handle &&
                  SequencedTaskRunnerHandle::Get().get() == runner;
              seen->executor = GetTaskExecutorForCurrentThread();
              // The executor has to hand back the source's own runner rather than make a new one,
              // so that work posted through it joins the same sequence.
              seen->executor_gives_runner =
                  seen->executor &&
                  seen->executor->CreateSequencedTaskRunner(TaskTraits())
                          .get() == runner;
              seen->token = SequenceToken::GetForCurrentThread();
              seen->priority = GetTaskPriorityForCurrentThread();
              seen->has_storage =
                  SequenceLocalStorageMap::GetForCurrentThread() != nullptr;
            },
            &seen, Unretained(runner.get()))),
        traits, runner.get(), test_case.mode);
    // The task runs inside this statement, on this thread, so its raw pointers to `seen` and the
    // runner stay valid.
    EXPECT_FALSE(RunNext(tracker_.RegisterTaskSource(sequence)));

    EXPECT_EQ(test_case.sequenced_handle, seen.sequenced_handle);
    // The single-thread row expects both handles although RunTask creates just the thread handle
    // there.
    EXPECT_EQ(test_case.thread_handle, seen.thread_handle);
    EXPECT_EQ(test_case.sequenced_handle, seen.runner_is_handle);
    EXPECT_EQ(test_case.sequenced_handle, seen.executor != nullptr);
    EXPECT_EQ(test_case.sequenced_handle, seen.executor_gives_runner);
    // The tracker was given a copy of the reference, so the sequence is still alive and its token
    // can be compared.
    EXPECT_TRUE(seen.token == sequence->token());
    EXPECT_EQ(TaskPriority::USER_VISIBLE, seen.priority);
    // Expected in each mode, since RunTask lends a temporary map to a source that has no storage
    // of its own.
    EXPECT_TRUE(seen.has_storage);
    // Nothing of the task's context stays behind.
    EXPECT_EQ(nullptr, GetTaskExecutorForCurrentThread());
    EXPECT_FALSE(SequencedTaskRunnerHandle::IsSet());
    EXPECT_FALSE(SequenceToken::GetForCurrentThread().IsValid());
  }
}

// The bound object dies while the closure runs, or at the latest when RunTask resets task.task.
// Both happen before the token scope ends, so its destructor must find a valid token.
TEST_F(TaskTrackerTest, BoundObjectsAreDestroyedInsideTheTasksContext) {
  struct ChecksTokenOnDestruction {
    explicit ChecksTokenOnDestruction(bool* valid) : valid(valid) {}
    ~ChecksTokenOnDestruction() {
      *valid = SequenceToken::GetForCurrentThread().IsValid();
    }
    bool* valid;
  };
  // Starts false, so that an object destroyed outside the context, or not at all, fails the test.
  bool token_valid_at_destruction = false;
  RegisteredTaskSource registered =
      Post(TaskShutdownBehavior::SKIP_ON_SHUTDOWN,
           BindOnce([](std::unique_ptr<ChecksTokenOnDestruction>) {},
                    std::make_unique<ChecksTokenOnDestruction>(
                        &token_valid_at_destruction)));
  EXPECT_FALSE(RunNext(std::move(registered)));
  EXPECT_TRUE(token_valid_at_destruction);
  EXPECT_EQ(1, tracker_.GetNumTasksRun());
}

TEST(TaskTrackerHistogramTest, LatencyHistogramsCarryLabelAndPriority) {
  // Gives the test a recorder of its own, so totals start at zero. It must exist before the
  // tracker, whose constructor registers the histograms.
  auto recorder = StatisticsRecorder::CreateTemporaryForTesting();
  {
    TaskTracker tracker("Test");
    // USER_VISIBLE is left out on purpose. Its latency histogram must be found all the same, with
    // a total of 0, because the constructor creates one for each priority and not at the first
    // sample.
    for (TaskPriority priority :
         {TaskPriority::BEST_EFFORT, TaskPriority::USER_BLOCKING}) {
      Task task = test::MakeTask();
      ASSERT_TRUE(
          tracker.WillPostTask(&task, TaskShutdownBehavior::SKIP_ON_SHUTDOWN));
      RegisteredTaskSource registered = tracker.RegisterTaskSource(
          test::CreateSequenceWithTask(std::move(task), TaskTraits(priority)));
      (void)registered.WillRunTask();
      EXPECT_FALSE(tracker.RunAndPopNextTask(std::move(registered)));
    }
    tracker.RecordHeartbeatLatencyAndTasksRunWhileQueuingHistograms(
        TaskPriority::USER_VISIBLE, TimeTicks::Now(), 1);
  }
  const struct {
    const char* name;
    int total;
  } kExpected[] = {
      {"ThreadPool.TaskLatencyMicroseconds.Test.BackgroundTaskPriority", 1},
      {"ThreadPool.TaskLatencyMicroseconds.Test.UserBlockingTaskPriority", 1},
      {"ThreadPool.TaskLatencyMicroseconds.Test.UserVisibleTaskPriority", 0},
      {"ThreadPool.HeartbeatLatencyMicroseconds.Test.UserVisibleTaskPriority",
       1},
      {"ThreadPool.NumTasksRunWhileQueuing.Test.UserVisibleTaskPriority", 1},
  };
  for (const auto& expected : kExpected) {
    SCOPED_TRACE(expected.name);
    HistogramBase* histogram = StatisticsRecorder::FindHistogram(expected.name);
    ASSERT_TRUE(histogram);
    EXPECT_EQ(expected.total, histogram->SnapshotSamples()->TotalCount());
  }
  // Two tasks ran since the probe "was posted" after one.
  EXPECT_EQ(1, StatisticsRecorder::FindHistogram(
                   "ThreadPool.NumTasksRunWhileQueuing.Test."
                   "UserVisibleTaskPriority")
                   ->SnapshotSamples()
                   ->GetCount(1));
}

// Goes through both recording paths, the task latency in RunTask and the heartbeat method, since
// each makes its own test of the label.
TEST(TaskTrackerHistogramTest, EmptyLabelRecordsNothing) {
  auto recorder = StatisticsRecorder::CreateTemporaryForTesting();
  TaskTracker tracker("");
  Task task = test::MakeTask();
  ASSERT_TRUE(
      tracker.WillPostTask(&task, TaskShutdownBehavior::SKIP_ON_SHUTDOWN));
  RegisteredTaskSource registered = tracker.RegisterTaskSource(
      test::CreateSequenceWithTask(std::move(task), TaskTraits()));
  (void)registered.WillRunTask();
  (void)tracker.RunAndPopNextTask(std::move(registered));
  tracker.RecordHeartbeatLatencyAndTasksRunWhileQueuingHistograms(
      TaskPriority::USER_VISIBLE, TimeTicks::Now(), 0);
  // Looks at the whole recorder, so a histogram that was created but never filled would fail the
  // test too.
  EXPECT_TRUE(StatisticsRecorder::GetHistograms().empty());
}

TEST(TaskTrackerLogTest, LogsAdmittedBestEffortTasksWhenAsked) {
  // Set before the tracker is built, because the constructor reads the switch once and keeps the
  // answer.
  test::ScopedSwitchForTesting scoped_switch(switches::kLogBestEffortTasks);
  TaskTracker tracker("");
  mac::ScopedLogCapture capture;
  // Kept in a variable because FROM_HERE names the place where it is written; the expected log
  // line must come from the very location the task carries.
  const Location posted_from = FROM_HERE;
  Task best_effort(posted_from, BindOnce([] {}), TimeDelta());
  Task user_visible(FROM_HERE, BindOnce([] {}), TimeDelta());
  EXPECT_TRUE(tracker.WillPostTaskNow(best_effort, TaskPriority::BEST_EFFORT));
  EXPECT_TRUE(
      tracker.WillPostTaskNow(user_visible, TaskPriority::USER_VISIBLE));
  // A refused best-effort task logs nothing.
  ASSERT_TRUE(tracker.StartShutdown());
  Task delayed(FROM_HERE, BindOnce([] {}), TimeDelta::FromSeconds(1));
  EXPECT_FALSE(tracker.WillPostTaskNow(delayed, TaskPriority::BEST_EFFORT));
  // An exact match of one line, so neither the user-visible task nor the refused delayed one may
  // have logged anything.
  EXPECT_EQ(std::vector<std::string>{posted_from.ToString()}, capture.lines());
}

// The dictionary is sorted by key, so "execution_mode" comes out before "task_priority" although
// it is set after it. The invalid token in the first case must leave no key behind.
TEST(TaskTracingInfoTest, WritesPriorityModeAndToken) {
  std::string out;
  TaskTracingInfo(TaskTraits(TaskPriority::BEST_EFFORT), "parallel",
                  SequenceToken())
      .AppendAsTraceFormat(&out);
  EXPECT_EQ(R"({"execution_mode":"parallel","task_priority":"BEST_EFFORT"})",
            out);
  // The number of a new token depends on how many were created before, so the expected text is
  // built from the token instead of being written out.
  const SequenceToken token = SequenceToken::Create();
  // AppendAsTraceFormat adds to what is there; without this the first object would still stand in
  // front of the second.
  out.clear();
  TaskTracingInfo(TaskTraits(), "sequenced", token).AppendAsTraceFormat(&out);
  EXPECT_EQ(R"({"execution_mode":"sequenced","sequence_token":)" +
                std::to_string(token.ToInternalValue()) +
                R"(,"task_priority":"USER_BLOCKING"})",
            out);
}

}  // namespace
}  // namespace internal
}  // namespace base
