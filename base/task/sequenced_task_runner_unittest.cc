/*
 * Checks that objects handed to a runner's deletion helpers are destroyed by its tasks and not at
 * the call, counting destructions through witness objects.
 */
#include "base/task/sequenced_task_runner.h"

#include <memory>

#include <gtest/gtest.h>

#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/test/test_simple_task_runner.h"

namespace base {
namespace {

// Records whether it was destroyed on the runner's sequence.
class Witness {
 public:
  Witness(const TestSimpleTaskRunner* runner, int* destroyed_on_runner)
      : runner_(runner), destroyed_on_runner_(destroyed_on_runner) {}
  ~Witness() {
    if (runner_->RunsTasksInCurrentSequence())
      ++*destroyed_on_runner_;
  }

 private:
  const TestSimpleTaskRunner* const runner_;
  int* const destroyed_on_runner_;
};

class RefCountedWitness : public RefCountedThreadSafe<RefCountedWitness> {
 public:
  RefCountedWitness(const TestSimpleTaskRunner* runner, int* destroyed)
      : witness_(runner, destroyed) {}

 private:
  // The destructor is private, so the object can be destroyed only through its reference count.
  friend class RefCountedThreadSafe<RefCountedWitness>;
  ~RefCountedWitness() = default;
  Witness witness_;
};

TEST(SequencedTaskRunnerTest, DeleteAndReleaseSoonDestroyOnTheRunnersSequence) {
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  int destroyed_on_runner = 0;
  EXPECT_TRUE(runner->DeleteSoon(
      FROM_HERE,
      std::make_unique<Witness>(runner.get(), &destroyed_on_runner)));
  EXPECT_TRUE(runner->DeleteSoon(
      FROM_HERE, new Witness(runner.get(), &destroyed_on_runner)));
  scoped_refptr<RefCountedWitness> shared =
      MakeRefCounted<RefCountedWitness>(runner.get(), &destroyed_on_runner);
  // ReleaseSoon raises the count from 1 to 2, then clears shared, which leaves 1 for the task; the
  // task's Release brings it to 0.
  EXPECT_TRUE(runner->ReleaseSoon(FROM_HERE, std::move(shared)));
  EXPECT_FALSE(shared);
  {
    // Leaving the scope calls the deleter, which posts the fourth task.
    std::unique_ptr<Witness, OnTaskRunnerDeleter> owned(
        new Witness(runner.get(), &destroyed_on_runner),
        OnTaskRunnerDeleter(runner));
  }
  // All four destructions still wait as tasks, so the counter stays at 0 until RunPendingTasks.
  EXPECT_EQ(0, destroyed_on_runner);
  EXPECT_EQ(4u, runner->NumPendingTasks());
  runner->RunPendingTasks();
  EXPECT_EQ(4, destroyed_on_runner);
}

}  // namespace
}  // namespace base
