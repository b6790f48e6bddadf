// AtomicRefCount: the 32-bit reference count shared between threads, as used
// by RefCountedThreadSafe and the bound state of callbacks.
//
// Increments are relaxed: taking a reference needs a reference already held.
// Decrements release this thread's writes to the object and acquire the
// others', so the thread that drops the last reference destroys an object
// whose every earlier write it can see.
#ifndef BASE_ATOMIC_REF_COUNT_H_
#define BASE_ATOMIC_REF_COUNT_H_

#include <atomic>
#include <cstdint>

namespace base {

class AtomicRefCount {
 public:
  constexpr AtomicRefCount() = default;
  explicit constexpr AtomicRefCount(int32_t initial) : ref_count_(initial) {}
  AtomicRefCount(const AtomicRefCount&) = delete;
  AtomicRefCount& operator=(const AtomicRefCount&) = delete;

  // Both return the count from before the change.
  int32_t Increment() {
    return ref_count_.fetch_add(1, std::memory_order_relaxed);
  }
  int32_t Decrement() {
    return ref_count_.fetch_sub(1, std::memory_order_acq_rel);
  }

  // Meaningful only to a holder that knows no other thread can take a
  // reference at the same time.
  bool IsOne() const { return ref_count_.load(std::memory_order_acquire) == 1; }
  bool IsZero() const {
    return ref_count_.load(std::memory_order_acquire) == 0;
  }

  int32_t SubtleRefCountForDebug() const {
    return ref_count_.load(std::memory_order_relaxed);
  }

 private:
  std::atomic<int32_t> ref_count_{0};
};

}  // namespace base

#endif  // BASE_ATOMIC_REF_COUNT_H_
