/*
 * Checks that a handle publishes one runner through both getters, that a missing or second handle
 * is fatal, and that an override can be undone. Reference counts at the end of a test show that no
 * handle or closure still holds the runner.
 */
#include "base/threading/thread_task_runner_handle.h"

#include <utility>

#include <gtest/gtest.h>

#include "base/callback.h"
#include "base/test/test_simple_task_runner.h"
#include "base/threading/sequenced_task_runner_handle.h"

namespace base {
namespace {

TEST(ThreadTaskRunnerHandleTest, PublishesTheRunnerForBothGettersForItsLife) {
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  EXPECT_FALSE(ThreadTaskRunnerHandle::IsSet());
  {
    ThreadTaskRunnerHandle handle(runner);
    EXPECT_TRUE(ThreadTaskRunnerHandle::IsSet());
    EXPECT_TRUE(SequencedTaskRunnerHandle::IsSet());
    EXPECT_EQ(runner, ThreadTaskRunnerHandle::Get());
    EXPECT_EQ(runner, SequencedTaskRunnerHandle::Get());
  }
  EXPECT_FALSE(ThreadTaskRunnerHandle::IsSet());
  EXPECT_FALSE(SequencedTaskRunnerHandle::IsSet());
  // Only the local `runner` is left, so the handle's field and its nested sequenced handle have
  // both let go.
  EXPECT_TRUE(runner->HasOneRef());
}

TEST(ThreadTaskRunnerHandleTest, GetWithoutAHandleIsFatal) {
  EXPECT_DEATH(ThreadTaskRunnerHandle::Get(),
               "requires a single-threaded context");
  EXPECT_DEATH(SequencedTaskRunnerHandle::Get(),
               "requires a sequenced context");
}

TEST(ThreadTaskRunnerHandleTest, SecondHandleOnTheSameThreadIsFatal) {
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  // The statement runs in a child process, so the handle it installs leaves this process's slot
  // untouched.
  EXPECT_DEATH(
      {
        ThreadTaskRunnerHandle first(runner);
        ThreadTaskRunnerHandle second(runner);
      },
      "already installed");
  // The thread handle's own slot is still empty here and its check would pass; the failure has to
  // come from the nested sequenced handle.
  EXPECT_DEATH(
      {
        SequencedTaskRunnerHandle first(runner);
        ThreadTaskRunnerHandle second(runner);
      },
      "already installed");
}

TEST(ThreadTaskRunnerHandleTest, OverrideIsUndoneByRunningItsClosure) {
  auto original = MakeRefCounted<TestSimpleTaskRunner>();
  auto overriding = MakeRefCounted<TestSimpleTaskRunner>();
  ThreadTaskRunnerHandle handle(original);
  OnceClosure undo = ThreadTaskRunnerHandle::OverrideForTesting(overriding);
  EXPECT_EQ(overriding, ThreadTaskRunnerHandle::Get());
  EXPECT_EQ(overriding, SequencedTaskRunnerHandle::Get());
  std::move(undo).Run();
  EXPECT_EQ(original, ThreadTaskRunnerHandle::Get());
  EXPECT_EQ(original, SequencedTaskRunnerHandle::Get());
  EXPECT_TRUE(overriding->HasOneRef());
}

TEST(ThreadTaskRunnerHandleTest,
     OverrideWithoutAHandleInstallsOneUntilTheClosureGoes) {
  auto overriding = MakeRefCounted<TestSimpleTaskRunner>();
  {
    // `undo` is never run. Its bound state owns the new handle, so leaving the block removes it.
    OnceClosure undo = ThreadTaskRunnerHandle::OverrideForTesting(overriding);
    EXPECT_EQ(overriding, ThreadTaskRunnerHandle::Get());
  }
  EXPECT_FALSE(ThreadTaskRunnerHandle::IsSet());
  EXPECT_FALSE(SequencedTaskRunnerHandle::IsSet());
}

}  // namespace
}  // namespace base
