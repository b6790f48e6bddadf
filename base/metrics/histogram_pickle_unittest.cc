// The pickled identity of every kind, read back through
// DeserializeHistogramInfo in another registry, with its samples merged.
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/metrics/boolean_histogram.h"
#include "base/metrics/custom_histogram.h"
#include "base/metrics/dummy_histogram.h"
#include "base/metrics/histogram.h"
#include "base/metrics/histogram_base.h"
#include "base/metrics/histogram_test_support.h"
#include "base/metrics/linear_histogram.h"
#include "base/metrics/metrics_hashes.h"
#include "base/metrics/sparse_histogram.h"
#include "base/pickle.h"

namespace base {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

using HistogramPickleTest = HistogramTest;

// The identity and the samples of `histogram` in one pickle, as a child
// process sends them.
Pickle PickleOf(const HistogramBase* histogram) {
  // The identity goes in first because the reader takes both parts from one PickleIterator:
  // AddSamplesFromPickle starts where DeserializeHistogramInfo stopped, and the buckets run to the
  // end of the data.
  Pickle pickle;
  histogram->SerializeInfo(&pickle);
  histogram->SnapshotSamples()->Serialize(&pickle);
  return pickle;
}

// Each kind gets 1, 5 and three times 7: a count of 5 and a sum of 1 + 5 + 21 = 27. Each pickle is
// read twice. Round one must create the histogram in the new registry; round two must find it and
// merge again, giving 10 and 54.
TEST_F(HistogramPickleTest, EveryKindIsReadBackInAnotherRegistryAndMerged) {
  std::vector<HistogramBase*> sent = {
      Histogram::FactoryGet("P.Exponential", 1, 1000, 20,
                            HistogramBase::kZidTargeted),
      LinearHistogram::FactoryGet("P.Linear", 1, 10, 11, 0),
      BooleanHistogram::FactoryGet("P.Boolean", 0),
      CustomHistogram::FactoryGet("P.Custom", {3, 30, 300}, 0),
      SparseHistogram::FactoryGet("P.Sparse", 0),
  };
  std::vector<Pickle> pickles;
  for (HistogramBase* histogram : sent) {
    histogram->Add(1);
    histogram->Add(5);
    histogram->AddCount(7, 3);
    pickles.push_back(PickleOf(histogram));
  }

  // Another process: a registry of its own.
  std::unique_ptr<StatisticsRecorder> other =
      StatisticsRecorder::CreateTemporaryForTesting();
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(sent[i]->histogram_name());
    for (int round = 1; round <= 2; ++round) {
      PickleIterator iter(pickles[i]);
      HistogramBase* received = DeserializeHistogramInfo(&iter);
      ASSERT_TRUE(received);
      EXPECT_NE(sent[i], received);
      EXPECT_STREQ(sent[i]->histogram_name(), received->histogram_name());
      EXPECT_EQ(sent[i]->GetHistogramType(), received->GetHistogramType());
      EXPECT_EQ(sent[i]->flags(), received->flags());
      EXPECT_EQ(received,
                StatisticsRecorder::FindHistogram(sent[i]->histogram_name()));
      ASSERT_TRUE(received->AddSamplesFromPickle(&iter));
      std::unique_ptr<HistogramSamples> samples = received->SnapshotSamples();
      std::unique_ptr<HistogramSamples> original = sent[i]->SnapshotSamples();
      EXPECT_EQ(5 * round, samples->TotalCount());
      // Compared with the sender because GetCount answers for a whole bucket: in P.Custom, 5 and 7
      // share the bucket from 3 to 30, so both return 1 + 3 = 4.
      for (int value : {1, 5, 7})
        EXPECT_EQ(original->GetCount(value) * round, samples->GetCount(value));
      EXPECT_EQ(27 * round, samples->sum());
    }
  }
  // Two rounds over each pickle must leave one registration per name, not two.
  EXPECT_EQ(sent.size(), StatisticsRecorder::GetHistogramCount());
}

TEST_F(HistogramPickleTest, ExtremeLayoutsStayOrderedAndRoundTrip) {
  // Bounds at or next to the maximum, a negative range, and more buckets than there are integers
  // to separate them, as with 50 buckets between kMax - 2 and kMax.
  const struct {
    int32_t min, max;
    size_t buckets;
  } kCases[] = {{kMax, kMax, 10},     {kMax - 1, kMax - 1, 3},
                {kMax - 2, kMax, 50}, {1, kMax, 1002},
                {-5, -1, 10},         {1, 2, 1000}};
  int index = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.min << " " << c.max);
    // A fresh suffix per case keeps the factory from finding the histogram of an earlier layout
    // under the same name.
    const std::string suffix = std::to_string(index++);
    for (HistogramBase* histogram :
         {Histogram::FactoryGet("E" + suffix, c.min, c.max, c.buckets, 0),
          LinearHistogram::FactoryGet("L" + suffix, c.min, c.max, c.buckets,
                                      0)}) {
      const std::vector<int32_t>& ranges =
          static_cast<Histogram*>(histogram)->bucket_ranges()->ranges();
      // Boundaries must strictly increase: two equal ones would enclose a bucket that no value can
      // reach.
      for (size_t i = 1; i < ranges.size(); ++i)
        ASSERT_LT(ranges[i - 1], ranges[i]) << i;
      EXPECT_EQ(0u, histogram->FindCorruption(*histogram->SnapshotSamples()));
      Pickle pickle;
      histogram->SerializeInfo(&pickle);
      PickleIterator iter(pickle);
      // There is no second registry here, so the identity must lead back to the very same object.
      EXPECT_EQ(histogram, DeserializeHistogramInfo(&iter));
    }
  }
}

TEST_F(HistogramPickleTest, ClearsTheIpcFlag) {
  HistogramBase* histogram =
      Histogram::FactoryGet("P.Ipc", 1, 100, 10, HistogramBase::kFromIpcSource);
  Pickle pickle = PickleOf(histogram);
  // Without a second registry the name would resolve to the original histogram, and the last check
  // would look at its flags instead of the received ones.
  std::unique_ptr<StatisticsRecorder> other =
      StatisticsRecorder::CreateTemporaryForTesting();
  PickleIterator iter(pickle);
  HistogramBase* received = DeserializeHistogramInfo(&iter);
  ASSERT_TRUE(received);
  EXPECT_EQ(0, received->flags());
}

// A bucketed identity with chosen fields.
Pickle BucketedIdentity(int type,
                        const std::string& name,
                        int min,
                        int max,
                        uint32_t bucket_count,
                        uint32_t checksum) {
  // Written in the order the reader expects, with a fixed 0 after the name. Nothing is validated,
  // so tests can write identities that no real histogram would produce.
  Pickle pickle;
  pickle.WriteInt(type);
  pickle.WriteString(name);
  pickle.WriteInt(0);
  pickle.WriteInt(min);
  pickle.WriteInt(max);
  pickle.WriteUInt32(bucket_count);
  pickle.WriteUInt32(checksum);
  return pickle;
}

TEST_F(HistogramPickleTest, BadIdentitiesYieldNoHistogram) {
  // The checksum of the exponential 1..100, 10-bucket layout.
  const uint32_t kChecksum = 0xA4D4A110u;
  // The accepted identity to compare these with is at the end of the test: type 0 with 1, 100, 10
  // and kChecksum. The 1003 buckets are one more than the 1002 in the extreme layouts above.
  const struct {
    const char* what;
    Pickle pickle;
  } kCases[] = {
      {"bucket count of 536870911",
       BucketedIdentity(0, "X", 1, 100, 536870911, kChecksum)},
      // A name exempt from the bucket limit would keep the count it asks
      // for: boundaries for half a billion buckets from 40 bytes.
      {"half a billion buckets",
       BucketedIdentity(0, "Exempt.Product1.X", 1, kMax - 1, 536870910,
                        kChecksum)},
      {"1003 buckets",
       BucketedIdentity(0, "Exempt.Product1.X", 1, 100000, 1003, kChecksum)},
      {"declared minimum 0", BucketedIdentity(0, "X", 0, 100, 10, kChecksum)},
      {"declared maximum 0", BucketedIdentity(0, "X", 1, 0, 10, kChecksum)},
      {"maximum below minimum",
       BucketedIdentity(0, "X", 50, 10, 10, kChecksum)},
      {"one bucket", BucketedIdentity(0, "X", 1, 100, 1, kChecksum)},
      {"another checksum", BucketedIdentity(0, "X", 1, 100, 10, kChecksum + 1)},
      {"linear with another checksum",
       BucketedIdentity(1, "Y", 1, 100, 10, kChecksum)},
      {"custom without its boundaries",
       BucketedIdentity(3, "Z", 1, 100, 10, kChecksum)},
      {"the dummy type", BucketedIdentity(5, "X", 1, 100, 10, kChecksum)},
      {"an unknown type", BucketedIdentity(6, "X", 1, 100, 10, kChecksum)},
      {"truncated",
       [] {
         Pickle pickle;
         pickle.WriteInt(0);
         pickle.WriteString("X");
         pickle.WriteInt(0);
         return pickle;
       }()},
      {"empty", Pickle()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    PickleIterator iter(c.pickle);
    EXPECT_EQ(nullptr, DeserializeHistogramInfo(&iter));
  }

  // The good form of the same bytes does yield one.
  Pickle good = BucketedIdentity(0, "X", 1, 100, 10, kChecksum);
  // Shows that the refusals above come from the altered fields, not from kChecksum or the field
  // order. It runs last because it registers X, which the earlier cases could otherwise find.
  PickleIterator iter(good);
  EXPECT_NE(nullptr, DeserializeHistogramInfo(&iter));
}

TEST_F(HistogramPickleTest, CustomBoundariesAreValidatedNotFatal) {
  // Boundaries come from the sender, so a bad one must end in a null result, not a crash. The
  // empty registry shows that the refusal left nothing registered.
  Pickle pickle = BucketedIdentity(3, "C", 5, 5, 2, 0);
  pickle.WriteInt(0);  // the only inner boundary, and invalid
  PickleIterator iter(pickle);
  EXPECT_EQ(nullptr, DeserializeHistogramInfo(&iter));
  EXPECT_EQ(0u, StatisticsRecorder::GetHistogramCount());
}

class RejectAll : public StatisticsRecorder::RecordHistogramChecker {
 public:
  bool ShouldRecord(uint64_t) const override { return false; }
};

TEST_F(HistogramPickleTest, VetoedNamesYieldTheDummyWhateverTheChecksum) {
  StatisticsRecorder::SetRecordChecker(std::make_unique<RejectAll>());
  // 12345 does not match this layout, yet the result is the dummy, not null as for the wrong
  // checksum in BadIdentitiesYieldNoHistogram: the veto outweighs the mismatch.
  Pickle pickle = BucketedIdentity(0, "Vetoed", 1, 100, 10, 12345);
  PickleIterator iter(pickle);
  EXPECT_EQ(DummyHistogram::GetInstance(), DeserializeHistogramInfo(&iter));
}

TEST_F(HistogramPickleTest, NamesOfAnotherKindYieldNoHistogram) {
  // The two directions differ. A sparse identity under a bucketed name gives null, but a bucketed
  // identity under a sparse name gives the dummy, so a test for null alone does not detect every
  // clash.
  Histogram::FactoryGet("Taken", 1, 100, 10, 0);
  Pickle sparse;
  sparse.WriteInt(HistogramBase::SPARSE_HISTOGRAM);
  sparse.WriteString("Taken");
  sparse.WriteInt(0);
  PickleIterator iter(sparse);
  EXPECT_EQ(nullptr, DeserializeHistogramInfo(&iter));

  SparseHistogram::FactoryGet("TakenSparse", 0);
  Pickle bucketed = BucketedIdentity(0, "TakenSparse", 1, 100, 10, 0xA4D4A110u);
  PickleIterator bucketed_iter(bucketed);
  EXPECT_EQ(DummyHistogram::GetInstance(),
            DeserializeHistogramInfo(&bucketed_iter));
}

TEST_F(HistogramPickleTest, DummyIdentityIsTheTypeAlone) {
  Pickle pickle;
  DummyHistogram::GetInstance()->SerializeInfo(&pickle);
  // The four bytes are the one int for the type. There is no name to look up, so reading it back
  // gives null.
  EXPECT_EQ(4u, pickle.payload_size());
  PickleIterator iter(pickle);
  EXPECT_EQ(nullptr, DeserializeHistogramInfo(&iter));
}

}  // namespace
}  // namespace base
