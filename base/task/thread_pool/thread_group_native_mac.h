// ThreadGroupNativeMac: the native thread group over libdispatch. Work
// items run as functions on a concurrent dispatch queue labelled
// "org.velmoran.base.ThreadPool.ThreadGroup", each a member of one
// dispatch group, which a join waits on.
#ifndef BASE_TASK_THREAD_POOL_THREAD_GROUP_NATIVE_MAC_H_
#define BASE_TASK_THREAD_POOL_THREAD_GROUP_NATIVE_MAC_H_

#include <dispatch/dispatch.h>

#include "base/task/thread_pool/thread_group_native.h"

namespace base {
namespace internal {

class ThreadGroupNativeMac : public ThreadGroupNative {
 public:
  ThreadGroupNativeMac(TrackedRef<TaskTracker> task_tracker,
                       TrackedRef<Delegate> delegate);
  ThreadGroupNativeMac(const ThreadGroupNativeMac&) = delete;
  ThreadGroupNativeMac& operator=(const ThreadGroupNativeMac&) = delete;
  ~ThreadGroupNativeMac() override;

 private:
  // ThreadGroupNative:
  void JoinImpl() override;
  void StartImpl() override;
  void SubmitWork() override;

  static void RunWorkItem(void* thread_group);

  // Null until started.
  dispatch_queue_t queue_ = nullptr;
  dispatch_group_t group_ = nullptr;
};

}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_THREAD_GROUP_NATIVE_MAC_H_
