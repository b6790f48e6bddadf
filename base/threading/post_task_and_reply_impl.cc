#include "base/threading/post_task_and_reply_impl.h"

#include <memory>
#include <utility>

#include "base/bind.h"
#include "base/check.h"
#include "base/location.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/threading/sequenced_task_runner_handle.h"

namespace base {
namespace internal {

namespace {

class PostTaskAndReplyRelay {
 public:
  PostTaskAndReplyRelay(const Location& from_here,
                        OnceClosure task,
                        OnceClosure reply,
                        scoped_refptr<SequencedTaskRunner> reply_task_runner)
      : from_here_(from_here),
        task_(std::move(task)),
        reply_(std::move(reply)),
        reply_task_runner_(std::move(reply_task_runner)) {}
  PostTaskAndReplyRelay(PostTaskAndReplyRelay&&) noexcept = default;
  PostTaskAndReplyRelay& operator=(PostTaskAndReplyRelay&&) = delete;
  PostTaskAndReplyRelay(const PostTaskAndReplyRelay&) = delete;
  PostTaskAndReplyRelay& operator=(const PostTaskAndReplyRelay&) = delete;

  // Members go in the order runner, reply, task.
  ~PostTaskAndReplyRelay() {
    if (!reply_task_runner_ || reply_.is_null() ||
        reply_task_runner_->RunsTasksInCurrentSequence()) {
      return;
    }
    // The reply never ran and this is not its sequence: whatever it binds
    // is destroyed over there. If that post is refused too, the relay is
    // leaked rather than destroyed on the wrong sequence.
    scoped_refptr<SequencedTaskRunner> reply_task_runner = reply_task_runner_;
    reply_task_runner->DeleteSoon(
        from_here_, std::make_unique<PostTaskAndReplyRelay>(std::move(*this)));
  }

  static void RunTaskAndPostReply(PostTaskAndReplyRelay relay) {
    std::move(relay.task_).Run();
    // Both are moved into the reply task; keep what posting it needs.
    scoped_refptr<SequencedTaskRunner> reply_task_runner =
        relay.reply_task_runner_;
    const Location from_here = relay.from_here_;
    reply_task_runner->PostTask(
        from_here,
        BindOnce(&PostTaskAndReplyRelay::RunReply, std::move(relay)));
  }

 private:
  static void RunReply(PostTaskAndReplyRelay relay) {
    std::move(relay.reply_).Run();
  }

  const Location from_here_;
  OnceClosure task_;
  OnceClosure reply_;
  scoped_refptr<SequencedTaskRunner> reply_task_runner_;
};

}  // namespace

bool PostTaskAndReplyImpl::PostTaskAndReply(const Location& from_here,
                                            OnceClosure task,
                                            OnceClosure reply) {
  const bool has_sequenced_context = SequencedTaskRunnerHandle::IsSet();
  const bool post_task_success = PostTask(
      from_here,
      BindOnce(&PostTaskAndReplyRelay::RunTaskAndPostReply,
               PostTaskAndReplyRelay(
                   from_here, std::move(task), std::move(reply),
                   has_sequenced_context ? SequencedTaskRunnerHandle::Get()
                                         : nullptr)));
  CHECK(has_sequenced_context || !post_task_success);
  return post_task_success;
}

}  // namespace internal
}  // namespace base
