/*
 * Checks the ring's capacity steps, its order across the wrap, its moves and its iterators, then
 * runs random operations on it beside a std::deque, and finally provokes the fatal checks,
 * including those of the VectorBuffer beneath it. The exact capacities follow from the growth and
 * shrink formulas in the header, so changing a formula means changing these numbers. Counted keeps
 * one static tally for the whole process, so a test that reads it relies on earlier tests having
 * destroyed their instances.
 */
#include "base/containers/circular_deque.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/containers/vector_buffer.h"

namespace base {
namespace {

// Counts live instances, so that a test can tell every element was
// destroyed exactly once (a double destruction drives the count negative,
// and the sanitizers see the rest).
class Counted {
 public:
  // The default argument is needed because resize() creates new elements without arguments.
  explicit Counted(int v = 0) : value_(std::make_unique<int>(v)) { ++live_; }
  Counted(const Counted& other) : value_(std::make_unique<int>(*other.value_)) {
    ++live_;
  }
  // The source is left with a null value_ but still counts as live until its own destructor runs.
  // Calling value() on it, or copying it, would dereference null.
  Counted(Counted&& other) noexcept : value_(std::move(other.value_)) {
    ++live_;
  }
  // Assignment leaves the tally alone, since no instance begins or ends. The new int is made
  // before the old one is released, so self-assignment works.
  Counted& operator=(const Counted& other) {
    value_ = std::make_unique<int>(*other.value_);
    return *this;
  }
  Counted& operator=(Counted&& other) noexcept {
    value_ = std::move(other.value_);
    return *this;
  }
  ~Counted() { --live_; }

  int value() const { return *value_; }
  bool operator==(const Counted& other) const {
    return value() == other.value();
  }

  static int live() { return live_; }

 private:
  std::unique_ptr<int> value_;
  static int live_;
};
int Counted::live_ = 0;

// A quarter is rounded down, so from 3 it adds nothing and the needed size decides: 4. From 4 to 7
// it adds one, 8 gives 10, and 18 gives 22, which the 19th element forces.
TEST(CircularDequeTest, GrowsOneSlotAtATimeUntilTheQuarterStepExceedsOne) {
  circular_deque<int> deque;
  EXPECT_EQ(0u, deque.capacity());
  std::vector<size_t> capacities;
  for (int i = 0; i < 19; ++i) {
    deque.push_back(i);
    if (capacities.empty() || capacities.back() != deque.capacity())
      capacities.push_back(deque.capacity());
  }
  EXPECT_EQ((std::vector<size_t>{3, 4, 5, 6, 7, 8, 10, 12, 15, 18, 22}),
            capacities);
}

TEST(CircularDequeTest, FullRingReallocatesOnTheNextPush) {
  circular_deque<int> deque;
  deque.reserve(3);  // Four slots, one always free.
  deque.push_back(1);
  deque.push_back(2);
  deque.push_back(3);
  EXPECT_EQ(3u, deque.capacity());
  // Filling the fourth slot would bring end back to 0, equal to begin, and the ring would read as
  // empty. It therefore moves to five slots first.
  deque.push_back(4);
  EXPECT_EQ(4u, deque.capacity());
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}),
            std::vector<int>(deque.begin(), deque.end()));
}

TEST(CircularDequeTest, SizeAndOrderSurviveTheWrap) {
  circular_deque<int> deque;
  deque.reserve(3);
  deque.push_back(1);
  deque.push_back(2);
  deque.pop_front();
  deque.pop_front();
  // begin is now slot 2; these fill slots 2, 3 and then wrap to 0.
  deque.push_back(3);
  deque.push_back(4);
  deque.push_back(5);
  EXPECT_EQ(3u, deque.capacity());
  // With end at slot 1 and begin at slot 2, the size is 1 + 4 - 2 = 3.
  EXPECT_EQ(3u, deque.size());
  EXPECT_EQ(3, deque.front());
  EXPECT_EQ(5, deque.back());
  EXPECT_EQ(4, deque[1]);
  EXPECT_EQ(3, deque.end() - deque.begin());
  EXPECT_EQ((std::vector<int>{5, 4, 3}),
            std::vector<int>(deque.rbegin(), deque.rend()));
}

TEST(CircularDequeTest, ShrinksWhenHalfEmptyButNeverBelowThree) {
  circular_deque<int> deque;
  for (int i = 0; i < 10; ++i)
    deque.push_back(i);
  ASSERT_EQ(10u, deque.capacity());
  // The ring shrinks once the free places are no fewer than the elements. At size 6 there are 4
  // free, so it stays at 10; at size 5 there are 5 free, and the new capacity is 5 + 5 / 4 = 6. At
  // size 3 of 6 it drops to 3, the floor.
  struct Step {
    size_t size_after_pop;
    size_t capacity;
  } steps[] = {{9, 10}, {8, 10}, {7, 10}, {6, 10}, {5, 6},
               {4, 6},  {3, 3},  {2, 3},  {1, 3},  {0, 3}};
  for (const Step& step : steps) {
    deque.pop_front();
    SCOPED_TRACE(step.size_after_pop);
    EXPECT_EQ(step.size_after_pop, deque.size());
    EXPECT_EQ(step.capacity, deque.capacity());
  }
}

TEST(CircularDequeTest, DestroyingAWrappedRingDestroysEachElementOnce) {
  {
    circular_deque<Counted> deque;
    for (int i = 0; i < 8; ++i)
      deque.emplace_back(i);
    for (int i = 0; i < 5; ++i)
      deque.pop_front();
    for (int i = 0; i < 4; ++i)
      deque.emplace_back(100 + i);  // Wraps past the last slot.
    // The ring is full at 7 here, so it regrows to nine slots with the elements from slot 0. The
    // new front then goes to slot 8 while end is 7, and the destructor must destroy two pieces,
    // slot 8 and slots 0 to 6.
    deque.emplace_front(-1);
    EXPECT_EQ(8, Counted::live());
    EXPECT_EQ(-1, deque.front().value());
    EXPECT_EQ(103, deque.back().value());
  }
  EXPECT_EQ(0, Counted::live());
}

TEST(CircularDequeTest, MovingTakesTheBufferAndLeavesNoSlots) {
  circular_deque<Counted> source;
  for (int i = 0; i < 5; ++i)
    source.emplace_back(i);
  // An unchanged address after the move shows that the buffer changed hands and no element was
  // moved.
  const Counted* first = &source.front();
  circular_deque<Counted> target(std::move(source));
  EXPECT_EQ(first, &target.front());
  EXPECT_TRUE(source.empty());
  EXPECT_EQ(0u, source.capacity());
  source.emplace_back(9);  // Still usable.
  EXPECT_EQ(9, source.back().value());

  circular_deque<Counted> assigned;
  assigned.emplace_back(42);
  assigned = std::move(target);
  EXPECT_EQ(5u, assigned.size());
  EXPECT_EQ(0u, target.capacity());
  // Five elements in assigned and the one put back into source; the 42 was destroyed by the move
  // assignment.
  EXPECT_EQ(6, Counted::live());
}

TEST(CircularDequeTest, ClearFreesTheSlots) {
  circular_deque<int> deque = {1, 2, 3, 4, 5};
  deque.clear();
  EXPECT_TRUE(deque.empty());
  EXPECT_EQ(0u, deque.capacity());
}

TEST(CircularDequeTest, IteratorsAreRandomAccessAcrossTheWrap) {
  circular_deque<int> deque;
  deque.reserve(7);
  for (int i = 0; i < 5; ++i)
    deque.push_back(0);
  for (int i = 0; i < 5; ++i)
    deque.pop_front();
  for (int v : {5, 3, 8, 1, 9, 2, 7})
    deque.push_back(v);  // Wraps.
  std::sort(deque.begin(), deque.end());
  EXPECT_EQ((std::vector<int>{1, 2, 3, 5, 7, 8, 9}),
            std::vector<int>(deque.begin(), deque.end()));
  auto it = deque.begin() + 5;
  EXPECT_EQ(8, *it);
  // The offset -3 becomes a huge size_t, and adding it to 5 wraps around to 2, the place of the
  // value 3.
  EXPECT_EQ(3, it[-3]);
  EXPECT_TRUE(deque.begin() < it);
  // Subtraction takes two positions of one type, so the mutable one converts to a const one here.
  EXPECT_EQ(5, it - deque.cbegin());
}

// Runs the same random operations on a circular_deque and a std::deque and
// compares them after every step.
template <typename T, typename MakeValue, typename Value>
void RunAgainstStdDeque(MakeValue make, Value value_of) {
  // The fixed seed makes every run take the same steps, so the step number in a failure can be
  // reproduced.
  std::mt19937 random(1234);
  circular_deque<T> deque;
  std::deque<T> model;
  for (int step = 0; step < 20000; ++step) {
    int v = static_cast<int>(random() % 1000);
    switch (random() % 12) {
      case 0:
      case 1:
      case 2:
        // Each container gets its own value from make, so neither can disturb the other's element.
        deque.push_back(make(v));
        model.push_back(make(v));
        break;
      case 3:
      case 4:
        deque.push_front(make(v));
        model.push_front(make(v));
        break;
      case 5:
      case 6:
        if (!model.empty()) {
          deque.pop_back();
          model.pop_back();
        }
        break;
      case 7:
      case 8:
        if (!model.empty()) {
          deque.pop_front();
          model.pop_front();
        }
        break;
      case 9:
        if (!model.empty()) {
          size_t i = random() % model.size();
          deque[i] = make(v);
          model[i] = make(v);
        }
        break;
      case 10:
        if (!model.empty()) {
          size_t first = random() % model.size();
          // The range may be empty or reach the end: with 5 elements and first at 3, last is 3, 4
          // or 5.
          size_t last = first + random() % (model.size() - first + 1);
          auto it = deque.erase(deque.begin() + first, deque.begin() + last);
          model.erase(model.begin() + first, model.begin() + last);
          // The erase may shrink the ring and move everything, so the returned position is
          // measured from a fresh begin().
          ASSERT_EQ(static_cast<ptrdiff_t>(first), it - deque.begin());
        }
        break;
      case 11:
        // Clearing also frees the slots, so growth starts again from zero. The other branch
        // resizes to 0 to 39 elements, which may cut or extend both containers.
        if (random() % 50 == 0) {
          deque.clear();
          model.clear();
        } else {
          size_t n = random() % 40;
          deque.resize(n);
          model.resize(n);
        }
        break;
    }
    ASSERT_EQ(model.size(), deque.size()) << "step " << step;
    ASSERT_LE(deque.size(), deque.capacity());
    // At least half full, unless small.
    if (deque.capacity() > 3) {
      // This bound is looser than the shrink rule: 6 elements in a ring of 10 leave 4 free against
      // a limit of 14. Small rings are exempt because an emptied one may keep capacity 3, and 3 <=
      // 2 would fail.
      ASSERT_LE(deque.capacity() - deque.size(), 2 * deque.size() + 2);
    }
    if (!model.empty()) {
      ASSERT_EQ(value_of(model.front()), value_of(deque.front()));
      ASSERT_EQ(value_of(model.back()), value_of(deque.back()));
    }
    // Comparing all elements is linear in the size, so it runs on every 97th step; the size and
    // both ends are compared each time.
    if (step % 97 == 0) {
      ASSERT_TRUE(std::equal(
          deque.begin(), deque.end(), model.begin(), model.end(),
          [&](const T& a, const T& b) { return value_of(a) == value_of(b); }));
    }
  }
}

TEST(CircularDequeTest, BehavesAsStdDequeForTriviallyCopyableElements) {
  RunAgainstStdDeque<int>([](int v) { return v; }, [](int v) { return v; });
}

TEST(CircularDequeTest, BehavesAsStdDequeForElementsThatOwnMemory) {
  // Forty characters exceed the inline buffer of the common standard libraries, so each string
  // owns heap memory.
  RunAgainstStdDeque<std::string>(
      [](int v) { return std::string(40, static_cast<char>('a' + v % 26)); },
      [](const std::string& s) { return s; });
  RunAgainstStdDeque<Counted>([](int v) { return Counted(v); },
                              [](const Counted& c) { return c.value(); });
  // Both containers are local to the helper, so their elements must be gone by now.
  EXPECT_EQ(0, Counted::live());
}

TEST(CircularDequeDeathTest, AccessOutsideTheElementsIsFatal) {
  circular_deque<int> deque;
  EXPECT_DEATH(deque.front(), "Check failed: !empty\\(\\)");
  EXPECT_DEATH(deque.pop_back(), "Check failed: !empty\\(\\)");
  deque.push_back(1);
  EXPECT_DEATH(deque[1], "Check failed: i < size\\(\\) \\(1 vs\\. 1\\)");
  // The end lies at offset 1 with one element, and only offsets below the size can be
  // dereferenced.
  EXPECT_DEATH(*deque.end(),
               "Check failed: Offset\\(\\) < parent_->size\\(\\)");
}

TEST(CircularDequeDeathTest, CapacitiesWhoseSizeOverflowsTrap) {
  circular_deque<int> deque;
  // The slot count, or the slots' byte size, does not fit in a size_t.
  EXPECT_DEATH(deque.reserve(SIZE_MAX), "");
  // With 64-bit sizes this asks for 2^63 slots; the count fits, but four bytes for each int do
  // not. A trap prints no check message, hence the empty pattern.
  EXPECT_DEATH(deque.reserve(SIZE_MAX / 2), "");
}

TEST(VectorBufferDeathTest, GuardsItsContract) {
  internal::VectorBuffer<int> buffer(4);
  EXPECT_NE(nullptr, buffer[4]);  // One past the end may be formed.
  EXPECT_DEATH(buffer[5], "Check failed: i <= capacity_ \\(5 vs\\. 4\\)");
  EXPECT_DEATH(buffer.DestructRange(buffer[2], buffer[1]),
               "Check failed: begin <= end");
  // Three slots moved to slot 2 would start on the last source slot; two slots, as below, end just
  // before it.
  EXPECT_DEATH(
      internal::VectorBuffer<int>::MoveRange(buffer[0], buffer[3], buffer[2]),
      "Check failed: !RangesOverlap\\(from_begin, from_end, to\\)");
  // Adjacent ranges do not overlap.
  internal::VectorBuffer<int>::MoveRange(buffer[0], buffer[2], buffer[2]);
}

}  // namespace
}  // namespace base
