/*
 * Checks the posting functions and factories while the process has no pool instance: posts report
 * refusal and drop their closures, and factories give null. Each tracked closure reports through
 * two bools, one for having run and one for having been destroyed.
 */
#include "base/task/post_task.h"

#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/single_thread_task_runner.h"
#include "base/task/task_runner.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/task/updateable_sequenced_task_runner.h"

namespace base {
namespace {

// Sets a flag when the closure that owns it is destroyed.
struct DestructionFlag {
  explicit DestructionFlag(bool* destroyed) : destroyed(destroyed) {}
  ~DestructionFlag() { *destroyed = true; }
  // Not owned; the bool must outlive the closure holding this object.
  bool* destroyed;
};

// The flag object moves along with the closure, so `destroyed` turns true when the final holder
// lets go. That would also happen after a normal run, hence the separate `ran`.
OnceClosure ClosureWithFlag(bool* ran, bool* destroyed) {
  return BindOnce(
      [](bool* ran, std::unique_ptr<DestructionFlag>) { *ran = true; }, ran,
      std::make_unique<DestructionFlag>(destroyed));
}

TEST(PostTaskWithoutPoolTest, PostsAreRefusedAndClosuresDestroyed) {
  // Stops the test if a pool exists, since an accepted task could write to these locals later.
  ASSERT_EQ(nullptr, ThreadPoolInstance::Get());
  bool ran = false;
  bool destroyed = false;
  EXPECT_FALSE(
      ThreadPool::PostTask(FROM_HERE, ClosureWithFlag(&ran, &destroyed)));
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(ran);

  // The 60 second delay makes no difference: the missing pool is noticed before the delay is used.
  EXPECT_FALSE(ThreadPool::PostDelayedTask(FROM_HERE, BindOnce([] {}),
                                           TimeDelta::FromSeconds(60)));
  EXPECT_FALSE(ThreadPool::PostTaskWithTraits(
      FROM_HERE, TaskTraits(TaskPriority::BEST_EFFORT), BindOnce([] {})));
}

TEST(PostTaskWithoutPoolTest, PostTaskAndReplyReportsTheRefusal) {
  // No sequence runs on this thread: a post that claimed success would be
  // fatal here, since the reply would have nowhere to go.
  bool task_ran = false;
  bool task_destroyed = false;
  bool reply_ran = false;
  bool reply_destroyed = false;
  EXPECT_FALSE(ThreadPool::PostTaskAndReply(
      FROM_HERE, ClosureWithFlag(&task_ran, &task_destroyed),
      ClosureWithFlag(&reply_ran, &reply_destroyed)));
  // No waiting is needed, because both closures are destroyed before the refused call's statement
  // ends.
  EXPECT_TRUE(task_destroyed);
  EXPECT_TRUE(reply_destroyed);
  EXPECT_FALSE(task_ran);
  EXPECT_FALSE(reply_ran);
}

TEST(PostTaskWithoutPoolTest, FactoriesReturnNull) {
  EXPECT_EQ(nullptr, ThreadPool::CreateTaskRunner(TaskTraits()));
  EXPECT_EQ(nullptr, ThreadPool::CreateSequencedTaskRunner(TaskTraits()));
  EXPECT_EQ(nullptr,
            ThreadPool::CreateUpdateableSequencedTaskRunner(TaskTraits()));
  EXPECT_EQ(nullptr, ThreadPool::CreateSingleThreadTaskRunner(TaskTraits()));
}

}  // namespace
}  // namespace base
