/*
 * Tracks when each task queue next needs waking for delayed work and turns the earliest of those
 * times into one request to the sequence manager. Queues report through SetNextWakeUpForQueue,
 * which updates their entry in a min-heap and contacts the manager only when the heap's earliest
 * time changes. When the thread runs, MoveReadyDelayedTasksToWorkQueues visits the due queues,
 * whose entries are updated in turn. Registration must come before any request, since
 * sequence_manager_ is null until then.
 */
#include "base/task/sequence_manager/time_domain.h"

#include <utility>

#include "base/check.h"
#include "base/task/sequence_manager/associated_thread_id.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/task_queue_impl.h"
#include "base/trace_event/traced_value.h"

namespace base {
namespace sequence_manager {

TimeDomain::TimeDomain()
    : associated_thread_(internal::AssociatedThreadId::CreateUnbound()) {
  delayed_wake_up_queue_.reserve(4);
}

TimeDomain::~TimeDomain() = default;

void TimeDomain::OnRegisterWithSequenceManager(
    internal::SequenceManagerImpl* sequence_manager) {
  sequence_manager_ = sequence_manager;
  associated_thread_ = sequence_manager->associated_thread();
}

// The heap reports an entry's position here, so a queue's entry can later be replaced or erased
// without a search.
void TimeDomain::HandleInQueue::SetHeapHandle(ScheduledDelayedWakeUp* entry,
                                              HeapHandle handle) const {
  entry->queue->set_heap_handle(handle);
}

void TimeDomain::HandleInQueue::ClearHeapHandle(
    ScheduledDelayedWakeUp* entry) const {
  entry->queue->set_heap_handle(HeapHandle());
}

HeapHandle TimeDomain::HandleInQueue::GetHeapHandle(
    const ScheduledDelayedWakeUp* entry) const {
  return entry->queue->heap_handle();
}

void TimeDomain::SetNextDelayedDoWork(LazyNow* lazy_now, TimeTicks run_time) {
  sequence_manager_->SetNextDelayedDoWork(lazy_now, run_time);
}

void TimeDomain::RequestDoWork() {
  sequence_manager_->ScheduleWork();
}

void TimeDomain::UnregisterQueue(internal::TaskQueueImpl* queue) {
  LazyNow lazy_now = CreateLazyNow();
  // With no wake-up to store, the resolution passed here has no effect; the old entry's own
  // resolution settles the high-resolution count.
  SetNextWakeUpForQueue(queue, std::nullopt, WakeUpResolution::kLow, &lazy_now);
}

void TimeDomain::SetNextWakeUpForQueue(internal::TaskQueueImpl* queue,
                                       std::optional<DelayedWakeUp> wake_up,
                                       WakeUpResolution resolution,
                                       LazyNow* lazy_now) {
  std::optional<TimeTicks> previous_top_time;
  if (!delayed_wake_up_queue_.empty())
    previous_top_time = delayed_wake_up_queue_.top().wake_up.time;

  std::optional<WakeUpResolution> previous_resolution;
  const HeapHandle handle = queue->heap_handle();
  // Read before the heap changes, because Replace and erase discard the old resolution that the
  // count below needs.
  if (handle.IsValid())
    previous_resolution = delayed_wake_up_queue_.at(handle).resolution;

  if (wake_up) {
    if (handle.IsValid()) {
      delayed_wake_up_queue_.Replace(handle, {*wake_up, resolution, queue});
    } else {
      delayed_wake_up_queue_.insert({*wake_up, resolution, queue});
    }
  } else if (handle.IsValid()) {
    delayed_wake_up_queue_.erase(handle);
  }

  std::optional<TimeTicks> new_top_time;
  if (!delayed_wake_up_queue_.empty())
    new_top_time = delayed_wake_up_queue_.top().wake_up.time;

  // Replacing high by low nets -1 and high by high nets 0. A queue that had no entry subtracts
  // nothing, as an empty optional never equals kHigh.
  if (previous_resolution == WakeUpResolution::kHigh)
    --pending_high_res_wake_up_count_;
  if (wake_up && resolution == WakeUpResolution::kHigh)
    ++pending_high_res_wake_up_count_;
  CHECK_GE(pending_high_res_wake_up_count_, 0);

  // With the earliest at 10 ms, adding an entry at 20 ms stops here, while adding one at 5 ms goes
  // on to request 5 ms.
  if (previous_top_time == new_top_time)
    return;

  // The maximum time tells the controller that no delayed wake-up is
  // needed any more.
  const TimeTicks target = new_top_time.value_or(TimeTicks::Max());
  if (target <= lazy_now->Now())
    RequestDoWork();
  else
    SetNextDelayedDoWork(lazy_now, target);
}

void TimeDomain::MoveReadyDelayedTasksToWorkQueues(LazyNow* lazy_now) {
  while (!delayed_wake_up_queue_.empty() &&
         delayed_wake_up_queue_.top().wake_up.time <= lazy_now->Now()) {
    // The pointer is copied out because the call below alters the heap. That call must move this
    // entry past the current time or remove it, or the loop would not end.
    internal::TaskQueueImpl* queue = delayed_wake_up_queue_.top().queue;
    // Updates or removes the queue's entry.
    queue->MoveReadyDelayedTasksToWorkQueue(lazy_now);
  }
}

std::optional<TimeTicks> TimeDomain::NextScheduledRunTime() const {
  if (delayed_wake_up_queue_.empty())
    return std::nullopt;
  return delayed_wake_up_queue_.top().wake_up.time;
}

void TimeDomain::AsValue(trace_event::TracedValue* state) const {
  state->BeginDictionary();
  state->SetString("name", GetName());
  state->SetInteger("registered_delay_count",
                    static_cast<int>(delayed_wake_up_queue_.size()));
  if (!delayed_wake_up_queue_.empty()) {
    // Negative when the earliest wake-up is overdue.
    const TimeDelta delay = delayed_wake_up_queue_.top().wake_up.time - Now();
    state->SetDouble("next_delay_ms", delay.InMillisecondsF());
  }
  AsValueIntoInternal(state);
  state->EndDictionary();
}

void TimeDomain::AsValueIntoInternal(trace_event::TracedValue* state) const {}

}  // namespace sequence_manager
}  // namespace base
