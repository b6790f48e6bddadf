// AtomicFlag: a flag that one party sets once and any thread tests. Every
// write made before Set() is visible to a thread that sees IsSet() true.
//
//   AtomicFlag cancelled_;
//   producer: result_ = ...; cancelled_.Set();
//   consumer: if (cancelled_.IsSet()) use(result_);
#ifndef BASE_SYNCHRONIZATION_ATOMIC_FLAG_H_
#define BASE_SYNCHRONIZATION_ATOMIC_FLAG_H_

#include <stdint.h>

#include <atomic>

namespace base {

class AtomicFlag {
 public:
  AtomicFlag() = default;
  AtomicFlag(const AtomicFlag&) = delete;
  AtomicFlag& operator=(const AtomicFlag&) = delete;
  ~AtomicFlag() = default;

  void Set() { flag_.store(1, std::memory_order_release); }
  bool IsSet() const { return flag_.load(std::memory_order_acquire) != 0; }

  // Only while no other thread can observe the flag.
  void UnsafeResetForTesting() { flag_.store(0, std::memory_order_relaxed); }

 private:
  std::atomic<uint8_t> flag_{0};
};

}  // namespace base

#endif  // BASE_SYNCHRONIZATION_ATOMIC_FLAG_H_
