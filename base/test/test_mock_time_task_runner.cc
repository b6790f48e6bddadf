/*
 * Keeps posted tasks in an unsorted list, each stamped with a due time and a sequence number, and
 * runs them by moving a manual clock. Both post methods go through Post, and both run methods go
 * through RunTasksDueBy, which takes out one task at a time. The list has its own lock, released
 * before a task runs, so tasks may post.
 */
#include "base/test/test_mock_time_task_runner.h"

#include <algorithm>
#include <utility>

#include "base/check.h"

namespace base {

TestMockTimeTaskRunner::TestMockTimeTaskRunner()
    : owner_thread_(PlatformThread::CurrentRef()) {}

TestMockTimeTaskRunner::~TestMockTimeTaskRunner() = default;

bool TestMockTimeTaskRunner::PostDelayedTask(const Location& from_here,
                                             OnceClosure task,
                                             TimeDelta delay) {
  return Post(from_here, std::move(task), delay, Nestable::kNestable);
}

bool TestMockTimeTaskRunner::PostNonNestableDelayedTask(
    const Location& from_here,
    OnceClosure task,
    TimeDelta delay) {
  return Post(from_here, std::move(task), delay, Nestable::kNonNestable);
}

bool TestMockTimeTaskRunner::RunsTasksInCurrentSequence() const {
  return PlatformThread::CurrentRef() == owner_thread_;
}

bool TestMockTimeTaskRunner::Post(const Location& from_here,
                                  OnceClosure task,
                                  TimeDelta delay,
                                  Nestable nestable) {
  // A negative delay counts as zero, so a task is not stamped earlier than the clock reading.
  TimeTicks run_time = clock_.NowTicks() + std::max(delay, TimeDelta());
  AutoLock lock(lock_);
  pending_.push_back(
      {PendingTask(from_here, std::move(task), run_time, nestable), run_time,
       next_order_++});
  return true;
}

bool TestMockTimeTaskRunner::TakeNextTaskDueBy(TimeTicks limit, Posted* out) {
  AutoLock lock(lock_);
  auto next = std::min_element(
      pending_.begin(), pending_.end(), [](const Posted& a, const Posted& b) {
        // Equal times fall back to posting order, so two tasks due at 5 s run first come, first
        // served.
        return a.run_time != b.run_time ? a.run_time < b.run_time
                                        : a.order < b.order;
      });
  if (next == pending_.end() || next->run_time > limit)
    return false;
  *out = std::move(*next);
  pending_.erase(next);
  return true;
}

// Searches again after each task. With a limit 10 s ahead, a task due at 4 s that reposts itself
// every 3 s runs at 4, 7 and 10 s; the one for 13 s stays pending. A task that reposts itself
// without delay keeps this loop going forever.
void TestMockTimeTaskRunner::RunTasksDueBy(TimeTicks limit) {
  Posted next;
  while (TakeNextTaskDueBy(limit, &next)) {
    // An overdue task runs at the current time rather than turning the clock back.
    if (next.run_time > clock_.NowTicks())
      clock_.SetNowTicks(next.run_time);
    std::move(next.task.task).Run();
    next.task.task.Reset();
  }
}

void TestMockTimeTaskRunner::FastForwardBy(TimeDelta delta) {
  CHECK(delta >= TimeDelta());
  TimeTicks target = clock_.NowTicks() + delta;
  RunTasksDueBy(target);
  // Covers the stretch after the last task, or the whole distance when none was due.
  clock_.SetNowTicks(target);
}

void TestMockTimeTaskRunner::RunUntilIdle() {
  RunTasksDueBy(clock_.NowTicks());
}

size_t TestMockTimeTaskRunner::GetPendingTaskCount() const {
  AutoLock lock(lock_);
  return pending_.size();
}

TimeDelta TestMockTimeTaskRunner::NextPendingTaskDelay() const {
  TimeTicks now = clock_.NowTicks();
  AutoLock lock(lock_);
  TimeDelta next = TimeDelta::Max();
  for (const Posted& posted : pending_)
    next = std::min(next, std::max(posted.run_time - now, TimeDelta()));
  return next;
}

void TestMockTimeTaskRunner::ClearPendingTasks() {
  std::vector<Posted> tasks;
  {
    AutoLock lock(lock_);
    tasks.swap(pending_);
  }
  // Destroyed outside the lock: a task's destructor may post.
  tasks.clear();
}

}  // namespace base
