// TimeDomain: the clock of a group of task queues and the registry of their
// next delayed wake-ups. Each queue reports its earliest delayed task; the
// domain keeps one entry per queue in a min-heap, asks the sequence manager
// to wake the thread for the earliest, and lets the due queues move their
// ripe tasks into their work queues. RealTimeDomain (real_time_domain.h),
// over the manager's tick clock, is the one every manager has.
#ifndef BASE_TASK_SEQUENCE_MANAGER_TIME_DOMAIN_H_
#define BASE_TASK_SEQUENCE_MANAGER_TIME_DOMAIN_H_

#include <stddef.h>

#include <optional>

#include "base/containers/intrusive_heap.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequence_manager/lazy_now.h"
#include "base/task/sequence_manager/tasks.h"
#include "base/time/time.h"

namespace base {
namespace trace_event {
class TracedValue;
}  // namespace trace_event

namespace sequence_manager {

namespace internal {
class AssociatedThreadId;
class SequenceManagerImpl;
class TaskQueueImpl;
}  // namespace internal

class TimeDomain {
 public:
  TimeDomain(const TimeDomain&) = delete;
  TimeDomain& operator=(const TimeDomain&) = delete;
  // Queues that still have an entry are left with an invalid heap handle.
  virtual ~TimeDomain();

  virtual LazyNow CreateLazyNow() const = 0;
  virtual TimeTicks Now() const = 0;
  // How long until the earliest wake-up (0 when it is due); none without
  // one.
  virtual std::optional<TimeDelta> DelayTillNextTask(LazyNow* lazy_now) = 0;
  // A virtual clock may jump to its next task when the thread is idle;
  // returns whether it did.
  virtual bool MaybeFastForwardToNextTask(bool quit_when_idle_requested) = 0;
  virtual const char* GetName() const = 0;

  // {"name", "registered_delay_count", "next_delay_ms"} and what the
  // domain adds, as one dictionary of `state`'s current array.
  void AsValue(trace_event::TracedValue* state) const;

  bool has_pending_high_resolution_tasks() const {
    return pending_high_res_wake_up_count_ > 0;
  }
  std::optional<TimeTicks> NextScheduledRunTime() const;
  size_t NumberOfScheduledWakeUps() const {
    return delayed_wake_up_queue_.size();
  }

 protected:
  TimeDomain();

  internal::SequenceManagerImpl* sequence_manager() const {
    return sequence_manager_;
  }

  // Asks for the thread to run at `run_time` (the maximum: no wake-up).
  virtual void SetNextDelayedDoWork(LazyNow* lazy_now, TimeTicks run_time);
  // Asks for the thread to run now.
  void RequestDoWork();
  virtual void AsValueIntoInternal(trace_event::TracedValue* state) const;
  virtual void OnRegisterWithSequenceManager(
      internal::SequenceManagerImpl* sequence_manager);

 private:
  friend class internal::SequenceManagerImpl;
  friend class internal::TaskQueueImpl;
  friend class TimeDomainTestPeer;

  struct ScheduledDelayedWakeUp {
    DelayedWakeUp wake_up;
    WakeUpResolution resolution;
    internal::TaskQueueImpl* queue;

    bool operator>(const ScheduledDelayedWakeUp& other) const {
      if (wake_up.time != other.wake_up.time)
        return wake_up.time > other.wake_up.time;
      if (wake_up.sequence_num != other.wake_up.sequence_num)
        return wake_up.sequence_num > other.wake_up.sequence_num;
      return resolution >= other.resolution;
    }
  };

  // The entry's heap position is kept in its queue.
  struct HandleInQueue {
    void SetHeapHandle(ScheduledDelayedWakeUp* entry, HeapHandle handle) const;
    void ClearHeapHandle(ScheduledDelayedWakeUp* entry) const;
    HeapHandle GetHeapHandle(const ScheduledDelayedWakeUp* entry) const;
  };

  // Called by a queue whenever its earliest delayed task changes; none
  // removes its entry.
  void SetNextWakeUpForQueue(internal::TaskQueueImpl* queue,
                             std::optional<DelayedWakeUp> wake_up,
                             WakeUpResolution resolution,
                             LazyNow* lazy_now);
  void UnregisterQueue(internal::TaskQueueImpl* queue);
  // Lets every due queue move its ripe delayed tasks to its work queue.
  void MoveReadyDelayedTasksToWorkQueues(LazyNow* lazy_now);

  internal::SequenceManagerImpl* sequence_manager_ = nullptr;
  IntrusiveHeap<ScheduledDelayedWakeUp,
                std::greater<ScheduledDelayedWakeUp>,
                HandleInQueue>
      delayed_wake_up_queue_;
  int pending_high_res_wake_up_count_ = 0;
  scoped_refptr<internal::AssociatedThreadId> associated_thread_;
};

}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_TIME_DOMAIN_H_
