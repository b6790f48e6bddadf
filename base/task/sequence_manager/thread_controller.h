// ThreadController: connects a sequence manager to the thread that runs it.
// The manager asks for work now (from any thread) or at a given time; the
// controller makes the thread call back and runs tasks from the manager's
// SequencedTaskSource. ThreadControllerWithMessagePumpImpl owns a message
// pump; ThreadControllerImpl posts its work to another manager's runner.
#ifndef BASE_TASK_SEQUENCE_MANAGER_THREAD_CONTROLLER_H_
#define BASE_TASK_SEQUENCE_MANAGER_THREAD_CONTROLLER_H_

#include <memory>

#include "base/memory/scoped_refptr.h"
#include "base/message_loop/timer_slack.h"
#include "base/run_loop.h"
#include "base/time/time.h"

namespace base {

class MessagePump;
class SingleThreadTaskRunner;
class TickClock;
struct PendingTask;

namespace sequence_manager {

class LazyNow;

namespace internal {

class AssociatedThreadId;
class SequencedTaskSource;

class ThreadController {
 public:
  virtual ~ThreadController() = default;

  virtual void SetWorkBatchSize(int work_batch_size) = 0;

  // Called for every posted task once it has its sequence number.
  virtual void WillQueueTask(PendingTask* pending_task,
                             const char* task_queue_name) = 0;

  // Any thread: the source's work is done soon.
  virtual void ScheduleWork() = 0;

  // The next delayed task is due at `run_time` (the maximum: none).
  virtual void SetNextDelayedDoWork(LazyNow* lazy_now, TimeTicks run_time) = 0;

  virtual void SetSequencedTaskSource(SequencedTaskSource* source) = 0;
  virtual void SetTimerSlack(TimerSlack timer_slack) = 0;

  // Binds to the calling thread; a controller with a pump takes it.
  virtual void BindToCurrentThread(
      std::unique_ptr<MessagePump> message_pump) = 0;

  // Whether tasks may run inside a nested loop started from a task.
  virtual void SetTaskExecutionAllowed(bool allowed) = 0;
  virtual bool IsTaskExecutionAllowed() const = 0;

  virtual MessagePump* GetBoundMessagePump() const = 0;
  virtual bool ShouldQuitRunLoopWhenIdle() = 0;
  virtual bool RunsTasksInCurrentSequence() = 0;
  virtual const TickClock* GetClock() = 0;

  virtual void SetDefaultTaskRunner(
      scoped_refptr<SingleThreadTaskRunner> task_runner) = 0;
  virtual scoped_refptr<SingleThreadTaskRunner> GetDefaultTaskRunner() = 0;
  virtual void RestoreDefaultTaskRunner() = 0;

  virtual void AddNestingObserver(RunLoop::NestingObserver* observer) = 0;
  virtual void RemoveNestingObserver(RunLoop::NestingObserver* observer) = 0;

  virtual const scoped_refptr<AssociatedThreadId>& GetAssociatedThread()
      const = 0;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_THREAD_CONTROLLER_H_
