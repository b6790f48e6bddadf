/*
 * Tests work queues together with the sets that index them: fences, batched pushes, pushes to the
 * front, cancelled tasks and a long random run. The fixture supplies a bare task queue, a
 * recording observer and sets that report to it. Tests push tasks with chosen enqueue orders, then
 * check which queue the sets hand out and what the observer heard. A queue added to the sets is
 * removed again before it is destroyed.
 */
#include "base/task/sequence_manager/work_queue.h"

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequence_manager/task_queue_impl.h"
#include "base/task/sequence_manager/test/test_task.h"
#include "base/task/sequence_manager/work_queue_sets.h"

namespace base {
namespace sequence_manager {
namespace internal {
namespace {

EnqueueOrder Order(uint64_t order) {
  return EnqueueOrder::FromIntForTesting(order);
}

// Checks that the sets report each priority's transitions one at a time.
class RecordingObserver : public WorkQueueSets::Observer {
 public:
  void WorkQueueSetBecameEmpty(size_t set_index) override {
    // Reports must alternate, starting from empty, so a second empty report in a row fails here.
    EXPECT_TRUE(non_empty[set_index]) << "set " << set_index;
    non_empty[set_index] = false;
    ++notifications;
  }
  void WorkQueueSetBecameNonEmpty(size_t set_index) override {
    EXPECT_FALSE(non_empty[set_index]) << "set " << set_index;
    non_empty[set_index] = true;
    ++notifications;
  }

  std::array<bool, TaskQueue::kQueuePriorityCount> non_empty = {};
  int notifications = 0;
};

class WorkQueueTest : public testing::Test {
 protected:
  std::unique_ptr<WorkQueue> MakeWorkQueue() {
    return std::make_unique<WorkQueue>(&task_queue_, "test",
                                       WorkQueue::QueueType::kDelayed);
  }

  // A queue without a sequence manager: it owns the work queues under test
  // and is never posted to.
  TaskQueueImpl task_queue_{nullptr, nullptr, TaskQueue::Spec("test")};
  // Declared before sets_, which keeps a pointer to it, so it is built first and destroyed later.
  RecordingObserver observer_;
  WorkQueueSets sets_{"test", &observer_};
};

// A task is runnable only if its order is below the fence. With 5 in front, a fence of 5 blocks
// the queue and a fence of 6 does not, although task 6 would be blocked once it reached the front.
TEST_F(WorkQueueTest, FenceBlocksTasksAtOrAfterIt) {
  struct {
    const char* name;
    std::vector<uint64_t> tasks;
    uint64_t fence;
    bool expect_blocked;
  } kCases[] = {
      {"no fence", {5, 6}, 0, false},
      {"fence equal to the front", {5, 6}, 5, true},
      {"fence one after the front", {5, 6}, 6, false},
      {"blocking fence", {5}, 1, true},
      {"fence on an empty queue", {}, 9, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<WorkQueue> queue = MakeWorkQueue();
    for (uint64_t order : c.tasks)
      queue->Push(MakeTask(order));
    if (c.fence)
      queue->InsertFenceSilently(Order(c.fence));
    EXPECT_EQ(c.expect_blocked, queue->BlockedByFence());
    EnqueueOrder front;
    // A front order is available only when the queue is both unblocked and non-empty. The empty
    // queue with a fence counts as blocked although it holds nothing back.
    EXPECT_EQ(!c.expect_blocked && !c.tasks.empty(),
              queue->GetFrontTaskEnqueueOrder(&front));
  }
}

// InsertFence and RemoveFence return true only when the call turns a blocked queue into an
// unblocked one. The heap entry must follow changes in both directions.
TEST_F(WorkQueueTest, FenceChangesMoveTheQueueInAndOutOfItsHeap) {
  std::unique_ptr<WorkQueue> queue = MakeWorkQueue();
  queue->Push(MakeTask(5));
  queue->Push(MakeTask(7));
  sets_.AddQueue(queue.get(), 2);
  EXPECT_TRUE(observer_.non_empty[2]);

  // A fence behind the front keeps it runnable.
  EXPECT_FALSE(queue->InsertFence(Order(6)));
  EXPECT_TRUE(sets_.ContainsWorkQueueForTest(queue.get()));
  queue->TakeTaskFromWorkQueue();
  // Only task 7, at the fence of 6: blocked, out of the heap.
  EXPECT_FALSE(sets_.ContainsWorkQueueForTest(queue.get()));
  EXPECT_FALSE(observer_.non_empty[2]);

  // A later fence unblocks it again.
  EXPECT_TRUE(queue->InsertFence(Order(8)));
  EXPECT_TRUE(sets_.ContainsWorkQueueForTest(queue.get()));
  // Task 7 is not below 1, so this fence blocks at once; the result is false because nothing was
  // unblocked.
  EXPECT_FALSE(queue->InsertFence(Order(1)));
  EXPECT_FALSE(sets_.ContainsWorkQueueForTest(queue.get()));
  EXPECT_TRUE(queue->RemoveFence());
  EXPECT_TRUE(sets_.ContainsWorkQueueForTest(queue.get()));
  EXPECT_FALSE(queue->RemoveFence());
  sets_.RemoveQueue(queue.get());
  EXPECT_FALSE(observer_.non_empty[2]);
}

TEST_F(WorkQueueTest, TaskPusherTellsTheSetsOnceForABatch) {
  std::unique_ptr<WorkQueue> queue = MakeWorkQueue();
  sets_.AddQueue(queue.get(), 4);
  const int before = observer_.notifications;
  {
    // Tasks pushed through the pusher stay unknown to the sets until it is destroyed at the
    // closing brace.
    WorkQueue::TaskPusher pusher = queue->CreateTaskPusher();
    pusher.Push(MakeTask(3));
    pusher.Push(MakeTask(4));
    EXPECT_FALSE(sets_.ContainsWorkQueueForTest(queue.get()));
  }
  EXPECT_EQ(before + 1, observer_.notifications);
  EnqueueOrder order;
  EXPECT_EQ(queue.get(), sets_.GetOldestQueueAndEnqueueOrderInSet(4, &order));
  EXPECT_EQ(3u, order);
  sets_.RemoveQueue(queue.get());
}

TEST_F(WorkQueueTest, NonNestableTaskPushedToTheFrontBecomesTheOldest) {
  std::unique_ptr<WorkQueue> queue = MakeWorkQueue();
  queue->Push(MakeTask(10));
  sets_.AddQueue(queue.get(), 4);
  // The queue already has an entry keyed by 10, which must be re-keyed to 3.
  queue->PushNonNestableTaskToFront(MakeTask(3));
  EnqueueOrder order;
  EXPECT_EQ(queue.get(), sets_.GetOldestQueueAndEnqueueOrderInSet(4, &order));
  EXPECT_EQ(3u, order);
  sets_.RemoveQueue(queue.get());
}

TEST_F(WorkQueueTest, CancelledFrontTasksAreDropped) {
  std::unique_ptr<WorkQueue> queue = MakeWorkQueue();
  struct Receiver {
    void Run() {}
    WeakPtrFactory<Receiver> weak_factory{this};
  };
  auto receiver = std::make_unique<Receiver>();
  for (uint64_t order : {2, 3}) {
    queue->Push(Task(PostedTask(nullptr,
                                BindOnce(&Receiver::Run,
                                         receiver->weak_factory.GetWeakPtr()),
                                FROM_HERE),
                     TimeTicks(), Order(order), Order(order)));
  }
  queue->Push(MakeTask(4));
  sets_.AddQueue(queue.get(), 0);
  EXPECT_FALSE(queue->RemoveAllCanceledTasksFromFront());
  // Destroying the receiver invalidates its weak pointers, which cancels tasks 2 and 3 while they
  // are queued. Task 4 is not bound to it and stops the removal, so the heap key must move from 2
  // to 4.
  receiver.reset();
  EXPECT_TRUE(queue->RemoveAllCanceledTasksFromFront());
  EXPECT_EQ(1u, queue->Size());
  EnqueueOrder order;
  EXPECT_EQ(queue.get(), sets_.GetOldestQueueAndEnqueueOrderInSet(0, &order));
  EXPECT_EQ(4u, order);
  sets_.RemoveQueue(queue.get());
}

// Random pushes, takes, fences and set changes on several work queues,
// checked after every step against a reference kept in std::deques and a
// std::set of (front order, queue) per priority.
TEST_F(WorkQueueTest, SetsTrackTheOldestUnblockedQueueUnderRandomOperations) {
  constexpr int kQueues = 6;
  struct Model {
    std::unique_ptr<WorkQueue> queue;
    std::deque<uint64_t> tasks;
    uint64_t fence = 0;
    std::optional<size_t> set_index;

    bool Runnable() const {
      // States when a queue should have a heap entry; a fence of zero stands for no fence.
      return set_index && !tasks.empty() && (!fence || tasks.front() < fence);
    }
  };
  std::vector<Model> models(kQueues);
  for (Model& model : models)
    model.queue = MakeWorkQueue();

  // The fixed seed makes each run repeat the same steps, so a failing step number can be
  // reproduced.
  std::mt19937 random(42);
  uint64_t next_order = 2'000'000'000;
  // A task pushed back to the front was taken earlier: it is older than
  // everything posted, and than every fence but the blocking one.
  uint64_t next_front_order = next_order - 1;
  for (int step = 0; step < 20000; ++step) {
    Model& model = models[random() % kQueues];
    // The ranges below are percentages: 30 push at the back, 5 push at the front, 25 take, 14
    // change fences, 24 change set membership and 2 clear the queue.
    const int op = static_cast<int>(random() % 100);
    if (op < 30) {
      model.queue->Push(MakeTask(next_order));
      model.tasks.push_back(next_order++);
    } else if (op < 35) {
      model.queue->PushNonNestableTaskToFront(MakeTask(next_front_order));
      model.tasks.push_front(next_front_order--);
    } else if (op < 60) {
      // Take from the oldest queue of a random priority.
      const size_t set = random() % TaskQueue::kQueuePriorityCount;
      // OnPopMinQueueInSet accepts only the queue at the top of its heap, so tasks are taken from
      // the queue the sets hand out, and its model is then found by pointer.
      WorkQueue* oldest = sets_.GetOldestQueueInSet(set);
      if (oldest) {
        for (Model& m : models) {
          if (m.queue.get() == oldest) {
            EXPECT_EQ(m.tasks.front(),
                      oldest->TakeTaskFromWorkQueue().enqueue_order());
            m.tasks.pop_front();
          }
        }
      }
    } else if (op < 68) {
      // One fence in four is 1, below every task order, and blocks any task. The others use up a
      // fresh number, above all tasks so far and below later posts, so the queue runs on until it
      // reaches a task posted after the fence.
      const uint64_t fence = random() % 4 == 0 ? 1 : next_order++;
      model.queue->InsertFence(Order(fence));
      model.fence = fence;
    } else if (op < 74) {
      model.queue->RemoveFence();
      model.fence = 0;
    } else if (op < 84) {
      if (!model.set_index) {
        const size_t set = random() % TaskQueue::kQueuePriorityCount;
        sets_.AddQueue(model.queue.get(), set);
        model.set_index = set;
      }
    } else if (op < 90) {
      if (model.set_index) {
        sets_.RemoveQueue(model.queue.get());
        model.set_index.reset();
      }
    } else if (op < 98) {
      if (model.set_index) {
        // May draw the set the queue is already in, which must leave it findable there.
        const size_t set = random() % TaskQueue::kQueuePriorityCount;
        sets_.ChangeSetIndex(model.queue.get(), set);
        model.set_index = set;
      }
    } else {
      // Only the tasks go; the model keeps its fence and its set.
      model.queue->DeletePendingTasks();
      model.tasks.clear();
    }

    // Orders are unique across all queues, so a set has at most one oldest queue and comparing
    // pointers is exact.
    for (size_t set = 0; set < TaskQueue::kQueuePriorityCount; ++set) {
      const Model* expected = nullptr;
      for (const Model& m : models) {
        if (m.Runnable() && *m.set_index == set &&
            (!expected || m.tasks.front() < expected->tasks.front())) {
          expected = &m;
        }
      }
      EnqueueOrder order;
      WorkQueue* oldest = sets_.GetOldestQueueAndEnqueueOrderInSet(set, &order);
      ASSERT_EQ(expected ? expected->queue.get() : nullptr, oldest)
          << "step " << step << " set " << set;
      if (expected) {
        ASSERT_EQ(expected->tasks.front(), order);
      }
      ASSERT_EQ(expected != nullptr, observer_.non_empty[set]);
    }
    for (const Model& m : models) {
      // The loop above sees only the top of each heap. This also catches a queue further down with
      // a stale entry, or one whose entry is missing.
      ASSERT_EQ(m.Runnable(), m.queue->heap_handle().IsValid())
          << "step " << step;
    }
  }
  for (Model& model : models) {
    // The queues die with models, before sets_ does, so no heap may still point to them.
    if (model.set_index)
      sets_.RemoveQueue(model.queue.get());
  }
}

}  // namespace
}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
