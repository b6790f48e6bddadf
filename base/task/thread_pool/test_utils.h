// Test helpers of the thread-pool tests: a task source that several workers
// may run at once (the pool has no such source of its own), sequences with
// tasks in them, and a scope that installs a feature list.
#ifndef BASE_TASK_THREAD_POOL_TEST_UTILS_H_
#define BASE_TASK_THREAD_POOL_TEST_UTILS_H_

#include <stddef.h>

#include <atomic>
#include <memory>
#include <string>

#include "base/callback.h"
#include "base/feature_list.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/task_traits.h"
#include "base/task/thread_pool/sequence.h"
#include "base/task/thread_pool/task.h"
#include "base/task/thread_pool/task_source.h"
#include "base/threading/simple_thread.h"
#include "base/time/time_override.h"

namespace base {
namespace internal {
namespace test {

// A task that does nothing, posted from here.
Task MakeTask(OnceClosure closure = OnceClosure());

// A sequence holding `task`, as a runner would have pushed it.
scoped_refptr<Sequence> CreateSequenceWithTask(
    Task task,
    const TaskTraits& traits,
    TaskRunner* task_runner = nullptr,
    TaskSource::ExecutionMode execution_mode =
        TaskSource::ExecutionMode::kParallel);

// A source of the "job" kind: up to `max_concurrency` workers run it at
// once, each running `worker_task`, until `num_tasks` have been taken.
class MockJobTaskSource : public TaskSource {
 public:
  MockJobTaskSource(const TaskTraits& traits,
                    RepeatingClosure worker_task,
                    size_t num_tasks,
                    size_t max_concurrency);

  ExecutionEnvironment GetExecutionEnvironment() override;
  size_t GetRemainingConcurrency() const override;
  TaskSourceSortKey GetSortKey() const override;

  size_t num_tasks_taken() const {
    return num_tasks_taken_.load(std::memory_order_relaxed);
  }

 private:
  ~MockJobTaskSource() override;

  RunStatus WillRunTask() override;
  Task TakeTask(TaskSource::Transaction* transaction) override;
  bool DidProcessTask(TaskSource::Transaction* transaction) override;
  Task Clear(TaskSource::Transaction* transaction) override;

  const RepeatingClosure worker_task_;
  const size_t num_tasks_;
  const size_t max_concurrency_;
  const TimeTicks ready_time_;
  std::atomic<size_t> num_running_{0};
  // Tasks promised to workers by WillRunTask.
  std::atomic<size_t> num_tasks_reserved_{0};
  std::atomic<size_t> num_tasks_taken_{0};
};

// Makes TimeTicks::Now advance by a microsecond at each read, so that
// sources pushed one after another get distinct, increasing queue times
// (two reads of the real clock may return the same value). For tests
// that run no pool threads.
class ScopedTickingClock {
 public:
  ScopedTickingClock();
  ScopedTickingClock(const ScopedTickingClock&) = delete;
  ScopedTickingClock& operator=(const ScopedTickingClock&) = delete;
  ~ScopedTickingClock();

 private:
  ScopedTimeClockOverrides overrides_;
};

// A thread that runs one closure; joined by its destructor when started.
class ClosureThread : public SimpleThread {
 public:
  explicit ClosureThread(OnceClosure body,
                         const std::string& name = "ClosureThread");
  ~ClosureThread() override;

  void Run() override;
  // Hides SimpleThread's, so that the destructor knows not to join again.
  void Join();

 private:
  OnceClosure body_;
  bool joined_ = false;
};

// Adds a switch to the process command line (made if needed) for its life.
class ScopedSwitchForTesting {
 public:
  explicit ScopedSwitchForTesting(const char* switch_name);
  ScopedSwitchForTesting(const ScopedSwitchForTesting&) = delete;
  ScopedSwitchForTesting& operator=(const ScopedSwitchForTesting&) = delete;
  ~ScopedSwitchForTesting();

 private:
  const char* const switch_name_;
};

// Installs a feature list with `enabled_features` (comma-separated) for its
// life; the list that was installed before comes back afterwards.
class ScopedFeatureListForTesting {
 public:
  explicit ScopedFeatureListForTesting(const std::string& enabled_features);
  ScopedFeatureListForTesting(const ScopedFeatureListForTesting&) = delete;
  ScopedFeatureListForTesting& operator=(const ScopedFeatureListForTesting&) =
      delete;
  ~ScopedFeatureListForTesting();

 private:
  std::unique_ptr<FeatureList> saved_;
};

}  // namespace test
}  // namespace internal
}  // namespace base

#endif  // BASE_TASK_THREAD_POOL_TEST_UTILS_H_
