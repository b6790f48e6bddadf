/*
 * Tests selection by pushing tasks with hand-picked enqueue orders straight into the work queues,
 * then comparing the queue the selector returns with the expected one. Selecting does not remove a
 * task, so tests that drain queues take it from the returned queue themselves. The small cases fix
 * one rule each: priority before age, the limit on delayed streaks, and disabled queues. The last
 * test mixes all operations and checks each selection against a simple model.
 */
#include "base/task/sequence_manager/task_queue_selector.h"

#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/task/sequence_manager/associated_thread_id.h"
#include "base/task/sequence_manager/task_queue_impl.h"
#include "base/task/sequence_manager/test/test_task.h"
#include "base/trace_event/traced_value.h"
#include "base/values.h"

namespace base {
namespace sequence_manager {
namespace internal {
namespace {

class TaskQueueSelectorTest : public testing::Test {
 protected:
  // The returned pointer stays valid as more queues are added, since the vector owns them through
  // unique_ptr and only the pointers move.
  TaskQueueImpl* AddQueue(TaskQueue::QueuePriority priority) {
    // Queues without a manager: the test fills their work queues itself.
    queues_.push_back(std::make_unique<TaskQueueImpl>(nullptr, nullptr,
                                                      TaskQueue::Spec("test")));
    selector_.AddQueueWithPriority(queues_.back().get(), priority);
    return queues_.back().get();
  }

  // `queues_` is declared after `selector_` and so is destroyed first. Without this step the
  // selector's sets would still refer to destroyed work queues. The unconditional form also copes
  // with queues a test left disabled.
  void TearDown() override {
    for (auto& queue : queues_)
      selector_.RemoveQueueUnconditionally(queue.get());
  }

  // Reads the private counter through the trace output, which therefore has to keep this key and
  // its double type.
  double StarvationCount() const {
    trace_event::TracedValue state;
    selector_.AsValue(&state);
    return *state.ToBaseValue()->FindDoubleKey("immediate_starvation_count");
  }

  TaskQueueSelector selector_{AssociatedThreadId::CreateBound()};
  std::vector<std::unique_ptr<TaskQueueImpl>> queues_;
};

TEST_F(TaskQueueSelectorTest, PriorityComesBeforeAge) {
  TaskQueueImpl* normal = AddQueue(TaskQueue::kNormalPriority);
  TaskQueueImpl* high = AddQueue(TaskQueue::kHighPriority);
  // The normal task is older (2 against 9) and immediate, yet the high priority one must win.
  normal->immediate_work_queue()->Push(MakeTask(2));
  high->delayed_work_queue()->Push(MakeTask(9));
  EXPECT_EQ(high->delayed_work_queue(), selector_.SelectWorkQueueToService());
  EXPECT_EQ(TaskQueue::kHighPriority, *selector_.GetHighestPendingPriority());
}

// Delayed orders 2, 3 and 4 are older than 100, so they go first and raise the count to 3; then
// 100 is forced and resets it. Orders 5, 6 and 7 repeat the pattern, and 101 is last.
TEST_F(TaskQueueSelectorTest, OlderDelayedWorkWinsThreeTimesThenImmediateOnce) {
  TaskQueueImpl* queue = AddQueue(TaskQueue::kNormalPriority);
  for (uint64_t order = 2; order < 8; ++order)
    queue->delayed_work_queue()->Push(MakeTask(order));
  queue->immediate_work_queue()->Push(MakeTask(100));
  queue->immediate_work_queue()->Push(MakeTask(101));

  std::vector<WorkQueue::QueueType> picks;
  for (int i = 0; i < 8; ++i) {
    WorkQueue* chosen = selector_.SelectWorkQueueToService();
    picks.push_back(chosen->queue_type());
    chosen->TakeTaskFromWorkQueue();
  }
  using Type = WorkQueue::QueueType;
  const std::vector<Type> expected = {
      Type::kDelayed, Type::kDelayed, Type::kDelayed, Type::kImmediate,
      Type::kDelayed, Type::kDelayed, Type::kDelayed, Type::kImmediate};
  EXPECT_EQ(expected, picks);
}

// Eight delayed picks in a row exceed the limit of three, but with no immediate work waiting the
// count must stay 0.
TEST_F(TaskQueueSelectorTest, DelayedWorkAloneNeverCountsAsStarvation) {
  TaskQueueImpl* queue = AddQueue(TaskQueue::kNormalPriority);
  for (uint64_t order = 2; order < 10; ++order)
    queue->delayed_work_queue()->Push(MakeTask(order));
  for (int i = 0; i < 8; ++i)
    selector_.SelectWorkQueueToService()->TakeTaskFromWorkQueue();
  EXPECT_EQ(0, StarvationCount());
  EXPECT_FALSE(selector_.SelectWorkQueueToService());
}

TEST_F(TaskQueueSelectorTest, DisabledQueueOffersNothingUntilEnabled) {
  TaskQueueImpl* queue = AddQueue(TaskQueue::kNormalPriority);
  queue->immediate_work_queue()->Push(MakeTask(2));
  // The queue's own flag and its place in the selector change in separate calls. The flag must be
  // off before SetQueuePriority below, which otherwise would try to move a queue that is in no
  // set.
  queue->SetQueueEnabled(false);
  selector_.DisableQueue(queue);
  EXPECT_FALSE(selector_.SelectWorkQueueToService());
  // Its priority changes while it is disabled take effect when enabled.
  selector_.SetQueuePriority(queue, TaskQueue::kControlPriority);
  EXPECT_FALSE(selector_.GetHighestPendingPriority());
  queue->SetQueueEnabled(true);
  selector_.EnableQueue(queue);
  EXPECT_EQ(TaskQueue::kControlPriority,
            *selector_.GetHighestPendingPriority());
}

// Random posts, takes, priority changes and enabling against a reference
// that keeps each queue's tasks in std::deques and finds the selection with
// std::set.
TEST_F(TaskQueueSelectorTest, SelectsLikeTheReferenceUnderRandomOperations) {
  constexpr int kQueues = 5;
  struct Model {
    TaskQueueImpl* queue;
    TaskQueue::QueuePriority priority;
    bool enabled = true;
    std::deque<uint64_t> immediate;
    std::deque<uint64_t> delayed;
  };
  // A fixed seed makes a failing step repeatable.
  std::mt19937 random(7);
  std::vector<Model> models;
  for (int i = 0; i < kQueues; ++i) {
    auto priority = static_cast<TaskQueue::QueuePriority>(
        random() % TaskQueue::kQueuePriorityCount);
    models.push_back({AddQueue(priority), priority});
  }

  // One counter serves all queues and both kinds of work, so no two tasks share an order and each
  // deque stays sorted with its oldest task in front. Ties between orders are therefore not
  // exercised here.
  uint64_t next_order = 2;
  uint64_t starvation = 0;
  for (int step = 0; step < 20000; ++step) {
    Model& model = models[random() % kQueues];
    const int op = static_cast<int>(random() % 100);
    // Half of the steps post and 40 in 100 take, so a backlog tends to build up. Posts also reach
    // disabled queues, which then come back with work already in them.
    if (op < 25) {
      model.queue->immediate_work_queue()->Push(MakeTask(next_order));
      model.immediate.push_back(next_order++);
    } else if (op < 50) {
      model.queue->delayed_work_queue()->Push(MakeTask(next_order));
      model.delayed.push_back(next_order++);
    } else if (op < 90) {
      // The reference selection: (priority, order) of every runnable front.
      std::set<std::tuple<int, uint64_t, Model*>> immediate_fronts;
      std::set<std::tuple<int, uint64_t, Model*>> delayed_fronts;
      for (Model& m : models) {
        if (!m.enabled)
          continue;
        if (!m.immediate.empty())
          immediate_fronts.insert({m.priority, m.immediate.front(), &m});
        if (!m.delayed.empty())
          delayed_fronts.insert({m.priority, m.delayed.front(), &m});
      }
      WorkQueue* chosen = selector_.SelectWorkQueueToService();
      if (immediate_fronts.empty() && delayed_fronts.empty()) {
        ASSERT_EQ(nullptr, chosen) << "step " << step;
        // Neither side touches its starvation count when there is nothing to select, so the two
        // stay in step.
        continue;
      }
      int priority = TaskQueue::kQueuePriorityCount;
      if (!immediate_fronts.empty())
        priority = std::get<0>(*immediate_fronts.begin());
      if (!delayed_fronts.empty())
        priority = std::min(priority, std::get<0>(*delayed_fronts.begin()));
      // Gives null when this kind of work has nothing at the winning priority. With fronts (3, 10)
      // immediate and (1, 40) delayed, the priority is 1, the immediate side is null, and the
      // delayed task wins despite its higher order.
      auto first_at = [priority](const auto& fronts) {
        return !fronts.empty() && std::get<0>(*fronts.begin()) == priority
                   ? &*fronts.begin()
                   : nullptr;
      };
      const auto* immediate = first_at(immediate_fronts);
      const auto* delayed = first_at(delayed_fronts);
      bool pick_delayed;
      if (starvation < TaskQueueSelector::kMaxDelayedStarvationTasks) {
        pick_delayed = !immediate || (delayed && std::get<1>(*immediate) >=
                                                     std::get<1>(*delayed));
      } else {
        pick_delayed = !immediate;
      }
      // The streak grows only when immediate work of the same priority was passed over; immediate
      // work at a less urgent priority does not count.
      starvation = pick_delayed && immediate ? starvation + 1 : 0;
      // The dereferenced side is not null: the priority came from one of the two fronts, and
      // delayed is picked without an immediate rival only when it supplied that priority.
      Model* owner = std::get<2>(pick_delayed ? *delayed : *immediate);
      WorkQueue* expected = pick_delayed ? owner->queue->delayed_work_queue()
                                         : owner->queue->immediate_work_queue();
      ASSERT_EQ(expected, chosen) << "step " << step;
      // The task leaves both the real queue and the model, or the next comparison would start from
      // different contents.
      chosen->TakeTaskFromWorkQueue();
      (pick_delayed ? owner->delayed : owner->immediate).pop_front();
    } else if (op < 95) {
      auto priority = static_cast<TaskQueue::QueuePriority>(
          random() % TaskQueue::kQueuePriorityCount);
      selector_.SetQueuePriority(model.queue, priority);
      model.priority = priority;
    } else {
      // The flag is updated before the selector is told, so later priority changes take the branch
      // that fits the queue's membership.
      model.enabled = !model.enabled;
      model.queue->SetQueueEnabled(model.enabled);
      if (model.enabled)
        selector_.EnableQueue(model.queue);
      else
        selector_.DisableQueue(model.queue);
    }
  }
}

}  // namespace
}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
