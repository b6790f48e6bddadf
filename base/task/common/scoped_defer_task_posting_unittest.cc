/*
 * Checks that PostOrDefer posts directly without a scope and that nested scopes hold everything
 * back until the outer one ends. Tasks append letters to a log, so the log shows the order in
 * which they ran.
 */
#include "base/task/common/scoped_defer_task_posting.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/test/test_simple_task_runner.h"

namespace base {
namespace {

void Append(std::string* log, char c) {
  log->push_back(c);
}

TEST(ScopedDeferTaskPostingTest, PostsAtOnceOutsideAScope) {
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  std::string log;
  ScopedDeferTaskPosting::PostOrDefer(runner, FROM_HERE,
                                      BindOnce(&Append, &log, 'a'),
                                      TimeDelta::FromSeconds(2));
  EXPECT_FALSE(ScopedDeferTaskPosting::IsPresent());
  // The task is already pending, with its delay intact, although no scope has ended.
  EXPECT_EQ(std::vector<TimeDelta>{TimeDelta::FromSeconds(2)},
            runner->PendingDelays());
}

TEST(ScopedDeferTaskPostingTest,
     NestedScopesPostEverythingInOrderWhenTheOuterEnds) {
  // Two runners share one scope's list, which shows that each deferred task goes back to its own
  // runner.
  auto first = MakeRefCounted<TestSimpleTaskRunner>();
  auto second = MakeRefCounted<TestSimpleTaskRunner>();
  std::string log;
  {
    ScopedDeferTaskPosting outer;
    EXPECT_TRUE(ScopedDeferTaskPosting::IsPresent());
    ScopedDeferTaskPosting::PostOrDefer(
        first, FROM_HERE, BindOnce(&Append, &log, 'a'), TimeDelta());
    {
      ScopedDeferTaskPosting inner;
      ScopedDeferTaskPosting::PostOrDefer(second, FROM_HERE,
                                          BindOnce(&Append, &log, 'b'),
                                          TimeDelta::FromSeconds(1));
      ScopedDeferTaskPosting::PostOrDefer(
          first, FROM_HERE, BindOnce(&Append, &log, 'c'), TimeDelta());
    }
    // The inner scope installed nothing, so it posted nothing either.
    EXPECT_TRUE(ScopedDeferTaskPosting::IsPresent());
    EXPECT_EQ(0u, first->NumPendingTasks() + second->NumPendingTasks());
  }
  EXPECT_FALSE(ScopedDeferTaskPosting::IsPresent());
  // The delay given inside the inner scope survived the deferral.
  EXPECT_EQ(std::vector<TimeDelta>{TimeDelta::FromSeconds(1)},
            second->PendingDelays());
  // The first runner holds a and c in posting order, the second holds b. Draining them one after
  // the other gives "acb", not the overall posting order "abc".
  first->RunPendingTasks();
  second->RunPendingTasks();
  EXPECT_EQ("acb", log);
}

}  // namespace
}  // namespace base
