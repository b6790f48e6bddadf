/*
 * Checks that span can be built from arrays, std::array, vectors, strings and std::span, that its
 * sub-views cover the right elements, and that a position outside the view ends the process.
 * Conversions that must or must not compile are settled by static assertions, so they fail the
 * build rather than a test. Sum and StdSize take views as parameters, so calling them also tests
 * the implicit conversions.
 */
#include "base/containers/span.h"

#include <stdint.h>

#include <array>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

static_assert(
    std::is_same_v<span<int>::iterator, CheckedContiguousIterator<int>>);
static_assert(std::ranges::contiguous_range<span<int>>);
static_assert(std::ranges::borrowed_range<span<int>>);
static_assert(std::is_convertible_v<span<int>, span<const int>>);
static_assert(!std::is_convertible_v<span<const int>, span<int>>);
// A dynamic length need not be 3, so this conversion has to be spelled out.
static_assert(!std::is_convertible_v<span<int>, span<int, 3>>);
// A fixed extent lives in the type, so the object holds just the pointer.
static_assert(sizeof(span<int, 3>) == sizeof(int*));

int Sum(span<const int> values) {
  return std::accumulate(values.begin(), values.end(), 0);
}

size_t StdSize(std::span<const uint8_t> bytes) {
  return bytes.size();
}

TEST(SpanTest, BuildsFromEveryContiguousSource) {
  int array[] = {1, 2, 3};
  std::array<int, 2> std_array = {4, 5};
  const std::vector<int> vector = {6, 7, 8, 9};
  EXPECT_EQ(6, Sum(array));
  EXPECT_EQ(9, Sum(std_array));
  EXPECT_EQ(30, Sum(vector));
  EXPECT_EQ(6, Sum(span<const int>(vector.data(), 1)));
  EXPECT_EQ(15, Sum(span<const int>(vector.begin() + 1, vector.end() - 1)));
  EXPECT_EQ(4, Sum(std::span<const int>(std_array).first(1)));

  span<int, 3> fixed(array);
  EXPECT_EQ(3u, fixed.extent);
  span deduced(vector);
  static_assert(std::is_same_v<decltype(deduced), span<const int>>);

  const std::string text = "abc";
  span<const char> chars(text);
  EXPECT_EQ('c', chars.back());
}

TEST(SpanTest, InteroperatesWithStdSpan) {
  uint8_t bytes[] = {1, 2, 3, 4};
  span<const uint8_t> ours(bytes);
  EXPECT_EQ(4u, StdSize(ours));
  EXPECT_EQ(4u, StdSize(ours.std_span()));
  span<uint8_t> back(std::span<uint8_t>(bytes, 2));
  EXPECT_EQ(2u, back.size());
}

TEST(SpanTest, SubViews) {
  int array[] = {0, 1, 2, 3, 4, 5};
  span<int> s(array);
  EXPECT_EQ((std::vector<int>{0, 1}),
            std::vector<int>(s.first(2).begin(), s.first(2).end()));
  EXPECT_EQ(4, s.last(2).front());
  EXPECT_EQ(2u, s.subspan(4).size());
  EXPECT_EQ(3, s.subspan(2, 2).back());
  // An offset equal to the size is allowed and gives an empty view; 7 would end the process.
  EXPECT_TRUE(s.subspan(6).empty());
  auto fixed = s.subspan<1, 3>();
  static_assert(decltype(fixed)::extent == 3);
  EXPECT_EQ(1, fixed[0]);
  EXPECT_EQ(2u, s.first<2>().size());
  EXPECT_EQ(5, s.last<1>()[0]);
  EXPECT_EQ(6 * sizeof(int), as_bytes(s).size());
  // On a little-endian platform the first byte is the lowest one, so array[0] goes from 0 to 9.
  as_writable_bytes(s)[0] = std::byte{9};
  EXPECT_EQ(9, array[0]);
  EXPECT_EQ(5, *s.rbegin());
}

TEST(SpanDeathTest, AccessOutsideTheViewIsFatal) {
  std::vector<int> storage = {0, 1, 2};
  span<int> s(storage);
  EXPECT_DEATH(s[3], "Check failed: index < size\\(\\) \\(3 vs\\. 3\\)");
  EXPECT_DEATH(*s.end(), "Check failed: current_ != end_");
  EXPECT_DEATH(s.begin() + 4, "Check failed: rhs <= end_ - current_");
  EXPECT_DEATH(s.subspan(4), "Check failed: offset <= size\\(\\)");
  // From offset 1 two of the three elements remain, so a count of 3 is one too many.
  EXPECT_DEATH(s.subspan(1, 3), "Check failed: count <= size\\(\\) - offset");
  EXPECT_DEATH(s.first(4), "Check failed: count <= size\\(\\)");
  span<int> empty;
  EXPECT_DEATH(empty.front(), "Check failed: !empty\\(\\)");
}

}  // namespace
}  // namespace base
