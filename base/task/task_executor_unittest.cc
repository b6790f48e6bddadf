/*
 * Checks the id-indexed executor registry, the per-thread current executor and two executors that
 * wrap a runner. The registry is shared by the whole process and the current executor by all code
 * on a thread, so each test has to leave both empty. Registrations are undone by hand, while the
 * wrapping executors undo theirs when they go out of scope.
 */
#include "base/task/task_executor.h"

#include <utility>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/simple_task_executor.h"
#include "base/task/single_thread_task_runner.h"
#include "base/task/thread_pool/ephemeral_task_executor.h"
#include "base/test/test_simple_task_runner.h"

namespace base {
namespace {

// The registry tests compare only this executor's address and never post through it, so refusing
// tasks and returning null runners is enough.
class FakeTaskExecutor : public TaskExecutor {
 public:
  bool PostDelayedTask(const Location& from_here,
                       const TaskTraits& traits,
                       OnceClosure task,
                       TimeDelta delay) override {
    return false;
  }
  scoped_refptr<TaskRunner> CreateTaskRunner(const TaskTraits&) override {
    return nullptr;
  }
  scoped_refptr<SequencedTaskRunner> CreateSequencedTaskRunner(
      const TaskTraits&) override {
    return nullptr;
  }
  scoped_refptr<SingleThreadTaskRunner> CreateSingleThreadTaskRunner(
      const TaskTraits&,
      SingleThreadTaskRunnerThreadMode) override {
    return nullptr;
  }
};

// Does no range check, so that ids such as 5 and 255 reach the look-up and its own check is
// exercised.
TaskTraits TraitsWithExtensionId(uint8_t extension_id) {
  TaskTraitsExtensionStorage extension;
  extension.extension_id = extension_id;
  return TaskTraits(extension);
}

// An id maps to slot id - 1 of four: id 4 uses the last slot, 3, while ids 0 and 5 would give -1
// and 4, both outside the array.
TEST(TaskExecutorTest, RegistryAcceptsExtensionIdsOneToFourOnly) {
  FakeTaskExecutor executor;
  const struct {
    uint8_t extension_id;
    bool accepted;
  } kCases[] = {{0, false}, {1, true},  {2, true},   {3, true},
                {4, true},  {5, false}, {255, false}};
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(static_cast<int>(test_case.extension_id));
    EXPECT_EQ(test_case.accepted,
              RegisterTaskExecutor(test_case.extension_id, &executor));
    EXPECT_EQ(test_case.accepted ? &executor : nullptr,
              GetRegisteredTaskExecutorForTraits(
                  TraitsWithExtensionId(test_case.extension_id)));
    // Also called for the refused ids, where it must do nothing.
    UnregisterTaskExecutorForTesting(test_case.extension_id);
    EXPECT_EQ(nullptr, GetRegisteredTaskExecutorForTraits(
                           TraitsWithExtensionId(test_case.extension_id)));
  }
}

// Fills all four slots first, so that the id 0 of default traits would find the executor if it
// were mapped to any of them.
TEST(TaskExecutorTest, TraitsWithoutExtensionFindNoExecutor) {
  FakeTaskExecutor executor;
  for (uint8_t id = 1; id <= 4; ++id)
    ASSERT_TRUE(RegisterTaskExecutor(id, &executor));
  EXPECT_EQ(nullptr, GetRegisteredTaskExecutorForTraits(TaskTraits()));
  EXPECT_EQ(&executor,
            GetRegisteredTaskExecutorForTraits(TraitsWithExtensionId(4)));
  // The registry keeps a bare pointer, so the entries must go before the executor on this stack is
  // destroyed.
  for (uint8_t id = 1; id <= 4; ++id)
    UnregisterTaskExecutorForTesting(id);
  EXPECT_EQ(nullptr,
            GetRegisteredTaskExecutorForTraits(TraitsWithExtensionId(4)));
}

TEST(SimpleTaskExecutorTest, PostsToItsRunnerWhateverTheTraits) {
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  SimpleTaskExecutor executor(runner);
  int runs = 0;
  EXPECT_TRUE(executor.PostDelayedTask(
      FROM_HERE, TaskTraits(TaskPriority::BEST_EFFORT),
      BindOnce([](int* runs) { ++*runs; }, &runs), TimeDelta::FromSeconds(3)));
  // The delay arrives unchanged, and the BEST_EFFORT priority plays no part in where the task
  // goes.
  EXPECT_EQ(std::vector<TimeDelta>{TimeDelta::FromSeconds(3)},
            runner->PendingDelays());
  runner->RunPendingTasks();
  EXPECT_EQ(1, runs);

  EXPECT_EQ(runner, executor.CreateTaskRunner(TaskTraits()));
  EXPECT_EQ(runner, executor.CreateSequencedTaskRunner(TaskTraits()));
  // Even a DEDICATED request gets the wrapped runner, not a thread of its own.
  EXPECT_EQ(runner,
            executor.CreateSingleThreadTaskRunner(
                TaskTraits(), SingleThreadTaskRunnerThreadMode::DEDICATED));
}

TEST(SimpleTaskExecutorTest, NestedExecutorsRestoreTheirPredecessors) {
  // The null check at the end proves a restore only if the thread starts without an executor.
  ASSERT_EQ(nullptr, GetTaskExecutorForCurrentThread());
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  {
    SimpleTaskExecutor outer(runner);
    EXPECT_EQ(&outer, GetTaskExecutorForCurrentThread());
    {
      SimpleTaskExecutor inner(runner);
      EXPECT_EQ(&inner, GetTaskExecutorForCurrentThread());
    }
    EXPECT_EQ(&outer, GetTaskExecutorForCurrentThread());
  }
  EXPECT_EQ(nullptr, GetTaskExecutorForCurrentThread());
}

TEST(EphemeralTaskExecutorTest, RestoresTheExecutorThatWasCurrentBefore) {
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  SimpleTaskExecutor thread_executor(runner);
  {
    internal::EphemeralTaskExecutor ephemeral(runner.get(), nullptr);
    EXPECT_EQ(&ephemeral, GetTaskExecutorForCurrentThread());
  }
  // Not none: a task that ran on this thread must not take its executor.
  EXPECT_EQ(&thread_executor, GetTaskExecutorForCurrentThread());
}

TEST(EphemeralTaskExecutorTest, HandsOutTheRunningTasksRunners) {
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  {
    internal::EphemeralTaskExecutor sequenced(runner.get(), nullptr);
    EXPECT_EQ(runner, sequenced.CreateTaskRunner(TaskTraits()));
    EXPECT_EQ(runner, sequenced.CreateSequencedTaskRunner(TaskTraits()));
    // The second constructor argument was null, so there is no single-thread runner to give; the
    // sequenced one must not stand in for it.
    EXPECT_EQ(nullptr,
              sequenced.CreateSingleThreadTaskRunner(
                  TaskTraits(), SingleThreadTaskRunnerThreadMode::SHARED));
    EXPECT_TRUE(sequenced.PostDelayedTask(FROM_HERE, TaskTraits(),
                                          BindOnce([] {}), TimeDelta()));
    EXPECT_EQ(1u, runner->NumPendingTasks());
  }
  internal::EphemeralTaskExecutor single_thread(runner.get(), runner.get());
  EXPECT_EQ(runner,
            single_thread.CreateSingleThreadTaskRunner(
                TaskTraits(), SingleThreadTaskRunnerThreadMode::SHARED));
}

}  // namespace
}  // namespace base
