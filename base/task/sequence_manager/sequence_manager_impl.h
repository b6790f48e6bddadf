// SequenceManagerImpl: the sequence manager (sequence_manager.h) and the
// SequencedTaskSource that its thread controller pulls tasks from. Besides
// the public interface it offers what its queues, time domains and
// controller need: enqueue orders, reload flags, wake-up requests and the
// selector.
#ifndef BASE_TASK_SEQUENCE_MANAGER_SEQUENCE_MANAGER_IMPL_H_
#define BASE_TASK_SEQUENCE_MANAGER_SEQUENCE_MANAGER_IMPL_H_

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "base/containers/circular_deque.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/message_loop/message_loop_current.h"
#include "base/observer_list.h"
#include "base/run_loop.h"
#include "base/task/sequence_manager/associated_thread_id.h"
#include "base/task/sequence_manager/atomic_flag_set.h"
#include "base/task/sequence_manager/enqueue_order_generator.h"
#include "base/task/sequence_manager/handed_over_queues.h"
#include "base/task/sequence_manager/sequence_manager.h"
#include "base/task/sequence_manager/sequenced_task_source.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/sequence_manager/task_queue_selector.h"
#include "base/task/sequence_manager/tasks.h"
#include "base/task/sequence_manager/work_queue.h"
#include "base/threading/sequence_token.h"

namespace base {
namespace trace_event {
class TracedValue;
}  // namespace trace_event

namespace debug {
struct CrashKeyString;
}  // namespace debug

namespace sequence_manager {
namespace internal {

class RealTimeDomain;
class TaskQueueImpl;
class ThreadController;

class SequenceManagerImpl : public SequenceManager,
                            public SequencedTaskSource,
                            public TaskQueueSelector::Observer,
                            public RunLoop::NestingObserver {
 public:
  // The value of the memory-corruption sentinel of a live manager.
  static constexpr uint32_t kMemoryCorruptionSentinelValue = 0xDEADBEEF;

  ~SequenceManagerImpl() override;

  // The calling thread's manager, null when it runs none (or runs one
  // driven through another manager's runner).
  static SequenceManagerImpl* GetCurrent();

  static std::unique_ptr<SequenceManagerImpl> CreateOnCurrentThread(
      SequenceManager::Settings settings);
  static std::unique_ptr<SequenceManagerImpl> CreateUnbound(
      SequenceManager::Settings settings);
  // For tests that drive the manager through a controller of their own.
  static std::unique_ptr<SequenceManagerImpl> CreateUnboundWithController(
      std::unique_ptr<ThreadController> controller,
      SequenceManager::Settings settings);

  // SequenceManager:
  void BindToCurrentThread() override;
  scoped_refptr<SequencedTaskRunner> GetTaskRunnerForCurrentTask() override;
  void BindToMessagePump(std::unique_ptr<MessagePump> message_pump) override;
  void SetObserver(SequenceManager::Observer* observer) override;
  void AddTaskTimeObserver(TaskTimeObserver* task_time_observer) override;
  void RemoveTaskTimeObserver(TaskTimeObserver* task_time_observer) override;
  void RegisterTimeDomain(TimeDomain* time_domain) override;
  void UnregisterTimeDomain(TimeDomain* time_domain) override;
  TimeDomain* GetRealTimeDomain() const override;
  const TickClock* GetTickClock() const override;
  TimeTicks NowTicks() const override;
  void SetDefaultTaskRunner(
      scoped_refptr<SingleThreadTaskRunner> task_runner) override;
  void ReclaimMemory() override;
  bool GetAndClearSystemIsQuiescentBit() override;
  void SetWorkBatchSize(int work_batch_size) override;
  void SetTimerSlack(TimerSlack timer_slack) override;
  void EnableCrashKeys(const char* async_stack_crash_key) override;
  const MetricRecordingSettings& GetMetricRecordingSettings() const override;
  bool IsIdleForTesting() override;
  size_t GetPendingTaskCountForTesting() const override;
  std::string DescribeAllPendingTasks() const override;
  std::unique_ptr<NativeWorkHandle> OnNativeWorkPending(
      TaskQueue::QueuePriority priority) override;
  void AddTaskObserver(TaskObserver* task_observer) override;
  void RemoveTaskObserver(TaskObserver* task_observer) override;

  // SequencedTaskSource:
  Task* SelectNextTask() override;
  void DidRunTask() override;
  TimeDelta DelayTillNextTask(LazyNow* lazy_now) override;
  bool HasPendingHighResolutionTasks() override;
  bool OnSystemIdle() override;

  // TaskQueueSelector::Observer:
  void OnTaskQueueEnabled(TaskQueueImpl* queue) override;

  // RunLoop::NestingObserver:
  void OnBeginNestedRunLoop() override;
  void OnExitNestedRunLoop() override;

  void BindToCurrentThreadWithPump(std::unique_ptr<MessagePump> pump);

  // Destruction observers hear WillDestroyCurrentMessageLoop.
  void AddDestructionObserver(
      MessageLoopCurrent::DestructionObserver* destruction_observer);
  void RemoveDestructionObserver(
      MessageLoopCurrent::DestructionObserver* destruction_observer);

  // While non-zero, every post records its queue time.
  void SetAddQueueTimeToTasks(int enable);
  bool GetAddQueueTimeToTasks() const {
    return add_queue_time_to_tasks_.load(std::memory_order_relaxed) != 0;
  }

  void SetTaskExecutionAllowed(bool allowed);
  bool IsTaskExecutionAllowed() const;
  MessagePump* GetMessagePump() const;
  void SetTaskRunner(scoped_refptr<SingleThreadTaskRunner> task_runner);
  scoped_refptr<SingleThreadTaskRunner> GetTaskRunnerFromController() const;
  bool IsBoundToCurrentThread() const;
  bool IsType(MessagePumpType type) const;
  MessagePumpType GetType() const;
  TaskQueueImpl* GetCurrentTaskQueue() const;
  WeakPtr<SequenceManagerImpl> GetWeakPtr();
  bool HasTasks();
  void DeletePendingTasks();

  // For the queues.
  EnqueueOrder GetNextSequenceNumber() {
    return enqueue_order_generator_.GenerateNext();
  }
  void ScheduleWork();
  void SetNextDelayedDoWork(LazyNow* lazy_now, TimeTicks run_time);
  void WillQueueTask(Task* pending_task, const char* task_queue_name);
  AtomicFlagSet::AtomicFlag GetFlagToRequestReloadForEmptyQueue(
      TaskQueueImpl* task_queue);
  void SetAsyncStackCrashKey(const PendingTask& task);
  TaskQueueSelector* selector() { return &main_thread_only().selector; }
  const scoped_refptr<AssociatedThreadId>& associated_thread() const {
    return associated_thread_;
  }
  const Settings& settings() const { return settings_; }

  // Takes a queue out of service: it is unregistered at once and deleted
  // once nothing refers to it any more.
  void UnregisterTaskQueue(std::unique_ptr<TaskQueueImpl> task_queue);
  // Keeps a queue whose handle went away running until it is empty.
  void InsertIntoQueueSet(std::unique_ptr<TaskQueueImpl> task_queue);
  // Where handles released on other threads leave their queues.
  const scoped_refptr<HandedOverQueues>& handed_over_queues() const {
    return handed_over_queues_;
  }

  // The manager's state: its queues (verbose: with their tasks), the
  // selector, the selected work queue, the native work and the time
  // domains.
  void AsValueWithSelectorResult(WorkQueue* selected_work_queue,
                                 bool force_verbose,
                                 trace_event::TracedValue* state) const;
  std::unique_ptr<trace_event::TracedValue> AsValueWithSelectorResultTraced(
      WorkQueue* selected_work_queue,
      bool force_verbose) const;

 protected:
  SequenceManagerImpl(std::unique_ptr<ThreadController> controller,
                      SequenceManager::Settings settings);

  std::unique_ptr<TaskQueueImpl> CreateTaskQueueImpl(
      const TaskQueue::Spec& spec) override;

 private:
  class NativeWorkHandleImpl;
  friend class NativeWorkHandleImpl;
  friend class SequenceManagerTestPeer;

  struct DeferredNonNestableTask {
    Task task;
    TaskQueueImpl* task_queue;
    WorkQueue::QueueType work_queue_type;
  };

  struct ExecutingTask {
    // Takes the front task of `work_queue` straight into place: a task is
    // moved once on its way from the work queue to the stack.
    ExecutingTask(WorkQueue* work_queue,
                  TaskQueueImpl* task_queue,
                  TaskQueue::TaskTiming task_timing,
                  const SequenceToken& sequence_token);

    Task pending_task;
    TaskQueueImpl* task_queue;
    // The queue may be deleted while its task runs.
    const char* task_queue_name;
    TaskQueue::TaskTiming task_timing;
    TaskQueue::QueuePriority priority;
    TaskType task_type;
    // From selection until DidRunTask the thread runs a task of the
    // manager's sequence; thread and sequence checks inside it rely on it.
    ScopedSetSequenceTokenForCurrentThread sequence_token_scope;
  };

  struct MainThreadOnly {
    explicit MainThreadOnly(const scoped_refptr<AssociatedThreadId>& thread,
                            const SequenceManager::Settings& settings);
    ~MainThreadOnly();

    int nesting_depth = 0;
    circular_deque<DeferredNonNestableTask> non_nestable_task_queue;
    debug::CrashKeyString* async_stack_crash_key = nullptr;
    // Filled by hand at every task start: no allocation on that path.
    char async_stack_buffer[64] = {};

    std::mt19937_64 random_generator;
    std::uniform_real_distribution<double> uniform_distribution;

    TaskQueueSelector selector;
    ObserverList<TaskObserver> task_observers;
    ObserverList<TaskTimeObserver> task_time_observers;
    std::set<TimeDomain*> time_domains;
    std::unique_ptr<RealTimeDomain> real_time_domain;

    bool memory_reclaim_scheduled = false;
    TimeTicks next_time_to_reclaim_memory;

    std::set<TaskQueueImpl*> active_queues;
    std::map<TaskQueueImpl*, std::unique_ptr<TaskQueueImpl>>
        queues_to_gracefully_shutdown;
    std::map<TaskQueueImpl*, std::unique_ptr<TaskQueueImpl>> queues_to_delete;

    bool task_was_run_on_quiescence_monitored_queue = false;
    bool nesting_observer_registered = false;

    // Innermost running task at the back.
    std::deque<ExecutingTask> task_execution_stack;

    SequenceManager::Observer* observer = nullptr;
    ObserverList<MessageLoopCurrent::DestructionObserver> destruction_observers;

    // Always holds one best-effort entry, plus one per live handle.
    std::multiset<TaskQueue::QueuePriority> pending_native_work;
  };

  MainThreadOnly& main_thread_only() { return main_thread_only_; }
  const MainThreadOnly& main_thread_only() const { return main_thread_only_; }

  void CompleteInitializationOnBoundThread();
  void ReloadEmptyWorkQueues();
  void MoveReadyDelayedTasksToWorkQueues(LazyNow* lazy_now);
  void RemoveAllCanceledTasksFromFrontOfWorkQueues();
  void DeleteRetiredQueues();
  // Moves the queues handed over from other threads into graceful shutdown.
  void TakeHandedOverQueues();
  void MaybeReclaimMemory();
  TimeDelta GetNextWakeUpDelay(LazyNow* lazy_now) const;
  bool MayRunTaskOfPriority(TaskQueue::QueuePriority priority) const;
  TaskQueue::TaskTiming InitializeTaskTiming(TaskQueueImpl* task_queue);
  bool ShouldRecordTaskTiming(const TaskQueueImpl* task_queue) const;
  bool ShouldRecordCPUTimeForTask();
  void NotifyWillProcessTask(ExecutingTask* executing_task, LazyNow* lazy_now);
  void NotifyDidProcessTask(ExecutingTask* executing_task, LazyNow* lazy_now);
  void ReclaimMemoryFromQueue(
      TaskQueueImpl* queue,
      std::map<TimeDomain*, TimeTicks>* time_domain_now);
  bool Validate() const {
    return memory_corruption_sentinel_ == kMemoryCorruptionSentinelValue;
  }

  const scoped_refptr<AssociatedThreadId> associated_thread_;
  EnqueueOrderGenerator enqueue_order_generator_;
  const std::unique_ptr<ThreadController> controller_;
  const Settings settings_;
  const MetricRecordingSettings metric_recording_settings_;
  // Read on every post, from any thread.
  std::atomic<int> add_queue_time_to_tasks_;
  AtomicFlagSet empty_queues_to_reload_;
  const scoped_refptr<HandedOverQueues> handed_over_queues_;
  // Every queue of the manager runs on its one thread: one sequence.
  const SequenceToken sequence_token_;
  uint32_t memory_corruption_sentinel_ = kMemoryCorruptionSentinelValue;
  MainThreadOnly main_thread_only_;
  WeakPtrFactory<SequenceManagerImpl> weak_factory_{this};
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_SEQUENCE_MANAGER_IMPL_H_
