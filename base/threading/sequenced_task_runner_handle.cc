#include "base/threading/sequenced_task_runner_handle.h"

#include <utility>

#include "base/check.h"
#include "base/threading/thread_local.h"

namespace base {

namespace {

ThreadLocalPointer<SequencedTaskRunnerHandle>& CurrentHandleSlot() {
  static auto* const slot = new ThreadLocalPointer<SequencedTaskRunnerHandle>();
  return *slot;
}

}  // namespace

// static
const scoped_refptr<SequencedTaskRunner>& SequencedTaskRunnerHandle::Get() {
  const SequencedTaskRunnerHandle* current = CurrentHandleSlot().Get();
  CHECK(current)
      << "Error: This caller requires a sequenced context (i.e. the current "
         "task needs to run from a SequencedTaskRunner). If you're in a test "
         "refer to //docs/threading_and_tasks_testing.md.";
  return current->task_runner_;
}

// static
bool SequencedTaskRunnerHandle::IsSet() {
  return CurrentHandleSlot().Get() != nullptr;
}

SequencedTaskRunnerHandle::SequencedTaskRunnerHandle(
    scoped_refptr<SequencedTaskRunner> task_runner)
    : task_runner_(std::move(task_runner)) {
  // A second handle would hide the first one's runner and leave the slot
  // empty when it goes, while the outer handle still lives.
  CHECK(!IsSet()) << "a SequencedTaskRunnerHandle is already installed on "
                     "this thread";
  CurrentHandleSlot().Set(this);
}

SequencedTaskRunnerHandle::~SequencedTaskRunnerHandle() {
  CurrentHandleSlot().Set(nullptr);
}

}  // namespace base
