// EnqueueOrderGenerator: hands out enqueue orders from any thread, one
// atomic increment each, starting at 2.
#ifndef BASE_TASK_SEQUENCE_MANAGER_ENQUEUE_ORDER_GENERATOR_H_
#define BASE_TASK_SEQUENCE_MANAGER_ENQUEUE_ORDER_GENERATOR_H_

#include <stdint.h>

#include <atomic>

#include "base/task/sequence_manager/enqueue_order.h"

namespace base {
namespace sequence_manager {
namespace internal {

class EnqueueOrderGenerator {
 public:
  EnqueueOrderGenerator();
  EnqueueOrderGenerator(const EnqueueOrderGenerator&) = delete;
  EnqueueOrderGenerator& operator=(const EnqueueOrderGenerator&) = delete;
  ~EnqueueOrderGenerator();

  EnqueueOrder GenerateNext() {
    // Relaxed: the counter's own modification order is the only order the
    // numbers promise; the queues publish their tasks under their locks.
    return EnqueueOrder(counter_.fetch_add(1, std::memory_order_relaxed));
  }

 private:
  friend class SequenceManagerTestPeer;

  std::atomic<uint64_t> counter_;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_ENQUEUE_ORDER_GENERATOR_H_
