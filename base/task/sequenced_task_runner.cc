/*
 * Builds the non-nestable conveniences on PostNonNestableDelayedTask, which subclasses implement:
 * DeleteSoon and ReleaseSoon reach it through DeleteOrReleaseSoonInternal and PostNonNestableTask,
 * with a zero delay.
 */
#include "base/task/sequenced_task_runner.h"

#include <utility>

#include "base/bind.h"
#include "base/location.h"

namespace base {

bool SequencedTaskRunner::PostNonNestableTask(const Location& from_here,
                                              OnceClosure task) {
  return PostNonNestableDelayedTask(from_here, std::move(task), TimeDelta());
}

// Only the deleter knows the object's type. The task holds two plain pointers, so dropping it
// without running it destroys nothing.
bool SequencedTaskRunner::DeleteOrReleaseSoonInternal(
    const Location& from_here,
    void (*deleter)(const void*),
    const void* object) {
  return PostNonNestableTask(from_here, BindOnce(deleter, object));
}

OnTaskRunnerDeleter::OnTaskRunnerDeleter(
    scoped_refptr<SequencedTaskRunner> task_runner)
    : task_runner_(std::move(task_runner)) {}

OnTaskRunnerDeleter::OnTaskRunnerDeleter(OnTaskRunnerDeleter&& other) noexcept =
    default;
OnTaskRunnerDeleter& OnTaskRunnerDeleter::operator=(
    OnTaskRunnerDeleter&& other) noexcept = default;
OnTaskRunnerDeleter::~OnTaskRunnerDeleter() = default;

}  // namespace base
