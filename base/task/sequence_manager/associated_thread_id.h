// AssociatedThreadId: the shared record of the thread a sequence manager is
// bound to. The controller, the manager, its time domains, queues and flag
// set all hold one reference to the same record, so that binding happens
// once and everyone sees it. Unbound until BindToCurrentThread.
#ifndef BASE_TASK_SEQUENCE_MANAGER_ASSOCIATED_THREAD_ID_H_
#define BASE_TASK_SEQUENCE_MANAGER_ASSOCIATED_THREAD_ID_H_

#include <atomic>

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/threading/platform_thread.h"

namespace base {
namespace sequence_manager {
namespace internal {

class AssociatedThreadId : public RefCountedThreadSafe<AssociatedThreadId> {
 public:
  static scoped_refptr<AssociatedThreadId> CreateUnbound();
  static scoped_refptr<AssociatedThreadId> CreateBound();

  AssociatedThreadId();
  AssociatedThreadId(const AssociatedThreadId&) = delete;
  AssociatedThreadId& operator=(const AssociatedThreadId&) = delete;

  void BindToCurrentThread();

  bool IsBound() const { return thread_id() != kInvalidThreadId; }
  bool IsBoundToCurrentThread() const {
    return thread_id() == PlatformThread::CurrentId();
  }
  PlatformThreadId thread_id() const {
    // Written once, before any thread acts on the answer; other threads
    // only compare it with their own id.
    return thread_id_.load(std::memory_order_relaxed);
  }

 private:
  friend class RefCountedThreadSafe<AssociatedThreadId>;
  ~AssociatedThreadId();

  std::atomic<PlatformThreadId> thread_id_{kInvalidThreadId};
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_ASSOCIATED_THREAD_ID_H_
