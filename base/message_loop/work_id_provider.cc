/*
 * Gives each thread its own work counter, kept in a thread-local slot and created at the thread's
 * first request.
 */
#include "base/message_loop/work_id_provider.h"

#include "base/threading/thread_local_storage.h"

namespace base {

namespace {

ThreadLocalStorage::Slot& WorkIdProviderSlot(
    ThreadLocalStorage::TLSDestructorFunc destructor) {
  // Never deleted, so the slot stays usable while threads end; only the first call's `destructor`
  // takes effect.
  static auto* const slot = new ThreadLocalStorage::Slot(destructor);
  return *slot;
}

}  // namespace

// static
void WorkIdProvider::Delete(void* provider) {
  delete static_cast<WorkIdProvider*>(provider);
}

// static
WorkIdProvider* WorkIdProvider::GetForCurrentThread() {
  ThreadLocalStorage::Slot& slot = WorkIdProviderSlot(&WorkIdProvider::Delete);
  auto* provider = static_cast<WorkIdProvider*>(slot.Get());
  if (!provider) {
    provider = new WorkIdProvider();
    slot.Set(provider);
  }
  return provider;
}

void WorkIdProvider::IncrementWorkId() {
  // Load and store can be separate because one thread writes; 4294967295 + 1 wraps to 0, so 1 is
  // stored.
  unsigned int next = work_id_.load(std::memory_order_relaxed) + 1;
  if (next == 0)
    next = 1;
  work_id_.store(next, std::memory_order_relaxed);
}

}  // namespace base
