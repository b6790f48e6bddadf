// EnqueueOrder: the 64-bit number that orders every task of one sequence
// manager. 0 means "not enqueued yet", 1 is the blocking fence that holds
// back every task, and real orders start at 2. Orders are compared whole:
// the 32-bit sequence_num of a PendingTask is only a label.
#ifndef BASE_TASK_SEQUENCE_MANAGER_ENQUEUE_ORDER_H_
#define BASE_TASK_SEQUENCE_MANAGER_ENQUEUE_ORDER_H_

#include <stdint.h>

#include <limits>

namespace base {
namespace sequence_manager {
namespace internal {

class EnqueueOrderGenerator;

class EnqueueOrder {
 public:
  constexpr EnqueueOrder() = default;

  static constexpr EnqueueOrder none() { return EnqueueOrder(kNone); }
  static constexpr EnqueueOrder blocking_fence() {
    return EnqueueOrder(kBlockingFence);
  }
  static constexpr EnqueueOrder max() {
    return EnqueueOrder(std::numeric_limits<uint64_t>::max());
  }
  static constexpr EnqueueOrder FromIntForTesting(uint64_t value) {
    return EnqueueOrder(value);
  }

  constexpr operator uint64_t() const { return value_; }

 private:
  friend class EnqueueOrderGenerator;

  enum : uint64_t { kNone = 0, kBlockingFence = 1, kFirst = 2 };

  constexpr explicit EnqueueOrder(uint64_t value) : value_(value) {}

  uint64_t value_ = kNone;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_ENQUEUE_ORDER_H_
