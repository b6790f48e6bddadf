/*
 * Exercises sparse histograms through the public calls: samples go in through Add(), AddCount() or
 * a pickle and come back as text, a graph dictionary, JSON or sample snapshots. Expected output is
 * compared whole where it is fixed, so a change of spacing or field order shows up here. The last
 * test covers a name clash between the sparse and the bucketed kind, which ends differently in
 * each direction. Tests use names of their own and obtain histograms from the factory, which owns
 * them.
 */
#include "base/metrics/sparse_histogram.h"

#include <string>

#include <gtest/gtest.h>

#include "base/metrics/dummy_histogram.h"
#include "base/metrics/histogram.h"
#include "base/metrics/histogram_test_support.h"
#include "base/metrics/metrics_hashes.h"
#include "base/metrics/sample_map.h"
#include "base/pickle.h"
#include "base/process/process_handle.h"
#include "base/strings/stringprintf.h"
#include "base/values.h"

namespace base {
namespace {

using SparseHistogramTest = HistogramTest;

// The bar scales with the largest count. Sample 3 was added twice, which is the peak, and gets 72
// dashes; -100 was added once, half of that, and gets 36 dashes and 36 spaces after the "O" so
// that the counts line up. Rows go by ascending sample value, not by order of insertion.
TEST_F(SparseHistogramTest, TextBodyPinsEveryColumn) {
  HistogramBase* histogram = SparseHistogram::FactoryGet("Sparse", 0);
  histogram->Add(3);
  histogram->Add(-100);
  histogram->Add(3);

  std::string expected = "Histogram: Sparse recorded 3 samples\n";
  expected += "-100" + std::string(36, '-') + "O" + std::string(36, ' ') +
              " (1 = 33.3%)\n";
  expected += "3  " + std::string(72, '-') + "O (2 = 66.7%)\n";
  std::string text;
  histogram->WriteAscii(&text);
  EXPECT_EQ(expected, text);

  Value graph = histogram->ToGraphDict();
  EXPECT_EQ("Histogram: Sparse recorded 3 samples",
            *graph.FindStringKey("header"));
  // The dictionary splits the same text at its first newline: the header is what stands before it,
  // the body all that follows.
  EXPECT_EQ(expected.substr(expected.find('\n') + 1),
            *graph.FindStringKey("body"));
}

TEST_F(SparseHistogramTest, HeaderShowsFlagsWithoutMean) {
  HistogramBase* histogram =
      SparseHistogram::FactoryGet("SparseFlags", HistogramBase::kZidTargeted);
  histogram->Add(1000);
  std::string text;
  histogram->WriteAscii(&text);
  // A result of 0 from find() makes this a prefix check, so the bar after the label "1000 " is
  // left open.
  EXPECT_EQ(0u, text.find("Histogram: SparseFlags recorded 1 samples (flags = "
                          "0x1)\n1000 "));
}

// The sum shows that the refused calls leave no trace: 6 * 2 = 12, where a counted -3 for sample 5
// would have taken 15 away.
TEST_F(SparseHistogramTest, CountsOfZeroOrLessAreIgnored) {
  HistogramBase* histogram = SparseHistogram::FactoryGet("Ignored", 0);
  histogram->AddCount(5, 0);
  histogram->AddCount(5, -3);
  histogram->AddCount(6, 2);
  std::unique_ptr<HistogramSamples> samples = histogram->SnapshotSamples();
  EXPECT_EQ(0, samples->GetCount(5));
  EXPECT_EQ(2, samples->GetCount(6));
  EXPECT_EQ(12, samples->sum());
}

// Sample 7 is recorded, yet count, sum and buckets stay empty even at full verbosity. Only the
// name and the process id vary in this document.
TEST_F(SparseHistogramTest, JsonHasNoData) {
  HistogramBase* histogram = SparseHistogram::FactoryGet("SparseJson", 0);
  histogram->Add(7);
  std::string json;
  histogram->WriteJSON(&json, JSON_VERBOSITY_FULL);
  EXPECT_EQ(StringPrintf("{\"buckets\":[],\"count\":0,\"flags\":0,\"name\":"
                         "\"SparseJson\",\"params\":{},\"pid\":%d,\"sum\":0.0}",
                         GetProcessUniqueId()),
            json);
}

TEST_F(SparseHistogramTest, DeltasAndSnapshots) {
  HistogramBase* histogram = SparseHistogram::FactoryGet("SparseDelta", 0);
  histogram->Add(1);
  histogram->Add(-1);
  EXPECT_EQ(HashMetricName("SparseDelta"), histogram->name_hash());
  // The final delta does not mark its samples as taken, so the SnapshotDelta() that follows still
  // returns both of them. That call does take them, and the next delta is empty.
  EXPECT_EQ(2, histogram->SnapshotFinalDelta()->TotalCount());
  std::unique_ptr<HistogramSamples> delta = histogram->SnapshotDelta();
  EXPECT_EQ(2, delta->TotalCount());
  EXPECT_EQ(histogram->name_hash(), delta->id());
  EXPECT_EQ(0, histogram->SnapshotDelta()->TotalCount());
  histogram->Add(1);
  // SnapshotSamples() covers samples already handed out in a delta as well as new ones: 1 twice
  // and -1 once, 3 in all.
  std::unique_ptr<HistogramSamples> all = histogram->SnapshotSamples();
  EXPECT_EQ(2, all->GetCount(1));
  EXPECT_EQ(1, all->GetCount(-1));
  EXPECT_EQ(3, all->redundant_count());
}

TEST_F(SparseHistogramTest, SamplesFromAPickle) {
  HistogramBase* histogram = SparseHistogram::FactoryGet("SparsePickle", 0);
  // Built under the histogram's own hash and serialized, so the pickle has the layout that
  // AddSamplesFromPickle() reads.
  SampleMap samples(histogram->name_hash());
  samples.Accumulate(-5, 3);
  Pickle pickle;
  samples.Serialize(&pickle);
  PickleIterator iter(pickle);
  ASSERT_TRUE(histogram->AddSamplesFromPickle(&iter));
  EXPECT_EQ(3, histogram->SnapshotSamples()->GetCount(-5));

  Pickle wide;  // a bucket of width 2 is refused whole
  // Written by hand: sum 2 and redundant count 2, then one bucket from 1 to 3 with count 2. A
  // sparse bucket holds a single value, so its upper bound has to be its lower bound plus 1.
  wide.WriteInt64(2);
  wide.WriteInt(2);
  wide.WriteInt(1);
  wide.WriteInt64(3);
  wide.WriteInt(2);
  PickleIterator wide_iter(wide);
  EXPECT_FALSE(histogram->AddSamplesFromPickle(&wide_iter));
  // The count is still the 3 from the first pickle, so the totals at the head of the refused one
  // were not added either.
  EXPECT_EQ(3, histogram->SnapshotSamples()->redundant_count());
}

// Asking for a bucketed histogram under a sparse name yields the dummy and one mismatch sample,
// keyed by the name's hash cut to 32 bits. Asking for a sparse one under a bucketed name ends the
// process.
TEST_F(SparseHistogramTest, KindsDoNotMix) {
  SparseHistogram::FactoryGet("SparseName", 0);
  // A sparse histogram has no construction arguments to match.
  EXPECT_EQ(DummyHistogram::GetInstance(),
            Histogram::FactoryGet("SparseName", 1, 10, 5, 0));
  EXPECT_EQ(1, CountOf("Histogram.MismatchedConstructionArguments",
                       static_cast<int32_t>(HashMetricName("SparseName"))));

  Histogram::FactoryGet("BucketedName", 1, 10, 5, 0);
  // The expected message is a regular expression, hence the escaped parentheses. The statement
  // runs in a child process, so the test itself survives it.
  EXPECT_DEATH(SparseHistogram::FactoryGet("BucketedName", 0),
               "SPARSE_HISTOGRAM == histogram->GetHistogramType\\(\\)");
}

}  // namespace
}  // namespace base
