/*
 * These tests record into small maps and check counts, sums and iteration order against values
 * worked out by hand. They cover cancelled counts, extreme values, 32-bit wrapping, and merging
 * from both another map and a bucketed vector. A shared helper walks an iterator and checks each
 * bucket's width along the way.
 */
#include "base/metrics/sample_map.h"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "base/metrics/bucket_ranges.h"
#include "base/metrics/sample_vector.h"

namespace base {
namespace {

std::vector<int32_t> IteratedValues(const HistogramSamples& samples) {
  std::vector<int32_t> values;
  for (auto it = samples.Iterator(); !it->Done(); it->Next()) {
    HistogramSamples::Sample min;
    int64_t max;
    it->Get(&min, &max, nullptr);
    // The 1ll makes the addition 64 bits wide, so the check also holds for the largest 32-bit
    // value.
    EXPECT_EQ(min + 1ll, max);
    values.push_back(min);
  }
  return values;
}

TEST(SampleMapTest, EntryCanReturnToZero) {
  SampleMap samples(1);
  samples.Accumulate(7, 3);
  samples.Accumulate(7, -3);
  EXPECT_EQ(0, samples.GetCount(7));
  // The entry for 7 still exists with count 0, so this passes because the iterator skips it on
  // construction.
  EXPECT_TRUE(IteratedValues(samples).empty());
  EXPECT_EQ(0, samples.sum());
  EXPECT_EQ(0, samples.redundant_count());
  EXPECT_EQ(0, samples.TotalCount());
}

TEST(SampleMapTest, NegativeValuesComeFirst) {
  SampleMap samples(1);
  samples.Accumulate(3, 1);
  samples.Accumulate(-100, 1);
  samples.Accumulate(std::numeric_limits<int32_t>::max(), 1);
  samples.Accumulate(std::numeric_limits<int32_t>::min(), 1);
  EXPECT_EQ((std::vector<int32_t>{std::numeric_limits<int32_t>::min(), -100, 3,
                                  std::numeric_limits<int32_t>::max()}),
            IteratedValues(samples));
  EXPECT_EQ(4, samples.TotalCount());
}

TEST(SampleMapTest, CountsWrapInsteadOfOverflowing) {
  SampleMap samples(1);
  samples.Accumulate(1, std::numeric_limits<int32_t>::max());
  samples.Accumulate(1, 1);
  EXPECT_EQ(std::numeric_limits<int32_t>::min(), samples.GetCount(1));
  // The total wraps as well: -2147483648 from value 1 plus 1 from value 2 gives -2147483647.
  samples.Accumulate(2, 1);
  EXPECT_EQ(std::numeric_limits<int32_t>::min() + 1, samples.TotalCount());
}

TEST(SampleMapTest, WideBucketsAreRefusedWhole) {
  auto ranges = std::make_unique<BucketRanges>(4);
  ranges->set_range(1, 1);
  ranges->set_range(2, 5);
  ranges->set_range(3, std::numeric_limits<int32_t>::max());
  ranges->ResetChecksum();
  SampleVector vector(1, ranges.get());
  vector.Accumulate(0, 2);  // [0,1): a width a map can take
  vector.Accumulate(2, 1);  // [1,5): too wide

  SampleMap samples(1);
  // Bucket [0,1) passes the width test and is gathered, then [1,5) fails it because 1 + 1 is not
  // 5, so the gathered change is never applied.
  samples.Add(vector);
  EXPECT_EQ(0, samples.GetCount(0)) << "nothing of a refused set is merged";
  EXPECT_EQ(0, samples.redundant_count());
  EXPECT_EQ(0, samples.sum());
}

TEST(SampleMapTest, AddAndSubtract) {
  SampleMap a(1);
  a.Accumulate(5, 2);
  a.Accumulate(-5, 1);
  SampleMap b(1);
  b.Add(a);
  b.Add(a);
  EXPECT_EQ(4, b.GetCount(5));
  EXPECT_EQ(2, b.GetCount(-5));
  // Each merge brings 2 * 5 + 1 * -5 = 5, so two of them make 10.
  EXPECT_EQ(10, b.sum());
  b.Subtract(a);
  EXPECT_EQ(2, b.GetCount(5));
  // Two merges of 3 samples less one subtraction leave 3: two at 5 and one at -5.
  EXPECT_EQ(3, b.redundant_count());
  EXPECT_EQ(5, b.sum());
}

}  // namespace
}  // namespace base
