/*
 * Drives a real group with real worker threads and reads its limits and worker counts while tasks
 * are held at known points. A fixture plays the group's delegate, owns the task tracker and posts
 * each closure as a sequence of its own. A test usually parks tasks in a Barrier, checks the
 * limits, releases them and flushes the tracker before its locals go away. Time-driven adjustments
 * go to a hand-run task runner unless a test passes the real service thread. The rest covers
 * reclaiming of idle workers, histograms and failed thread creation.
 */
#include "base/task/thread_pool/thread_group_impl.h"

#include <sys/resource.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/metrics/histogram_base.h"
#include "base/metrics/histogram_samples.h"
#include "base/metrics/statistics_recorder.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/thread_pool/sequence.h"
#include "base/task/thread_pool/task_tracker.h"
#include "base/task/thread_pool/test_utils.h"
#include "base/test/test_simple_task_runner.h"
#include "base/threading/platform_thread.h"
#include "base/threading/scoped_blocking_call.h"
#include "base/threading/thread.h"
#include "base/time/time_override.h"

namespace base {
namespace internal {
namespace {

// Long enough that no idle worker is expected to be reclaimed during a test. Tests that study
// reclaiming pass 50 ms instead.
constexpr TimeDelta kLongReclaimTime = TimeDelta::FromSeconds(30);

// Counts tasks that are inside it and lets them go together.
class Barrier {
 public:
  // Called by a task: waits until released.
  void Enter() {
    {
      AutoLock auto_lock(lock_);
      ++entered_;
      // Equality makes the signal fire at the one entry that completes the expected count. With
      // `expected_` at 3 the first two entries stay silent and the third signals.
      if (entered_ == expected_)
        reached_.Signal();
    }
    // Waited for outside the lock, since other tasks must be able to take the lock to be counted.
    release_.Wait();
  }
  // Waits until `n` tasks are inside.
  void WaitFor(int n) {
    {
      AutoLock auto_lock(lock_);
      // Stored under the same lock as the count, so an entry is either seen by the check below or
      // itself sees the new expectation and signals.
      expected_ = n;
      if (entered_ >= n)
        return;
    }
    reached_.Wait();
  }
  // One signal frees the tasks already waiting and also lets later ones straight through, so more
  // tasks may be posted than can run at once.
  void Release() { release_.Signal(); }
  // The count never goes down: after ten tasks have passed through it is 10, even though none is
  // inside any more.
  int entered() {
    AutoLock auto_lock(lock_);
    return entered_;
  }

 private:
  Lock lock_;
  int entered_ GUARDED_BY(lock_) = 0;
  // Entries count from 1, so -1 matches none of them and nothing is signalled before a test has
  // asked for a count.
  int expected_ GUARDED_BY(lock_) = -1;
  WaitableEvent reached_;
  WaitableEvent release_;
};

// The fixture is its own delegate, so whatever traits the group asks about, the answer is the
// single group under test.
class ThreadGroupImplTest : public testing::Test, public ThreadGroup::Delegate {
 protected:
  // Started for every test, so that a test can hand its task runner to the group without further
  // setup.
  ThreadGroupImplTest() { service_thread_.Start(); }

  ~ThreadGroupImplTest() override {
    // The service thread's adjustments point at the group.
    service_thread_.Stop();
    // A test may have joined and reset its group already, or skipped before creating one.
    // Otherwise the join has to come before the reset, because a group may be destroyed only once
    // joined.
    if (group_)
      group_->JoinForTesting();
    group_.reset();
  }

  ThreadGroup* GetThreadGroupForTraits(const TaskTraits&) override {
    return group_.get();
  }

  void CreateGroup(ThreadPriority priority_hint = ThreadPriority::NORMAL,
                   const std::string& histogram_label = "") {
    // The group only queues until it is started. Replacing an earlier group destroys it, so a test
    // that loops must join and reset the old one first.
    group_ = std::make_unique<ThreadGroupImpl>(
        histogram_label,
        priority_hint == ThreadPriority::NORMAL ? "Foreground" : "Background",
        priority_hint, tracker_.GetTrackedRef(),
        delegate_factory_.GetTrackedRef());
  }

  // By default adjustments go to a runner that runs them only when the
  // test says so.
  void StartGroup(size_t max_tasks,
                  TimeDelta reclaim_time = kLongReclaimTime,
                  std::optional<size_t> max_best_effort_tasks = std::nullopt,
                  std::optional<TimeDelta> may_block_threshold = std::nullopt,
                  scoped_refptr<SequencedTaskRunner> service = nullptr) {
    // A test that needs another priority hint or a histogram label calls CreateGroup first, and
    // that group is then kept.
    if (!group_)
      CreateGroup();
    // Without an explicit best-effort limit both limits are equal: StartGroup(4) gives 4 and 4, so
    // best-effort tasks meet no tighter cap than the others.
    group_->Start(max_tasks, max_best_effort_tasks.value_or(max_tasks),
                  reclaim_time, service ? service : manual_service_, nullptr,
                  ThreadGroupImpl::WorkerEnvironment::NONE,
                  /*synchronous_thread_start_for_testing=*/false,
                  may_block_threshold);
  }

  // Every call wraps its closure in a new sequence, so posted tasks have no order among themselves
  // and may run in parallel. A failed ASSERT leaves only this helper, not the test that called it.
  void Post(OnceClosure closure, const TaskTraits& traits = TaskTraits()) {
    Task task = test::MakeTask(std::move(closure));
    // The tracker has to accept the task before it is moved into a sequence, and the sequence has
    // to be registered before the group can take it.
    ASSERT_TRUE(tracker_.WillPostTask(&task, traits.shutdown_behavior()));
    RegisteredTaskSource registered = tracker_.RegisterTaskSource(
        test::CreateSequenceWithTask(std::move(task), traits));
    ASSERT_TRUE(registered);
    group_->PushTaskSourceAndWakeUpWorkers(
        TransactionWithRegisteredTaskSource::FromTaskSource(
            std::move(registered)));
  }

  // A task that enters `barrier` inside a blocking scope of `type`.
  OnceClosure BlockingTask(Barrier* barrier, BlockingType type) {
    // The scope lives until Enter returns, so releasing the barrier is also what ends the block.
    // The barrier is held by raw pointer and must outlive the task.
    return BindOnce(
        [](Barrier* barrier, BlockingType type) {
          ScopedBlockingCall scope(FROM_HERE, type);
          barrier->Enter();
        },
        barrier, type);
  }

  TaskTracker tracker_{""};
  TrackedRefFactory<ThreadGroup::Delegate> delegate_factory_{this};
  scoped_refptr<TestSimpleTaskRunner> manual_service_ =
      MakeRefCounted<TestSimpleTaskRunner>();
  Thread service_thread_{"ThreadGroupImplTestService"};
  // Declared last so that it is destroyed before the tracker and the delegate factory, to which
  // the group holds tracked references.
  std::unique_ptr<ThreadGroupImpl> group_;
};

// Ten tasks compete for four places. The manual runner is never run here, so no delayed adjustment
// can raise the limit while the tasks wait, and exactly four get in before the release.
TEST_F(ThreadGroupImplTest, StartsWithOneIdleWorkerAndStaysUnderTheLimit) {
  StartGroup(4);
  EXPECT_EQ(1u, group_->NumberOfWorkersForTesting());
  EXPECT_EQ(1u, group_->NumberOfIdleWorkersForTesting());

  Barrier barrier;
  for (int i = 0; i < 10; ++i)
    Post(BindOnce(&Barrier::Enter, Unretained(&barrier)));
  barrier.WaitFor(4);
  EXPECT_EQ(4u, group_->NumberOfWorkersForTesting());
  EXPECT_EQ(4, barrier.entered());
  barrier.Release();
  // The six queued tasks find the barrier open and pass through. The flush also keeps `barrier`
  // alive until the last task has left it.
  tracker_.FlushForTesting();
  EXPECT_EQ(10, barrier.entered());
  EXPECT_LE(group_->NumberOfWorkersForTesting(), 4u);
}

TEST_F(ThreadGroupImplTest, WorkersAreNamedAfterTheGroup) {
  StartGroup(2);
  std::string name;
  WaitableEvent ran;
  Post(BindOnce(
      [](std::string* name, WaitableEvent* ran) {
        *name = PlatformThread::GetName();
        ran->Signal();
      },
      &name, &ran));
  ran.Wait();
  EXPECT_EQ("ThreadPoolForegroundWorker", name);
}

// Both best-effort places are held by the barrier, so the third task cannot start however long the
// test takes. The foreground task proves that workers still pick up other work in the meantime.
TEST_F(ThreadGroupImplTest, BestEffortTasksStayUnderTheirOwnLimit) {
  StartGroup(4, kLongReclaimTime, /*max_best_effort_tasks=*/2);
  Barrier barrier;
  std::atomic<bool> third_started{false};
  const TaskTraits best_effort(TaskPriority::BEST_EFFORT);
  Post(BindOnce(&Barrier::Enter, Unretained(&barrier)), best_effort);
  Post(BindOnce(&Barrier::Enter, Unretained(&barrier)), best_effort);
  barrier.WaitFor(2);
  Post(BindOnce([](std::atomic<bool>* started) { started->store(true); },
                &third_started),
       best_effort);
  // Foreground capacity is free, and used, while the third best-effort
  // task waits.
  WaitableEvent foreground_ran;
  Post(BindOnce(&WaitableEvent::Signal, Unretained(&foreground_ran)));
  foreground_ran.Wait();
  EXPECT_FALSE(third_started.load());
  barrier.Release();
  tracker_.FlushForTesting();
  EXPECT_TRUE(third_started.load());
}

TEST_F(ThreadGroupImplTest, QueuedSourcesRunInPriorityOrder) {
  // A single worker, kept busy by the barrier, lets all three tasks queue up before any is chosen.
  // They are posted from lowest to highest priority, so plain posting order would give the reverse
  // of the expected result.
  StartGroup(1);
  Barrier barrier;
  Post(BindOnce(&Barrier::Enter, Unretained(&barrier)));
  barrier.WaitFor(1);
  std::vector<TaskPriority> order;
  Lock lock;
  for (TaskPriority priority :
       {TaskPriority::BEST_EFFORT, TaskPriority::USER_VISIBLE,
        TaskPriority::USER_BLOCKING}) {
    Post(BindOnce(
             [](Lock* lock, std::vector<TaskPriority>* order,
                TaskPriority priority) {
               AutoLock auto_lock(*lock);
               order->push_back(priority);
             },
             &lock, &order, priority),
         TaskTraits(priority));
  }
  barrier.Release();
  tracker_.FlushForTesting();
  AutoLock auto_lock(lock);
  EXPECT_EQ((std::vector<TaskPriority>{TaskPriority::USER_BLOCKING,
                                       TaskPriority::USER_VISIBLE,
                                       TaskPriority::BEST_EFFORT}),
            order);
}

// Each certain block adds one place: 2 becomes 3 and then 4. If the limit stayed at 2, the two
// signalling tasks would remain queued behind the blocked ones and the waits for them would hang.
TEST_F(ThreadGroupImplTest, WillBlockRaisesTheLimitAtOnceAndEndingLowersIt) {
  StartGroup(2);
  Barrier blocked;
  Post(BlockingTask(&blocked, BlockingType::WILL_BLOCK));
  Post(BlockingTask(&blocked, BlockingType::WILL_BLOCK));
  blocked.WaitFor(2);
  EXPECT_EQ(4u, group_->GetMaxTasksForTesting());
  // Two more tasks run while both workers are blocked.
  WaitableEvent first_ran;
  WaitableEvent second_ran;
  Post(BindOnce(&WaitableEvent::Signal, Unretained(&first_ran)));
  Post(BindOnce(&WaitableEvent::Signal, Unretained(&second_ran)));
  first_ran.Wait();
  second_ran.Wait();
  blocked.Release();
  tracker_.FlushForTesting();
  group_->WaitForAllWorkersIdleForTesting();
  EXPECT_EQ(2u, group_->GetMaxTasksForTesting());
  // No adjustment was needed.
  EXPECT_EQ(0u, manual_service_->NumPendingTasks());
}

// Uses the real service thread, so the compensation happens by itself in real time and the test
// takes over a second.
TEST_F(ThreadGroupImplTest, MayBlockIsCompensatedAfterTheThreshold) {
  StartGroup(2, kLongReclaimTime, std::nullopt, std::nullopt,
             service_thread_.task_runner());
  Barrier blocked;
  // Read before either task is posted, so it is no later than the start of either scope, and the
  // measured delay cannot come out shorter than the real one.
  TimeTicks blocking_began = TimeTicks::Now();
  Post(BlockingTask(&blocked, BlockingType::MAY_BLOCK));
  Post(BlockingTask(&blocked, BlockingType::MAY_BLOCK));
  blocked.WaitFor(2);
  EXPECT_EQ(2u, group_->GetMaxTasksForTesting());

  TimeTicks third_ran_at;
  WaitableEvent third_ran;
  Post(BindOnce(
      [](TimeTicks* at, WaitableEvent* ran) {
        *at = TimeTicks::Now();
        ran->Signal();
      },
      &third_ran_at, &third_ran));
  third_ran.Wait();
  // The first adjustment comes 1.2 s after the scopes began.
  EXPECT_GE(third_ran_at - blocking_began, TimeDelta::FromSeconds(1));
  // One compensated scope is enough to run the third task, giving 3. The second scope may be
  // compensated in the same adjustment, giving 4, or in a later one, so the exact value is left
  // open.
  EXPECT_GE(group_->GetMaxTasksForTesting(), 3u);
  blocked.Release();
  tracker_.FlushForTesting();
  group_->WaitForAllWorkersIdleForTesting();
  EXPECT_EQ(2u, group_->GetMaxTasksForTesting());
}

TEST_F(ThreadGroupImplTest, AdjustmentsArePostedOnlyForASaturatedGroup) {
  // The poll period is 1.2 times the default threshold: 1 s gives 1200 ms for a NORMAL group and
  // 10 s gives 12 s for a background one.
  const struct {
    ThreadPriority priority_hint;
    TimeDelta poll_period;
  } kCases[] = {
      {ThreadPriority::NORMAL, TimeDelta::FromMilliseconds(1200)},
      {ThreadPriority::BACKGROUND, TimeDelta::FromSeconds(12)},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(static_cast<int>(test_case.priority_hint));
    // A new runner for each case starts with no pending tasks. It must be replaced before
    // StartGroup, which passes the current one to the group.
    manual_service_ = MakeRefCounted<TestSimpleTaskRunner>();
    CreateGroup(test_case.priority_hint);
    StartGroup(2);
    Barrier blocked;
    // One blocked worker in a group of two: not saturated.
    Post(BlockingTask(&blocked, BlockingType::MAY_BLOCK));
    blocked.WaitFor(1);
    // One running, none queued and one in reserve make 2, which does not exceed the limit of 2.
    // The second task makes it 3, whether it is still queued or already running.
    EXPECT_EQ(0u, manual_service_->NumPendingTasks());
    // Now running + queued + the reserve exceed the limit, and go on
    // exceeding it (a task that ended at once would leave the group
    // unsaturated again before the adjustment runs).
    Post(BlockingTask(&blocked, BlockingType::MAY_BLOCK));
    EXPECT_EQ(std::vector<TimeDelta>{test_case.poll_period},
              manual_service_->PendingDelays());
    blocked.WaitFor(2);
    // Before the threshold the adjustment compensates nothing and comes
    // back.
    manual_service_->RunPendingTasks();
    EXPECT_EQ(2u, group_->GetMaxTasksForTesting());
    EXPECT_EQ(1u, manual_service_->NumPendingTasks());
    blocked.Release();
    tracker_.FlushForTesting();
    group_->JoinForTesting();
    // The adjustment that posted itself again still refers to the group, so it is dropped before
    // the group is destroyed.
    manual_service_->ClearPendingTasks();
    group_.reset();
  }
}

TEST_F(ThreadGroupImplTest, AdjustmentCompensatesScopesPastTheThreshold) {
  // A zero threshold makes any open may-block scope old enough, so the outcome depends on running
  // the adjustment and not on elapsed time.
  StartGroup(1, kLongReclaimTime, std::nullopt, TimeDelta());
  Barrier blocked;
  Post(BlockingTask(&blocked, BlockingType::MAY_BLOCK));
  blocked.WaitFor(1);
  WaitableEvent queued_ran;
  Post(BindOnce(&WaitableEvent::Signal, Unretained(&queued_ran)));
  // With a limit of 1, the blocked worker plus the reserve already exceed it before the second
  // task arrives. That push must not add a second adjustment to the one pending.
  ASSERT_EQ(1u, manual_service_->NumPendingTasks());
  manual_service_->RunPendingTasks();
  EXPECT_EQ(2u, group_->GetMaxTasksForTesting());
  queued_ran.Wait();
  blocked.Release();
  tracker_.FlushForTesting();
}

// The inner scope turns the outer may-block into a certain block on the same worker. That worker
// counts once, so the limit goes from 2 to 3 and not to 4, and leaving both scopes takes back just
// that one.
TEST_F(ThreadGroupImplTest, UpgradedScopeRaisesTheLimitOnce) {
  StartGroup(2);
  Barrier blocked;
  Post(BindOnce(
      [](Barrier* barrier) {
        ScopedBlockingCall may_block(FROM_HERE, BlockingType::MAY_BLOCK);
        ScopedBlockingCall will_block(FROM_HERE, BlockingType::WILL_BLOCK);
        barrier->Enter();
      },
      &blocked));
  blocked.WaitFor(1);
  EXPECT_EQ(3u, group_->GetMaxTasksForTesting());
  blocked.Release();
  tracker_.FlushForTesting();
  group_->WaitForAllWorkersIdleForTesting();
  EXPECT_EQ(2u, group_->GetMaxTasksForTesting());
}

TEST_F(ThreadGroupImplTest, MayBlockWithoutDelayRaisesTheLimitAtOnce) {
  // Enabled before the group starts and still alive at the join below, so the feature does not
  // change while workers run.
  test::ScopedFeatureListForTesting features("MayBlockWithoutDelay");
  StartGroup(2);
  Barrier blocked;
  Post(BlockingTask(&blocked, BlockingType::MAY_BLOCK));
  blocked.WaitFor(1);
  // Reached without running any pending adjustment: entering the scope alone took the limit from 2
  // to 3.
  EXPECT_EQ(3u, group_->GetMaxTasksForTesting());
  blocked.Release();
  tracker_.FlushForTesting();
  group_->JoinForTesting();
}

TEST_F(ThreadGroupImplTest,
       BestEffortBlockingRaisesTheBestEffortLimitUnlessFixed) {
  for (bool fixed : {false, true}) {
    SCOPED_TRACE(fixed);
    // Optional because the feature is enabled in the second round only. It is declared inside the
    // loop, so it ends with the round, after the group has been joined and reset.
    std::optional<test::ScopedFeatureListForTesting> features;
    if (fixed)
      features.emplace("FixedMaxBestEffortTasks");
    CreateGroup();
    StartGroup(4, kLongReclaimTime, /*max_best_effort_tasks=*/2);
    Barrier blocked;
    Post(BlockingTask(&blocked, BlockingType::WILL_BLOCK),
         TaskTraits(TaskPriority::BEST_EFFORT));
    blocked.WaitFor(1);
    // A blocked best-effort task takes up a place under both limits. The overall one rises from 4
    // to 5 either way, while the best-effort one rises from 2 to 3 only when it is not fixed.
    EXPECT_EQ(5u, group_->GetMaxTasksForTesting());
    EXPECT_EQ(fixed ? 2u : 3u, group_->GetMaxBestEffortTasksForTesting());
    blocked.Release();
    tracker_.FlushForTesting();
    group_->JoinForTesting();
    group_.reset();
  }
}

// Makes `n` workers busy at once, then lets them all go idle.
void MakeWorkers(ThreadGroupImplTest* test,
                 ThreadGroupImpl* group,
                 TaskTracker* tracker,
                 int n,
                 const std::function<void(OnceClosure)>& post) {
  // Holding the tasks together forces `n` workers to exist, where a single worker could otherwise
  // run them one after another. `n` must not exceed what the group can run at once, or the wait
  // for the barrier never ends.
  Barrier barrier;
  for (int i = 0; i < n; ++i)
    post(BindOnce(&Barrier::Enter, Unretained(&barrier)));
  barrier.WaitFor(n);
  barrier.Release();
  tracker->FlushForTesting();
  group->WaitForAllWorkersIdleForTesting();
}

TEST_F(ThreadGroupImplTest, IdleWorkersBelowTheTopAreReclaimed) {
  // Set up before the group is created, so the labelled histograms are looked up in a recorder
  // that holds no samples from other tests.
  auto recorder = StatisticsRecorder::CreateTemporaryForTesting();
  CreateGroup(ThreadPriority::NORMAL, "Test");
  StartGroup(4, TimeDelta::FromMilliseconds(50));
  MakeWorkers(this, group_.get(), &tracker_, 4,
              [this](OnceClosure closure) { Post(std::move(closure)); });
  EXPECT_EQ(4u, group_->NumberOfWorkersForTesting());
  // The top of the idle stack is never reclaimed.
  group_->WaitForWorkersCleanedUpForTesting(3);
  EXPECT_EQ(1u, group_->NumberOfWorkersForTesting());
  HistogramBase* tasks_before_detach =
      StatisticsRecorder::FindHistogram("ThreadPool.NumTasksBeforeDetach.Test");
  ASSERT_TRUE(tasks_before_detach);
  // One sample for each worker that left, three of the four. The detach duration is still empty
  // because it is recorded when a worker is created after a reclaim, and none has been.
  EXPECT_EQ(3, tasks_before_detach->SnapshotSamples()->TotalCount());
  EXPECT_EQ(0,
            StatisticsRecorder::FindHistogram("ThreadPool.DetachDuration.Test")
                ->SnapshotSamples()
                ->TotalCount());

  // A worker made after a reclaim records how long the group went without.
  Barrier barrier;
  // One worker is left and both tasks must be inside together, so at least one more has to be
  // created. A reserve worker may be created too, hence a lower bound of 1 below.
  Post(BindOnce(&Barrier::Enter, Unretained(&barrier)));
  Post(BindOnce(&Barrier::Enter, Unretained(&barrier)));
  barrier.WaitFor(2);
  barrier.Release();
  tracker_.FlushForTesting();
  EXPECT_LE(1,
            StatisticsRecorder::FindHistogram("ThreadPool.DetachDuration.Test")
                ->SnapshotSamples()
                ->TotalCount());
}

TimeTicks FrozenTicks() {
  // A fixed value that differs from a default-constructed TimeTicks. Two readings are always
  // equal, so elapsed time on this clock is zero.
  return TimeTicks() + TimeDelta::FromSeconds(1);
}

TEST_F(ThreadGroupImplTest, ReclaimFollowsTheRealClockWhateverTheOverride) {
  // Were the group to read the overridden (frozen) clock, nothing would ever
  // be old enough to reclaim.
  ScopedTimeClockOverrides overrides(nullptr, &FrozenTicks, nullptr);
  StartGroup(3, TimeDelta::FromMilliseconds(50));
  MakeWorkers(this, group_.get(), &tracker_, 3,
              [this](OnceClosure closure) { Post(std::move(closure)); });
  // Under an override the waits count as certain blocks, which may have
  // added workers: count them now.
  const size_t num_workers = group_->NumberOfWorkersForTesting();
  ASSERT_GE(num_workers, 3u);
  // The count is relative because the number of workers varies: with 3 workers two must leave,
  // with 5 four must, and the top of the idle stack remains.
  group_->WaitForWorkersCleanedUpForTesting(num_workers - 1);
  EXPECT_EQ(1u, group_->NumberOfWorkersForTesting());
}

TEST_F(ThreadGroupImplTest, NoDetachBelowInitialCapacity) {
  test::ScopedFeatureListForTesting features("NoDetachBelowInitialCapacity");
  StartGroup(2, TimeDelta::FromMilliseconds(50));
  // Three workers: two blocked in will-block scopes and one more task.
  Barrier blocked;
  // The first two tasks fit the limit of 2. Their scopes raise it, which makes room for the third,
  // so more workers exist than the initial capacity.
  Post(BlockingTask(&blocked, BlockingType::WILL_BLOCK));
  Post(BlockingTask(&blocked, BlockingType::WILL_BLOCK));
  Post(BlockingTask(&blocked, BlockingType::WILL_BLOCK));
  blocked.WaitFor(3);
  blocked.Release();
  tracker_.FlushForTesting();
  group_->WaitForAllWorkersIdleForTesting();
  // There may be more than three, as a reserve worker can stand beside the blocked ones. With 4
  // workers the test waits for two to leave, with 3 for one.
  const size_t num_workers = group_->NumberOfWorkersForTesting();
  ASSERT_GE(num_workers, 3u);
  // Only the workers above the initial capacity go.
  group_->WaitForWorkersCleanedUpForTesting(num_workers - 2);
  EXPECT_EQ(2u, group_->NumberOfWorkersForTesting());
  // The workers read the feature list until they are joined.
  group_->JoinForTesting();
}

TEST_F(ThreadGroupImplTest, HeartbeatCountsWorkersAndActiveWorkers) {
  auto recorder = StatisticsRecorder::CreateTemporaryForTesting();
  CreateGroup(ThreadPriority::NORMAL, "Beat");
  StartGroup(4);
  Barrier barrier;
  Post(BindOnce(&Barrier::Enter, Unretained(&barrier)));
  Post(BindOnce(&Barrier::Enter, Unretained(&barrier)));
  barrier.WaitFor(2);
  // Reported while both tasks are held in the barrier, so the number of active workers cannot drop
  // below 2. One call adds one sample to each histogram.
  group_->ReportHeartbeatMetrics();
  barrier.Release();
  HistogramBase* workers =
      StatisticsRecorder::FindHistogram("ThreadPool.NumWorkers.Beat");
  HistogramBase* active =
      StatisticsRecorder::FindHistogram("ThreadPool.NumActiveWorkers.Beat");
  ASSERT_TRUE(workers && active);
  EXPECT_EQ(1, workers->SnapshotSamples()->TotalCount());
  // The two running workers, at least; a reserve worker may be idle.
  EXPECT_EQ(1, active->SnapshotSamples()->GetCount(2) +
                   active->SnapshotSamples()->GetCount(3));
  tracker_.FlushForTesting();
}

// Makes every thread creation fail while it lives: the default stack size
// follows the stack limit, and no stack of this size can be mapped.
class ScopedUnmappableThreadStacks {
 public:
  ScopedUnmappableThreadStacks() {
    getrlimit(RLIMIT_STACK, &saved_);
    rlimit huge = saved_;
    // Only the soft limit is raised, to 2 to the power 46 bytes, or 64 TiB. It may not exceed the
    // hard limit, so it is lowered to that when necessary.
    huge.rlim_cur = rlim_t{1} << 46;
    if (huge.rlim_max != RLIM_INFINITY && huge.rlim_max < huge.rlim_cur)
      huge.rlim_cur = huge.rlim_max;
    // Setting a lowered limit can succeed and still be too small to stop threads from starting.
    // With a hard limit of 8 GiB the call works but this stays false, and the test is skipped.
    applied_ =
        setrlimit(RLIMIT_STACK, &huge) == 0 && huge.rlim_cur == rlim_t{1} << 46;
  }
  // The limit belongs to the whole process, so it is put back even when the test is skipped.
  ~ScopedUnmappableThreadStacks() { setrlimit(RLIMIT_STACK, &saved_); }
  bool applied() const { return applied_; }

 private:
  rlimit saved_;
  bool applied_ = false;
};

TEST_F(ThreadGroupImplTest, AWorkerWhoseThreadCannotStartLeavesTheGroup) {
  {
    ScopedUnmappableThreadStacks no_threads;
    if (!no_threads.applied())
      GTEST_SKIP() << "the stack limit cannot be raised here";
    StartGroup(2);
    // The reserve worker could not start: it is not counted.
    EXPECT_EQ(0u, group_->NumberOfWorkersForTesting());
  }
  // The stack limit is normal again from here, so the push can create a working thread. Had the
  // failed worker stayed in the group's books, the task could be left to a worker without a
  // thread, and this wait would hang.
  WaitableEvent ran;
  Post(BindOnce(&WaitableEvent::Signal, Unretained(&ran)));
  ran.Wait();
  EXPECT_GE(group_->NumberOfWorkersForTesting(), 1u);
}

}  // namespace
}  // namespace internal
}  // namespace base
