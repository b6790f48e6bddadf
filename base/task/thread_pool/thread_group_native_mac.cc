#include "base/task/thread_pool/thread_group_native_mac.h"

#include <utility>

namespace base {
namespace internal {

ThreadGroupNativeMac::ThreadGroupNativeMac(TrackedRef<TaskTracker> task_tracker,
                                           TrackedRef<Delegate> delegate)
    : ThreadGroupNative(std::move(task_tracker), std::move(delegate)) {}

ThreadGroupNativeMac::~ThreadGroupNativeMac() {
  if (group_)
    dispatch_release(group_);
  if (queue_)
    dispatch_release(queue_);
}

void ThreadGroupNativeMac::StartImpl() {
  if (group_)
    dispatch_release(group_);
  if (queue_)
    dispatch_release(queue_);
  queue_ = dispatch_queue_create("org.velmoran.base.ThreadPool.ThreadGroup",
                                 DISPATCH_QUEUE_CONCURRENT);
  group_ = dispatch_group_create();
}

void ThreadGroupNativeMac::SubmitWork() {
  // The group outlives its work items: JoinImpl waits for them before it
  // can be destroyed.
  dispatch_group_async_f(group_, queue_, this,
                         &ThreadGroupNativeMac::RunWorkItem);
}

void ThreadGroupNativeMac::JoinImpl() {
  // Nothing was ever submitted to a group that did not start.
  if (group_)
    dispatch_group_wait(group_, DISPATCH_TIME_FOREVER);
}

// static
void ThreadGroupNativeMac::RunWorkItem(void* thread_group) {
  static_cast<ThreadGroupNativeMac*>(thread_group)->RunNextTaskSourceImpl();
}

}  // namespace internal
}  // namespace base
