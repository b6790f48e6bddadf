// SpinLock: a one-word lock for very short critical sections that must not
// depend on any other part of the foundation being ready (the page
// allocator's reservation). A waiter spins briefly, then yields, then sleeps
// in 1 ms steps, so a long hold costs little processor time.
//
//   SpinLock lock;
//   {
//     SpinLock::Guard guard(lock);
//     ...
//   }
#ifndef BASE_ALLOCATOR_PARTITION_ALLOCATOR_SPIN_LOCK_H_
#define BASE_ALLOCATOR_PARTITION_ALLOCATOR_SPIN_LOCK_H_

#include <stdint.h>

#include <atomic>

#include "base/thread_annotations.h"

namespace base {
namespace subtle {

class LOCKABLE SpinLock {
 public:
  constexpr SpinLock() = default;
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

  void Acquire() EXCLUSIVE_LOCK_FUNCTION() {
    if (lock_.exchange(1, std::memory_order_acquire) != 0) [[unlikely]]
      LockSlow();
  }
  void Release() UNLOCK_FUNCTION() {
    lock_.store(0, std::memory_order_release);
  }

  class SCOPED_LOCKABLE Guard {
   public:
    explicit Guard(SpinLock& lock) EXCLUSIVE_LOCK_FUNCTION(lock) : lock_(lock) {
      lock_.Acquire();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() UNLOCK_FUNCTION() { lock_.Release(); }

   private:
    SpinLock& lock_;
  };

 private:
  // Waits for the word to become free and takes it.
  void LockSlow();

  // 0 free, 1 held.
  std::atomic<int32_t> lock_{0};
};

}  // namespace subtle
}  // namespace base

#endif  // BASE_ALLOCATOR_PARTITION_ALLOCATOR_SPIN_LOCK_H_
