#include "base/task/scoped_set_task_priority_for_current_thread.h"

#include "base/threading/thread_local.h"

namespace base {
namespace internal {

namespace {

ThreadLocalPointer<ScopedSetTaskPriorityForCurrentThread>& CurrentScopeSlot() {
  static auto* const slot =
      new ThreadLocalPointer<ScopedSetTaskPriorityForCurrentThread>();
  return *slot;
}

}  // namespace

ScopedSetTaskPriorityForCurrentThread::ScopedSetTaskPriorityForCurrentThread(
    TaskPriority priority)
    : priority_(priority), previous_(CurrentScopeSlot().Get()) {
  CurrentScopeSlot().Set(this);
}

ScopedSetTaskPriorityForCurrentThread::
    ~ScopedSetTaskPriorityForCurrentThread() {
  // Leaving null behind would report USER_BLOCKING for the rest of an outer
  // scope, whatever its priority.
  CurrentScopeSlot().Set(previous_);
}

TaskPriority GetTaskPriorityForCurrentThread() {
  const ScopedSetTaskPriorityForCurrentThread* scope = CurrentScopeSlot().Get();
  return scope ? scope->priority() : TaskPriority::USER_BLOCKING;
}

}  // namespace internal
}  // namespace base
