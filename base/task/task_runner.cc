/*
 * Builds the non-virtual posting calls on the virtual PostDelayedTask, and carries the last
 * release of a runner to its deletion. PostTaskAndReply goes through a stack helper whose PostTask
 * leads back to the same runner.
 */
#include "base/task/task_runner.h"

#include <utility>

#include "base/location.h"
#include "base/threading/post_task_and_reply_impl.h"

namespace base {

namespace {

// Lives on the stack of one PostTaskAndReply call and posts the relay to
// the runner it was called on.
class PostTaskAndReplyTaskRunner : public internal::PostTaskAndReplyImpl {
 public:
  explicit PostTaskAndReplyTaskRunner(TaskRunner* destination)
      : destination_(destination) {}

 private:
  bool PostTask(const Location& from_here, OnceClosure task) override {
    return destination_->PostTask(from_here, std::move(task));
  }

  // Not a reference: the caller must keep the runner alive until PostTaskAndReply returns.
  TaskRunner* const destination_;
};

}  // namespace

// static
void TaskRunnerTraits::Destruct(const TaskRunner* task_runner) {
  // A virtual call, so an implementation that overrides OnDestruct decides when and where the
  // deletion happens.
  task_runner->OnDestruct();
}

TaskRunner::TaskRunner() = default;
TaskRunner::~TaskRunner() = default;

void TaskRunner::OnDestruct() const {
  delete this;
}

bool TaskRunner::PostTask(const Location& from_here, OnceClosure task) {
  return PostDelayedTask(from_here, std::move(task), TimeDelta());
}

bool TaskRunner::PostTaskAndReply(const Location& from_here,
                                  OnceClosure task,
                                  OnceClosure reply) {
  return PostTaskAndReplyTaskRunner(this).PostTaskAndReply(
      from_here, std::move(task), std::move(reply));
}

}  // namespace base
