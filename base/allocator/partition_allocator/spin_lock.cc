#include "base/allocator/partition_allocator/spin_lock.h"

#include <sched.h>

#include "base/threading/platform_thread.h"
#include "base/time/time.h"

namespace base {
namespace subtle {

namespace {

// Spins between looks at the word; short enough that a lock released within
// a few microseconds is taken without a system call.
constexpr int kSpinCount = 1000;
// Passes that yield the processor before the waiter starts to sleep.
constexpr int kYieldPasses = 10;

}  // namespace

void SpinLock::LockSlow() {
  int passes = 0;
  do {
    for (int i = 0; i < kSpinCount; ++i) {
      // Tells the processor this is a spin-wait: it saves power and gives
      // the sibling hyper-thread, which may hold the lock, the pipeline.
      __builtin_ia32_pause();
      if (lock_.load(std::memory_order_relaxed) == 0 &&
          lock_.exchange(1, std::memory_order_acquire) == 0) {
        return;
      }
    }
    if (passes < kYieldPasses) {
      ++passes;
      sched_yield();
    } else {
      PlatformThread::Sleep(TimeDelta::FromMilliseconds(1));
    }
  } while (lock_.load(std::memory_order_relaxed) != 0 ||
           lock_.exchange(1, std::memory_order_acquire) != 0);
}

}  // namespace subtle
}  // namespace base
