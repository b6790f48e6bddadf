/*
 * Drives a SequenceManagerImpl by hand and judges it mostly by the log its tasks write: a test
 * posts named entries to queues, lets the fake controller pull tasks until none is ready, and
 * compares the log with the expected order. Time stands still unless a test or a task moves a
 * clock, so a delayed task ripens only after an explicit advance and a further run. Nested loops
 * are imitated by a task that calls the manager's nesting hooks around a second run of the
 * controller; the token test instead uses a real message pump and RunLoop. The fixture's manager
 * outlives the body of a test, so observers and time domains on the stack are removed first unless
 * the manager itself is destroyed.
 */
#include "base/task/sequence_manager/sequence_manager_impl.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/debug/crash_logging.h"
#include "base/json/json_reader.h"
#include "base/location.h"
#include "base/memory/weak_ptr.h"
#include "base/message_loop/message_loop_current.h"
#include "base/message_loop/message_pump.h"
#include "base/pending_task.h"
#include "base/run_loop.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/sequence_manager/task_queue_impl.h"
#include "base/task/sequence_manager/task_time_observer.h"
#include "base/task/sequence_manager/test/fake_thread_controller.h"
#include "base/task/sequence_manager/test/sequence_manager_test_base.h"
#include "base/task/sequence_manager/time_domain.h"
#include "base/task/task_observer.h"
#include "base/test/simple_test_tick_clock.h"
#include "base/threading/sequence_token.h"
#include "base/threading/thread_checker_impl.h"
#include "base/trace_event/trace_config.h"
#include "base/trace_event/trace_event_impl.h"
#include "base/trace_event/trace_log.h"
#include "base/values.h"

namespace base {
namespace sequence_manager {
namespace internal {

// Has to stay outside the unnamed namespace below: the friend declaration in SequenceManagerImpl
// names a class of namespace internal, and a class of the same name in the unnamed namespace would
// be another class without access.
class SequenceManagerTestPeer {
 public:
  // Overwrites the generator's counter, so the next number handed out is `next` itself. Moving it
  // backwards while tasks are queued would hand out numbers a second time.
  static void SetNextSequenceNumber(SequenceManagerImpl* manager,
                                    uint64_t next) {
    manager->enqueue_order_generator_.counter_.store(next);
  }
  // Any value but kMemoryCorruptionSentinelValue makes Validate() false. The manager is of no use
  // afterwards, so this belongs inside a death test.
  static void BreakSentinel(SequenceManagerImpl* manager) {
    manager->memory_corruption_sentinel_ = 0;
  }
};

namespace {

// A manager driven by hand through a FakeThreadController.
class SequenceManagerImplTest : public SequenceManagerTestBase {
 protected:
  // Hides the base class's CreateQueue, which takes a Spec; hence the qualified call. Queues that
  // need more than a name and a priority are created through manager_->CreateTaskQueue() instead.
  scoped_refptr<TaskQueue> CreateQueue(
      const char* name,
      TaskQueue::QueuePriority priority = TaskQueue::kNormalPriority) {
    scoped_refptr<TaskQueue> queue =
        SequenceManagerTestBase::CreateQueue(TaskQueue::Spec(name));
    queue->SetQueuePriority(priority);
    return queue;
  }

  // Expects the post to be accepted. Tests of a refused post therefore go through the queue's task
  // runner and look at the result themselves. The default delay of zero makes an immediate task.
  void Post(const scoped_refptr<TaskQueue>& queue,
            std::string entry,
            TimeDelta delay = TimeDelta()) {
    EXPECT_TRUE(SequenceManagerTestBase::Post(queue, std::move(entry), delay));
  }
};

// Asks before anything is posted, so this also requires that setting up the fixture draws no
// number. A fresh manager does not hand out 0 or 1.
TEST_F(SequenceManagerImplTest, EnqueueOrdersStartAtTwo) {
  EXPECT_EQ(2u, manager_->GetNextSequenceNumber());
  EXPECT_EQ(3u, manager_->GetNextSequenceNumber());
}

// Posting order counts only among queues of equal priority: "low1" is posted first but runs
// fourth, after the control task and both normal ones, while "low1" and "low2" keep their order.
TEST_F(SequenceManagerImplTest, RunsByPriorityThenPostingOrder) {
  scoped_refptr<TaskQueue> low = CreateQueue("low", TaskQueue::kLowPriority);
  scoped_refptr<TaskQueue> normal = CreateQueue("normal");
  scoped_refptr<TaskQueue> control =
      CreateQueue("control", TaskQueue::kControlPriority);
  Post(low, "low1");
  Post(normal, "normal1");
  Post(low, "low2");
  Post(control, "control1");
  Post(normal, "normal2");
  controller_->RunUntilIdle();
  EXPECT_EQ(std::vector<std::string>(
                {"control1", "normal1", "normal2", "low1", "low2"}),
            log_);
}

TEST_F(SequenceManagerImplTest, OnlyTheFirstPostIntoAnEmptyQueueSchedulesWork) {
  scoped_refptr<TaskQueue> queue = CreateQueue("queue");
  Post(queue, "a");
  Post(queue, "b");
  // The request made for "a" covers "b" as well, since one run drains the queue. Once it is empty
  // again, "c" needs a request of its own, which makes the count 2.
  EXPECT_EQ(1, controller_->schedule_work_count());
  controller_->RunUntilIdle();
  Post(queue, "c");
  EXPECT_EQ(2, controller_->schedule_work_count());
}

TEST_F(SequenceManagerImplTest, DelayedTasksRipenInRunTimeThenPostingOrder) {
  scoped_refptr<TaskQueue> queue = CreateQueue("queue");
  Post(queue, "30ms", TimeDelta::FromMilliseconds(30));
  Post(queue, "10ms-a", TimeDelta::FromMilliseconds(10));
  Post(queue, "20ms", TimeDelta::FromMilliseconds(20));
  Post(queue, "10ms-b", TimeDelta::FromMilliseconds(10));
  // The earliest is what the controller is asked to wake for.
  EXPECT_EQ(clock_.NowTicks() + TimeDelta::FromMilliseconds(10),
            controller_->delayed_do_work_times().back());
  EXPECT_EQ(TimeDelta::FromMilliseconds(10), controller_->DelayTillNextTask());

  // The clock has not moved, so nothing is ripe and no task runs, although four are pending.
  EXPECT_EQ(0, controller_->RunUntilIdle());
  clock_.Advance(TimeDelta::FromMilliseconds(10));
  // A zero delay means that a task is ready now; TimeDelta::Max(), expected at the end, means that
  // there is nothing to wake for.
  EXPECT_EQ(TimeDelta(), controller_->DelayTillNextTask());
  controller_->RunUntilIdle();
  EXPECT_EQ(std::vector<std::string>({"10ms-a", "10ms-b"}), log_);
  // Now 35 ms after posting, so the 20 ms and 30 ms tasks ripen in the same pass. They run by run
  // time, although "30ms" was posted before all the others.
  clock_.Advance(TimeDelta::FromMilliseconds(25));
  controller_->RunUntilIdle();
  EXPECT_EQ(std::vector<std::string>({"10ms-a", "10ms-b", "20ms", "30ms"}),
            log_);
  EXPECT_EQ(TimeDelta::Max(), controller_->DelayTillNextTask());
}

// The first delayed task gets 2^31 - 1 and the second 2^31. Comparing the truncated values as
// plain signed numbers would put INT32_MIN first and let the second queue overtake the first.
TEST_F(SequenceManagerImplTest, OrderHoldsAcrossTheWrapOfThirtyTwoBitNumbers) {
  scoped_refptr<TaskQueue> first = CreateQueue("first");
  scoped_refptr<TaskQueue> second = CreateQueue("second");
  // The next numbers are 2^31 - 1 and 2^31: their 32-bit truncations are
  // INT32_MAX and INT32_MIN.
  SequenceManagerTestPeer::SetNextSequenceNumber(manager_.get(),
                                                 (uint64_t{1} << 31) - 1);
  // One delay for all three posts, with the clock standing still, gives them equal run times, so
  // that only the sequence numbers can decide the order.
  const TimeDelta delay = TimeDelta::FromMilliseconds(5);
  Post(first, "first-queue", delay);
  Post(second, "second-queue", delay);
  Post(first, "first-queue-again", delay);
  // Runs first although it is posted last: the delayed tasks receive their enqueue orders only
  // when they ripen, which happens after this post.
  Post(second, "immediate");
  clock_.Advance(delay);
  controller_->RunUntilIdle();
  // The queue due first (by its earliest task's number) moves all its ripe
  // tasks, in their posting order, before the next queue.
  EXPECT_EQ(std::vector<std::string>({"immediate", "first-queue",
                                      "first-queue-again", "second-queue"}),
            log_);
}

// Being overdue gives no precedence. The delayed task was due at 1 ms and the clock stands at 2
// ms, but no selection took place in between to move it to the work queue.
TEST_F(SequenceManagerImplTest, DelayedAndImmediateTasksRunInEnqueueOrder) {
  scoped_refptr<TaskQueue> queue = CreateQueue("queue");
  Post(queue, "delayed", TimeDelta::FromMilliseconds(1));
  clock_.Advance(TimeDelta::FromMilliseconds(2));
  // The delayed task gets its enqueue order when it ripens, at the next
  // selection: after this immediate one was posted.
  Post(queue, "immediate");
  controller_->RunUntilIdle();
  EXPECT_EQ(std::vector<std::string>({"immediate", "delayed"}), log_);
}

TEST_F(SequenceManagerImplTest, CurrentTaskRunnerIsTheInnermostRunningTasks) {
  scoped_refptr<TaskQueue> outer = CreateQueue("outer");
  scoped_refptr<TaskQueue> inner = CreateQueue("inner");
  // The expectations compare pointers, so the manager must give back the very runner a task was
  // posted through, not just some runner of the same queue.
  scoped_refptr<SingleThreadTaskRunner> outer_runner =
      outer->CreateTaskRunner(1);
  EXPECT_EQ(nullptr, manager_->GetTaskRunnerForCurrentTask());

  std::vector<scoped_refptr<SequencedTaskRunner>> seen;
  inner->GetTaskRunner()->PostTask(
      FROM_HERE, BindOnce(
                     [](SequenceManagerImpl* manager,
                        std::vector<scoped_refptr<SequencedTaskRunner>>* seen) {
                       seen->push_back(manager->GetTaskRunnerForCurrentTask());
                     },
                     manager_.get(), &seen));
  outer_runner->PostTask(
      FROM_HERE,
      BindOnce(
          [](SequenceManagerImpl* manager, FakeThreadController* controller,
             std::vector<scoped_refptr<SequencedTaskRunner>>* seen) {
            seen->push_back(manager->GetTaskRunnerForCurrentTask());
            // Imitates a nested RunLoop: the hook announces the nesting, and the controller is
            // then re-entered while this task is still running, so two tasks are on the execution
            // stack at once. The two hooks must be called in pairs.
            manager->OnBeginNestedRunLoop();
            controller->RunUntilIdle();
            manager->OnExitNestedRunLoop();
            // The inner task has left the stack by now, so the outer one is innermost again.
            seen->push_back(manager->GetTaskRunnerForCurrentTask());
          },
          manager_.get(), controller_, &seen));
  // Makes the outer task run first although it was posted second. At equal priority the inner task
  // would run at top level and the nested run would find nothing to do.
  outer->SetQueuePriority(TaskQueue::kHighPriority);
  controller_->RunUntilIdle();
  ASSERT_EQ(3u, seen.size());
  EXPECT_EQ(outer_runner, seen[0]);
  EXPECT_EQ(inner->GetTaskRunner(), seen[1]);
  EXPECT_EQ(outer_runner, seen[2]);
  EXPECT_EQ(nullptr, manager_->GetTaskRunnerForCurrentTask());
}

// The nesting task runs first by its priority. Its inner run sets both non-nestable tasks aside
// and goes on to "nestable" behind them; they are handed back once nesting ends. Two of them are
// needed, as a single one could not reveal that they come back in reverse.
TEST_F(SequenceManagerImplTest,
       NonNestableTasksWaitForTheNestedLoopAndKeepTheirOrder) {
  scoped_refptr<TaskQueue> queue = CreateQueue("queue");
  scoped_refptr<TaskQueue> nesting =
      CreateQueue("nesting", TaskQueue::kHighPriority);
  nesting->GetTaskRunner()->PostTask(
      FROM_HERE,
      BindOnce(
          [](SequenceManagerImpl* manager, FakeThreadController* controller,
             std::vector<std::string>* log) {
            // The manager learns of nesting through this hook and its counterpart. Both must
            // enclose the inner run, or the manager would not know that the tasks in it are
            // nested.
            manager->OnBeginNestedRunLoop();
            controller->RunUntilIdle();
            log->push_back("nested loop done");
            manager->OnExitNestedRunLoop();
          },
          manager_.get(), controller_, &log_));
  queue->GetTaskRunner()->PostNonNestableTask(FROM_HERE, Log("non-nestable-1"));
  queue->GetTaskRunner()->PostNonNestableTask(FROM_HERE, Log("non-nestable-2"));
  Post(queue, "nestable");
  controller_->RunUntilIdle();
  EXPECT_EQ(std::vector<std::string>({"nestable", "nested loop done",
                                      "non-nestable-1", "non-nestable-2"}),
            log_);
}

TEST_F(SequenceManagerImplTest,
       QueueShutDownByItsOwnTaskLivesUntilTheTaskEnds) {
  scoped_refptr<TaskQueue> queue = CreateQueue("doomed");
  Post(queue, "never");
  // RetainedRef keeps the TaskQueue handle alive for the callback. What "queues_to_delete" lists
  // is the TaskQueueImpl behind it, which the manager must keep because the running task still
  // belongs to it.
  queue->GetTaskRunner()->PostTask(
      FROM_HERE, BindOnce(
                     [](TaskQueue* queue, SequenceManagerImpl* manager) {
                       queue->ShutdownTaskQueue();
                       // Kept (unregistered) until the task is done.
                       EXPECT_NE(
                           std::string::npos,
                           manager->DescribeAllPendingTasks().find(
                               "\"queues_to_delete\":[{\"name\":\"doomed\","
                               "\"unregistered\":true}]"));
                     },
                     RetainedRef(queue), manager_.get()));
  Post(queue, "also never");
  // The first task runs; the second shuts the queue down, dropping the
  // third.
  EXPECT_EQ(2, controller_->RunUntilIdle());
  EXPECT_EQ(std::vector<std::string>({"never"}), log_);
  // By the time the run has returned the implementation is gone, which shows that the deletion was
  // put off only until the task had ended.
  EXPECT_NE(std::string::npos, manager_->DescribeAllPendingTasks().find(
                                   "\"queues_to_delete\":[]"));
  // The handle and its runner outlive the implementation; a post through them is refused with
  // false.
  EXPECT_FALSE(queue->GetTaskRunner()->PostTask(FROM_HERE, BindOnce([] {})));
}

TEST_F(SequenceManagerImplTest, QueueWhoseHandleIsDroppedRunsItsTasksFirst) {
  scoped_refptr<TaskQueue> queue = CreateQueue("orphan");
  // Taken before the handle is dropped, so that the test can still try to post once the queue is
  // gone.
  scoped_refptr<SingleThreadTaskRunner> runner = queue->GetTaskRunner();
  Post(queue, "a");
  Post(queue, "b");
  // Dropping the last handle, unlike ShutdownTaskQueue(), does not discard pending tasks: the
  // manager takes over the queue and keeps it until it has run empty.
  queue = nullptr;
  EXPECT_TRUE(manager_->HasTasks());
  controller_->RunUntilIdle();
  EXPECT_EQ(std::vector<std::string>({"a", "b"}), log_);
  // Once empty it was unregistered and deleted.
  EXPECT_FALSE(runner->PostTask(FROM_HERE, BindOnce([] {})));
}

// Writes into the same log as the tasks, so one vector shows whether a notification came before or
// after the task it belongs to.
class RecordingTaskObserver : public TaskObserver {
 public:
  explicit RecordingTaskObserver(std::vector<std::string>* log) : log_(log) {}
  void WillProcessTask(const PendingTask& task, bool was_blocked) override {
    log_->push_back(was_blocked ? "will(blocked)" : "will");
  }
  void DidProcessTask(const PendingTask& task) override {
    log_->push_back("did");
  }

 private:
  std::vector<std::string>* const log_;
};

TEST_F(SequenceManagerImplTest, ObserversHearOfTasksOfQueuesThatNotifyOnly) {
  RecordingTaskObserver observer(&log_);
  manager_->AddTaskObserver(&observer);
  manager_->AddTaskObserver(&observer);  // kept once
  scoped_refptr<TaskQueue> quiet = manager_->CreateTaskQueue(
      TaskQueue::Spec("quiet").SetShouldNotifyObservers(false));
  scoped_refptr<TaskQueue> loud = CreateQueue("loud");
  Post(quiet, "quiet");
  Post(loud, "loud");
  controller_->RunUntilIdle();
  // Had the second AddTaskObserver() counted, "loud" would stand between two "will" and two "did"
  // entries.
  EXPECT_EQ(std::vector<std::string>({"quiet", "will", "loud", "did"}), log_);
  // One removal is enough, as the observer was kept once. It must happen here because the observer
  // is on the stack and the manager still lives.
  manager_->RemoveTaskObserver(&observer);
}

// Whether a task counts as blocked is decided by the fence it met, not by the state of the queue
// when it finally runs: "fenced" is reported as blocked after the fence is gone, while "fresh",
// posted after the removal, is not.
TEST_F(SequenceManagerImplTest, TaskBehindAFenceCountsAsBlocked) {
  RecordingTaskObserver observer(&log_);
  manager_->AddTaskObserver(&observer);
  scoped_refptr<TaskQueue> queue = CreateQueue("queue");
  // A fence at the beginning of time holds back every task of the queue, including those posted
  // after it, so the first run below logs nothing.
  queue->InsertFence(TaskQueue::InsertFencePosition::kBeginningOfTime);
  Post(queue, "fenced");
  controller_->RunUntilIdle();
  queue->RemoveFence();
  Post(queue, "fresh");
  controller_->RunUntilIdle();
  EXPECT_EQ(std::vector<std::string>(
                {"will(blocked)", "fenced", "did", "will", "fresh", "did"}),
            log_);
  manager_->RemoveTaskObserver(&observer);
}

class RecordingTimeObserver : public TaskTimeObserver {
 public:
  void WillProcessTask(TimeTicks start_time) override {
    starts.push_back(start_time);
  }
  // Keeps the difference rather than the end time, so that a test can check a duration without
  // knowing the clock's absolute readings.
  void DidProcessTask(TimeTicks start_time, TimeTicks end_time) override {
    durations.push_back(end_time - start_time);
  }
  std::vector<TimeTicks> starts;
  std::vector<TimeDelta> durations;
};

TEST_F(SequenceManagerImplTest,
       TaskTimeObserversSeeWallTimeOutsideNestedLoops) {
  RecordingTimeObserver observer;
  manager_->AddTaskTimeObserver(&observer);
  scoped_refptr<TaskQueue> queue = CreateQueue("queue");
  // The task moves the clock itself, so 7 ms can be measured only if the manager reads the time on
  // both sides of it. Unretained is fine here because clock_ belongs to the fixture and outlives
  // the run.
  queue->GetTaskRunner()->PostTask(
      FROM_HERE, BindOnce(&SimpleTestTickClock::Advance, Unretained(&clock_),
                          TimeDelta::FromMilliseconds(7)));
  controller_->RunUntilIdle();
  ASSERT_EQ(1u, observer.durations.size());
  EXPECT_EQ(TimeDelta::FromMilliseconds(7), observer.durations[0]);
  manager_->RemoveTaskTimeObserver(&observer);
}

TEST_F(SequenceManagerImplTest, NativeWorkMakesLessUrgentQueuesYield) {
  scoped_refptr<TaskQueue> normal = CreateQueue("normal");
  scoped_refptr<TaskQueue> highest =
      CreateQueue("highest", TaskQueue::kHighestPriority);
  Post(normal, "normal");
  // Gives the sleep check below a finite answer. The ready task must not count, since a delay of
  // zero would keep the thread awake for work it may not run.
  Post(normal, "normal-delayed", TimeDelta::FromSeconds(3));
  std::unique_ptr<NativeWorkHandle> first =
      manager_->OnNativeWorkPending(TaskQueue::kHighPriority);
  // A second handle of the same priority: pending native work is kept as a multiset, with one
  // entry per handle, so releasing one must leave the other in force.
  std::unique_ptr<NativeWorkHandle> second =
      manager_->OnNativeWorkPending(TaskQueue::kHighPriority);
  EXPECT_EQ(0, controller_->RunUntilIdle());
  // The thread may sleep until the delayed task, not run the ready one.
  EXPECT_EQ(TimeDelta::FromSeconds(3), controller_->DelayTillNextTask());
  // More urgent than the pending native work, so it runs at once while the normal queue continues
  // to yield.
  Post(highest, "highest");
  controller_->RunUntilIdle();
  EXPECT_EQ(std::vector<std::string>({"highest"}), log_);

  const int schedule_work_count = controller_->schedule_work_count();
  // The other high-priority entry still holds the normal queue back, so waking the controller now
  // would be pointless, and no work is requested.
  first.reset();
  EXPECT_EQ(schedule_work_count, controller_->schedule_work_count());
  EXPECT_EQ(0, controller_->RunUntilIdle());
  // Only the permanent best-effort entry remains and "normal" may run. Releasing the handle has to
  // request work itself, because no new post will do so for a task that is already queued.
  second.reset();
  EXPECT_EQ(schedule_work_count + 1, controller_->schedule_work_count());
  controller_->RunUntilIdle();
  EXPECT_EQ(std::vector<std::string>({"highest", "normal"}), log_);
}

// Keeps the last value of every key.
class RecordingCrashKeys : public debug::CrashKeyImplementation {
 public:
  explicit RecordingCrashKeys(std::string* value) : value_(value) {}
  debug::CrashKeyString* Allocate(const char* name,
                                  debug::CrashKeySize size) override {
    // Owns a single key, which lives until the next Allocate() or the end of this object, so a
    // test can use one key at a time.
    key_ = std::make_unique<debug::CrashKeyString>(name, size);
    return key_.get();
  }
  void Set(debug::CrashKeyString* key, StringPiece value) override {
    *value_ = std::string(value);
  }
  void Clear(debug::CrashKeyString* key) override { value_->clear(); }

 private:
  std::unique_ptr<debug::CrashKeyString> key_;
  std::string* const value_;
};

TEST_F(SequenceManagerImplTest, CrashKeyNamesThePostingSiteAndItsParent) {
  std::string crash_key_value;
  // Must precede EnableCrashKeys(), which obtains its key from the implementation installed at
  // that moment.
  debug::SetCrashKeyImplementation(
      std::make_unique<RecordingCrashKeys>(&crash_key_value));
  manager_->EnableCrashKeys("async_stack");

  PendingTask task(Location("F", "f.cc", 1, reinterpret_cast<void*>(0x1A2B)),
                   BindOnce([] {}));
  // The key holds the program counter of the posting site, then that of the parent task, in
  // upper-case hex without padding. This task has no parent, which gives "0x0".
  manager_->SetAsyncStackCrashKey(task);
  EXPECT_EQ("0x1A2B 0x0", crash_key_value);
  // A value with all 64 bits in use gives the longest form, 18 characters. Two such addresses and
  // the space between them take 37, which fits the manager's buffer of 64.
  task.task_backtrace[0] =
      reinterpret_cast<void*>(uintptr_t{0xFEDCBA9876543210});
  manager_->SetAsyncStackCrashKey(task);
  EXPECT_EQ("0x1A2B 0xFEDCBA9876543210", crash_key_value);

  // The implementation is global and writes to a local string, so it must be taken out before the
  // string goes away and other tests run.
  debug::SetCrashKeyImplementation(nullptr);
}

TEST_F(SequenceManagerImplTest,
       ReclaimsCancelledDelayedTasksWhenIdleAfterThirtySeconds) {
  scoped_refptr<TaskQueue> queue = CreateQueue("queue");
  // A callback bound to a weak pointer counts as cancelled once its receiver is destroyed. That
  // lets the test cancel a task that is already queued.
  struct Receiver {
    void Run() {}
    WeakPtrFactory<Receiver> weak_factory{this};
  };
  auto receiver = std::make_unique<Receiver>();
  // The cancelled task sits behind a live one, so moving ripe tasks (which
  // drops cancelled ones at the top) does not reach it.
  Post(queue, "far", TimeDelta::FromMinutes(10));
  queue->GetTaskRunner()->PostDelayedTask(
      FROM_HERE, BindOnce(&Receiver::Run, receiver->weak_factory.GetWeakPtr()),
      TimeDelta::FromMinutes(20));
  Post(queue, "reads the clock", TimeDelta::FromSeconds(31));
  // Cancelling does not take the task out of the queue: it is still counted, together with the
  // 10-minute and the 31-second task.
  receiver.reset();
  EXPECT_EQ(3u, queue->GetNumberOfPendingTasks());

  // Before the interval has passed, idleness reclaims nothing.
  EXPECT_FALSE(controller_->source()->OnSystemIdle());
  EXPECT_EQ(3u, queue->GetNumberOfPendingTasks());

  clock_.Advance(TimeDelta::FromSeconds(31));
  controller_->RunUntilIdle();  // reads the clock: reclaiming is due
  EXPECT_EQ(2u, queue->GetNumberOfPendingTasks());
  // The run above took out the 31-second task, leaving two. This call drops the cancelled one, so
  // that only "far" is left; the result is still false, as dropping it gives the controller
  // nothing to run.
  EXPECT_FALSE(controller_->source()->OnSystemIdle());
  EXPECT_EQ(1u, queue->GetNumberOfPendingTasks());
  // Done for the next 30 s.
  Post(queue, "another", TimeDelta::FromMinutes(30));
  EXPECT_FALSE(controller_->source()->OnSystemIdle());
  EXPECT_EQ(2u, queue->GetNumberOfPendingTasks());
}

// The object-snapshot events of the debug category, as JSON.
std::vector<std::string> g_snapshots;

// Installed as a plain function pointer that cannot carry a context, which is why the results go
// into a global. Events of another phase, another name or without an argument are ignored.
void KeepSnapshot(trace_event::TraceEvent* event,
                  bool thread_will_flush,
                  trace_event::TraceEventHandle* handle) {
  if (event->phase() != TRACE_EVENT_PHASE_SNAPSHOT_OBJECT ||
      strcmp(event->name(), "SequenceManager") != 0 || !event->arg_size()) {
    return;
  }
  std::string json;
  event->arg_value(0).AppendAsJSON(event->arg_type(0), &json);
  g_snapshots.push_back(json);
}

TEST_F(SequenceManagerImplTest, SelectionsAreTracedAsStructuredSnapshots) {
  trace_event::TraceLog* log = trace_event::TraceLog::GetInstance();
  // The global keeps its contents between tests in one process, so earlier snapshots have to go
  // first.
  g_snapshots.clear();
  // Installed before tracing is enabled, so that the first selection already passes through it.
  log->SetAddTraceEventOverrides(&KeepSnapshot, nullptr, nullptr);
  log->SetEnabled(trace_event::TraceConfig(
                      "disabled-by-default-sequence_manager.debug", ""),
                  trace_event::TraceLog::RECORDING);
  scoped_refptr<TaskQueue> queue = CreateQueue("traced");
  Post(queue, "a");
  RunUntilIdle();
  // Recording stops before the override is removed, and the log is reset last, so that later tests
  // start with tracing off and leave g_snapshots alone.
  log->SetDisabled();
  log->SetAddTraceEventOverrides(nullptr, nullptr, nullptr);
  trace_event::TraceLog::ResetForTesting();

  // Must be an ASSERT: the test would otherwise go on to index an empty vector.
  ASSERT_FALSE(g_snapshots.empty());
  std::unique_ptr<Value> snapshot = JSONReader::Read(g_snapshots[0]);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ("traced", *snapshot->FindStringKey("selected_queue"));
  EXPECT_EQ("traced", *snapshot->FindListKey("active_queues")
                           ->GetList()[0]
                           .FindStringKey("name"));
  EXPECT_TRUE(snapshot->FindDictKey("selector"));
}

TEST_F(SequenceManagerImplTest, DescribesItsQueuesAndTasksAsJson) {
  scoped_refptr<TaskQueue> queue = CreateQueue("described");
  Post(queue, "immediate");
  Post(queue, "delayed", TimeDelta::FromSeconds(1));
  queue->InsertFence(TaskQueue::InsertFencePosition::kNow);

  // No selection has run yet, so both tasks still sit in the incoming queues where posting put
  // them. That is why each size below is 1.
  std::unique_ptr<Value> description =
      JSONReader::Read(manager_->DescribeAllPendingTasks());
  ASSERT_TRUE(description);
  const Value* active = description->FindListKey("active_queues");
  ASSERT_TRUE(active);
  ASSERT_EQ(1u, active->GetList().size());
  const Value& entry = active->GetList()[0];
  EXPECT_EQ("described", *entry.FindStringKey("name"));
  EXPECT_EQ("normal", *entry.FindStringKey("priority"));
  EXPECT_EQ(1, *entry.FindIntKey("any_thread_.immediate_incoming_queuesize"));
  EXPECT_EQ(1, *entry.FindIntKey("delayed_incoming_queue_size"));
  EXPECT_TRUE(entry.FindDoubleKey("current_fence"));
  EXPECT_EQ(1u,
            entry.FindListKey("immediate_incoming_queue")->GetList().size());
  // With no native work handle alive, the most urgent entry is the permanent best-effort one.
  EXPECT_EQ("best_effort", *description->FindStringKey("native_work_priority"));
  const Value* time_domains = description->FindListKey("time_domains");
  ASSERT_EQ(1u, time_domains->GetList().size());
  EXPECT_EQ("RealTimeDomain",
            *time_domains->GetList()[0].FindStringKey("name"));
  // Only the delayed task needs a wake-up from the time domain; the immediate one adds nothing to
  // this count.
  EXPECT_EQ(1,
            *time_domains->GetList()[0].FindIntKey("registered_delay_count"));
}

// Only tasks of monitored queues make the system count as busy, so "other" leaves the bit at true.
// After "monitored" has run, the first read gives false and resets the state, and the second gives
// true.
TEST_F(SequenceManagerImplTest, QuiescenceBitClearsOnRead) {
  scoped_refptr<TaskQueue> monitored = manager_->CreateTaskQueue(
      TaskQueue::Spec("monitored").SetShouldMonitorQuiescence(true));
  scoped_refptr<TaskQueue> other = CreateQueue("other");
  Post(other, "other");
  controller_->RunUntilIdle();
  EXPECT_TRUE(manager_->GetAndClearSystemIsQuiescentBit());
  Post(monitored, "monitored");
  controller_->RunUntilIdle();
  EXPECT_FALSE(manager_->GetAndClearSystemIsQuiescentBit());
  EXPECT_TRUE(manager_->GetAndClearSystemIsQuiescentBit());
}

TEST_F(SequenceManagerImplTest, QueueTimeIsRecordedOnlyWhileAsked) {
  scoped_refptr<TaskQueue> queue = CreateQueue("queue");
  std::vector<TimeTicks> queue_times;
  auto record = [](std::vector<TimeTicks>* queue_times) {
    queue_times->push_back(TaskAnnotator::CurrentTaskForThread()->queue_time);
  };
  queue->GetTaskRunner()->PostTask(FROM_HERE, BindOnce(record, &queue_times));
  // The setting takes effect when a task is posted, not when it runs: the task posted above keeps
  // a null queue time although it runs while recording is on.
  manager_->SetAddQueueTimeToTasks(1);
  const TimeTicks posted_at = clock_.NowTicks();
  queue->GetTaskRunner()->PostTask(FROM_HERE, BindOnce(record, &queue_times));
  // Separates the run from the post by a second, so that a queue time taken at the start of the
  // task would not equal posted_at.
  clock_.Advance(TimeDelta::FromSeconds(1));
  controller_->RunUntilIdle();
  EXPECT_EQ(std::vector<TimeTicks>({TimeTicks(), posted_at}), queue_times);
}

class DestructionObserver : public MessageLoopCurrent::DestructionObserver {
 public:
  explicit DestructionObserver(bool* told) : told_(told) {}
  void WillDestroyCurrentMessageLoop() override { *told_ = true; }

 private:
  bool* const told_;
};

TEST_F(SequenceManagerImplTest, DestructionDropsPendingTasksAndRefusesPosts) {
  scoped_refptr<TaskQueue> queue = CreateQueue("queue");
  bool destroyed = false;
  // Owned() ties this object to the callback, so its destructor shows that the pending callback
  // itself was destroyed, not merely left unrun.
  struct Witness {
    explicit Witness(bool* destroyed) : destroyed(destroyed) {}
    ~Witness() { *destroyed = true; }
    bool* destroyed;
  };
  queue->GetTaskRunner()->PostDelayedTask(
      FROM_HERE,
      BindOnce([](Witness*) { ADD_FAILURE() << "ran"; },
               Owned(new Witness(&destroyed))),
      TimeDelta::FromSeconds(1));
  Post(queue, "never");
  bool told = false;
  DestructionObserver observer(&told);
  // Needs no removal, unlike the observers of other tests: the manager holding the pointer is
  // destroyed before the observer.
  manager_->AddDestructionObserver(&observer);

  manager_.reset();
  EXPECT_TRUE(told);
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(log_.empty());
  // The handle and its runner survive the manager, and posting through them must fail with false
  // rather than reach into the destroyed manager.
  EXPECT_FALSE(queue->GetTaskRunner()->PostTask(FROM_HERE, BindOnce([] {})));
  // The handle answers as for a shut-down queue once shut down.
  queue->ShutdownTaskQueue();
  EXPECT_TRUE(queue->IsEmpty());
}

TEST_F(SequenceManagerImplTest, SamplesNoCpuTimeUnlessRandomisedSamplingIsOn) {
  EXPECT_EQ(0, manager_->GetMetricRecordingSettings()
                   .task_sampling_rate_for_recording_cpu_time);
  std::unique_ptr<SequenceManager> sampling =
      CreateUnboundSequenceManager(SequenceManager::Settings::Builder()
                                       .SetRandomisedSamplingEnabled(true)
                                       .Build());
  const double rate = sampling->GetMetricRecordingSettings()
                          .task_sampling_rate_for_recording_cpu_time;
  // The same settings may lead to either rate, so both are accepted; any other value is printed.
  EXPECT_TRUE(rate == 0.01 || rate == 1.0) << rate;
}

// A domain with a clock of its own, moved by the test.
class ManualTimeDomain : public TimeDomain {
 public:
  LazyNow CreateLazyNow() const override { return LazyNow(now_); }
  TimeTicks Now() const override { return now_; }
  // Gives no value when no wake-up is scheduled, and never a negative one: with a wake-up at 11 s
  // and the time at 20 s the result is zero, not -9 s.
  std::optional<TimeDelta> DelayTillNextTask(LazyNow* lazy_now) override {
    std::optional<TimeTicks> next = NextScheduledRunTime();
    if (!next)
      return std::nullopt;
    return std::max(TimeDelta(), *next - lazy_now->Now());
  }
  // Refuses to skip ahead, so time in this domain passes only when a test changes now_.
  bool MaybeFastForwardToNextTask(bool quit_when_idle_requested) override {
    return false;
  }
  const char* GetName() const override { return "ManualTimeDomain"; }

  // Counts the call and then forwards it; the override would otherwise cut off the base class's
  // own registration.
  void OnRegisterWithSequenceManager(
      SequenceManagerImpl* sequence_manager) override {
    ++registrations;
    TimeDomain::OnRegisterWithSequenceManager(sequence_manager);
  }

  TimeTicks now_ = TimeTicks() + TimeDelta::FromSeconds(1);
  int registrations = 0;
};

TEST_F(SequenceManagerImplTest, QueuesOnAnotherDomainRipenByItsClock) {
  ManualTimeDomain domain;
  manager_->RegisterTimeDomain(&domain);
  manager_->RegisterTimeDomain(&domain);
  // The hook runs on each registration, repeated or not, while the manager's set of domains holds
  // the pointer once.
  EXPECT_EQ(2, domain.registrations);
  scoped_refptr<TaskQueue> queue = manager_->CreateTaskQueue(
      TaskQueue::Spec("manual").SetTimeDomain(&domain));
  // Due at 11 s on the domain's clock, which starts at 1 s.
  Post(queue, "manual", TimeDelta::FromSeconds(10));
  // The manager's own clock moving does not ripen it.
  clock_.Advance(TimeDelta::FromSeconds(20));
  controller_->RunUntilIdle();
  EXPECT_TRUE(log_.empty());
  domain.now_ += TimeDelta::FromSeconds(10);
  controller_->RunUntilIdle();
  EXPECT_EQ(std::vector<std::string>({"manual"}), log_);
  // Registered twice, kept once.
  std::unique_ptr<Value> description =
      JSONReader::Read(manager_->DescribeAllPendingTasks());
  EXPECT_EQ(2u, description->FindListKey("time_domains")->GetList().size());
  // The queue goes before its domain is unregistered, and the domain must be unregistered before
  // it leaves the stack, as the manager lives on and holds a plain pointer to it.
  queue->ShutdownTaskQueue();
  manager_->UnregisterTimeDomain(&domain);
}

TEST_F(SequenceManagerImplTest, QueueMovedToAnotherDomainTakesItsWakeUpAlong) {
  ManualTimeDomain domain;
  manager_->RegisterTimeDomain(&domain);
  scoped_refptr<TaskQueue> queue = CreateQueue("moving");
  // The run time is fixed here, from the real-time domain's clock: 5 s after clock_'s present
  // reading.
  Post(queue, "moved", TimeDelta::FromSeconds(5));
  EXPECT_EQ(1u, manager_->GetRealTimeDomain()->NumberOfScheduledWakeUps());
  // The wake-up has to leave the old domain as well as enter the new one; otherwise the old domain
  // would keep a wake-up for a queue it no longer serves.
  queue->SetTimeDomain(&domain);
  EXPECT_EQ(&domain, queue->GetTimeDomain());
  EXPECT_EQ(0u, manager_->GetRealTimeDomain()->NumberOfScheduledWakeUps());
  EXPECT_EQ(1u, domain.NumberOfScheduledWakeUps());
  // The run time stays what it was; the new domain's clock decides when it
  // is reached.
  domain.now_ = clock_.NowTicks() + TimeDelta::FromSeconds(5);
  // clock_ itself was never advanced, so the task can run only because the new domain's clock has
  // reached its run time.
  controller_->RunUntilIdle();
  EXPECT_EQ(std::vector<std::string>({"moved"}), log_);
  queue->ShutdownTaskQueue();
  manager_->UnregisterTimeDomain(&domain);
}

// The statement runs in a child process, so the broken sentinel stays there and the fixture can
// destroy its own manager normally. The pattern escapes the parentheses to match them literally in
// the failure message.
TEST_F(SequenceManagerImplTest, BrokenSentinelIsFatalAtTheNextSelection) {
  EXPECT_DEATH(
      {
        SequenceManagerTestPeer::BreakSentinel(manager_.get());
        manager_->SelectNextTask();
      },
      "Validate\\(\\)");
}

// What a task saw of the thread's tokens.
struct SeenTokens {
  // Reads the tokens of the calling thread at the time of the call, so it has to run inside the
  // task whose tokens are wanted.
  void Record() {
    sequence = SequenceToken::GetForCurrentThread();
    task = TaskToken::GetForCurrentThread();
  }
  SequenceToken sequence;
  TaskToken task;
};

TEST(SequenceManagerTokensTest, EachTaskRunsAsATaskOfTheManagersSequence) {
  std::unique_ptr<SequenceManager> manager =
      CreateSequenceManagerOnCurrentThreadWithPump(
          MessagePump::Create(MessagePumpType::DEFAULT),
          SequenceManager::Settings::Builder().Build());
  scoped_refptr<TaskQueue> queue =
      manager->CreateTaskQueue(TaskQueue::Spec("default_tq"));
  manager->SetDefaultTaskRunner(queue->GetTaskRunner());
  scoped_refptr<TaskQueue> other =
      manager->CreateTaskQueue(TaskQueue::Spec("other"));

  SeenTokens first, nested, after_nested, later;
  // A pointer, because the checker must be constructed inside the first task in order to bind to
  // that task's sequence.
  std::unique_ptr<ThreadCheckerImpl> checker;
  bool checked_in_later_task = false;
  queue->GetTaskRunner()->PostTask(
      FROM_HERE,
      BindOnce(
          [](SeenTokens* first, SeenTokens* nested, SeenTokens* after_nested,
             std::unique_ptr<ThreadCheckerImpl>* checker,
             scoped_refptr<TaskQueue> other) {
            first->Record();
            *checker = std::make_unique<ThreadCheckerImpl>();
            other->GetTaskRunner()->PostTask(
                FROM_HERE, BindOnce(&SeenTokens::Record, Unretained(nested)));
            // A nested RunLoop runs posted tasks only when it is of this type; with the default
            // type the task for `nested` would wait until the outer task had ended.
            RunLoop(RunLoop::Type::kNestableTasksAllowed).RunUntilIdle();
            after_nested->Record();
          },
          &first, &nested, &after_nested, &checker, other));
  RunLoop().RunUntilIdle();
  // Must follow the first loop: checker.get() is evaluated while binding, and the checker exists
  // only once the first task has run.
  other->GetTaskRunner()->PostTask(
      FROM_HERE,
      BindOnce(
          [](SeenTokens* later, ThreadCheckerImpl* checker, bool* checked) {
            later->Record();
            *checked = checker->CalledOnValidThread();
          },
          &later, checker.get(), &checked_in_later_task));
  RunLoop().RunUntilIdle();

  // One sequence for every queue of the manager, a task token per task.
  EXPECT_TRUE(first.sequence.IsValid());
  EXPECT_EQ(first.sequence, nested.sequence);
  EXPECT_EQ(first.sequence, later.sequence);
  EXPECT_TRUE(first.task.IsValid());
  EXPECT_NE(first.task, nested.task);
  EXPECT_NE(first.task, later.task);
  // The task that ran a nested loop is itself again after it.
  EXPECT_EQ(first.sequence, after_nested.sequence);
  EXPECT_EQ(first.task, after_nested.task);
  // Outside the tasks, no sequence runs.
  EXPECT_FALSE(SequenceToken::GetForCurrentThread().IsValid());
  EXPECT_FALSE(TaskToken::GetForCurrentThread().IsValid());

  // A checker bound inside a task passes in later tasks of the sequence on
  // its thread, and not outside the sequence.
  EXPECT_TRUE(checked_in_later_task);
  EXPECT_FALSE(checker->CalledOnValidThread());

  other->ShutdownTaskQueue();
  queue->ShutdownTaskQueue();
}

}  // namespace
}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
