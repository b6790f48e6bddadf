#include "base/task/sequence_manager/work_deduplicator.h"

#include <utility>

#include "base/task/sequence_manager/associated_thread_id.h"

namespace base {
namespace sequence_manager {
namespace internal {

WorkDeduplicator::WorkDeduplicator(
    scoped_refptr<AssociatedThreadId> associated_thread)
    : associated_thread_(std::move(associated_thread)) {}

WorkDeduplicator::~WorkDeduplicator() = default;

// Every operation is one sequentially consistent atomic operation. A poster
// publishes its task, then requests work; the thread marks itself in DoWork,
// then looks for tasks. In the single order of these operations either the
// thread's look comes after the publication and finds the task, or the
// request comes after the mark and leaves the pending bit that
// DidCheckForMoreWork reads. Acquire and release alone would let the look
// pass the mark.

WorkDeduplicator::ShouldScheduleWork WorkDeduplicator::BindToCurrentThread() {
  const int previous = state_.fetch_or(kBoundFlag);
  return (previous & kPendingDoWorkFlag) ? kScheduleImmediate : kNotNeeded;
}

WorkDeduplicator::ShouldScheduleWork WorkDeduplicator::OnWorkRequested() {
  const int previous = state_.fetch_or(kPendingDoWorkFlag);
  return previous == kIdle ? kScheduleImmediate : kNotNeeded;
}

WorkDeduplicator::ShouldScheduleWork WorkDeduplicator::OnDelayedWorkRequested()
    const {
  return state_.load() == kIdle ? kScheduleImmediate : kNotNeeded;
}

void WorkDeduplicator::OnWorkStarted() {
  state_.store(kInDoWork);
}

void WorkDeduplicator::WillCheckForMoreWork() {
  state_.store(kInDoWork);
}

WorkDeduplicator::ShouldScheduleWork WorkDeduplicator::DidCheckForMoreWork(
    NextTask next_task) {
  if (next_task == kIsImmediate) {
    state_.store(kDoWorkPending);
    return kScheduleImmediate;
  }
  const int previous = state_.fetch_and(~kInDoWorkFlag);
  return (previous & kPendingDoWorkFlag) ? kScheduleImmediate : kNotNeeded;
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
