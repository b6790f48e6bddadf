/*
 * Creates the shared thread record, either unbound or already bound to the creating thread.
 */
#include "base/task/sequence_manager/associated_thread_id.h"

namespace base {
namespace sequence_manager {
namespace internal {

// static
scoped_refptr<AssociatedThreadId> AssociatedThreadId::CreateUnbound() {
  return MakeRefCounted<AssociatedThreadId>();
}

// static
scoped_refptr<AssociatedThreadId> AssociatedThreadId::CreateBound() {
  auto associated_thread = MakeRefCounted<AssociatedThreadId>();
  associated_thread->BindToCurrentThread();
  return associated_thread;
}

AssociatedThreadId::AssociatedThreadId() = default;
AssociatedThreadId::~AssociatedThreadId() = default;

// Must run on the thread to be recorded, as the id comes from the caller. Relaxed order suffices
// for the id itself but publishes no other data.
void AssociatedThreadId::BindToCurrentThread() {
  thread_id_.store(PlatformThread::CurrentId(), std::memory_order_relaxed);
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
