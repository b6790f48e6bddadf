/*
 * Checks, on a single thread, the controller's answers and its raw state word as it goes from
 * rejecting to accepting to shut down. Nothing runs beside the test, so a shutdown that waited
 * here would hang it instead of failing an expectation.
 */
#include "base/task/sequence_manager/operations_controller.h"

#include <gtest/gtest.h>

namespace base {
namespace sequence_manager {
namespace internal {
namespace {

constexpr uint32_t kAccepting = 1u << 30;
constexpr uint32_t kShuttingDown = 1u << 31;

TEST(OperationsControllerTest, RefusalsBeforeAcceptingLeaveTheWordClean) {
  OperationsController controller;
  // However many refusals: a queue that never accepts is refused without
  // limit and never drifts into the accepting state.
  for (int i = 0; i < 100000; ++i)
    EXPECT_FALSE(controller.TryBeginOperation());
  EXPECT_EQ(0u, controller.StateAndCountForTesting());
  EXPECT_TRUE(controller.StartAcceptingOperations());
  EXPECT_EQ(kAccepting, controller.StateAndCountForTesting());
  {
    OperationsController::OperationToken token = controller.TryBeginOperation();
    EXPECT_TRUE(token);
    // The token stands for one operation, so the low bits read 1; leaving this scope destroys it,
    // and the word must fall back to the accepting bit alone.
    EXPECT_EQ(kAccepting | 1, controller.StateAndCountForTesting());
  }
  EXPECT_EQ(kAccepting, controller.StateAndCountForTesting());
}

TEST(OperationsControllerTest, NothingIsAcceptedAfterShutdown) {
  OperationsController controller;
  EXPECT_FALSE(controller.StartAcceptingOperations());
  controller.ShutdownAndWaitForZeroOperations();
  for (int i = 0; i < 10; ++i)
    EXPECT_FALSE(controller.TryBeginOperation());
  // The accepting bit stays set beside the shutdown bit, and the ten refusals have added nothing
  // to the count.
  EXPECT_EQ(kAccepting | kShuttingDown, controller.StateAndCountForTesting());
  controller.ShutdownAndWaitForZeroOperations();  // again: nothing
}

TEST(OperationsControllerTest, ShutdownOfARejectingControllerDoesNotWait) {
  OperationsController controller;
  EXPECT_FALSE(controller.TryBeginOperation());
  controller.ShutdownAndWaitForZeroOperations();
  EXPECT_FALSE(controller.TryBeginOperation());
}

}  // namespace
}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
