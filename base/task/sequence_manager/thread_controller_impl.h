// ThreadControllerImpl: drives a sequence manager without a message pump of
// its own, by posting its DoWork as ordinary tasks to a task runner
// (normally the default runner of another manager already running on the
// same thread, the "funneled" manager), so that a second manager's queues
// are served from inside the first one's tasks.
#ifndef BASE_TASK_SEQUENCE_MANAGER_THREAD_CONTROLLER_IMPL_H_
#define BASE_TASK_SEQUENCE_MANAGER_THREAD_CONTROLLER_IMPL_H_

#include <memory>

#include "base/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/run_loop.h"
#include "base/task/common/task_annotator.h"
#include "base/task/sequence_manager/thread_controller.h"
#include "base/task/sequence_manager/work_deduplicator.h"
#include "base/time/time.h"

namespace base {
namespace sequence_manager {
namespace internal {

class SequenceManagerImpl;

class ThreadControllerImpl : public ThreadController,
                             public RunLoop::NestingObserver {
 public:
  // `funneled_sequence_manager` may be null, or have no default runner:
  // with no runner the controller runs nothing.
  static std::unique_ptr<ThreadControllerImpl> Create(
      SequenceManagerImpl* funneled_sequence_manager,
      const TickClock* time_source);

  ThreadControllerImpl(const ThreadControllerImpl&) = delete;
  ThreadControllerImpl& operator=(const ThreadControllerImpl&) = delete;
  // Invalidates its DoWork tasks still queued: they then do nothing.
  ~ThreadControllerImpl() override;

  // ThreadController:
  void SetWorkBatchSize(int work_batch_size) override;
  void WillQueueTask(PendingTask* pending_task,
                     const char* task_queue_name) override;
  void ScheduleWork() override;
  void SetNextDelayedDoWork(LazyNow* lazy_now, TimeTicks run_time) override;
  void SetSequencedTaskSource(SequencedTaskSource* sequence) override;
  void SetTimerSlack(TimerSlack timer_slack) override;
  void BindToCurrentThread(std::unique_ptr<MessagePump> message_pump) override;
  void SetTaskExecutionAllowed(bool allowed) override;
  bool IsTaskExecutionAllowed() const override;
  MessagePump* GetBoundMessagePump() const override;
  bool ShouldQuitRunLoopWhenIdle() override;
  bool RunsTasksInCurrentSequence() override;
  const TickClock* GetClock() override;
  void SetDefaultTaskRunner(
      scoped_refptr<SingleThreadTaskRunner> task_runner) override;
  scoped_refptr<SingleThreadTaskRunner> GetDefaultTaskRunner() override;
  void RestoreDefaultTaskRunner() override;
  void AddNestingObserver(RunLoop::NestingObserver* observer) override;
  void RemoveNestingObserver(RunLoop::NestingObserver* observer) override;
  const scoped_refptr<AssociatedThreadId>& GetAssociatedThread() const override;

  // RunLoop::NestingObserver:
  void OnBeginNestedRunLoop() override;
  void OnExitNestedRunLoop() override;

 protected:
  ThreadControllerImpl(SequenceManagerImpl* funneled_sequence_manager,
                       scoped_refptr<SingleThreadTaskRunner> task_runner,
                       const TickClock* time_source);

 private:
  enum class WorkType { kImmediate, kDelayed };

  void DoWork(WorkType work_type);
  // Cancels any delayed DoWork already posted and posts a new one.
  void PostDelayedDoWork(TimeDelta delay);
  void CancelDelayedDoWork();

  struct MainSequenceOnly {
    int nesting_depth = 0;
    int work_batch_size = 1;
    TimeTicks next_delayed_do_work = TimeTicks::Max();
  };

  SequenceManagerImpl* const funneled_sequence_manager_;
  const scoped_refptr<SingleThreadTaskRunner> task_runner_;
  RunLoop::NestingObserver* nesting_observer_ = nullptr;
  const scoped_refptr<AssociatedThreadId> associated_thread_;
  MainSequenceOnly main_sequence_only_;
  // The funneled manager's runner at creation, handed back on restore.
  scoped_refptr<SingleThreadTaskRunner> message_loop_task_runner_;
  const TickClock* const time_source_;
  RepeatingClosure immediate_do_work_closure_;
  // The delayed DoWork is bound through this factory: invalidating it
  // cancels the one posted, and destroying the controller cancels it too.
  WeakPtrFactory<ThreadControllerImpl> cancelable_delayed_do_work_factory_{
      this};
  SequencedTaskSource* sequence_ = nullptr;
  TaskAnnotator task_annotator_;
  WorkDeduplicator work_deduplicator_;
  WeakPtrFactory<ThreadControllerImpl> weak_factory_{this};
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_THREAD_CONTROLLER_IMPL_H_
