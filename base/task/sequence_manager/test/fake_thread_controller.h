// FakeThreadController: a thread controller for tests that drive a
// SequenceManagerImpl by hand. It records what the manager asks of it
// (immediate and delayed wake-ups) instead of making a thread call back;
// the test selects and runs the tasks itself:
//
//   auto* controller = new FakeThreadController(&clock);
//   auto manager = SequenceManagerImpl::CreateUnboundWithController(
//       std::unique_ptr<ThreadController>(controller), settings);
//   manager->BindToCurrentThread();
//   ...
//   while (controller->RunNextTask()) {}
#ifndef BASE_TASK_SEQUENCE_MANAGER_TEST_FAKE_THREAD_CONTROLLER_H_
#define BASE_TASK_SEQUENCE_MANAGER_TEST_FAKE_THREAD_CONTROLLER_H_

#include <memory>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/message_loop/message_pump.h"
#include "base/pending_task.h"
#include "base/task/common/task_annotator.h"
#include "base/task/sequence_manager/associated_thread_id.h"
#include "base/task/sequence_manager/lazy_now.h"
#include "base/task/sequence_manager/sequenced_task_source.h"
#include "base/task/sequence_manager/tasks.h"
#include "base/task/sequence_manager/thread_controller.h"
#include "base/task/single_thread_task_runner.h"
#include "base/time/tick_clock.h"

namespace base {
namespace sequence_manager {
namespace internal {

// The manager owns the controller, so a test's raw pointer to it is good only while the manager
// lives. `source_` is used unchecked and has to be set before a task is selected or a delay is
// asked for.
class FakeThreadController : public ThreadController {
 public:
  // `clock` is not owned and has to outlive the controller. The thread id starts unbound;
  // BindToCurrentThread ties it to the calling thread.
  explicit FakeThreadController(const TickClock* clock)
      : clock_(clock),
        associated_thread_(AssociatedThreadId::CreateUnbound()) {}

  // Selects, runs and completes one task; false when none can run.
  bool RunNextTask() {
    // Null also when the tasks left are delayed and not yet due: the test has to move the clock
    // before they can be selected.
    Task* task = source_->SelectNextTask();
    if (!task)
      return false;
    annotator_.RunTask("FakeThreadController RunTask", task);
    // Completes the selection above, so it follows the run and precedes the next SelectNextTask.
    // It reads `source_` again, so a task run this way must not destroy the manager that owns this
    // controller.
    source_->DidRunTask();
    return true;
  }

  // Runs tasks until none can run; returns how many ran.
  int RunUntilIdle() {
    int count = 0;
    // Tasks posted by running tasks count too: two ready tasks, one of which posts a third, give
    // 3. A task that keeps reposting itself without a delay keeps this loop going.
    while (RunNextTask())
      ++count;
    return count;
  }

  TimeDelta DelayTillNextTask() {
    // A new LazyNow for each call, so that a clock moved between two calls shows in the result.
    LazyNow lazy_now(clock_);
    return source_->DelayTillNextTask(&lazy_now);
  }

  // Counts requests for work, not tasks run.
  int schedule_work_count() const { return schedule_work_count_; }
  const std::vector<TimeTicks>& delayed_do_work_times() const {
    return delayed_do_work_times_;
  }
  SequencedTaskSource* source() const { return source_; }
  RunLoop::NestingObserver* nesting_observer() const {
    return nesting_observer_;
  }

  // ThreadController:
  void SetWorkBatchSize(int work_batch_size) override {}
  void WillQueueTask(PendingTask* pending_task,
                     const char* task_queue_name) override {
    annotator_.WillQueueTask("FakeThreadController PostTask", pending_task,
                             task_queue_name);
  }
  void ScheduleWork() override { ++schedule_work_count_; }
  void SetNextDelayedDoWork(LazyNow* lazy_now, TimeTicks run_time) override {
    // Kept unfiltered in the order of the calls: repeated times and the maximum, which stands for
    // no delayed task, are recorded as well.
    delayed_do_work_times_.push_back(run_time);
  }
  void SetSequencedTaskSource(SequencedTaskSource* source) override {
    source_ = source;
  }
  void SetTimerSlack(TimerSlack timer_slack) override {}
  void BindToCurrentThread(std::unique_ptr<MessagePump> message_pump) override {
    // The pump is not kept: it is destroyed on return, and GetBoundMessagePump goes on returning
    // null.
    associated_thread_->BindToCurrentThread();
  }
  void SetTaskExecutionAllowed(bool allowed) override {}
  bool IsTaskExecutionAllowed() const override { return true; }
  MessagePump* GetBoundMessagePump() const override { return nullptr; }
  bool ShouldQuitRunLoopWhenIdle() override { return false; }
  bool RunsTasksInCurrentSequence() override {
    return associated_thread_->IsBoundToCurrentThread();
  }
  const TickClock* GetClock() override { return clock_; }
  void SetDefaultTaskRunner(
      scoped_refptr<SingleThreadTaskRunner> task_runner) override {
    default_task_runner_ = std::move(task_runner);
  }
  scoped_refptr<SingleThreadTaskRunner> GetDefaultTaskRunner() override {
    return default_task_runner_;
  }
  // Leaves no runner at all, whatever was set before.
  void RestoreDefaultTaskRunner() override { default_task_runner_ = nullptr; }
  void AddNestingObserver(RunLoop::NestingObserver* observer) override {
    // There is one slot: a second observer replaces the first. No RunLoop is involved, so a test
    // calls the observer itself through nesting_observer().
    nesting_observer_ = observer;
  }
  void RemoveNestingObserver(RunLoop::NestingObserver* observer) override {
    nesting_observer_ = nullptr;
  }
  const scoped_refptr<AssociatedThreadId>& GetAssociatedThread()
      const override {
    return associated_thread_;
  }

 private:
  const TickClock* const clock_;
  const scoped_refptr<AssociatedThreadId> associated_thread_;
  SequencedTaskSource* source_ = nullptr;
  RunLoop::NestingObserver* nesting_observer_ = nullptr;
  scoped_refptr<SingleThreadTaskRunner> default_task_runner_;
  TaskAnnotator annotator_;
  int schedule_work_count_ = 0;
  std::vector<TimeTicks> delayed_do_work_times_;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_TEST_FAKE_THREAD_CONTROLLER_H_
