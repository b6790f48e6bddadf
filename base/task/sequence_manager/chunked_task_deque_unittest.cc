#include "base/task/sequence_manager/chunked_task_deque.h"

#include <deque>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/task/sequence_manager/test/test_task.h"

namespace base {
namespace sequence_manager {
namespace internal {
namespace {

std::vector<uint64_t> Orders(const ChunkedTaskDeque& deque) {
  std::vector<uint64_t> orders;
  for (size_t i = 0; i < deque.size(); ++i)
    orders.push_back(deque.at(i).enqueue_order());
  return orders;
}

TEST(ChunkedTaskDequeTest, ChunksGrowByHalfPlusTwoAndKeepOneSlotFree) {
  ChunkedTaskDeque deque;
  EXPECT_EQ(0u, deque.capacity());
  for (uint64_t i = 0; i < 3; ++i)
    deque.push_back(MakeTask(i));
  EXPECT_EQ(4u, deque.capacity());
  deque.push_back(MakeTask(3));
  EXPECT_EQ(4u + 8u, deque.capacity());
  // 6 more fill the second chunk (7 tasks); the next opens a chunk of 14.
  for (uint64_t i = 4; i < 10; ++i)
    deque.push_back(MakeTask(i));
  EXPECT_EQ(12u, deque.capacity());
  deque.push_back(MakeTask(10));
  EXPECT_EQ(12u + 14u, deque.capacity());
  EXPECT_EQ(11u, deque.size());
}

TEST(ChunkedTaskDequeTest, PushFrontOnAFullHeadAddsASmallHeadChunk) {
  ChunkedTaskDeque deque;
  for (uint64_t i = 10; i < 13; ++i)
    deque.push_back(MakeTask(i));
  deque.push_front(MakeTask(9));
  EXPECT_EQ(8u, deque.capacity());
  EXPECT_EQ(std::vector<uint64_t>({9, 10, 11, 12}), Orders(deque));
}

TEST(ChunkedTaskDequeTest,
     EmptiedHeadChunkBecomesTheSpareAndTheLastChunkStays) {
  ChunkedTaskDeque deque;
  for (uint64_t i = 0; i < 4; ++i)
    deque.push_back(MakeTask(i));
  ASSERT_EQ(12u, deque.capacity());
  for (int i = 0; i < 3; ++i)
    deque.pop_front();
  EXPECT_EQ(8u, deque.capacity());
  EXPECT_EQ(4u, deque.spare_capacity());
  deque.pop_front();
  EXPECT_TRUE(deque.empty());
  EXPECT_EQ(8u, deque.capacity());
  deque.pop_front();  // nothing to pop
  EXPECT_TRUE(deque.empty());
}

TEST(ChunkedTaskDequeTest, TheSpareIsTheNextChunkAndOnlyTheLargestIsKept) {
  ChunkedTaskDeque deque;
  // Chunks of 4, 8 and 14; the first two run dry, and the one of 8 stays
  // as the spare.
  for (uint64_t i = 0; i < 11; ++i)
    deque.push_back(MakeTask(i));
  ASSERT_EQ(4u + 8u + 14u, deque.capacity());
  for (int i = 0; i < 10; ++i)
    deque.pop_front();
  EXPECT_EQ(14u, deque.capacity());
  EXPECT_EQ(8u, deque.spare_capacity());
  // The chunk of 14 fills (13 tasks); the next chunk is the spare, not a new
  // one of 23, and the order of the tasks is kept across it.
  for (uint64_t i = 11; i < 25; ++i)
    deque.push_back(MakeTask(i));
  EXPECT_EQ(14u + 8u, deque.capacity());
  EXPECT_EQ(0u, deque.spare_capacity());
  std::vector<uint64_t> expected;
  for (uint64_t i = 10; i < 25; ++i)
    expected.push_back(i);
  EXPECT_EQ(expected, Orders(deque));
}

TEST(ChunkedTaskDequeTest, TheSpareCountsForAShrinkAndGoesWithIt) {
  ChunkedTaskDeque deque;
  // Chunks of 4, 8, 14 and 23; draining leaves the 23 and a spare of 14.
  for (uint64_t i = 0; i < 24; ++i)
    deque.push_back(MakeTask(i));
  for (int i = 0; i < 24; ++i)
    deque.pop_front();
  // 25 slots needed of 37 held: not worth a shrink.
  deque.MaybeShrinkQueue();
  ASSERT_EQ(23u, deque.capacity());
  ASSERT_EQ(14u, deque.spare_capacity());
  // Ten tasks at most since then: 11 slots would do. That saves 12 of the
  // chain's 23 (too few) but 26 of the 37 held with the spare.
  for (uint64_t i = 0; i < 10; ++i)
    deque.push_back(MakeTask(i));
  for (int i = 0; i < 5; ++i)
    deque.pop_front();
  deque.MaybeShrinkQueue();
  EXPECT_EQ(11u, deque.capacity());
  EXPECT_EQ(0u, deque.spare_capacity());
  EXPECT_EQ(std::vector<uint64_t>({5, 6, 7, 8, 9}), Orders(deque));
}

TEST(ChunkedTaskDequeTest, ShrinksOnlyWhenItSavesMoreThanSixteenSlots) {
  struct {
    size_t capacity;
    size_t expected_capacity;
  } kCases[] = {
      // Ten tasks at most since the last shrink: a chunk of 11 is enough.
      {31, 11},
      // 11 + 16 is not less than 27.
      {27, 27},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.capacity);
    ChunkedTaskDeque deque;
    for (uint64_t i = 0; i < 10; ++i)
      deque.push_back(MakeTask(i));
    deque.SetCapacity(c.capacity);
    for (int i = 0; i < 5; ++i)
      deque.pop_front();
    deque.MaybeShrinkQueue();
    EXPECT_EQ(c.expected_capacity, deque.capacity());
    EXPECT_EQ(std::vector<uint64_t>({5, 6, 7, 8, 9}), Orders(deque));
  }
}

TEST(ChunkedTaskDequeTest, NoSecondShrinkWithinFiveSeconds) {
  ChunkedTaskDeque deque;
  for (uint64_t i = 0; i < 10; ++i)
    deque.push_back(MakeTask(i));
  deque.SetCapacity(100);
  deque.MaybeShrinkQueue();
  ASSERT_EQ(11u, deque.capacity());
  // The largest size since the last shrink is 10 again; 60 would save
  // plenty, but the last shrink was just now.
  deque.SetCapacity(60);
  deque.MaybeShrinkQueue();
  EXPECT_EQ(60u, deque.capacity());
}

TEST(ChunkedTaskDequeTest, SwapExchangesTasksAndStorage) {
  ChunkedTaskDeque a;
  ChunkedTaskDeque b;
  for (uint64_t i = 0; i < 5; ++i)
    a.push_back(MakeTask(i));
  b.push_back(MakeTask(100));
  a.swap(b);
  EXPECT_EQ(std::vector<uint64_t>({100}), Orders(a));
  EXPECT_EQ(std::vector<uint64_t>({0, 1, 2, 3, 4}), Orders(b));
  EXPECT_EQ(4u, a.capacity());
  EXPECT_EQ(12u, b.capacity());

  // The spare goes with the storage it came from.
  for (int i = 0; i < 4; ++i)
    b.pop_front();
  ASSERT_EQ(4u, b.spare_capacity());
  a.swap(b);
  EXPECT_EQ(4u, a.spare_capacity());
  EXPECT_EQ(0u, b.spare_capacity());
  a.clear();
  EXPECT_EQ(0u, a.spare_capacity());
  EXPECT_EQ(0u, a.capacity());
}

// Random pushes at both ends, pops, capacity changes and swaps against a
// std::deque of the same enqueue orders.
TEST(ChunkedTaskDequeTest, BehavesLikeStdDequeUnderRandomOperations) {
  std::mt19937 random(1234);
  ChunkedTaskDeque deque;
  ChunkedTaskDeque other;
  std::deque<uint64_t> model;
  std::deque<uint64_t> other_model;
  uint64_t next_order = 2;
  for (int step = 0; step < 20000; ++step) {
    const int op = static_cast<int>(random() % 100);
    if (op < 45) {
      deque.push_back(MakeTask(next_order));
      model.push_back(next_order++);
    } else if (op < 55) {
      deque.push_front(MakeTask(next_order));
      model.push_front(next_order++);
    } else if (op < 95) {
      deque.pop_front();
      if (!model.empty())
        model.pop_front();
    } else if (op < 97) {
      deque.SetCapacity(model.size() + 1 + random() % 50);
    } else if (op < 99) {
      deque.swap(other);
      model.swap(other_model);
    } else {
      deque.clear();
      model.clear();
    }

    ASSERT_EQ(model.size(), deque.size()) << "step " << step;
    ASSERT_EQ(model.empty(), deque.empty());
    if (!model.empty()) {
      ASSERT_EQ(model.front(), deque.front().enqueue_order());
      ASSERT_EQ(model.back(), deque.back().enqueue_order());
    }
    // The one free slot per chunk: never fuller than capacity - 1.
    ASSERT_LT(deque.size(), deque.capacity() + (deque.capacity() == 0));
  }
  EXPECT_EQ(std::vector<uint64_t>(model.begin(), model.end()), Orders(deque));
  EXPECT_EQ(std::vector<uint64_t>(other_model.begin(), other_model.end()),
            Orders(other));
}

}  // namespace
}  // namespace internal
}  // namespace sequence_manager
}  // namespace base
