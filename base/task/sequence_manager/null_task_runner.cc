/*
 * Turns down both kinds of post by returning false without running the closure, which is destroyed
 * along with the by-value parameter.
 */
#include "base/task/sequence_manager/null_task_runner.h"

namespace base {
namespace sequence_manager {
namespace internal {

NullTaskRunner::NullTaskRunner() = default;
NullTaskRunner::~NullTaskRunner() = default;

bool NullTaskRunner::PostDelayedTask(const Location& from_here,
                                     OnceClosure task,
                                     TimeDelta delay) {
  return false;
}

bool NullTaskRunner::PostNonNestableDelayedTask(const Location& from_here,
                                                OnceClosure task,
                                                TimeDelta delay) {
  return false;
}

// The checker is bound when the runner is constructed, so the answer depends on that thread
// although no task runs here.
bool NullTaskRunner::RunsTasksInCurrentSequence() const {
  return thread_checker_.CalledOnValidThread();
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
