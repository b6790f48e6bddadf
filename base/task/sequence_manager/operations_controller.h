// OperationsController: lets a task queue's posters run without a lock
// while unregistration waits until none of them is still inside the queue.
// It starts rejecting, accepts once the queue is ready, and ends shutting
// down, after which every operation is refused.
//
//   if (auto token = controller.TryBeginOperation()) {
//     ... the queue is alive until `token` goes ...
//   }
//
// One atomic word holds the state bits and the count of operations in
// progress. A refused operation never touches the count, so refusals cannot
// pile up into the state bits however many there are.
#ifndef BASE_TASK_SEQUENCE_MANAGER_OPERATIONS_CONTROLLER_H_
#define BASE_TASK_SEQUENCE_MANAGER_OPERATIONS_CONTROLLER_H_

#include <stdint.h>

#include <atomic>

#include "base/synchronization/waitable_event.h"

namespace base {
namespace sequence_manager {
namespace internal {

class OperationsController {
 public:
  // Ends its operation when destroyed; false when the operation was
  // refused. Move-only.
  class OperationToken {
   public:
    OperationToken(OperationToken&& other) noexcept;
    OperationToken& operator=(OperationToken&& other) = delete;
    OperationToken(const OperationToken&) = delete;
    OperationToken& operator=(const OperationToken&) = delete;
    ~OperationToken();

    explicit operator bool() const { return outer_ != nullptr; }

   private:
    friend class OperationsController;
    explicit OperationToken(OperationsController* outer) : outer_(outer) {}

    OperationsController* outer_;
  };

  OperationsController();
  OperationsController(const OperationsController&) = delete;
  OperationsController& operator=(const OperationsController&) = delete;
  ~OperationsController();

  // Returns whether operations were refused before acceptance started.
  bool StartAcceptingOperations();
  OperationToken TryBeginOperation();
  // Refuses every later operation and waits until those in progress end.
  void ShutdownAndWaitForZeroOperations();

  // The raw state word, for tests that check the count stays clean.
  uint32_t StateAndCountForTesting() const {
    return state_and_count_.load(std::memory_order_relaxed);
  }

 private:
  static constexpr uint32_t kShuttingDownBit = 1u << 31;
  static constexpr uint32_t kAcceptingBit = 1u << 30;
  static constexpr uint32_t kStateBits = kShuttingDownBit | kAcceptingBit;
  static constexpr uint32_t kCountMask = ~kStateBits;

  void DecrementBy(uint32_t n);

  std::atomic<uint32_t> state_and_count_{0};
  // Whether an operation was refused while rejecting: only for the answer
  // of StartAcceptingOperations.
  std::atomic<bool> refused_while_rejecting_{false};
  WaitableEvent shutdown_complete_;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base

#endif  // BASE_TASK_SEQUENCE_MANAGER_OPERATIONS_CONTROLLER_H_
