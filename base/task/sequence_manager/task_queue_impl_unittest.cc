/*
 * Checks how a task queue orders, holds back, refuses and drops tasks, by posting to it and
 * comparing what ran. Tests share the fixture's clock, log and controller: posted tasks append
 * their names to the log, the clock moves only when a test or a task advances it, and the
 * controller counts requests to schedule work. Posting alone runs nothing; a test posts, moves the
 * clock if a delay must ripen, calls RunUntilIdle and then reads the log. Most tests go through
 * the TaskQueue handle, while two work on a TaskQueueImpl directly.
 */
#include "base/task/sequence_manager/task_queue_impl.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequence_manager/test/sequence_manager_test_base.h"

namespace base {
namespace sequence_manager {
namespace internal {
namespace {

using TaskQueueImplTest = SequenceManagerTestBase;

// One step of a fence scenario.
struct Step {
  enum Op {
    kPost,          // post task `name`, delayed by `ms`
    kFenceNow,      // InsertFence(kNow)
    kFenceAtStart,  // InsertFence(kBeginningOfTime)
    kFenceAt,       // InsertFenceAt(now + ms)
    kRemoveFence,
    kAdvance,  // move the clock by `ms`
    kRun,      // run what can run, then log "|"
  } op;
  // Stays empty for the steps that post nothing.
  const char* name = "";
  // The delay of a post, the fence's distance from the clock at that step, or the distance to
  // advance. With 0 a post is immediate.
  int ms = 0;
};

// Plays each scenario on a queue of its own. The "|" logged after each run shows which run a task
// ran in, not just the order.
TEST_F(TaskQueueImplTest, FencesHoldBackTasksAtOrAfterThem) {
  struct {
    const char* description;
    std::vector<Step> steps;
    // Two adjacent bars mean a run that ran nothing. In "a|b||c|" the first fence lets out "a",
    // the second lets out "b", the third run finds "c" held behind that second fence, and removing
    // it lets out "c".
    const char* expected;
  } kCases[] = {
      {"a fence now holds later posts",
       {{Step::kPost, "a"},
        {Step::kFenceNow},
        {Step::kPost, "b"},
        {Step::kRun},
        {Step::kRemoveFence},
        {Step::kRun}},
       "a|b|"},
      {"a fence at the beginning of time holds everything",
       {{Step::kPost, "a"},
        {Step::kFenceAtStart},
        {Step::kPost, "b"},
        {Step::kRun},
        {Step::kRemoveFence},
        {Step::kRun}},
       "|ab|"},
      {"a later fence lets through what lies between",
       {{Step::kPost, "a"},
        {Step::kFenceNow},
        {Step::kPost, "b"},
        {Step::kRun},
        {Step::kFenceNow},
        {Step::kRun},
        {Step::kPost, "c"},
        {Step::kRun},
        {Step::kRemoveFence},
        {Step::kRun}},
       "a|b||c|"},
      {"a delayed task that ripens after the fence is held",
       {{Step::kPost, "d", 10},
        {Step::kFenceNow},
        {Step::kAdvance, "", 10},
        {Step::kRun},
        {Step::kRemoveFence},
        {Step::kRun}},
       "|d|"},
      {"a delayed fence holds delayed tasks due at or after its time",
       {{Step::kFenceAt, "", 20},
        {Step::kPost, "x", 10},
        {Step::kPost, "y", 20},
        {Step::kPost, "z", 30},
        {Step::kAdvance, "", 10},
        {Step::kRun},
        {Step::kAdvance, "", 20},
        {Step::kRun},
        {Step::kRemoveFence},
        {Step::kRun}},
       "x||yz|"},
      {"a delayed fence holds immediate tasks posted at or after its time",
       {{Step::kFenceAt, "", 5},
        {Step::kPost, "a"},
        {Step::kAdvance, "", 5},
        {Step::kPost, "b"},
        {Step::kRun},
        {Step::kRemoveFence},
        {Step::kRun}},
       "a|b|"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.description);
    // The log belongs to the fixture, so names from the previous case would otherwise leak into
    // this one.
    log_.clear();
    // InsertFenceAt needs a queue that allows delayed fences; the cases that only use InsertFence
    // run on the same kind of queue.
    scoped_refptr<TaskQueue> queue =
        CreateQueue(TaskQueue::Spec("fenced").SetDelayedFencesAllowed(true));
    for (const Step& step : c.steps) {
      switch (step.op) {
        case Step::kPost:
          EXPECT_TRUE(
              Post(queue, step.name, TimeDelta::FromMilliseconds(step.ms)));
          break;
        case Step::kFenceNow:
          queue->InsertFence(TaskQueue::InsertFencePosition::kNow);
          break;
        case Step::kFenceAtStart:
          queue->InsertFence(TaskQueue::InsertFencePosition::kBeginningOfTime);
          break;
        case Step::kFenceAt:
          // Relative to the clock at this step. In the case with x, y and z the fence stands at
          // 20, so "y", due exactly then, is held while "x", due at 10, runs.
          queue->InsertFenceAt(clock_.NowTicks() +
                               TimeDelta::FromMilliseconds(step.ms));
          break;
        case Step::kRemoveFence:
          queue->RemoveFence();
          break;
        case Step::kAdvance:
          clock_.Advance(TimeDelta::FromMilliseconds(step.ms));
          break;
        case Step::kRun:
          RunUntilIdle();
          log_.push_back("|");
          break;
      }
    }
    EXPECT_EQ(c.expected, Joined());
    // Comes after the comparison, because shutting down drops whatever the queue still holds.
    queue->ShutdownTaskQueue();
  }
}

TEST_F(TaskQueueImplTest, FenceQueriesAndWorkScheduledOnRemoval) {
  scoped_refptr<TaskQueue> queue = CreateQueue(TaskQueue::Spec("queue"));
  EXPECT_FALSE(queue->HasActiveFence());
  queue->InsertFence(TaskQueue::InsertFencePosition::kBeginningOfTime);
  EXPECT_TRUE(queue->HasActiveFence());
  EXPECT_TRUE(queue->BlockedByFence());
  // Taken once the fence is in, so that the comparison below covers the post alone.
  const int schedule_work_count = controller_->schedule_work_count();
  Post(queue, "a");
  // Posted behind the fence: nobody is woken for it.
  EXPECT_EQ(schedule_work_count, controller_->schedule_work_count());
  // The fence at the beginning of time precedes every post, so the arrival of "a" does not change
  // the answer.
  EXPECT_TRUE(queue->BlockedByFence());
  queue->RemoveFence();
  // Since the post asked for no work, removing the fence must do so, or "a" would sit in the queue
  // with nobody coming for it.
  EXPECT_EQ(schedule_work_count + 1, controller_->schedule_work_count());
  EXPECT_FALSE(queue->BlockedByFence());
  EXPECT_GT(queue->GetEnqueueOrderAtWhichWeBecameUnblocked(), 0u);
  RunUntilIdle();
  EXPECT_EQ("a", Joined());
}

// No task is posted or run between the two checks, so the passing of time alone must make the
// fence count as active.
TEST_F(TaskQueueImplTest, DelayedFenceIsActiveOnlyOnceItsTimeHasPassed) {
  scoped_refptr<TaskQueue> queue =
      CreateQueue(TaskQueue::Spec("queue").SetDelayedFencesAllowed(true));
  queue->InsertFenceAt(clock_.NowTicks() + TimeDelta::FromSeconds(1));
  EXPECT_FALSE(queue->HasActiveFence());
  clock_.Advance(TimeDelta::FromSeconds(2));
  EXPECT_TRUE(queue->HasActiveFence());
}

// The delayed work queue may already hold a newer ripe task when an
// immediate task turns a delayed fence into a real one: that task must be
// held back too.
TEST_F(TaskQueueImplTest,
       DelayedFenceReachedByAnImmediateTaskHoldsNewerDelayedWork) {
  scoped_refptr<TaskQueue> queue =
      CreateQueue(TaskQueue::Spec("queue").SetDelayedFencesAllowed(true));
  scoped_refptr<TaskQueue> first = CreateQueue(TaskQueue::Spec("first"));
  // Makes "first" run before "old", although "old" was posted earlier.
  first->SetQueuePriority(TaskQueue::kHighestPriority);

  queue->InsertFenceAt(clock_.NowTicks() + TimeDelta::FromMilliseconds(5));
  Post(queue, "old");
  Post(queue, "early", TimeDelta::FromMilliseconds(1));
  first->GetTaskRunner()->PostTask(
      FROM_HERE, BindOnce(
                     [](TaskQueueImplTest* test, TaskQueue* queue) {
                       test->log_.push_back("first");
                       // Five milliseconds do two things at once: "early", due at 1, becomes ripe,
                       // and the next post happens exactly at the fence time of 5.
                       test->clock_.Advance(TimeDelta::FromMilliseconds(5));
                       // Lands behind "old", at the fence time.
                       test->Post(queue, "immediate");
                     },
                     Unretained(this), RetainedRef(queue)));
  // "first" runs, then "early" ripens (newer than "immediate") ahead of
  // "old" being taken, which reloads "immediate" and makes the fence real.
  RunUntilIdle();
  // "early" was due before the fence time, yet it is held: it entered the work queue after
  // "immediate" was posted, so its order lies behind the fence that "immediate" sets.
  EXPECT_EQ("firstold", Joined());
  queue->RemoveFence();
  RunUntilIdle();
  // Once released, the two run in enqueue order, not by due time.
  EXPECT_EQ("firstoldimmediateearly", Joined());
}

TEST_F(TaskQueueImplTest, DisabledQueueKeepsItsTasksUntilEnabled) {
  scoped_refptr<TaskQueue> queue = CreateQueue(TaskQueue::Spec("queue"));
  std::unique_ptr<TaskQueue::QueueEnabledVoter> voter =
      queue->CreateQueueEnabledVoter();
  voter->SetVoteToEnable(false);
  Post(queue, "a");
  Post(queue, "d", TimeDelta::FromMilliseconds(10));
  clock_.Advance(TimeDelta::FromMilliseconds(10));
  // Both tasks are due by now, "a" at once and "d" after 10 ms, so only the disabled state holds
  // them.
  EXPECT_EQ(0, RunUntilIdle());
  // Read after the idle run, so that only scheduling caused by the vote below is counted.
  const int schedule_work_count = controller_->schedule_work_count();
  voter->SetVoteToEnable(true);
  EXPECT_LT(schedule_work_count, controller_->schedule_work_count());
  RunUntilIdle();
  EXPECT_EQ("ad", Joined());
}

TEST_F(TaskQueueImplTest, CancelledDelayedTaskIsDroppedUnrun) {
  scoped_refptr<TaskQueue> queue = CreateQueue(TaskQueue::Spec("queue"));
  struct Receiver {
    void Run() { ADD_FAILURE() << "a cancelled task ran"; }
    WeakPtrFactory<Receiver> weak_factory{this};
  };
  auto receiver = std::make_unique<Receiver>();
  queue->GetTaskRunner()->PostDelayedTask(
      FROM_HERE, BindOnce(&Receiver::Run, receiver->weak_factory.GetWeakPtr()),
      TimeDelta::FromMilliseconds(1));
  // Destroying the factory invalidates the bound weak pointer, which cancels the task while it
  // still waits for its delay.
  receiver.reset();
  clock_.Advance(TimeDelta::FromMilliseconds(1));
  // A callback bound to a dead weak pointer does nothing when run, so Receiver::Run could not
  // reveal that the queue had taken the task; this result and the empty queue do.
  EXPECT_EQ(0, RunUntilIdle());
  EXPECT_TRUE(queue->IsEmpty());
}

// Sets the caller's flag when destroyed. It keeps a plain pointer, so the flag must outlive it.
struct DestructionWitness {
  explicit DestructionWitness(bool* destroyed) : destroyed(destroyed) {}
  ~DestructionWitness() { *destroyed = true; }
  bool* destroyed;
};

// The closure owns the witness, so the flag turns true when the closure itself is destroyed, which
// shows that a refused post does not keep it.
OnceClosure WitnessedClosure(bool* destroyed) {
  return BindOnce([](DestructionWitness*) { ADD_FAILURE() << "ran"; },
                  Owned(new DestructionWitness(destroyed)));
}

TEST_F(TaskQueueImplTest, PostsToAnUnregisteredQueueAreRefusedAndDestroyed) {
  scoped_refptr<TaskQueue> queue = CreateQueue(TaskQueue::Spec("queue"));
  // Made before the shutdown, this runner shares the queue's poster, which must refuse from then
  // on.
  scoped_refptr<SingleThreadTaskRunner> runner = queue->CreateTaskRunner(3);
  queue->ShutdownTaskQueue();
  // Zero takes the immediate path and one second the delayed one; both must refuse.
  for (TimeDelta delay : {TimeDelta(), TimeDelta::FromSeconds(1)}) {
    bool destroyed = false;
    EXPECT_FALSE(runner->PostDelayedTask(FROM_HERE,
                                         WitnessedClosure(&destroyed), delay));
    EXPECT_TRUE(destroyed);
  }
  // Runners made after the shutdown refuse too.
  bool destroyed = false;
  EXPECT_FALSE(queue->CreateTaskRunner(0)->PostTask(
      FROM_HERE, WitnessedClosure(&destroyed)));
  EXPECT_TRUE(destroyed);
}

TEST_F(TaskQueueImplTest, QueueWithoutAManagerNeverAccepts) {
  TaskQueueImpl queue(nullptr, nullptr, TaskQueue::Spec("detached"));
  scoped_refptr<SingleThreadTaskRunner> runner = queue.CreateTaskRunner(0);
  for (int i = 0; i < 1000; ++i) {
    bool destroyed = false;
    EXPECT_FALSE(runner->PostTask(FROM_HERE, WitnessedClosure(&destroyed)));
    EXPECT_TRUE(destroyed);
  }
  EXPECT_TRUE(queue.IsEmpty());
}

TEST_F(TaskQueueImplTest, TaskDestroyedAtUnregistrationCannotPostBack) {
  scoped_refptr<TaskQueue> queue = CreateQueue(TaskQueue::Spec("queue"));
  // Starts as true so that the test also fails if the destructor never runs.
  bool posted_back = true;
  struct PostsOnDestruction {
    PostsOnDestruction(scoped_refptr<SingleThreadTaskRunner> runner,
                       bool* posted_back)
        : runner(std::move(runner)), posted_back(posted_back) {}
    // Runs while the queue is dropping its tasks, so the post reaches a queue in the middle of
    // unregistering.
    ~PostsOnDestruction() {
      *posted_back = runner->PostTask(FROM_HERE, BindOnce([] {}));
    }
    scoped_refptr<SingleThreadTaskRunner> runner;
    bool* posted_back;
  };
  queue->GetTaskRunner()->PostTask(
      FROM_HERE, BindOnce([](PostsOnDestruction*) {},
                          Owned(new PostsOnDestruction(queue->GetTaskRunner(),
                                                       &posted_back))));
  // Posting must be shut off before the tasks are dropped; in the other order the destructor's
  // post would be accepted by a queue about to go away.
  queue->ShutdownTaskQueue();
  EXPECT_FALSE(posted_back);
}

class RecordingQueueObserver : public TaskQueue::Observer {
 public:
  void OnQueueNextWakeUpChanged(TimeTicks wake_up) override {
    wake_ups.push_back(wake_up);
  }
  // Every report in order of arrival; a null TimeTicks stands for immediate work.
  std::vector<TimeTicks> wake_ups;
};

TEST_F(TaskQueueImplTest, ObserverHearsOfDelayedWakeUpsAndImmediateWork) {
  scoped_refptr<TaskQueue> queue = CreateQueue(TaskQueue::Spec("queue"));
  RecordingQueueObserver observer;
  queue->SetObserver(&observer);
  const TimeTicks start = clock_.NowTicks();
  Post(queue, "d", TimeDelta::FromSeconds(3));
  EXPECT_EQ(std::vector<TimeTicks>({start + TimeDelta::FromSeconds(3)}),
            observer.wake_ups);
  // With a fence in place, a post still wakes the thread for the observer's
  // sake, and the reload tells it immediate work is pending.
  queue->InsertFence(TaskQueue::InsertFencePosition::kNow);
  const int schedule_work_count = controller_->schedule_work_count();
  Post(queue, "i");
  EXPECT_EQ(schedule_work_count + 1, controller_->schedule_work_count());
  RunUntilIdle();
  EXPECT_EQ(TimeTicks(), observer.wake_ups.back());
  // "i" is behind the fence and "d" is not due, since the clock has not moved: the observer was
  // told without any task running.
  EXPECT_TRUE(log_.empty());
  // The queue holds a plain pointer, and the observer, declared later, is destroyed before the
  // queue handle.
  queue->SetObserver(nullptr);
}

TEST_F(TaskQueueImplTest, StartedAndCompletedHandlersSeeTheTaskTimed) {
  scoped_refptr<TaskQueue> handle = CreateQueue(TaskQueue::Spec("timed"));
  // Takes the implementation out of its handle to reach the handlers; the test now owns it and
  // must hand it back to the manager at the end.
  std::unique_ptr<TaskQueueImpl> queue = handle->TakeTaskQueueImpl();
  std::vector<TimeTicks> starts;
  std::vector<TimeDelta> durations;
  queue->SetOnTaskStartedHandler(BindRepeating(
      [](std::vector<TimeTicks>* starts, const Task&,
         const TaskQueue::TaskTiming& timing) {
        EXPECT_EQ(TaskQueue::TaskTiming::State::Running, timing.state());
        starts->push_back(timing.start_time());
      },
      &starts));
  queue->SetOnTaskCompletedHandler(BindRepeating(
      [](std::vector<TimeDelta>* durations, const Task&,
         TaskQueue::TaskTiming* timing, LazyNow* lazy_now) {
        // The end time has to be recorded before the duration is read.
        timing->RecordTaskEnd(lazy_now);
        durations->push_back(timing->wall_duration());
      },
      &durations));
  EXPECT_TRUE(queue->RequiresTaskTiming());
  const TimeTicks start = clock_.NowTicks();
  // The task itself moves the clock by 60 ms, so the start must equal the time before the run and
  // the duration exactly 60 ms.
  queue->CreateTaskRunner(0)->PostTask(
      FROM_HERE, BindOnce(&SimpleTestTickClock::Advance, Unretained(&clock_),
                          TimeDelta::FromMilliseconds(60)));
  RunUntilIdle();
  EXPECT_EQ(std::vector<TimeTicks>({start}), starts);
  EXPECT_EQ(std::vector<TimeDelta>({TimeDelta::FromMilliseconds(60)}),
            durations);
  manager_->UnregisterTaskQueue(std::move(queue));
}

TEST_F(TaskQueueImplTest, ReclaimMemoryWithoutDelayedTasksShrinksNothing) {
  scoped_refptr<TaskQueue> queue = CreateQueue(TaskQueue::Spec("queue"));
  for (int i = 0; i < 100; ++i)
    Post(queue, "");
  RunUntilIdle();
  // The storage of 100 tasks stays until a delayed task gives a reason to
  // look.
  manager_->ReclaimMemory();
  std::string description = manager_->DescribeAllPendingTasks();
  // The capacity is read from the description's text. The closing comma keeps 4 from matching the
  // start of a longer number such as 40.
  EXPECT_EQ(std::string::npos,
            description.find("\"immediate_work_queue_capacity\":4,"));
}

}  // namespace
}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
