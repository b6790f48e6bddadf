/*
 * Drives the queue with real sequences of one task each and checks the order in which sources come
 * out, the count per priority, and whether a source still counts as queued. Tests that look at a
 * source after it left the queue keep a reference of their own. The last two use a local queue, so
 * that its destructor runs inside the test.
 */
#include "base/task/thread_pool/priority_queue.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/task/thread_pool/sequence.h"
#include "base/task/thread_pool/test_utils.h"

namespace base {
namespace internal {
namespace {

class PriorityQueueTest : public testing::Test {
 protected:
  // The task is needed: a sort key takes its time from the front task, and GetSortKey has a DCHECK
  // against an empty sequence. That time is stamped when the task enters the sequence, so age
  // follows the order of MakeSequence calls, not of Push calls.
  scoped_refptr<Sequence> MakeSequence(TaskPriority priority,
                                       OnceClosure closure = OnceClosure()) {
    return test::CreateSequenceWithTask(test::MakeTask(std::move(closure)),
                                        TaskTraits(priority));
  }

  void Push(scoped_refptr<Sequence> sequence) {
    queue_.Push(TransactionWithRegisteredTaskSource::FromTaskSource(
        RegisteredTaskSource::CreateForTesting(std::move(sequence))));
  }

  void ExpectCounts(size_t best_effort,
                    size_t user_visible,
                    size_t user_blocking) {
    EXPECT_EQ(best_effort,
              queue_.GetCountForPriority(TaskPriority::BEST_EFFORT));
    EXPECT_EQ(user_visible,
              queue_.GetCountForPriority(TaskPriority::USER_VISIBLE));
    EXPECT_EQ(user_blocking,
              queue_.GetCountForPriority(TaskPriority::USER_BLOCKING));
  }

  // Sources pushed in a row must not share a queue time.
  test::ScopedTickingClock clock_;
  PriorityQueue queue_;
};

TEST_F(PriorityQueueTest, UrgentSourcesComeFirstAndOldestWithinAPriority) {
  auto best_effort_a = MakeSequence(TaskPriority::BEST_EFFORT);
  auto best_effort_b = MakeSequence(TaskPriority::BEST_EFFORT);
  auto user_blocking = MakeSequence(TaskPriority::USER_BLOCKING);
  Push(best_effort_a);
  Push(best_effort_b);
  Push(user_blocking);
  ExpectCounts(2, 0, 1);
  EXPECT_EQ(3u, queue_.Size());

  // Pushed last but most urgent, so it comes out first; the two BEST_EFFORT ones follow by age.
  EXPECT_EQ(user_blocking.get(), queue_.PopTaskSource().get());
  EXPECT_EQ(best_effort_a.get(), queue_.PopTaskSource().get());
  EXPECT_EQ(best_effort_b.get(), queue_.PopTaskSource().get());
  ExpectCounts(0, 0, 0);
  EXPECT_TRUE(queue_.IsEmpty());
  EXPECT_FALSE(best_effort_a->IsQueued());
}

TEST_F(PriorityQueueTest, RemoveFindsASourceByItsHandle) {
  auto a = MakeSequence(TaskPriority::USER_VISIBLE);
  auto b = MakeSequence(TaskPriority::USER_VISIBLE);
  auto c = MakeSequence(TaskPriority::BEST_EFFORT);
  Push(a);
  Push(b);
  Push(c);
  // The heap is a, b, c, so this takes index 1, neither the top nor the end, and leaves a hole to
  // be filled.
  RegisteredTaskSource removed = queue_.RemoveTaskSource(*b);
  EXPECT_EQ(b.get(), removed.get());
  EXPECT_FALSE(b->IsQueued());
  ExpectCounts(1, 1, 0);
  // Not queued (any more): nothing changes.
  EXPECT_FALSE(queue_.RemoveTaskSource(*b));
  EXPECT_EQ(2u, queue_.Size());
  EXPECT_EQ(a.get(), queue_.PopTaskSource().get());
  EXPECT_EQ(c.get(), queue_.PopTaskSource().get());
}

TEST_F(PriorityQueueTest, UpdateSortKeyMovesCountsAndOrder) {
  auto a = MakeSequence(TaskPriority::USER_BLOCKING);
  auto b = MakeSequence(TaskPriority::USER_VISIBLE);
  Push(a);
  Push(b);
  {
    // The transaction holds a's lock, so its block must end before the next BeginTransaction on a.
    TaskSource::Transaction transaction = a->BeginTransaction();
    transaction.UpdatePriority(TaskPriority::BEST_EFFORT);
    queue_.UpdateSortKey(transaction);
  }
  // From (0, 1, 1): USER_BLOCKING loses a and BEST_EFFORT gains it.
  ExpectCounts(1, 1, 0);
  EXPECT_EQ(b.get(), queue_.PeekTaskSource().get());
  {
    TaskSource::Transaction transaction = a->BeginTransaction();
    transaction.UpdatePriority(TaskPriority::USER_BLOCKING);
    queue_.UpdateSortKey(transaction);
  }
  ExpectCounts(0, 1, 1);
  EXPECT_EQ(a.get(), queue_.PeekTaskSource().get());
  // A source that is not queued is left alone.
  auto c = MakeSequence(TaskPriority::USER_VISIBLE);
  queue_.UpdateSortKey(c->BeginTransaction());
  EXPECT_EQ(2u, queue_.Size());
}

TEST_F(PriorityQueueTest, ManySourcesComeOutInKeyOrder) {
  std::vector<scoped_refptr<Sequence>> sequences;
  for (int i = 0; i < 30; ++i) {
    sequences.push_back(MakeSequence(static_cast<TaskPriority>(i % 3)));
    Push(sequences.back());
  }
  // Move a third of them to another priority, then drain.
  for (int i = 0; i < 30; i += 3) {
    // A moved sequence keeps its queue time, so it has to be sorted in by age among those already
    // at USER_VISIBLE, not put behind them.
    TaskSource::Transaction transaction = sequences[i]->BeginTransaction();
    transaction.UpdatePriority(TaskPriority::USER_VISIBLE);
    queue_.UpdateSortKey(transaction);
  }
  TaskSourceSortKey previous(TaskPriority::USER_BLOCKING, TimeTicks());
  bool first = true;
  while (!queue_.IsEmpty()) {
    // A copy, since PeekSortKey returns a reference into the entry that the pop below removes.
    const TaskSourceSortKey key = queue_.PeekSortKey();
    if (!first) {
      EXPECT_TRUE(previous.ranks_at_or_above(key));
    }
    previous = key;
    first = false;
    queue_.PopTaskSource();
  }
  ExpectCounts(0, 0, 0);
}

TEST_F(PriorityQueueTest, FlushOnDestroyRunsEachClearingTaskOnce) {
  int destroyed = 0;
  // Each closure owns its Counter through a unique_ptr, so moving the task about leaves the count
  // alone and only destroying the closure adds one.
  struct Counter {
    explicit Counter(int* count) : count(count) {}
    ~Counter() { ++*count; }
    int* count;
  };
  bool ran = false;
  {
    PriorityQueue queue;
    for (int i = 0; i < 3; ++i) {
      auto sequence = MakeSequence(
          TaskPriority::USER_VISIBLE,
          BindOnce([](bool* ran, std::unique_ptr<Counter>) { *ran = true; },
                   &ran, std::make_unique<Counter>(&destroyed)));
      queue.Push(TransactionWithRegisteredTaskSource::FromTaskSource(
          RegisteredTaskSource::CreateForTesting(std::move(sequence))));
    }
    // The flag is read only on release, so it also covers the sources pushed before.
    queue.EnableFlushOnDestroy();
  }
  EXPECT_EQ(3, destroyed);
  EXPECT_FALSE(ran);
}

TEST_F(PriorityQueueTest, WithoutFlushQueuedTasksGoWithTheirSources) {
  int destroyed = 0;
  struct Counter {
    explicit Counter(int* count) : count(count) {}
    ~Counter() { ++*count; }
    int* count;
  };
  auto kept = MakeSequence(TaskPriority::USER_VISIBLE,
                           BindOnce([](std::unique_ptr<Counter>) {},
                                    std::make_unique<Counter>(&destroyed)));
  {
    PriorityQueue queue;
    // The test keeps its own reference, so the sequence and its task survive the queue.
    queue.Push(TransactionWithRegisteredTaskSource::FromTaskSource(
        RegisteredTaskSource::CreateForTesting(kept)));
  }
  EXPECT_FALSE(kept->IsQueued());
  EXPECT_EQ(0, destroyed);
  // Drops the last reference: the sequence goes, and its queued task and the Counter with it.
  kept = nullptr;
  EXPECT_EQ(1, destroyed);
}

}  // namespace
}  // namespace internal
}  // namespace base
