#include "base/task/sequence_manager/operations_controller.h"

#include "base/check.h"

namespace base {
namespace sequence_manager {
namespace internal {

OperationsController::OperationsController()
    : shutdown_complete_(WaitableEvent::ResetPolicy::MANUAL,
                         WaitableEvent::InitialState::NOT_SIGNALED) {}

OperationsController::~OperationsController() = default;

bool OperationsController::StartAcceptingOperations() {
  const uint32_t previous =
      state_and_count_.fetch_or(kAcceptingBit, std::memory_order_acq_rel);
  CHECK_EQ(0u, previous & kStateBits);
  return refused_while_rejecting_.exchange(false, std::memory_order_relaxed);
}

OperationsController::OperationToken OperationsController::TryBeginOperation() {
  // The state only moves forward (rejecting, accepting, shutting down), so
  // a word that no longer reads rejecting never reads rejecting again, and
  // the increment below cannot land on a rejecting controller. Refusing a
  // rejecting controller without an increment keeps its count at the
  // number of operations really in progress: a queue that never accepts
  // may be refused without limit.
  if ((state_and_count_.load(std::memory_order_acquire) & kStateBits) == 0) {
    refused_while_rejecting_.store(true, std::memory_order_relaxed);
    return OperationToken(nullptr);
  }
  const uint32_t previous =
      state_and_count_.fetch_add(1, std::memory_order_acq_rel);
  if (previous & kShuttingDownBit) {
    DecrementBy(1);
    return OperationToken(nullptr);
  }
  return OperationToken(this);
}

void OperationsController::DecrementBy(uint32_t n) {
  const uint32_t previous =
      state_and_count_.fetch_sub(n, std::memory_order_acq_rel);
  CHECK_GE(previous & kCountMask, n);
  if ((previous & kShuttingDownBit) && (previous & kCountMask) == n)
    shutdown_complete_.Signal();
}

void OperationsController::ShutdownAndWaitForZeroOperations() {
  const uint32_t previous =
      state_and_count_.fetch_or(kShuttingDownBit, std::memory_order_acq_rel);
  if (previous & kShuttingDownBit)
    return;
  if ((previous & kAcceptingBit) && (previous & kCountMask) != 0)
    shutdown_complete_.Wait();
}

OperationsController::OperationToken::OperationToken(
    OperationToken&& other) noexcept
    : outer_(other.outer_) {
  other.outer_ = nullptr;
}

OperationsController::OperationToken::~OperationToken() {
  if (outer_)
    outer_->DecrementBy(1);
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
