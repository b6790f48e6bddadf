/*
 * Forwards static posting calls and runner factories to the process's pool instance, which is
 * looked up afresh on every call. Posts without a reply funnel into PostDelayedTaskWithTraits,
 * where the shorter forms fill in default traits or a zero delay. A post with a reply goes through
 * a short-lived adapter whose PostTask override comes back to that same funnel, so a missing pool
 * is detected in one place for all posts. The factories do their own lookup and turn a missing
 * pool into a null runner.
 */
#include "base/task/post_task.h"

#include <utility>

#include "base/location.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/single_thread_task_runner.h"
#include "base/task/task_runner.h"
#include "base/task/thread_pool/thread_pool_impl.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/task/updateable_sequenced_task_runner.h"
#include "base/threading/post_task_and_reply_impl.h"

namespace base {

namespace {

// The one implementation behind the instance.
internal::ThreadPoolImpl* GetThreadPoolImpl() {
  // The downcast is unchecked and holds only while the installed instance is a ThreadPoolImpl. A
  // null instance stays null through the cast, which is what the callers test for.
  return static_cast<internal::ThreadPoolImpl*>(ThreadPoolInstance::Get());
}

// Posts the relay of one PostTaskAndReply call to the pool with the traits
// it holds; lives on that call's stack.
class PostTaskAndReplyWithTraitsTaskRunner
    : public internal::PostTaskAndReplyImpl {
 public:
  explicit PostTaskAndReplyWithTraitsTaskRunner(const TaskTraits& traits)
      : traits_(traits) {}

 private:
  // PostTaskAndReplyImpl calls this with a closure that carries both task and reply; the zero
  // delay makes it an immediate post.
  bool PostTask(const Location& from_here, OnceClosure task) override {
    // The pool's answer is the caller's: a refused relay never runs the
    // task, so reporting success would be a lie.
    return ThreadPool::PostDelayedTaskWithTraits(from_here, traits_,
                                                 std::move(task), TimeDelta());
  }

  // Held by value, so the adapter does not depend on the lifetime of the caller's traits.
  const TaskTraits traits_;
};

}  // namespace

bool ThreadPool::PostTask(const Location& from_here, OnceClosure task) {
  return PostDelayedTaskWithTraits(from_here, TaskTraits(), std::move(task),
                                   TimeDelta());
}

bool ThreadPool::PostDelayedTask(const Location& from_here,
                                 OnceClosure task,
                                 TimeDelta delay) {
  return PostDelayedTaskWithTraits(from_here, TaskTraits(), std::move(task),
                                   delay);
}

bool ThreadPool::PostTaskWithTraits(const Location& from_here,
                                    const TaskTraits& traits,
                                    OnceClosure task) {
  return PostDelayedTaskWithTraits(from_here, traits, std::move(task),
                                   TimeDelta());
}

bool ThreadPool::PostDelayedTaskWithTraits(const Location& from_here,
                                           const TaskTraits& traits,
                                           OnceClosure task,
                                           TimeDelta delay) {
  internal::ThreadPoolImpl* const thread_pool = GetThreadPoolImpl();
  // `task` has not been moved from on this path, so the by-value parameter destroys it, with its
  // bound arguments, as the call ends.
  if (!thread_pool)
    return false;
  return thread_pool->PostDelayedTask(from_here, traits, std::move(task),
                                      delay);
}

bool ThreadPool::PostTaskAndReply(const Location& from_here,
                                  OnceClosure task,
                                  OnceClosure reply) {
  return PostTaskAndReplyWithTraits(from_here, TaskTraits(), std::move(task),
                                    std::move(reply));
}

bool ThreadPool::PostTaskAndReplyWithTraits(const Location& from_here,
                                            const TaskTraits& traits,
                                            OnceClosure task,
                                            OnceClosure reply) {
  // The temporary lives until the end of this full expression, so PostTask can be called on it
  // during PostTaskAndReply but not after that returns.
  return PostTaskAndReplyWithTraitsTaskRunner(traits).PostTaskAndReply(
      from_here, std::move(task), std::move(reply));
}

scoped_refptr<TaskRunner> ThreadPool::CreateTaskRunner(
    const TaskTraits& traits) {
  internal::ThreadPoolImpl* const thread_pool = GetThreadPoolImpl();
  return thread_pool ? thread_pool->CreateTaskRunner(traits) : nullptr;
}

scoped_refptr<SequencedTaskRunner> ThreadPool::CreateSequencedTaskRunner(
    const TaskTraits& traits) {
  internal::ThreadPoolImpl* const thread_pool = GetThreadPoolImpl();
  // The null branch converts to an empty scoped_refptr, so callers must test the runner before
  // using it.
  return thread_pool ? thread_pool->CreateSequencedTaskRunner(traits) : nullptr;
}

scoped_refptr<UpdateableSequencedTaskRunner>
ThreadPool::CreateUpdateableSequencedTaskRunner(const TaskTraits& traits) {
  internal::ThreadPoolImpl* const thread_pool = GetThreadPoolImpl();
  return thread_pool ? thread_pool->CreateUpdateableSequencedTaskRunner(traits)
                     : nullptr;
}

scoped_refptr<SingleThreadTaskRunner> ThreadPool::CreateSingleThreadTaskRunner(
    const TaskTraits& traits,
    SingleThreadTaskRunnerThreadMode thread_mode) {
  internal::ThreadPoolImpl* const thread_pool = GetThreadPoolImpl();
  return thread_pool
             ? thread_pool->CreateSingleThreadTaskRunner(traits, thread_mode)
             : nullptr;
}

}  // namespace base
