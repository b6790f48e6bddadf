/*
 * Queues posted closures under a lock and runs or destroys them in batches swapped out of the
 * list, so closures can post again without meeting a held lock. A thread-local pointer marks the
 * runner at work, and RunsTasksInCurrentSequence compares itself with that pointer.
 */
#include "base/test/test_simple_task_runner.h"

#include <utility>

namespace base {

namespace {

// The runner whose tasks the calling thread is running or clearing.
thread_local const TestSimpleTaskRunner* g_current_runner = nullptr;

// Restores the previous runner rather than null, so runs can nest: if a task of one runner runs a
// second runner's tasks, the first is current again afterwards.
class ScopedCurrentRunner {
 public:
  explicit ScopedCurrentRunner(const TestSimpleTaskRunner* runner)
      : previous_(g_current_runner) {
    g_current_runner = runner;
  }
  ~ScopedCurrentRunner() { g_current_runner = previous_; }

 private:
  const TestSimpleTaskRunner* const previous_;
};

}  // namespace

TestSimpleTaskRunner::TestSimpleTaskRunner() = default;
TestSimpleTaskRunner::~TestSimpleTaskRunner() = default;

bool TestSimpleTaskRunner::PostDelayedTask(const Location& from_here,
                                           OnceClosure task,
                                           TimeDelta delay) {
  AutoLock lock(lock_);
  // On refusal the closure dies with the parameter, after the local lock is released, so its
  // destructor may call this runner.
  if (refuse_posts_)
    return false;
  // The run time stays null; the delay is kept beside the task only for PendingDelays to report.
  pending_.push_back({PendingTask(from_here, std::move(task), TimeTicks(),
                                  Nestable::kNestable),
                      delay});
  return true;
}

bool TestSimpleTaskRunner::PostNonNestableDelayedTask(const Location& from_here,
                                                      OnceClosure task,
                                                      TimeDelta delay) {
  AutoLock lock(lock_);
  if (refuse_posts_)
    return false;
  pending_.push_back({PendingTask(from_here, std::move(task), TimeTicks(),
                                  Nestable::kNonNestable),
                      delay});
  return true;
}

bool TestSimpleTaskRunner::RunsTasksInCurrentSequence() const {
  return g_current_runner == this;
}

void TestSimpleTaskRunner::RefusePosts() {
  AutoLock lock(lock_);
  refuse_posts_ = true;
}

size_t TestSimpleTaskRunner::NumPendingTasks() const {
  AutoLock lock(lock_);
  return pending_.size();
}

std::vector<TimeDelta> TestSimpleTaskRunner::PendingDelays() const {
  AutoLock lock(lock_);
  std::vector<TimeDelta> delays;
  for (const Posted& posted : pending_)
    delays.push_back(posted.delay);
  return delays;
}

size_t TestSimpleTaskRunner::RunPendingTasks() {
  std::vector<Posted> tasks;
  {
    AutoLock lock(lock_);
    tasks.swap(pending_);
  }
  ScopedCurrentRunner current(this);
  for (Posted& posted : tasks)
    std::move(posted.task.task).Run();
  return tasks.size();
}

void TestSimpleTaskRunner::RunUntilIdle() {
  // If one pending task posts one more, the batches are 1, 1 and 0, and the zero ends the loop.
  // Tasks that keep reposting never let it end.
  while (RunPendingTasks() > 0) {
  }
}

void TestSimpleTaskRunner::ClearPendingTasks() {
  std::vector<Posted> tasks;
  {
    AutoLock lock(lock_);
    tasks.swap(pending_);
  }
  // Set before the closures are destroyed, so destructors that check their sequence find this
  // runner current. What they post stays pending.
  ScopedCurrentRunner current(this);
  tasks.clear();
}

}  // namespace base
