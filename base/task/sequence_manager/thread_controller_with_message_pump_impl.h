// ThreadControllerWithMessagePumpImpl: the thread controller that owns a
// message pump. It is the pump's delegate (the pump calls DoWork, which
// runs a batch of tasks and says when the next is due), the thread's
// RunLoop::Delegate (every RunLoop on the thread runs the pump through it)
// and the keeper of the thread's ThreadTaskRunnerHandle. A WorkDeduplicator
// keeps redundant cross-thread wake-ups away from the pump.
#ifndef BASE_TASK_SEQUENCE_MANAGER_THREAD_CONTROLLER_WITH_MESSAGE_PUMP_IMPL_H_
#define BASE_TASK_SEQUENCE_MANAGER_THREAD_CONTROLLER_WITH_MESSAGE_PUMP_IMPL_H_

#include <memory>
#include <optional>

#include "base/memory/scoped_refptr.h"
#include "base/message_loop/message_pump.h"
#include "base/run_loop.h"
#include "base/synchronization/lock.h"
#include "base/task/common/task_annotator.h"
#include "base/task/sequence_manager/sequence_manager.h"
#include "base/task/sequence_manager/thread_controller.h"
#include "base/task/sequence_manager/work_deduplicator.h"
#include "base/thread_annotations.h"
#include "base/threading/hang_watcher.h"
#include "base/threading/sequence_local_storage_map.h"
#include "base/time/time.h"

namespace base {

struct Feature;
class ThreadTaskRunnerHandle;
class WorkIdProvider;

namespace sequence_manager {
namespace internal {

// Whether the controller should follow the power monitor; off by default.
// Declared so that experiments can turn it on; nothing acts on it yet.
extern const Feature kUsePowerMonitorWithThreadController;

class ThreadControllerWithMessagePumpImpl : public ThreadController,
                                            public MessagePump::Delegate,
                                            public RunLoop::Delegate,
                                            public RunLoop::NestingObserver {
 public:
  // Not bound to any thread yet; its clock is the settings' clock.
  static std::unique_ptr<ThreadControllerWithMessagePumpImpl> CreateUnbound(
      const SequenceManager::Settings& settings);

  // The state of kUsePowerMonitorWithThreadController in the installed
  // feature list.
  static bool IsPowerMonitorFeatureEnabled();

  ThreadControllerWithMessagePumpImpl(
      const ThreadControllerWithMessagePumpImpl&) = delete;
  ThreadControllerWithMessagePumpImpl& operator=(
      const ThreadControllerWithMessagePumpImpl&) = delete;
  ~ThreadControllerWithMessagePumpImpl() override;

  // ThreadController:
  void SetWorkBatchSize(int work_batch_size) override;
  void WillQueueTask(PendingTask* pending_task,
                     const char* task_queue_name) override;
  void ScheduleWork() override;
  void SetNextDelayedDoWork(LazyNow* lazy_now, TimeTicks run_time) override;
  void SetSequencedTaskSource(SequencedTaskSource* task_source) override;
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

  // MessagePump::Delegate:
  void BeforeDoInternalWork() override;
  void BeforeWait() override;
  MessagePump::Delegate::NextWorkInfo DoWork() override;
  bool DoIdleWork() override;

  // RunLoop::NestingObserver:
  void OnBeginNestedRunLoop() override;
  void OnExitNestedRunLoop() override;

 protected:
  explicit ThreadControllerWithMessagePumpImpl(
      const SequenceManager::Settings& settings);

 private:
  // RunLoop::Delegate:
  void Run(bool application_tasks_allowed, TimeDelta timeout) override;
  void Quit() override;
  void EnsureWorkScheduled() override;

  // At the outermost Run only (a nested loop is covered by the outer
  // scope): a fresh 10-second hang deadline for the work that begins.
  void RestartHangWatchScopeIfOutermost();
  void EndHangWatchScopeIfOutermost();

  // Runs up to a batch of tasks; returns the delay till the next one.
  TimeDelta DoWorkImpl(LazyNow* continuation_lazy_now);
  void InitializeThreadTaskRunnerHandle()
      EXCLUSIVE_LOCKS_REQUIRED(task_runner_lock_);

  struct MainThreadOnly {
    MainThreadOnly();
    ~MainThreadOnly();

    SequencedTaskSource* task_source = nullptr;
    RunLoop::NestingObserver* nesting_observer = nullptr;
    std::unique_ptr<ThreadTaskRunnerHandle> thread_task_runner_handle;
    // Set by Quit, cleared when a Run starts and ends: the running batch
    // stops after its current task.
    bool quit_pending = false;
    int work_batch_size = 1;
    // How many Run calls are in progress on this thread.
    int runloop_count = 0;
    // The exact time of the next delayed DoWork; the maximum for none.
    TimeTicks next_delayed_do_work = TimeTicks::Max();
    // The innermost Run's time-out; the maximum for none.
    TimeTicks quit_runloop_after = TimeTicks::Max();
    // False while a task runs: a nested loop that does not allow
    // application tasks leaves them queued.
    bool task_execution_allowed = true;
  };

  MainThreadOnly& main_thread_only() { return main_thread_only_; }
  const MainThreadOnly& main_thread_only() const { return main_thread_only_; }

  const scoped_refptr<AssociatedThreadId> associated_thread_;
  MainThreadOnly main_thread_only_;

  // Other threads ask for the default runner.
  mutable Lock task_runner_lock_;
  scoped_refptr<SingleThreadTaskRunner> task_runner_
      GUARDED_BY(task_runner_lock_);

  WorkDeduplicator work_deduplicator_;
  std::unique_ptr<MessagePump> pump_;
  TaskAnnotator task_annotator_;
  const TickClock* const time_source_;
  // The thread's, taken at binding.
  WorkIdProvider* work_id_provider_ = nullptr;

  base::internal::SequenceLocalStorageMap sequence_local_storage_map_;
  std::unique_ptr<
      base::internal::ScopedSetSequenceLocalStorageMapForCurrentThread>
      scoped_set_sequence_local_storage_map_for_current_thread_;

  // Open while the outermost loop does work; the thread is not watched
  // while it waits. Last, so that it ends first when the controller goes.
  std::optional<HangWatchScope> hang_watch_scope_;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_THREAD_CONTROLLER_WITH_MESSAGE_PUMP_IMPL_H_
