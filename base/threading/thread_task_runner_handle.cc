/*
 * Keeps one pointer per thread to the handle installed there, and answers the static getters from
 * it. The constructor stores the handle's own address and the destructor clears it, so a handle
 * has to be destroyed on the thread that made it. An override swaps the runner inside the
 * installed handle, where the handle's own field and the nested sequenced handle have to change
 * together.
 */
#include "base/threading/thread_task_runner_handle.h"

#include <memory>
#include <utility>

#include "base/bind.h"
#include "base/check.h"
#include "base/threading/thread_local.h"

namespace base {

namespace {

// The slot is allocated on first use and never deleted, so it stays usable for code that runs
// during process exit.
ThreadLocalPointer<ThreadTaskRunnerHandle>& CurrentHandleSlot() {
  static auto* const slot = new ThreadLocalPointer<ThreadTaskRunnerHandle>();
  return *slot;
}

}  // namespace

// static
const scoped_refptr<SingleThreadTaskRunner>& ThreadTaskRunnerHandle::Get() {
  const ThreadTaskRunnerHandle* current = CurrentHandleSlot().Get();
  CHECK(current)
      << "Error: This caller requires a single-threaded context (i.e. the "
         "current task needs to run from a SingleThreadTaskRunner). If you're "
         "in a test refer to //docs/threading_and_tasks_testing.md.";
  return current->task_runner_;
}

// static
bool ThreadTaskRunnerHandle::IsSet() {
  return CurrentHandleSlot().Get() != nullptr;
}

// The nested handle is built from `task_runner_`, since the parameter has been moved from by then;
// the fields must stay declared in this order.
ThreadTaskRunnerHandle::ThreadTaskRunnerHandle(
    scoped_refptr<SingleThreadTaskRunner> task_runner)
    : task_runner_(std::move(task_runner)),
      sequenced_task_runner_handle_(task_runner_) {
  CHECK(!IsSet()) << "a ThreadTaskRunnerHandle is already installed on this "
                     "thread";
  CurrentHandleSlot().Set(this);
}

ThreadTaskRunnerHandle::~ThreadTaskRunnerHandle() {
  CurrentHandleSlot().Set(nullptr);
}

// static
OnceClosure ThreadTaskRunnerHandle::OverrideForTesting(
    scoped_refptr<SingleThreadTaskRunner> overriding_task_runner) {
  ThreadTaskRunnerHandle* current = CurrentHandleSlot().Get();
  if (!current) {
    auto handle = std::make_unique<ThreadTaskRunnerHandle>(
        std::move(overriding_task_runner));
    // Run or dropped, the closure's bound state deletes the handle.
    return BindOnce([](ThreadTaskRunnerHandle*) {}, Owned(handle.release()));
  }
  // The copy comes before the swap: afterwards the argument names the previous runner.
  current->sequenced_task_runner_handle_.task_runner_ = overriding_task_runner;
  // `overriding_task_runner` now holds the previous runner.
  current->task_runner_.swap(overriding_task_runner);
  return BindOnce(&ThreadTaskRunnerHandle::RestoreAfterOverride,
                  std::move(overriding_task_runner));
}

// static
void ThreadTaskRunnerHandle::RestoreAfterOverride(
    scoped_refptr<SingleThreadTaskRunner> previous_task_runner) {
  // The handle is looked up afresh, so the closure has to run on the thread whose runner was
  // overridden.
  ThreadTaskRunnerHandle* current = CurrentHandleSlot().Get();
  CHECK(current) << "the overridden ThreadTaskRunnerHandle is gone";
  current->sequenced_task_runner_handle_.task_runner_ = previous_task_runner;
  // The overriding runner ends up in the argument and is released with it.
  current->task_runner_.swap(previous_task_runner);
}

}  // namespace base
