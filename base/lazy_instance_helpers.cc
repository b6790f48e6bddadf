#include "base/lazy_instance_helpers.h"

#include "base/at_exit.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"

namespace base::internal {

bool NeedsLazyInstance(std::atomic<uintptr_t>* state) {
  // The compare-and-swap elects exactly one creator.
  uintptr_t expected = 0;
  if (state->compare_exchange_strong(expected, kLazyInstanceStateCreating,
                                     std::memory_order_acquire)) {
    return true;
  }

  // Another thread is creating it, or has. Creation is normally quick, so
  // yield for the first millisecond and only then sleep between looks.
  if (state->load(std::memory_order_acquire) == kLazyInstanceStateCreating) {
    const TimeTicks start = TimeTicks::Now();
    while (state->load(std::memory_order_acquire) ==
           kLazyInstanceStateCreating) {
      if (TimeTicks::Now() - start < TimeDelta::FromMicroseconds(1000))
        PlatformThread::YieldCurrentThread();
      else
        PlatformThread::Sleep(TimeDelta::FromMilliseconds(1));
    }
  }
  return false;
}

void CompleteLazyInstance(std::atomic<uintptr_t>* state,
                          uintptr_t new_instance,
                          void (*destructor)(void*),
                          void* destructor_arg) {
  state->store(new_instance, std::memory_order_release);
  if (new_instance && destructor)
    AtExitManager::RegisterCallback(destructor, destructor_arg);
}

}  // namespace base::internal
