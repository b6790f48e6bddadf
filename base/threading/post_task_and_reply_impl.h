// PostTaskAndReplyImpl: the machinery behind every PostTaskAndReply. An
// implementation says how the task is posted (PostTask); this class wraps
// task and reply into a relay that runs the task at the destination and then
// posts the reply back to the sequence that called PostTaskAndReply. A reply
// that never runs is still destroyed on that sequence, so whatever it binds
// is released where it was made.
#ifndef BASE_THREADING_POST_TASK_AND_REPLY_IMPL_H_
#define BASE_THREADING_POST_TASK_AND_REPLY_IMPL_H_

#include "base/callback.h"

namespace base {

class Location;

namespace internal {

class PostTaskAndReplyImpl {
 public:
  virtual ~PostTaskAndReplyImpl() = default;

  // Posts `task` through PostTask and, after it ran, `reply` to the calling
  // sequence. A successful post from a thread that has no sequenced task
  // runner is a fatal error: the reply would have nowhere to go.
  bool PostTaskAndReply(const Location& from_here,
                        OnceClosure task,
                        OnceClosure reply);

 private:
  virtual bool PostTask(const Location& from_here, OnceClosure task) = 0;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_THREADING_POST_TASK_AND_REPLY_IMPL_H_
