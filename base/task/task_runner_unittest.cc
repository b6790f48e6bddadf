/*
 * Checks what TaskRunner itself adds to an implementation: PostTask forwarding to PostDelayedTask,
 * and deletion on the last release.
 */
#include "base/task/task_runner.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"

namespace base {
namespace {

// Records the delay and lets the closure die unrun, even when it reports the task as accepted.
class RecordingTaskRunner : public TaskRunner {
 public:
  explicit RecordingTaskRunner(bool* destroyed) : destroyed_(destroyed) {}

  bool PostDelayedTask(const Location& from_here,
                       OnceClosure task,
                       TimeDelta delay) override {
    delays.push_back(delay);
    return accept;
  }

  std::vector<TimeDelta> delays;
  bool accept = true;

 private:
  ~RecordingTaskRunner() override { *destroyed_ = true; }

  bool* const destroyed_;
};

TEST(TaskRunnerTest, PostTaskIsAPostWithZeroDelayAndReturnsItsAnswer) {
  bool destroyed = false;
  auto runner = MakeRefCounted<RecordingTaskRunner>(&destroyed);
  EXPECT_TRUE(runner->PostTask(FROM_HERE, BindOnce([] {})));
  // A refusal must come back through PostTask unchanged; the delay is still recorded, hence two
  // entries below.
  runner->accept = false;
  EXPECT_FALSE(runner->PostTask(FROM_HERE, BindOnce([] {})));
  EXPECT_EQ(std::vector<TimeDelta>({TimeDelta(), TimeDelta()}), runner->delays);
}

TEST(TaskRunnerTest, LastReleaseDeletesTheRunnerThroughOnDestruct) {
  bool destroyed = false;
  // Held through the base type, so deletion has to reach the derived destructor by way of
  // TaskRunner's virtual one.
  scoped_refptr<TaskRunner> runner =
      MakeRefCounted<RecordingTaskRunner>(&destroyed);
  scoped_refptr<TaskRunner> second = runner;
  runner = nullptr;
  EXPECT_FALSE(destroyed);
  second = nullptr;
  EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace base
