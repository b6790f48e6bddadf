/*
 * Tests the controller through a sequence manager, mostly with a scripted pump whose Run executes
 * one prepared body, so that a test decides when DoWork, DoIdleWork and the wait callbacks are
 * called and checks their answers. That pump also records the wake-ups it is asked for, and the
 * fixture's manual clock makes the expected times exact. Further tests use a pump that moves a
 * mock clock while it waits, a real pump for the heap profiler's task contexts, and no pump for
 * the feature switch.
 */
#include "base/task/sequence_manager/thread_controller_with_message_pump_impl.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/feature_list.h"
#include "base/location.h"
#include "base/message_loop/message_pump.h"
#include "base/message_loop/work_id_provider.h"
#include "base/run_loop.h"
#include "base/task/sequence_manager/lazy_now.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/sequence_manager/test/mock_clock_pump.h"
#include "base/test/simple_test_tick_clock.h"
#include "base/threading/hang_watcher.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/trace_event/heap_profiler_allocation_context_tracker.h"

namespace base {
namespace sequence_manager {
namespace internal {
namespace {

// A pump whose Run does what the test says, once, and records the calls
// the controller makes.
class ScriptedPump : public MessagePump {
 public:
  using Body = std::function<void(Delegate*)>;

  // The body is copied out and removed before it is called, because it may lead to a nested Run
  // that takes the next body, or push new ones and move the vector's storage. With no body left,
  // Run returns at once.
  void Run(Delegate* delegate) override {
    ++run_count;
    Body body = bodies.empty() ? Body() : bodies.front();
    if (!bodies.empty())
      bodies.erase(bodies.begin());
    if (body)
      body(delegate);
  }
  // Only counted: Run ends when its body returns, so a body can go on calling the delegate after a
  // quit.
  void Quit() override { ++quit_count; }
  void ScheduleWork() override { ++schedule_work_count; }
  void ScheduleDelayedWork(const TimeTicks& delayed_work_time) override {
    delayed_work_times.push_back(delayed_work_time);
  }

  // One per Run, in order (nested runs included).
  std::vector<Body> bodies;
  int run_count = 0;
  int quit_count = 0;
  int schedule_work_count = 0;
  std::vector<TimeTicks> delayed_work_times;
};

class ThreadControllerWithMessagePumpTest : public testing::Test {
 public:
  ThreadControllerWithMessagePumpTest() {
    manager_ = SequenceManagerImpl::CreateUnbound(
        SequenceManager::Settings::Builder().SetTickClock(&clock_).Build());
    queue_ = manager_->CreateTaskQueue(TaskQueue::Spec("queue"));
  }

  ~ThreadControllerWithMessagePumpTest() override {
    // Tasks hold a raw pointer to log_, which is destroyed before the queue, so the queue is shut
    // down while log_ still exists.
    queue_->ShutdownTaskQueue();
  }

  void Bind() {
    auto pump = std::make_unique<ScriptedPump>();
    pump_ = pump.get();
    manager_->BindToMessagePump(std::move(pump));
    manager_->SetDefaultTaskRunner(queue_->GetTaskRunner());
  }

  void Post(std::string entry, TimeDelta delay = TimeDelta()) {
    queue_->GetTaskRunner()->PostDelayedTask(
        FROM_HERE,
        BindOnce([](std::vector<std::string>* log,
                    std::string entry) { log->push_back(entry); },
                 &log_, std::move(entry)),
        delay);
  }

  // Runs one DoWork inside a RunLoop and returns its answer.
  MessagePump::Delegate::NextWorkInfo DoWorkOnce() {
    MessagePump::Delegate::NextWorkInfo info;
    // The body captures info by reference, which holds because Run calls it before returning.
    // Going through a RunLoop makes the controller count a Run in progress and clear an earlier
    // quit.
    pump_->bodies.push_back([&info](MessagePump::Delegate* delegate) {
      info = delegate->DoWork();
    });
    RunLoop().Run();
    return info;
  }

  SimpleTestTickClock clock_;
  std::unique_ptr<SequenceManagerImpl> manager_;
  scoped_refptr<TaskQueue> queue_;
  ScriptedPump* pump_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(ThreadControllerWithMessagePumpTest,
       PostsBeforeBindingWakeThePumpOnceBound) {
  Post("early");
  Bind();
  // The post could wake no pump when it was made; the one call comes from the binding.
  EXPECT_EQ(1, pump_->schedule_work_count);
  EXPECT_TRUE(ThreadTaskRunnerHandle::IsSet());
  EXPECT_EQ(queue_->GetTaskRunner(), ThreadTaskRunnerHandle::Get());
  EXPECT_EQ(manager_.get(), SequenceManagerImpl::GetCurrent());

  // A new default runner replaces the handle (the old one goes first).
  scoped_refptr<TaskQueue> other =
      manager_->CreateTaskQueue(TaskQueue::Spec("other"));
  manager_->SetDefaultTaskRunner(other->GetTaskRunner());
  EXPECT_EQ(other->GetTaskRunner(), ThreadTaskRunnerHandle::Get());
  other->ShutdownTaskQueue();
}

TEST_F(ThreadControllerWithMessagePumpTest, WakeUpsWhileIdleAreDeduplicated) {
  Bind();
  manager_->ScheduleWork();
  manager_->ScheduleWork();
  EXPECT_EQ(1, pump_->schedule_work_count);
  // This pass uses up the pending wake-up; with no task queued the answer is the maximum time.
  EXPECT_TRUE(DoWorkOnce().delayed_run_time.is_max());
  // Idle again: the next request wakes the pump.
  manager_->ScheduleWork();
  EXPECT_EQ(2, pump_->schedule_work_count);
}

TEST_F(ThreadControllerWithMessagePumpTest,
       PostDuringDoWorkAsksForAnotherPassNotAWakeUp) {
  Bind();
  queue_->GetTaskRunner()->PostTask(
      FROM_HERE, BindOnce(&ThreadControllerWithMessagePumpTest::Post,
                          Unretained(this), "posted from a task", TimeDelta()));
  const int wake_ups = pump_->schedule_work_count;
  MessagePump::Delegate::NextWorkInfo info = DoWorkOnce();
  // The batch size is 1, so the pass runs the outer task and leaves the new one, which makes the
  // answer immediate.
  EXPECT_TRUE(info.is_immediate());
  EXPECT_EQ(wake_ups, pump_->schedule_work_count);
  DoWorkOnce();
  EXPECT_EQ(std::vector<std::string>({"posted from a task"}), log_);
}

TEST_F(ThreadControllerWithMessagePumpTest, WakeUpIsNeverMoreThanADayAhead) {
  Bind();
  const TimeTicks now = clock_.NowTicks();
  Post("far", TimeDelta::FromDays(10));
  // Posted while the thread idles in the pump: the pump is told directly.
  EXPECT_EQ(std::vector<TimeTicks>({now + TimeDelta::FromDays(1)}),
            pump_->delayed_work_times);
  pump_->delayed_work_times.clear();
  MessagePump::Delegate::NextWorkInfo info = DoWorkOnce();
  EXPECT_EQ(now + TimeDelta::FromDays(1), info.delayed_run_time);
  EXPECT_EQ(now, info.recent_now);

  // The exact time is kept: asking for it again changes nothing.
  LazyNow lazy_now(&clock_);
  // DoWork stored now plus ten days although it told the pump one day, so this request equals the
  // stored time and returns early.
  manager_->SetNextDelayedDoWork(&lazy_now, now + TimeDelta::FromDays(10));
  EXPECT_TRUE(pump_->delayed_work_times.empty());
  // Under a day, so it goes through unchanged; the three days below are cut to one.
  manager_->SetNextDelayedDoWork(&lazy_now, now + TimeDelta::FromHours(1));
  EXPECT_EQ(std::vector<TimeTicks>({now + TimeDelta::FromHours(1)}),
            pump_->delayed_work_times);
  manager_->SetNextDelayedDoWork(&lazy_now, now + TimeDelta::FromDays(3));
  EXPECT_EQ(now + TimeDelta::FromDays(1), pump_->delayed_work_times.back());
}

TEST_F(ThreadControllerWithMessagePumpTest,
       QuitStopsTheBatchAfterTheCurrentTask) {
  Bind();
  // Room for all four tasks in one batch, so that it is the quit and not the batch size that stops
  // the pass after the first.
  manager_->SetWorkBatchSize(4);
  queue_->GetTaskRunner()->PostTask(
      FROM_HERE, BindOnce([] { RunLoop::QuitCurrentDeprecated(); }));
  Post("b");
  Post("c");
  Post("d");
  DoWorkOnce();
  EXPECT_EQ(1, pump_->quit_count);
  EXPECT_TRUE(log_.empty());
  // A new Run clears quit_pending; b, c and d then fit in one batch of four and run in posting
  // order.
  DoWorkOnce();
  EXPECT_EQ(std::vector<std::string>({"b", "c", "d"}), log_);
}

TEST_F(ThreadControllerWithMessagePumpTest,
       NestedLoopRunsTasksOnlyWhenItAllowsThem) {
  Bind();
  std::vector<bool> nested_is_immediate;
  queue_->GetTaskRunner()->PostTask(
      FROM_HERE,
      BindOnce(
          [](ThreadControllerWithMessagePumpTest* test,
             std::vector<bool>* nested_is_immediate) {
            auto record = [nested_is_immediate](MessagePump::Delegate* d) {
              nested_is_immediate->push_back(d->DoWork().is_immediate());
            };
            // The outer Run has already removed its own body, so this one is at the front for the
            // nested Run.
            test->pump_->bodies.push_back(record);
            // Inside a task, execution is not allowed, and this type of loop does not change that:
            // its DoWork returns before asking the source, with the second task still waiting.
            RunLoop(RunLoop::Type::kDefault).Run();
            EXPECT_TRUE(test->log_.empty());
            test->pump_->bodies.push_back(record);
            // This loop lets tasks run while it lasts, so the nested DoWork runs the waiting task.
            RunLoop(RunLoop::Type::kNestableTasksAllowed).Run();
            EXPECT_EQ(std::vector<std::string>({"queued"}), test->log_);
          },
          Unretained(this), &nested_is_immediate));
  Post("queued");
  DoWorkOnce();
  // Without application tasks the nested DoWork has nothing to offer.
  EXPECT_EQ(std::vector<bool>({false, false}), nested_is_immediate);
  EXPECT_EQ(std::vector<std::string>({"queued"}), log_);
}

TEST_F(ThreadControllerWithMessagePumpTest,
       IdleRunUntilIdleQuitsAndEveryStepAdvancesTheWorkId) {
  Bind();
  WorkIdProvider* work_ids = WorkIdProvider::GetForCurrentThread();
  const unsigned int start = work_ids->GetWorkId();
  Post("a");
  pump_->bodies.push_back([](MessagePump::Delegate* delegate) {
    delegate->DoWork();  // one task
    delegate->DoIdleWork();
    delegate->BeforeWait();
    delegate->BeforeDoInternalWork();
  });
  RunLoop().RunUntilIdle();
  // Running until idle makes DoIdleWork call Quit; the scripted body still goes on with the two
  // calls after it.
  EXPECT_EQ(1, pump_->quit_count);
  // One id each for the task, the idle work, the wait and the internal work makes 4. DoWork itself
  // takes none.
  EXPECT_EQ(start + 4, work_ids->GetWorkId());
}

TEST_F(ThreadControllerWithMessagePumpTest, WorkIsHangWatchedWaitingIsNot) {
  Bind();
  // Created before the loop runs, so that the scopes the controller opens have a state to put
  // their deadline in.
  std::unique_ptr<base::internal::HangWatchState> state =
      base::internal::HangWatchState::CreateHangWatchStateForCurrentThread();
  TimeTicks deadline_in_task;
  queue_->GetTaskRunner()->PostTask(
      FROM_HERE,
      BindOnce([](base::internal::HangWatchState* state,
                  TimeTicks* deadline) { *deadline = state->GetDeadline(); },
               state.get(), &deadline_in_task));
  TimeTicks deadline_after_wait;
  pump_->bodies.push_back([&](MessagePump::Delegate* delegate) {
    // The deadline is compared with real time, not with the fixture's clock. Read before DoWork
    // arms the scope, this gives a lower bound.
    const TimeTicks before = TimeTicks::Now();
    delegate->DoWork();
    EXPECT_GE(deadline_in_task, before + HangWatchScope::kDefaultHangWatchTime);
    delegate->BeforeWait();
    deadline_after_wait = state->GetDeadline();
  });
  RunLoop().Run();
  EXPECT_FALSE(deadline_in_task.is_max());
  EXPECT_TRUE(deadline_after_wait.is_max());
  EXPECT_TRUE(state->GetDeadline().is_max());
}

// With a pump whose waits move a mock clock: delayed tasks run in order, the
// thread sleeps exactly until each is due and at most a day at a time.
TEST(ThreadControllerWithMockClockTest, SleepsUntilEachDelayedTaskIsDue) {
  SimpleTestTickClock clock;
  auto pump = std::make_unique<MockClockPump>(&clock);
  MockClockPump* mock_pump = pump.get();
  std::unique_ptr<SequenceManager> manager =
      CreateSequenceManagerOnCurrentThreadWithPump(
          std::move(pump),
          SequenceManager::Settings::Builder().SetTickClock(&clock).Build());
  scoped_refptr<TaskQueue> queue =
      manager->CreateTaskQueue(TaskQueue::Spec("queue"));
  manager->SetDefaultTaskRunner(queue->GetTaskRunner());

  const TimeTicks start = clock.NowTicks();
  std::vector<TimeDelta> ran_at;
  auto record = [&] { ran_at.push_back(clock.NowTicks() - start); };
  RunLoop run_loop;
  // The 30 ms task is posted ahead of the 10 ms one, yet the due time decides which runs first.
  queue->GetTaskRunner()->PostDelayedTask(FROM_HERE, BindOnce(record),
                                          TimeDelta::FromMilliseconds(30));
  queue->GetTaskRunner()->PostDelayedTask(FROM_HERE, BindOnce(record),
                                          TimeDelta::FromMilliseconds(10));
  queue->GetTaskRunner()->PostDelayedTask(FROM_HERE, BindOnce(record),
                                          TimeDelta::FromDays(3));
  // Due at the same time as the last recorded task but posted after it, so it quits once that one
  // has run.
  queue->GetTaskRunner()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(),
                                          TimeDelta::FromDays(3));
  run_loop.Run();
  EXPECT_EQ(std::vector<TimeDelta>({TimeDelta::FromMilliseconds(10),
                                    TimeDelta::FromMilliseconds(30),
                                    TimeDelta::FromDays(3)}),
            ran_at);
  // Two waits for the first tasks, then three of at most a day each.
  EXPECT_EQ(5, mock_pump->wait_count());
  queue->ShutdownTaskQueue();
}

TEST(ThreadControllerHeapProfilerTest,
     TasksCarryTheirPostingFileForTheHeapProfiler) {
  using trace_event::AllocationContextTracker;
  std::unique_ptr<SequenceManager> manager =
      CreateSequenceManagerOnCurrentThreadWithPump(
          MessagePump::Create(MessagePumpType::DEFAULT),
          SequenceManager::Settings::Builder().Build());
  scoped_refptr<TaskQueue> queue =
      manager->CreateTaskQueue(TaskQueue::Spec("queue"));
  manager->SetDefaultTaskRunner(queue->GetTaskRunner());
  AllocationContextTracker* tracker =
      AllocationContextTracker::GetInstanceForCurrentThread();

  // With pseudo stacks only the file is pushed; in the mixed mode the
  // program counter too.
  for (auto mode : {AllocationContextTracker::CaptureMode::PSEUDO_STACK,
                    AllocationContextTracker::CaptureMode::MIXED_STACK}) {
    AllocationContextTracker::SetCaptureMode(mode);
    // Kept in a variable because the check below compares the file name pointers, not the
    // characters.
    const Location from_here = FROM_HERE;
    const char* context = nullptr;
    size_t frames = 0;
    RunLoop run_loop;
    // The context and the frames are read inside the task, as its entries are removed when it
    // ends.
    queue->GetTaskRunner()->PostTask(
        from_here,
        BindOnce(
            [](AllocationContextTracker* tracker, const char** context,
               size_t* frames, OnceClosure quit) {
              *context = tracker->task_contexts().back();
              *frames = tracker->tracked_stack().size();
              std::move(quit).Run();
            },
            tracker, &context, &frames, run_loop.QuitClosure()));
    run_loop.Run();
    EXPECT_EQ(from_here.file_name(), context);
    EXPECT_EQ(
        mode == AllocationContextTracker::CaptureMode::MIXED_STACK ? 1u : 0u,
        frames);
    // With the task over, its context and frame are gone; the one context left is not the task's.
    EXPECT_EQ(1u, tracker->task_contexts().size());
    EXPECT_TRUE(tracker->tracked_stack().empty());
  }
  // The capture mode is static, so it is switched off again for the tests that follow.
  AllocationContextTracker::SetCaptureMode(
      AllocationContextTracker::CaptureMode::DISABLED);
  queue->ShutdownTaskQueue();
}

TEST(ThreadControllerPowerMonitorFeatureTest, FollowsTheFeatureList) {
  // The feature list is shared by the whole process, so the current one is taken out and put back
  // at the end.
  std::unique_ptr<FeatureList> saved = FeatureList::ClearInstanceForTesting();
  ASSERT_TRUE(FeatureList::InitializeInstance(
      "UsePowerMonitorWithThreadController", ""));
  EXPECT_TRUE(
      ThreadControllerWithMessagePumpImpl::IsPowerMonitorFeatureEnabled());
  FeatureList::ClearInstanceForTesting();
  EXPECT_FALSE(
      ThreadControllerWithMessagePumpImpl::IsPowerMonitorFeatureEnabled());
  FeatureList::ClearInstanceForTesting();
  if (saved)
    FeatureList::RestoreInstanceForTesting(std::move(saved));
}

}  // namespace
}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
