/*
 * Pins down two behaviours of PendingTask: the order in which a std::priority_queue hands tasks
 * out, and what a move transfers or leaves behind. The closures are never run.
 */
#include "base/pending_task.h"

#include <queue>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"

namespace base {
namespace {

PendingTask DelayedTask(int64_t run_time_us, int sequence_num) {
  PendingTask task(FROM_HERE, BindOnce([] {}),
                   TimeTicks() + TimeDelta::FromMicroseconds(run_time_us));
  task.sequence_num = sequence_num;
  return task;
}

TEST(PendingTaskTest, MaxHeapPutsEarliestRunTimeThenSmallestNumberOnTop) {
  // std::priority_queue keeps its greatest element on top, so a task due sooner has to compare as
  // greater: time 10 beats time 20, and at time 10 number -5 beats 3.
  std::priority_queue<PendingTask> heap;
  heap.push(DelayedTask(20, 1));
  heap.push(DelayedTask(10, 7));
  heap.push(DelayedTask(10, 3));
  heap.push(DelayedTask(30, 0));
  heap.push(DelayedTask(10, -5));  // numbers compare signed

  std::vector<std::pair<int64_t, int>> order;
  while (!heap.empty()) {
    // top refers into the heap, so its values are copied out before pop() removes the element.
    const PendingTask& top = heap.top();
    order.emplace_back((top.delayed_run_time - TimeTicks()).InMicroseconds(),
                       top.sequence_num);
    heap.pop();
  }
  const std::vector<std::pair<int64_t, int>> expected = {
      {10, -5}, {10, 3}, {10, 7}, {20, 1}, {30, 0}};
  EXPECT_EQ(expected, order);
}

TEST(PendingTaskTest, MoveTakesTheClosureAndCopiesEverythingElse) {
  PendingTask task(FROM_HERE, BindOnce([] {}),
                   TimeTicks() + TimeDelta::FromSeconds(1),
                   Nestable::kNonNestable);
  task.sequence_num = 42;
  task.ipc_hash = 7;
  task.task_backtrace[0] = &task;
  task.task_backtrace_overflow = true;
  task.is_high_res = true;

  PendingTask moved(std::move(task));
  EXPECT_TRUE(task.task.is_null());
  EXPECT_FALSE(moved.task.is_null());
  EXPECT_EQ(42, moved.sequence_num);
  EXPECT_EQ(7u, moved.ipc_hash);
  EXPECT_EQ(&task, moved.task_backtrace[0]);
  EXPECT_TRUE(moved.task_backtrace_overflow);
  EXPECT_TRUE(moved.is_high_res);
  EXPECT_EQ(Nestable::kNonNestable, moved.nestable);
  // The source keeps its run time after the move, so it can still serve as the expected value.
  EXPECT_EQ(task.delayed_run_time, moved.delayed_run_time);
}

}  // namespace
}  // namespace base
