/*
 * Checks how the two token types compare and how a scope installs and removes them. Tokens are
 * first compared on their own, then read back from the running thread before, inside and after a
 * scope. The checks for an empty thread need one on which no scope is open when the test begins.
 */
#include "base/threading/sequence_token.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(SequenceTokenTest, InvalidTokensNeverCompareEqual) {
  // Both sides hold the same -1, so a plain comparison of the numbers would call them equal;
  // validity has to count as well.
  EXPECT_FALSE(SequenceToken() == SequenceToken());
  EXPECT_TRUE(SequenceToken() != SequenceToken());
  EXPECT_FALSE(TaskToken() == TaskToken());
  EXPECT_TRUE(TaskToken() != TaskToken());
  EXPECT_FALSE(SequenceToken().IsValid());
  EXPECT_EQ(SequenceToken().ToInternalValue(), -1);
}

TEST(SequenceTokenTest, CreatedTokensAreDistinctAndEqualToCopies) {
  SequenceToken a = SequenceToken::Create();
  SequenceToken b = SequenceToken::Create();
  EXPECT_TRUE(a.IsValid());
  EXPECT_EQ(a, a);
  EXPECT_NE(a, b);
  // Holds only while nothing else in the process creates a sequence token between the two calls.
  EXPECT_EQ(b.ToInternalValue(), a.ToInternalValue() + 1);
  TaskToken t = TaskToken::Create();
  EXPECT_EQ(t, t);
  EXPECT_NE(t, TaskToken::Create());
}

TEST(SequenceTokenTest, ScopeInstallsBothTokensAndClearsThem) {
  EXPECT_FALSE(SequenceToken::GetForCurrentThread().IsValid());
  EXPECT_FALSE(TaskToken::GetForCurrentThread().IsValid());
  SequenceToken sequence = SequenceToken::Create();
  TaskToken first_task;
  {
    ScopedSetSequenceTokenForCurrentThread scope(sequence);
    EXPECT_EQ(SequenceToken::GetForCurrentThread(), sequence);
    // Copied out, so that it can still be compared once the scope that made it is gone.
    first_task = TaskToken::GetForCurrentThread();
    EXPECT_TRUE(first_task.IsValid());
  }
  EXPECT_FALSE(SequenceToken::GetForCurrentThread().IsValid());
  EXPECT_FALSE(TaskToken::GetForCurrentThread().IsValid());
  {
    // Every scope is a new task of the sequence.
    ScopedSetSequenceTokenForCurrentThread scope(sequence);
    EXPECT_NE(TaskToken::GetForCurrentThread(), first_task);
  }
}

TEST(SequenceTokenTest, NestedScopeGivesTheOuterTaskItsTokensBack) {
  // A task that runs a nested loop: the tasks of the nested loop set their
  // own tokens, and the outer task is itself again once they are done.
  SequenceToken outer_sequence = SequenceToken::Create();
  SequenceToken inner_sequence = SequenceToken::Create();
  // Stays open to the end of the test, so the inner scope closes first and has these tokens to put
  // back.
  ScopedSetSequenceTokenForCurrentThread outer(outer_sequence);
  const TaskToken outer_task = TaskToken::GetForCurrentThread();
  {
    ScopedSetSequenceTokenForCurrentThread inner(inner_sequence);
    EXPECT_EQ(SequenceToken::GetForCurrentThread(), inner_sequence);
    EXPECT_NE(TaskToken::GetForCurrentThread(), outer_task);
  }
  EXPECT_EQ(SequenceToken::GetForCurrentThread(), outer_sequence);
  EXPECT_EQ(TaskToken::GetForCurrentThread(), outer_task);
}

}  // namespace
}  // namespace base
