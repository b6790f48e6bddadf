// SequenceManager: the task scheduler of one thread. It owns the thread's
// task queues, picks the next task by priority and age, turns delayed tasks
// into ready ones, and drives the thread through a thread controller and
// its message pump:
//
//   std::unique_ptr<SequenceManager> manager =
//       CreateSequenceManagerOnCurrentThreadWithPump(
//           MessagePump::Create(MessagePumpType::DEFAULT),
//           SequenceManager::Settings::Builder().Build());
//   scoped_refptr<TaskQueue> queue =
//       manager->CreateTaskQueue(TaskQueue::Spec("default_tq"));
//   manager->SetDefaultTaskRunner(queue->GetTaskRunner());
//   RunLoop().Run();
//
// Every operation except posting (through the queues' runners) happens on
// the thread the manager is bound to.
#ifndef BASE_TASK_SEQUENCE_MANAGER_SEQUENCE_MANAGER_H_
#define BASE_TASK_SEQUENCE_MANAGER_SEQUENCE_MANAGER_H_

#include <stddef.h>

#include <memory>
#include <string>

#include "base/memory/scoped_refptr.h"
#include "base/message_loop/message_pump_type.h"
#include "base/message_loop/timer_slack.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/single_thread_task_runner.h"
#include "base/time/default_tick_clock.h"
#include "base/time/time.h"

namespace base {

class MessagePump;
class TaskObserver;
class TickClock;

namespace sequence_manager {

class TaskTimeObserver;
class TimeDomain;

// While it lives, native work (work of the embedding pump, outside the task
// queues) of its priority is pending: tasks of less urgent queues wait.
class NativeWorkHandle {
 public:
  virtual ~NativeWorkHandle() = default;
};

class SequenceManager {
 public:
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void OnBeginNestedRunLoop() = 0;
    virtual void OnExitNestedRunLoop() = 0;
  };

  struct MetricRecordingSettings {
    explicit MetricRecordingSettings(
        double task_sampling_rate_for_recording_cpu_time);

    // Whether any task has its CPU time recorded.
    bool records_cpu_time_for_some_tasks() const {
      return task_sampling_rate_for_recording_cpu_time > 0;
    }

    // The share of tasks whose CPU time is recorded; 0 never.
    double task_sampling_rate_for_recording_cpu_time = 0;
  };

  struct Settings {
    class Builder;

    MessagePumpType message_loop_type = MessagePumpType::DEFAULT;
    bool randomised_sampling_enabled = false;
    // Not owned.
    const TickClock* clock = DefaultTickClock::GetInstance();
    bool add_queue_time_to_tasks = false;
  };

  virtual ~SequenceManager() = default;

  // Binds an unbound manager to the calling thread (the controller then
  // runs without a pump of its own) or to a pump.
  virtual void BindToCurrentThread() = 0;
  virtual void BindToMessagePump(std::unique_ptr<MessagePump> message_pump) = 0;

  // The runner of the innermost running task; null outside any task.
  virtual scoped_refptr<SequencedTaskRunner> GetTaskRunnerForCurrentTask() = 0;

  virtual void SetObserver(Observer* observer) = 0;
  virtual void AddTaskTimeObserver(TaskTimeObserver* task_time_observer) = 0;
  virtual void RemoveTaskTimeObserver(TaskTimeObserver* task_time_observer) = 0;
  virtual void AddTaskObserver(TaskObserver* task_observer) = 0;
  virtual void RemoveTaskObserver(TaskObserver* task_observer) = 0;

  // Domains must outlive the queues that use them.
  virtual void RegisterTimeDomain(TimeDomain* time_domain) = 0;
  virtual void UnregisterTimeDomain(TimeDomain* time_domain) = 0;
  virtual TimeDomain* GetRealTimeDomain() const = 0;
  virtual const TickClock* GetTickClock() const = 0;
  virtual TimeTicks NowTicks() const = 0;

  // The runner the thread publishes through ThreadTaskRunnerHandle.
  virtual void SetDefaultTaskRunner(
      scoped_refptr<SingleThreadTaskRunner> task_runner) = 0;

  // Drops cancelled tasks and gives back unused queue storage.
  virtual void ReclaimMemory() = 0;
  // True when no task ran on a quiescence-monitored queue since the last
  // call.
  virtual bool GetAndClearSystemIsQuiescentBit() = 0;
  // How many tasks one DoWork runs at most (1 by default).
  virtual void SetWorkBatchSize(int work_batch_size) = 0;
  virtual void SetTimerSlack(TimerSlack timer_slack) = 0;
  // Records each task's origin in a crash key of that name.
  virtual void EnableCrashKeys(const char* async_stack_crash_key) = 0;
  virtual const MetricRecordingSettings& GetMetricRecordingSettings() const = 0;

  scoped_refptr<TaskQueue> CreateTaskQueue(const TaskQueue::Spec& spec);

  virtual bool IsIdleForTesting() = 0;
  virtual size_t GetPendingTaskCountForTesting() const = 0;
  // JSON text describing every queue and its tasks.
  virtual std::string DescribeAllPendingTasks() const = 0;

  [[nodiscard]] virtual std::unique_ptr<NativeWorkHandle> OnNativeWorkPending(
      TaskQueue::QueuePriority priority) = 0;

 protected:
  virtual std::unique_ptr<internal::TaskQueueImpl> CreateTaskQueueImpl(
      const TaskQueue::Spec& spec) = 0;
};

class SequenceManager::Settings::Builder {
 public:
  Builder();
  ~Builder();

  Builder& SetMessagePumpType(MessagePumpType message_loop_type);
  Builder& SetRandomisedSamplingEnabled(bool randomised_sampling_enabled);
  Builder& SetTickClock(const TickClock* clock);
  Builder& SetAddQueueTimeToTasks(bool add_queue_time_to_tasks);

  Settings Build();

 private:
  Settings settings_;
};

// A manager bound to the calling thread, driven through the default task
// runner of the thread's current manager (no pump of its own).
std::unique_ptr<SequenceManager> CreateSequenceManagerOnCurrentThread(
    SequenceManager::Settings settings);

// A manager bound to the calling thread and driven by `message_pump`.
std::unique_ptr<SequenceManager> CreateSequenceManagerOnCurrentThreadWithPump(
    std::unique_ptr<MessagePump> message_pump,
    SequenceManager::Settings settings);

// A manager to be bound later, on the thread that runs it.
std::unique_ptr<SequenceManager> CreateUnboundSequenceManager(
    SequenceManager::Settings settings);

}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_SEQUENCE_MANAGER_H_
