/*
 * Checks the packed single-sample word, the pickle form shared by the sample stores, how a store
 * takes its id, and the one-bucket iterator. The word tests compare raw bits as well as return
 * values, so a refused change that still touched the word would show. The pickle tests write the
 * fields by hand in reading order: a 64-bit sum, a redundant count, then triples of minimum,
 * 64-bit maximum and count. Cutting that stream at different points shows which truncations are
 * errors and which just end the buckets.
 */
#include "base/metrics/histogram_samples.h"

#include <gtest/gtest.h>

#include "base/metrics/sample_map.h"
#include "base/pickle.h"

namespace base {
namespace {

using AtomicSingleSample = HistogramSamples::AtomicSingleSample;

// The raw word, as a persistent record would hold it.
uint32_t Word(const AtomicSingleSample& sample) {
  // The cast below is meaningful only while the class is exactly one 32-bit atomic; an added
  // member stops the build here.
  static_assert(sizeof(AtomicSingleSample) == sizeof(uint32_t));
  return reinterpret_cast<const std::atomic<uint32_t>&>(sample).load();
}

TEST(AtomicSingleSampleTest, PacksBucketAndCount) {
  AtomicSingleSample sample;
  EXPECT_TRUE(sample.Accumulate(3, 2));
  // The count sits in the upper 16 bits and the bucket in the lower 16: (2 << 16) | 3 =
  // 0x00020003.
  EXPECT_EQ(0x00020003u, Word(sample));
  EXPECT_FALSE(sample.Accumulate(4, 1)) << "another bucket";
  EXPECT_EQ(0x00020003u, Word(sample));

  // Taking the count to 0 keeps the bucket: the word is not empty, so no
  // other bucket may take it over.
  EXPECT_TRUE(sample.Accumulate(3, -2));
  EXPECT_EQ(0x00000003u, Word(sample));
  HistogramSamples::SingleSample loaded = sample.Load();
  EXPECT_EQ(3, loaded.bucket);
  EXPECT_EQ(0, loaded.count);
  EXPECT_FALSE(sample.Accumulate(5, 1));
}

TEST(AtomicSingleSampleTest, RefusesWhatDoesNotFitInSixteenBits) {
  // The start pair is accepted first, then the second pair must be refused. In the fourth row
  // 65000 + 536 = 65536, one more than 16 bits hold. In the last row both halves would be 0xFFFF.
  const struct {
    size_t start_bucket;
    int start_count;
    size_t bucket;
    int count;
  } kCases[] = {
      {0, 0, 0, 65536},          // count too large
      {0, 0, 0, -65536},         // count too small
      {0, 0, 65536, 1},          // bucket too large
      {1, 65000, 1, 536},        // the sum passes 65535
      {1, 5, 1, -6},             // the sum goes below 0
      {65535, 0, 65535, 65535},  // would read as disabled
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.bucket << " " << c.count);
    AtomicSingleSample sample;
    ASSERT_TRUE(sample.Accumulate(c.start_bucket, c.start_count));
    const uint32_t before = Word(sample);
    EXPECT_FALSE(sample.Accumulate(c.bucket, c.count));
    // A refusal must leave the word as it was, since the caller still has to put the sample
    // elsewhere.
    EXPECT_EQ(before, Word(sample));
  }
  AtomicSingleSample sample;
  // The largest count the top bucket can hold: the word is 0xFFFEFFFF, one count short of the
  // disabled pattern.
  EXPECT_TRUE(sample.Accumulate(65535, 65534));
  EXPECT_TRUE(sample.Accumulate(77, 0)) << "a count of 0 always fits";
}

// Extract hands out the contents and leaves the word either disabled, refusing even its former
// bucket, or empty and open to a new one. A disabled word loads as bucket 0 with count 0, so
// readers need no special case for it.
TEST(AtomicSingleSampleTest, ExtractDisablesForGood) {
  AtomicSingleSample sample;
  ASSERT_TRUE(sample.Accumulate(7, 9));
  HistogramSamples::SingleSample taken = sample.Extract(/*disable=*/true);
  EXPECT_EQ(7, taken.bucket);
  EXPECT_EQ(9, taken.count);
  EXPECT_TRUE(sample.IsDisabled());
  EXPECT_FALSE(sample.Accumulate(7, 1));
  EXPECT_EQ(0, sample.Load().count);
  EXPECT_EQ(0, sample.Load().bucket);
  EXPECT_EQ(0, sample.Extract(true).count);

  AtomicSingleSample emptied;
  ASSERT_TRUE(emptied.Accumulate(2, 1));
  EXPECT_EQ(1, emptied.Extract(/*disable=*/false).count);
  EXPECT_FALSE(emptied.IsDisabled());
  EXPECT_TRUE(emptied.Accumulate(5, 1)) << "an emptied word takes any bucket";
}

// The sum and the redundant count are merged before the buckets are read, so they can arrive with
// no bucket behind them. The redundant count is then 3 while the buckets total 0.
TEST(HistogramSamplesTest, PickleEndingAfterTheCountAddsNoBuckets) {
  Pickle pickle;
  pickle.WriteInt64(42);
  pickle.WriteInt(3);
  SampleMap samples(1);
  PickleIterator iter(pickle);
  EXPECT_TRUE(samples.AddFromPickle(&iter));
  EXPECT_EQ(42, samples.sum());
  EXPECT_EQ(3, samples.redundant_count());
  EXPECT_EQ(0, samples.TotalCount());
}

// The sum takes 64 bits and only 32 are there, so the first read fails before anything has been
// added.
TEST(HistogramSamplesTest, PickleEndingInsideTheSumChangesNothing) {
  Pickle pickle;
  pickle.WriteInt(42);  // half of a sum
  SampleMap samples(1);
  PickleIterator iter(pickle);
  EXPECT_FALSE(samples.AddFromPickle(&iter));
  EXPECT_EQ(0, samples.sum());
  EXPECT_EQ(0, samples.redundant_count());
}

TEST(HistogramSamplesTest, IncompleteLastTripleEndsTheBuckets) {
  Pickle pickle;
  pickle.WriteInt64(10);
  pickle.WriteInt(2);
  // Maximums are exclusive, so the triple 5, 6, 2 is the single value 5 counted twice, which
  // agrees with the sum of 10 and the redundant count of 2.
  pickle.WriteInt(5);  // a whole bucket: [5, 6) twice
  pickle.WriteInt64(6);
  pickle.WriteInt(2);
  pickle.WriteInt(9);  // a minimum with nothing after it
  SampleMap samples(1);
  PickleIterator iter(pickle);
  EXPECT_TRUE(samples.AddFromPickle(&iter));
  EXPECT_EQ(2, samples.GetCount(5));
  EXPECT_EQ(0, samples.GetCount(9));
  EXPECT_EQ(2, samples.TotalCount());
}

// Negative values and sparse keys must survive the trip. The redundant count is not set by hand:
// it follows from the two calls, 2 + 5 = 7.
TEST(HistogramSamplesTest, SerializeRoundTrips) {
  SampleMap from(1);
  from.Accumulate(-4, 2);
  from.Accumulate(1000, 5);
  Pickle pickle;
  from.Serialize(&pickle);

  SampleMap to(1);
  PickleIterator iter(pickle);
  ASSERT_TRUE(to.AddFromPickle(&iter));
  EXPECT_EQ(from.sum(), to.sum());
  EXPECT_EQ(7, to.redundant_count());
  EXPECT_EQ(2, to.GetCount(-4));
  EXPECT_EQ(5, to.GetCount(1000));
}

TEST(HistogramSamplesTest, ExistingIdIsKept) {
  // Metadata that already carries an id, as an initialised persistent
  // record does, is never rewritten.
  HistogramSamples::LocalMetadata meta;
  meta.id = 77;
  // The overrides are stubs that satisfy the abstract base; just the base constructor's handling
  // of the id matters here.
  struct Store : HistogramSamples {
    explicit Store(Metadata* m) : HistogramSamples(12, m) {}
    void Accumulate(Sample, Count) override {}
    Count GetCount(Sample) const override { return 0; }
    Count TotalCount() const override { return 0; }
    std::unique_ptr<SampleCountIterator> Iterator() const override {
      return nullptr;
    }
    bool AddSubtractImpl(SampleCountIterator*, Operator) override {
      return true;
    }
  };
  Store store(&meta);
  EXPECT_EQ(77u, store.id());

  // Metadata without an id takes the one given to the constructor.
  HistogramSamples::LocalMetadata fresh;
  Store fresh_store(&fresh);
  EXPECT_EQ(12u, fresh_store.id());
}

TEST(SingleSampleIteratorTest, YieldsOneBucket) {
  // The arguments are minimum, exclusive maximum, count and bucket index.
  SingleSampleIterator with_index(4, 8, 3, 2);
  ASSERT_FALSE(with_index.Done());
  HistogramSamples::Sample min;
  int64_t max;
  HistogramSamples::Count count;
  with_index.Get(&min, &max, &count);
  EXPECT_EQ(4, min);
  EXPECT_EQ(8, max);
  EXPECT_EQ(3, count);
  size_t index = 0;
  EXPECT_TRUE(with_index.GetBucketIndex(&index));
  EXPECT_EQ(2u, index);
  with_index.Get(nullptr, nullptr, &count);  // only what is asked for
  with_index.Next();
  EXPECT_TRUE(with_index.Done());

  // Without an index the iterator reports failure instead of inventing one, so callers must be
  // ready to look the bucket up by value.
  SingleSampleIterator without_index(4, 8, 3);
  EXPECT_FALSE(without_index.GetBucketIndex(&index));
}

}  // namespace
}  // namespace base
