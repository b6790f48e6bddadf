/*
 * Pins the iterator's type properties at compile time, then walks, sorts and steps over legal
 * ranges, and last runs illegal operations that must end the process. The death tests match the
 * printed condition of the failed check, so rewording a CHECK in the header breaks them.
 * EXPECT_DEATH runs its statement in a child process, so iterators here keep their positions for
 * the next line.
 */
#include "base/containers/checked_iterators.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

using Iterator = CheckedContiguousIterator<int>;
using ConstIterator = CheckedContiguousIterator<const int>;

// The concept holds only while the iterator declares iterator_concept and std::to_address works on
// it, which the pointer_traits specialization provides.
static_assert(std::contiguous_iterator<Iterator>);
static_assert(std::contiguous_iterator<ConstIterator>);
static_assert(std::is_convertible_v<Iterator, ConstIterator>);
// The converting constructor is constrained on array pointers, so const cannot be dropped.
static_assert(!std::is_convertible_v<ConstIterator, Iterator>);

TEST(CheckedContiguousIteratorTest, WalksTheWholeRange) {
  int array[] = {5, 3, 4, 1, 2};
  Iterator begin(std::begin(array), std::end(array));
  Iterator end(std::begin(array), std::end(array), std::end(array));
  EXPECT_EQ(5, end - begin);
  std::sort(begin, end);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), std::vector<int>(begin, end));
  EXPECT_EQ(begin + 3, std::find(begin, end, 4));
  EXPECT_EQ(4, begin[3]);
  EXPECT_EQ(std::end(array), std::to_address(end));

  ConstIterator const_begin = begin;
  // The comparison operators are templates over the other element type, so const and mutable
  // positions mix without a conversion.
  EXPECT_TRUE(const_begin == begin);
  EXPECT_TRUE(const_begin < end);
  EXPECT_EQ(2, *++const_begin);
}

TEST(CheckedContiguousIteratorTest, StepsUpToTheBoundsAreAccepted) {
  int array[4] = {};
  Iterator it(array, array + 1, array + 4);
  // Zero takes the backward branch of operator+=, where 0 <= 1 holds.
  it += 0;
  it += 3;  // Exactly to the end.
  it -= 4;  // Exactly to the start.
  it += -0;
  // Subtracting -4 is a forward step, measured against the end: from index 0 exactly 4 elements
  // remain.
  it -= -4;
  EXPECT_EQ(array + 4, std::to_address(it));
  --it;
  EXPECT_EQ(array + 3, std::to_address(it));
}

TEST(CheckedContiguousIteratorDeathTest, LeavingTheRangeIsFatal) {
  std::vector<int> storage(4);
  int* array = storage.data();
  Iterator begin(array, array + 4);
  Iterator end(array, array + 4, array + 4);
  EXPECT_DEATH(++Iterator(end), "Check failed: current_ != end_");
  EXPECT_DEATH(*end, "Check failed: current_ != end_");
  EXPECT_DEATH(begin + 5,
               "Check failed: rhs <= end_ - current_ \\(5 vs\\. 4\\)");
  EXPECT_DEATH(Iterator(begin) += 5, "Check failed: rhs <= end_ - current_");
  EXPECT_DEATH(begin + -1,
               "Check failed: -rhs <= current_ - start_ \\(1 vs\\. 0\\)");
  EXPECT_DEATH(end - 5,
               "Check failed: rhs <= current_ - start_ \\(5 vs\\. 4\\)");
  EXPECT_DEATH(begin - -5, "Check failed: -rhs <= end_ - current_");
  // Decrement goes through operator-=, so the message names rhs although the caller passed no
  // offset.
  EXPECT_DEATH(--Iterator(begin), "Check failed: rhs <= current_ - start_");
  // Stepping to index 4 is legal, since that is the end; the dereference afterwards is what fails.
  EXPECT_DEATH(begin[4], "Check failed: current_ != end_");
}

TEST(CheckedContiguousIteratorDeathTest, ConstructionOutsideTheRangeIsFatal) {
  std::vector<int> storage(4);
  int* array = storage.data();
  EXPECT_DEATH(Iterator(array, array + 5, array + 4),
               "Check failed: current <= end");
  EXPECT_DEATH(Iterator(array + 1, array, array + 4),
               "Check failed: start <= current");
}

TEST(CheckedContiguousIteratorDeathTest, RelatingTwoRangesIsFatal) {
  std::vector<int> list = {1, 2, 3};
  std::vector<int> other = {1, 2, 3};
  Iterator a(list.data(), list.data() + list.size());
  Iterator b(other.data(), other.data() + other.size());
  // Equal contents do not help: the vectors have separate storage, and the start is checked before
  // the end.
  EXPECT_DEATH((void)(a == b), "Check failed: start_ == other\\.start_");
  EXPECT_DEATH((void)(a < b), "Check failed: start_ == other\\.start_");
  EXPECT_DEATH((void)(a - b), "Check failed: start_ == other\\.start_");

  // A position taken before the list grew belongs to another range.
  Iterator stale(list.data(), list.data() + list.size());
  list.reserve(100);
  Iterator fresh(list.data(), list.data() + list.size());
  // The compiler rewrites != in terms of operator==, so the same range check runs. Only the stored
  // addresses are compared; the old storage is not read.
  EXPECT_DEATH((void)(stale != fresh),
               "Check failed: start_ == other\\.start_");

  // Same start, different end.
  Iterator shorter(list.data(), list.data() + 2);
  EXPECT_DEATH((void)(shorter == fresh), "Check failed: end_ == other\\.end_");
}

}  // namespace
}  // namespace base
