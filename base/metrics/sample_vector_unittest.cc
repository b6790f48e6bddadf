/*
 * Checks the in-memory sample vector against small hand-written bucket layouts, so each expected
 * index and count can be worked out from the boundaries. The tests follow a vector from the
 * single-sample word to mounted counts, then read it back through lookups, iterators, merges and
 * pickles. Merges and pickles whose buckets do not fit the layout must leave counts, sum and
 * redundant count as they were. The last fixture needs a histogram registry because a count that
 * overflows is reported through other histograms.
 */
#include "base/metrics/sample_vector.h"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "base/metrics/histogram_test_support.h"
#include "base/metrics/sample_map.h"
#include "base/pickle.h"

namespace base {
namespace {

// Used as the last boundary, which is exclusive, so the largest value a test may record is kMax -
// 1.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Seven bounds give six buckets, since each bucket lies between two neighbours. The checksum is
// reset only after the last bound is set because it has to cover them all.
std::unique_ptr<BucketRanges> MakeRanges(const std::vector<int32_t>& bounds) {
  auto ranges = std::make_unique<BucketRanges>(bounds.size());
  for (size_t i = 0; i < bounds.size(); ++i)
    ranges->set_range(i, bounds[i]);
  ranges->ResetChecksum();
  return ranges;
}

// Shows whether the counts are mounted.
class InspectableSampleVector : public SampleVector {
 public:
  using SampleVector::SampleVector;
  // Only loads the pointer, so asking does not itself mount anything.
  bool counts_mounted() const { return counts() != nullptr; }
  using SampleVector::GetBucketIndex;
};

// The ranges are a fixture member and the vectors are locals of the test bodies, so the ranges
// outlive them as the vector requires.
class SampleVectorTest : public testing::Test {
 protected:
  // Buckets [0,1) [1,2) [2,4) [4,8) [8,16) [16,max).
  std::unique_ptr<BucketRanges> ranges_ = MakeRanges({0, 1, 2, 4, 8, 16, kMax});
};

TEST_F(SampleVectorTest, BucketSearchFindsTheBucketOfEveryValue) {
  InspectableSampleVector samples(1, ranges_.get());
  // Both edges of the inner buckets are tried: 3 is still in [2,4), bucket 2, while 4 opens bucket
  // 3.
  const struct {
    int32_t value;
    size_t bucket;
  } kCases[] = {{0, 0}, {1, 1}, {2, 2},  {3, 2},  {4, 3},
                {7, 3}, {8, 4}, {15, 4}, {16, 5}, {kMax - 1, 5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.bucket, samples.GetBucketIndex(c.value));
  }
}

TEST_F(SampleVectorTest, OneBucketStaysInTheWordUpTo65535Samples) {
  InspectableSampleVector samples(1, ranges_.get());
  for (int i = 0; i < 65535; ++i)
    samples.Accumulate(5, 1);
  EXPECT_FALSE(samples.counts_mounted());
  EXPECT_EQ(65535, samples.GetCountAtIndex(3));

  // Sample 65536 no longer fits the word. The 65535 already there must move to bucket 3 of the
  // counts and the new one be added, with none lost or counted twice.
  samples.Accumulate(5, 1);
  EXPECT_TRUE(samples.counts_mounted());
  EXPECT_EQ(65536, samples.GetCountAtIndex(3));
  EXPECT_EQ(65536, samples.TotalCount());
  EXPECT_EQ(65536, samples.redundant_count());
  EXPECT_EQ(5 * 65536, samples.sum());
}

TEST_F(SampleVectorTest, SecondBucketMountsTheCounts) {
  InspectableSampleVector samples(1, ranges_.get());
  samples.Accumulate(2, 1);
  EXPECT_FALSE(samples.counts_mounted());
  samples.Accumulate(9, 1);
  EXPECT_TRUE(samples.counts_mounted());
  // Reads through a neighbour of the recorded value: 3 shares [2,4) with 2, and 8 shares [8,16)
  // with 9.
  EXPECT_EQ(1, samples.GetCount(3));
  EXPECT_EQ(1, samples.GetCount(8));
  EXPECT_EQ(2, samples.TotalCount());
}

TEST_F(SampleVectorTest, IteratorOverTheWordKnowsItsIndex) {
  SampleVector samples(1, ranges_.get());
  // One bucket with a small count stays in the word, so this iterator has no counts array to walk
  // and must still report index 4 for [8,16).
  samples.Accumulate(10, 4);
  std::unique_ptr<SampleCountIterator> it = samples.Iterator();
  ASSERT_FALSE(it->Done());
  HistogramSamples::Sample min;
  int64_t max;
  HistogramSamples::Count count;
  it->Get(&min, &max, &count);
  EXPECT_EQ(8, min);
  EXPECT_EQ(16, max);
  EXPECT_EQ(4, count);
  size_t index;
  ASSERT_TRUE(it->GetBucketIndex(&index));
  EXPECT_EQ(4u, index);
  it->Next();
  EXPECT_TRUE(it->Done());

  SampleVector empty(1, ranges_.get());
  EXPECT_TRUE(empty.Iterator()->Done());
}

TEST_F(SampleVectorTest, IteratorSkipsEmptyBuckets) {
  SampleVector samples(1, ranges_.get());
  // Two different buckets mount the counts, so the iterator walks the array and has to pass over
  // buckets 1 to 4.
  samples.Accumulate(0, 1);
  samples.Accumulate(20, 2);
  std::vector<size_t> seen;
  for (auto it = samples.Iterator(); !it->Done(); it->Next()) {
    size_t index;
    ASSERT_TRUE(it->GetBucketIndex(&index));
    seen.push_back(index);
  }
  EXPECT_EQ((std::vector<size_t>{0, 5}), seen);
}

TEST_F(SampleVectorTest, AddAndSubtractMoveSumsAndCounts) {
  SampleVector a(1, ranges_.get());
  // The sum of a is 1*3 + 9*2 = 21, so b reaches 42 after two merges and returns to 21 after the
  // subtraction.
  a.Accumulate(1, 3);
  a.Accumulate(9, 2);
  SampleVector b(1, ranges_.get());
  b.Add(a);
  b.Add(a);
  EXPECT_EQ(6, b.GetCount(1));
  EXPECT_EQ(4, b.GetCount(9));
  EXPECT_EQ(2 * a.sum(), b.sum());
  b.Subtract(a);
  EXPECT_EQ(3, b.GetCount(1));
  EXPECT_EQ(2, b.GetCount(9));
  EXPECT_EQ(5, b.redundant_count());
  EXPECT_EQ(a.sum(), b.sum());

  // A single incoming bucket lands in the word while it can.
  SampleVector single(1, ranges_.get());
  SampleVector one(1, ranges_.get());
  one.Accumulate(3, 7);
  single.Add(one);
  EXPECT_EQ(7, single.GetCount(2));
  single.Subtract(one);
  EXPECT_EQ(0, single.TotalCount());
}

TEST_F(SampleVectorTest, PickleRoundTrip) {
  SampleVector from(1, ranges_.get());
  from.Accumulate(0, 1);
  from.Accumulate(5, 2);
  // Three samples near the top take the sum past 32 bits, so the round trip also covers a 64-bit
  // sum.
  from.Accumulate(kMax - 1, 3);
  Pickle pickle;
  from.Serialize(&pickle);

  SampleVector to(1, ranges_.get());
  PickleIterator iter(pickle);
  ASSERT_TRUE(to.AddFromPickle(&iter));
  for (size_t i = 0; i < ranges_->bucket_count(); ++i)
    EXPECT_EQ(from.GetCountAtIndex(i), to.GetCountAtIndex(i)) << i;
  EXPECT_EQ(from.sum(), to.sum());
  EXPECT_EQ(from.redundant_count(), to.redundant_count());
}

// A pickle of samples: sum, count, then (min, max, count) triples.
Pickle SamplesPickle(int64_t sum,
                     int count,
                     const std::vector<std::tuple<int, int64_t, int>>& bs) {
  // Writes the fields by hand, which allows pickles that no valid vector would produce. The
  // maximum is 64 bits wide because kMax + 1 does not fit in an int.
  Pickle pickle;
  pickle.WriteInt64(sum);
  pickle.WriteInt(count);
  for (const auto& [min, max, n] : bs) {
    pickle.WriteInt(min);
    pickle.WriteInt64(max);
    pickle.WriteInt(n);
  }
  return pickle;
}

TEST_F(SampleVectorTest, BadPickledBucketChangesNothing) {
  // All but the last case put the valid bucket [1,2) first, so a merge applied bucket by bucket
  // would show as a count of 2 there. In "edges of another layout" the minimum 4 does start a
  // bucket, but that bucket ends at 8, not 9.
  const struct {
    const char* what;
    std::vector<std::tuple<int, int64_t, int>> buckets;
  } kCases[] = {
      {"negative minimum", {{1, 2, 1}, {-1, 0, 1}}},
      {"minimum at the last boundary", {{1, 2, 1}, {kMax, kMax + 1ll, 1}}},
      {"edges of another layout", {{1, 2, 1}, {4, 9, 1}}},
      {"maximum of another layout", {{1, 2, 1}, {16, 20, 1}}},
      {"single bad bucket", {{3, 4, 1}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SampleVector samples(1, ranges_.get());
    samples.Accumulate(1, 1);
    Pickle pickle = SamplesPickle(100, 2, c.buckets);
    PickleIterator iter(pickle);
    EXPECT_FALSE(samples.AddFromPickle(&iter));
    // Neither the good bucket before the bad one nor the sums went in, so
    // the store stays consistent with its redundant count.
    EXPECT_EQ(1, samples.GetCount(1));
    EXPECT_EQ(1, samples.TotalCount());
    EXPECT_EQ(1, samples.redundant_count());
    EXPECT_EQ(1, samples.sum());
  }
}

TEST_F(SampleVectorTest, MergeFromAnotherLayoutIsRefusedWhole) {
  // Boundary 3 replaces 4, so both layouts have six buckets and comparing bucket numbers alone
  // would not tell them apart.
  auto other_ranges = MakeRanges({0, 1, 2, 3, 8, 16, kMax});
  SampleVector other(1, other_ranges.get());
  other.Accumulate(1, 5);  // [1,2): the same in both layouts
  other.Accumulate(2, 5);  // [2,3): not a bucket of ours
  SampleVector samples(1, ranges_.get());
  samples.Add(other);
  EXPECT_EQ(0, samples.TotalCount());
  EXPECT_EQ(0, samples.redundant_count());
  EXPECT_EQ(0, samples.sum());
}

TEST_F(SampleVectorTest, MergeFromSampleMapNeedsMatchingBuckets) {
  SampleMap map(1);
  map.Accumulate(1, 2);  // [1,2) is a bucket here too
  SampleVector samples(1, ranges_.get());
  samples.Add(map);
  EXPECT_EQ(2, samples.GetCount(1));

  // A map's bucket spans one value, so 3 arrives as [3,4), which is only part of [2,4) here.
  SampleMap wide(1);
  wide.Accumulate(3, 1);  // [3,4) is not
  samples.Add(wide);
  EXPECT_EQ(2, samples.TotalCount());
  EXPECT_EQ(2, samples.redundant_count());
}

// The overflow report records through histograms: a registry of its own.
class SampleVectorOverflowTest : public HistogramTest {
 protected:
  std::unique_ptr<BucketRanges> ranges_ = MakeRanges({0, 1, 2, 4, kMax});
};

TEST_F(SampleVectorOverflowTest, CountThatChangesSignIsReported) {
  // The low 32 bits of this id are 0x42, the value expected below in the report's histogram of
  // ids.
  SampleVector samples(0x1234567800000042ull, ranges_.get());
  samples.Accumulate(3, kMax);
  EXPECT_EQ(0, TotalOf("ZID.NegativeSamples.Reason")) << "no overflow yet";
  samples.Accumulate(3, 1);
  EXPECT_EQ(std::numeric_limits<int32_t>::min(), samples.GetCount(3))
      << "the count wraps";
  EXPECT_EQ(1, CountOf("ZID.NegativeSamples.Reason",
                       HistogramSamples::COUNT_OVERFLOW));
  EXPECT_EQ(1, CountOf("ZID.NegativeSamples.Increment", 1));
  EXPECT_EQ(1, CountOf("ZID.NegativeSamples.Histogram", 0x42));
  for (const char* name :
       {"ZID.NegativeSamples.Reason", "ZID.NegativeSamples.Increment",
        "ZID.NegativeSamples.Histogram"}) {
    EXPECT_EQ(HistogramBase::kZidTargeted,
              StatisticsRecorder::FindHistogram(name)->flags())
        << name;
  }

  // Taking away is no overflow, nor is adding that leaves a count negative.
  samples.Accumulate(1, -5);
  // The count goes from 0 to -5 and then to -2, so adding 3 starts and ends below zero.
  samples.Accumulate(1, 3);
  EXPECT_EQ(1, TotalOf("ZID.NegativeSamples.Reason"));
}

}  // namespace
}  // namespace base
