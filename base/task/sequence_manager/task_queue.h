// TaskQueue: the reference-counted handle that clients of a sequence
// manager hold for one of its queues. It owns the queue's implementation
// until the queue is shut down, forwards every query and setting to it, and
// hands out task runners that post into it from any thread:
//
//   scoped_refptr<TaskQueue> queue =
//       manager->CreateTaskQueue(TaskQueue::Spec("input"));
//   queue->SetQueuePriority(TaskQueue::kHighPriority);
//   queue->GetTaskRunner()->PostTask(FROM_HERE, BindOnce(&HandleInput));
//
// Enabling is by vote: the queue runs tasks only while every
// QueueEnabledVoter votes for it. After ShutdownTaskQueue the handle keeps
// answering, with the values of an empty, disabled queue, and its runners
// refuse every post.
#ifndef BASE_TASK_SEQUENCE_MANAGER_TASK_QUEUE_H_
#define BASE_TASK_SEQUENCE_MANAGER_TASK_QUEUE_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <optional>

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/synchronization/lock.h"
#include "base/task/sequence_manager/tasks.h"
#include "base/task/single_thread_task_runner.h"
#include "base/time/time.h"

namespace base {

class TaskObserver;

namespace trace_event {
class BlameContext;
}  // namespace trace_event

namespace sequence_manager {

class LazyNow;
class TimeDomain;

namespace internal {
class AssociatedThreadId;
class HandedOverQueues;
class SequenceManagerImpl;
class TaskQueueImpl;
}  // namespace internal

class TaskQueue : public RefCountedThreadSafe<TaskQueue> {
 public:
  // Told when the queue's next wake-up changes while it has no immediate
  // work; 0 means immediate work is pending.
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void OnQueueNextWakeUpChanged(TimeTicks wake_up) = 0;
  };

  // A lower number is served first.
  enum QueuePriority : uint8_t {
    kControlPriority = 0,
    kHighestPriority = 1,
    kVeryHighPriority = 2,
    kHighPriority = 3,
    kNormalPriority = 4,
    kLowPriority = 5,
    kBestEffortPriority = 6,

    kQueuePriorityCount = 7,
    kDefaultPriority = kNormalPriority,
  };

  // "control", "highest", "very_high", "high", "normal", "low",
  // "best_effort"; null for any other value.
  static const char* PriorityToString(QueuePriority priority);

  enum class InsertFencePosition {
    // Tasks posted from now on are held back.
    kNow = 0,
    // Every task is held back.
    kBeginningOfTime = 1,
  };

  // What a queue is created from.
  struct Spec {
    explicit Spec(const char* name) : name(name) {}

    Spec SetShouldMonitorQuiescence(bool monitor) {
      should_monitor_quiescence = monitor;
      return *this;
    }
    Spec SetShouldNotifyObservers(bool notify) {
      should_notify_observers = notify;
      return *this;
    }
    // Null: the sequence manager's real time domain.
    Spec SetTimeDomain(TimeDomain* domain) {
      time_domain = domain;
      return *this;
    }
    Spec SetDelayedFencesAllowed(bool allow_delayed_fences) {
      delayed_fence_allowed = allow_delayed_fences;
      return *this;
    }

    const char* name;
    bool should_monitor_quiescence = false;
    TimeDomain* time_domain = nullptr;
    bool should_notify_observers = true;
    bool delayed_fence_allowed = false;
  };

  // When one task started and ended, as far as someone asked to know.
  class TaskTiming {
   public:
    enum class State { NotStarted = 0, Running = 1, Finished = 2 };

    TaskTiming(bool has_wall_time, bool has_thread_time);

    bool has_wall_time() const { return has_wall_time_; }
    bool has_thread_time() const { return has_thread_time_; }
    State state() const { return state_; }
    TimeTicks start_time() const { return start_time_; }
    TimeTicks end_time() const { return end_time_; }
    ThreadTicks start_thread_time() const { return start_thread_time_; }
    ThreadTicks end_thread_time() const { return end_thread_time_; }
    TimeDelta wall_duration() const { return end_time_ - start_time_; }
    TimeDelta thread_duration() const {
      return end_thread_time_ - start_thread_time_;
    }

    void RecordTaskStart(LazyNow* now);
    // Nothing once the end is recorded.
    void RecordTaskEnd(LazyNow* now);

   private:
    State state_ = State::NotStarted;
    bool has_wall_time_;
    bool has_thread_time_;
    TimeTicks start_time_;
    TimeTicks end_time_;
    ThreadTicks start_thread_time_;
    ThreadTicks end_thread_time_;
  };

  // One vote on whether the queue runs tasks; it votes enabled when made.
  // Destroying it withdraws its vote.
  class QueueEnabledVoter {
   public:
    QueueEnabledVoter(const QueueEnabledVoter&) = delete;
    QueueEnabledVoter& operator=(const QueueEnabledVoter&) = delete;
    ~QueueEnabledVoter();

    bool IsVotingToEnable() const { return enabled_; }
    void SetVoteToEnable(bool enabled);

   private:
    friend class TaskQueue;
    explicit QueueEnabledVoter(scoped_refptr<TaskQueue> task_queue);

    scoped_refptr<TaskQueue> const task_queue_;
    bool enabled_;
  };

  // Made by SequenceManager::CreateTaskQueue.
  TaskQueue(std::unique_ptr<internal::TaskQueueImpl> impl, const Spec& spec);
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Unregisters the queue: its tasks are dropped and every post through its
  // runners is refused from now on.
  virtual void ShutdownTaskQueue();
  // Any thread.
  virtual const char* GetName() const;

  // Null once the queue is shut down.
  std::unique_ptr<QueueEnabledVoter> CreateQueueEnabledVoter();

  bool IsQueueEnabled() const;
  bool IsEmpty() const;
  size_t GetNumberOfPendingTasks() const;
  bool HasTaskToRunImmediately() const;
  std::optional<TimeTicks> GetNextScheduledWakeUp();

  void SetQueuePriority(QueuePriority priority);
  QueuePriority GetQueuePriority() const;

  void AddTaskObserver(TaskObserver* task_observer);
  void RemoveTaskObserver(TaskObserver* task_observer);

  void SetTimeDomain(TimeDomain* domain);
  TimeDomain* GetTimeDomain() const;

  // Holds back the tasks at or after the fence until it is removed.
  void InsertFence(InsertFencePosition position);
  // A fence that becomes real at the first task due at or after `time`.
  void InsertFenceAt(TimeTicks time);
  void RemoveFence();
  bool HasActiveFence();
  bool BlockedByFence() const;
  // The order of the first task that could run after the last unblocking.
  uint64_t GetEnqueueOrderAtWhichWeBecameUnblocked() const;

  void SetObserver(Observer* observer);
  // The blame context the queue's tasks run in; null for none. It must
  // outlive the queue, or be cleared before it goes.
  void SetBlameContext(trace_event::BlameContext* blame_context);
  void SetShouldReportPostedTasksWhenDisabled(bool should_report);

  // Any thread. A runner whose tasks carry `task_type`; it refuses posts
  // once the queue is shut down.
  scoped_refptr<SingleThreadTaskRunner> CreateTaskRunner(TaskType task_type);
  // Any thread. The runner of task type 0.
  const scoped_refptr<SingleThreadTaskRunner>& GetTaskRunner() const {
    return default_task_runner_;
  }

  // Takes the implementation out (for the sequence manager's tests and
  // tear-down); the handle then behaves as shut down.
  std::unique_ptr<internal::TaskQueueImpl> TakeTaskQueueImpl();

 protected:
  friend class RefCountedThreadSafe<TaskQueue>;
  virtual ~TaskQueue();

 private:
  bool IsOnMainThread() const;
  // The implementation, or null when it is gone or its manager is.
  internal::TaskQueueImpl* LiveImpl() const;
  void AddQueueEnabledVoter(bool voter_is_enabled);
  void RemoveQueueEnabledVoter(bool voter_is_enabled);
  bool AreAllQueueEnabledVotersEnabled() const;
  void OnQueueEnabledVoteChanged(bool enabled);

  // Guards impl_ against readers on other threads: impl_ is written only on
  // the associated thread, under the lock, so that thread alone reads it
  // without the lock (which the annotations cannot express).
  mutable Lock impl_lock_;
  std::unique_ptr<internal::TaskQueueImpl> impl_;

  const WeakPtr<internal::SequenceManagerImpl> sequence_manager_;
  const scoped_refptr<internal::AssociatedThreadId> associated_thread_;
  // Where the implementation goes when the last reference is released on
  // another thread than the manager's; null without a manager.
  const scoped_refptr<internal::HandedOverQueues> handed_over_queues_;
  const scoped_refptr<SingleThreadTaskRunner> default_task_runner_;

  int enabled_voter_count_ = 0;
  int voter_count_ = 0;
  const char* name_;
};

}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_TASK_QUEUE_H_
