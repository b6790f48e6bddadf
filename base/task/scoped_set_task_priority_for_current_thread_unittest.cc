/*
 * Takes one thread into two nested priority scopes and back out, checking the reported priority at
 * each step.
 */
#include "base/task/scoped_set_task_priority_for_current_thread.h"

#include <gtest/gtest.h>

namespace base {
namespace internal {
namespace {

TEST(ScopedSetTaskPriorityForCurrentThreadTest,
     NestedScopesRestoreTheOuterPriority) {
  EXPECT_EQ(TaskPriority::USER_BLOCKING, GetTaskPriorityForCurrentThread());
  {
    ScopedSetTaskPriorityForCurrentThread outer(TaskPriority::BEST_EFFORT);
    EXPECT_EQ(TaskPriority::BEST_EFFORT, GetTaskPriorityForCurrentThread());
    {
      ScopedSetTaskPriorityForCurrentThread inner(TaskPriority::USER_VISIBLE);
      EXPECT_EQ(TaskPriority::USER_VISIBLE, GetTaskPriorityForCurrentThread());
    }
    // A destructor that cleared the slot instead of restoring the outer scope would yield
    // USER_BLOCKING here.
    EXPECT_EQ(TaskPriority::BEST_EFFORT, GetTaskPriorityForCurrentThread());
  }
  EXPECT_EQ(TaskPriority::USER_BLOCKING, GetTaskPriorityForCurrentThread());
}

}  // namespace
}  // namespace internal
}  // namespace base
