/*
 * Holds back task posts on a thread while a scope is open there. A thread-local slot points to the
 * installed scope, and PostOrDefer either appends to that scope's list or posts directly. Only a
 * scope that finds the slot empty installs itself, and its destructor clears the slot and then
 * posts the list. No lock guards the list, so a scope must end on the thread that created it.
 */
#include "base/task/common/scoped_defer_task_posting.h"

#include <utility>

#include "base/threading/thread_local.h"

namespace base {

namespace {

// Allocated once and never deleted, so no destructor runs at exit while other threads may still
// use the slot.
ThreadLocalPointer<ScopedDeferTaskPosting>& CurrentScopeSlot() {
  static auto* const slot = new ThreadLocalPointer<ScopedDeferTaskPosting>();
  return *slot;
}

}  // namespace

// The location is stored by value, as the caller's reference may be gone when the scope ends.
ScopedDeferTaskPosting::DeferredTask::DeferredTask(
    scoped_refptr<SequencedTaskRunner> task_runner,
    const Location& from_here,
    OnceClosure task,
    TimeDelta delay)
    : task_runner(std::move(task_runner)),
      from_here(from_here),
      task(std::move(task)),
      delay(delay) {}

ScopedDeferTaskPosting::DeferredTask::DeferredTask(
    DeferredTask&& other) noexcept = default;
ScopedDeferTaskPosting::DeferredTask&
ScopedDeferTaskPosting::DeferredTask::operator=(DeferredTask&& other) noexcept =
    default;
ScopedDeferTaskPosting::DeferredTask::~DeferredTask() = default;

// static
void ScopedDeferTaskPosting::PostOrDefer(
    scoped_refptr<SequencedTaskRunner> task_runner,
    const Location& from_here,
    OnceClosure task,
    TimeDelta delay) {
  ScopedDeferTaskPosting* scope = GetForCurrentThread();
  if (scope) {
    scope->DeferTaskPosting(std::move(task_runner), from_here, std::move(task),
                            delay);
    return;
  }
  task_runner->PostDelayedTask(from_here, std::move(task), delay);
}

// static
ScopedDeferTaskPosting* ScopedDeferTaskPosting::GetForCurrentThread() {
  return CurrentScopeSlot().Get();
}

// static
bool ScopedDeferTaskPosting::IsPresent() {
  return GetForCurrentThread() != nullptr;
}

// static
bool ScopedDeferTaskPosting::Set(ScopedDeferTaskPosting* scope) {
  if (scope && IsPresent())
    return false;
  CurrentScopeSlot().Set(scope);
  return true;
}

ScopedDeferTaskPosting::ScopedDeferTaskPosting() {
  // False for a nested scope, whose own list stays empty because the slot still names the outer
  // one.
  top_level_scope_ = Set(this);
}

ScopedDeferTaskPosting::~ScopedDeferTaskPosting() {
  if (!top_level_scope_)
    return;
  // Uninstalled first, so that the posts below go out and are not deferred
  // into this scope again.
  Set(nullptr);
  for (DeferredTask& deferred_task : deferred_tasks_) {
    // The delay is passed on unchanged and so counts from here: a 1 s delay deferred for 3 s falls
    // due about 4 s after PostOrDefer.
    deferred_task.task_runner->PostDelayedTask(deferred_task.from_here,
                                               std::move(deferred_task.task),
                                               deferred_task.delay);
  }
}

void ScopedDeferTaskPosting::DeferTaskPosting(
    scoped_refptr<SequencedTaskRunner> task_runner,
    const Location& from_here,
    OnceClosure task,
    TimeDelta delay) {
  deferred_tasks_.emplace_back(std::move(task_runner), from_here,
                               std::move(task), delay);
}

}  // namespace base
