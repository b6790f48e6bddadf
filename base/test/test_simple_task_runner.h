// TestSimpleTaskRunner: a SingleThreadTaskRunner that only queues what is
// posted to it, so that a test decides when (and whether) the tasks run:
//
//   auto runner = MakeRefCounted<TestSimpleTaskRunner>();
//   CodeUnderTest(runner);
//   runner->RunPendingTasks();
//
// It counts as "the current sequence" only while it runs or clears its own
// tasks, which lets one thread play several sequences. Posting is safe from
// any thread; delays are recorded but not waited for.
#ifndef BASE_TEST_TEST_SIMPLE_TASK_RUNNER_H_
#define BASE_TEST_TEST_SIMPLE_TASK_RUNNER_H_

#include <stddef.h>

#include <vector>

#include "base/pending_task.h"
#include "base/synchronization/lock.h"
#include "base/task/single_thread_task_runner.h"
#include "base/thread_annotations.h"

namespace base {

class TestSimpleTaskRunner : public SingleThreadTaskRunner {
 public:
  TestSimpleTaskRunner();

  bool PostDelayedTask(const Location& from_here,
                       OnceClosure task,
                       TimeDelta delay) override;
  bool PostNonNestableDelayedTask(const Location& from_here,
                                  OnceClosure task,
                                  TimeDelta delay) override;
  bool RunsTasksInCurrentSequence() const override;

  // From now on every post is refused (and its closure destroyed).
  void RefusePosts();

  size_t NumPendingTasks() const;
  // The delay each pending task was posted with, in order.
  std::vector<TimeDelta> PendingDelays() const;

  // Runs the tasks pending now, in posting order; tasks they post wait for
  // the next call. Returns how many ran.
  size_t RunPendingTasks();
  // Runs tasks until none is left.
  void RunUntilIdle();
  // Destroys the pending tasks unrun, as this sequence.
  void ClearPendingTasks();

 protected:
  ~TestSimpleTaskRunner() override;

 private:
  struct Posted {
    PendingTask task;
    TimeDelta delay;
  };

  mutable Lock lock_;
  std::vector<Posted> pending_ GUARDED_BY(lock_);
  bool refuse_posts_ GUARDED_BY(lock_) = false;
};

}  // namespace base

#endif  // BASE_TEST_TEST_SIMPLE_TASK_RUNNER_H_
