/*
 * Pins the behaviour of exponential histograms: how boundaries are laid out, how bad construction
 * arguments are corrected and reported, and how samples are clamped, snapshotted and printed. Most
 * tests build a histogram through a factory, add a few values and compare a snapshot or the exact
 * text. Reports about bad arguments are themselves histograms in the same temporary recorder, so
 * they are read back by name. Sparse histograms stand in where the added value must be seen
 * unclamped.
 */
#include "base/metrics/histogram.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/metrics/dummy_histogram.h"
#include "base/metrics/histogram_test_support.h"
#include "base/metrics/metrics_hashes.h"
#include "base/metrics/sparse_histogram.h"
#include "base/pickle.h"
#include "base/process/process_handle.h"
#include "base/strings/stringprintf.h"
#include "base/values.h"

namespace base {
namespace {

// The end of the last bucket in each layout, and so a value no sample can reach.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Valid only for histograms with bucket boundaries. The cast is unchecked, so a sparse or dummy
// histogram must not be passed.
std::vector<int32_t> Boundaries(const HistogramBase* histogram) {
  return static_cast<const Histogram*>(histogram)->bucket_ranges()->ranges();
}

// The argument reports record the low half of the name hash as their sample, which may be
// negative. This gives the value to look for.
int32_t Low32(const std::string& name) {
  return static_cast<int32_t>(HashMetricName(name));
}

using ExponentialHistogramTest = HistogramTest;

TEST_F(ExponentialHistogramTest, BoundariesGrowExponentially) {
  // Ten buckets need eleven boundaries. Each step shares the remaining logarithmic distance evenly
  // among the steps left, then rounds: from 9, with four steps to 100, 9 * (100 / 9)^(1/4) is
  // about 16.4, giving 16.
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 5, 9, 16, 29, 54, 100, kMax}),
            Boundaries(Histogram::FactoryGet("Small", 1, 100, 10, 0)));

  // Boundaries are integers and must rise strictly, so the low end goes up by ones until the
  // exponential step is wide enough. The list holds 1 + 12 + 37 + 1 = 51 boundaries for 50
  // buckets.
  std::vector<int32_t> expected = {0};
  for (int i = 1; i <= 12; ++i)
    expected.push_back(i);
  for (int b : {14,  16,  18,  20,  23,  26,  29,  33,  37,  42,  47,  53,  60,
                67,  75,  84,  95,  107, 120, 135, 152, 171, 192, 216, 243, 273,
                307, 345, 388, 437, 492, 554, 623, 701, 789, 888, 1000}) {
    expected.push_back(b);
  }
  expected.push_back(kMax);
  EXPECT_EQ(expected,
            Boundaries(Histogram::FactoryGet("Large", 1, 1000, 50, 0)));
}

TEST_F(ExponentialHistogramTest, BadArgumentsAreCorrectedAndReported) {
  // The bucket count is limited to one bucket per value below the maximum plus the two end
  // buckets, max - min + 2. B is swapped to 5..10 and gets 10 - 5 + 2 = 7, C gets 11. A and F show
  // that a minimum of 0 and a maximum at the top of the range are adjusted without a report.
  const struct {
    const char* name;
    int32_t min, max;
    size_t buckets;
    int32_t want_min, want_max;
    size_t want_buckets;
    bool reported;
    bool too_many;
  } kCases[] = {
      {"A", 0, 100, 50, 1, 100, 50, false, false},
      {"B", 10, 5, 50, 5, 10, 7, true, false},
      {"C", 1, 10, 50, 1, 10, 11, true, false},
      {"D", 5, 5, 10, 5, 6, 3, true, false},
      {"E", 1, 10000, 2000, 1, 10000, 102, true, true},
      {"F", 1, kMax, 10, 1, kMax - 1, 10, false, false},
      {"G", 1, 100, 2, 1, 100, 3, true, false},
      // A maximum must stay below the overflow boundary.
      {"J", kMax, kMax, 10, kMax - 2, kMax - 1, 3, true, false},
      {"K", kMax - 1, kMax - 1, 3, kMax - 2, kMax - 1, 3, false, false},
      // The exempt prefixes keep their bucket count but are still counted.
      {"Exempt.Product1.H", 1, 10000, 2000, 1, 10000, 2000, false, true},
      {"Exempt.Prod2.I", 1, 10000, 2000, 1, 10000, 2000, false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The inspection corrects its arguments in place, so each case works on copies.
    int32_t min = c.min, max = c.max;
    size_t buckets = c.buckets;
    EXPECT_EQ(!c.reported, Histogram::InspectConstructionArguments(
                               c.name, &min, &max, &buckets));
    EXPECT_EQ(c.want_min, min);
    EXPECT_EQ(c.want_max, max);
    EXPECT_EQ(c.want_buckets, buckets);
    // Reports are keyed by name, so every case has a name of its own. CountOf gives 0 while the
    // report histogram does not exist yet, which lets the first, unreported case pass.
    EXPECT_EQ(c.reported ? 1 : 0,
              CountOf("Histogram.BadConstructionArguments", Low32(c.name)));
    EXPECT_EQ(c.too_many ? 1 : 0,
              CountOf("Histogram.TooManyBuckets.1000", Low32(c.name)));
  }
}

// A name belongs to the first layout registered under it. Asking again with the same layout
// returns the same object; a different bucket count or maximum gives the dummy, so the caller can
// still record without disturbing the original.
TEST_F(ExponentialHistogramTest, FactoryReturnsTheRegisteredHistogram) {
  HistogramBase* first = Histogram::FactoryGet("Same", 1, 1000, 20, 0);
  EXPECT_EQ(first, Histogram::FactoryGet("Same", 1, 1000, 20, 0));
  // Corrected arguments match their corrected form.
  EXPECT_EQ(first, Histogram::FactoryGet("Same", 0, 1000, 20, 0));
  EXPECT_EQ(0, TotalOf("Histogram.MismatchedConstructionArguments"));

  EXPECT_EQ(DummyHistogram::GetInstance(),
            Histogram::FactoryGet("Same", 1, 1000, 21, 0));
  EXPECT_EQ(DummyHistogram::GetInstance(),
            Histogram::FactoryGet("Same", 1, 999, 20, 0));
  // One report for each of the two mismatched requests above, the bucket count and the maximum.
  EXPECT_EQ(
      2, CountOf("Histogram.MismatchedConstructionArguments", Low32("Same")));
  EXPECT_EQ(2u, StatisticsRecorder::GetHistogramCount())
      << "Same and the mismatch report, nothing else";
}

// Values outside the range are counted, not lost: -7 falls in bucket 0 and the largest integer in
// bucket 9, which starts at 100. Counts of zero or less are ignored, so the total is 2.
TEST_F(ExponentialHistogramTest, ValuesAreClampedIntoTheEndBuckets) {
  auto* histogram =
      static_cast<Histogram*>(Histogram::FactoryGet("Clamp", 1, 100, 10, 0));
  histogram->Add(-7);
  histogram->Add(kMax);
  histogram->AddCount(50, 0);   // nothing
  histogram->AddCount(50, -2);  // nothing
  std::unique_ptr<SampleVector> samples = histogram->SnapshotAllSamples();
  EXPECT_EQ(1, samples->GetCountAtIndex(0));
  EXPECT_EQ(1, samples->GetCountAtIndex(9));
  EXPECT_EQ(2, samples->TotalCount());
  EXPECT_EQ(kMax - 1, samples->sum()) << "-7 counts as 0, max as max - 1";
}

TEST_F(ExponentialHistogramTest, TextBodyPinsEveryColumn) {
  HistogramBase* histogram = Histogram::FactoryGet("Text", 1, 100, 10, 0);
  histogram->Add(1);
  histogram->Add(1);
  histogram->Add(50);

  // The mean is (1 + 1 + 50) / 3 = 17.3.
  std::string expected = "Histogram: Text recorded 3 samples, mean = 17.3\n";
  expected += "0   O" + std::string(72, ' ') + " (0 = 0.0%)\n";
  // The percentage in braces is the share of samples in lower buckets: none before bucket 1, and
  // two of three before bucket 29.
  expected += "1   " + std::string(72, '-') + "O (2 = 66.7%) {0.0%}\n";
  // A run of empty buckets is folded into one line labelled with the first of them.
  expected += "2   ... \n";
  // The bar shows count relative to bucket width, not count alone. Its 7 dashes fit a width
  // divisor that stops at 5: 1 / 5 against the peak of 2 / 1 gives 72 * 0.2 / 2 = 7.2, where the
  // bare counts would give 36.
  expected += "29  " + std::string(7, '-') + "O" + std::string(65, ' ') +
              " (1 = 33.3%) {66.7%}\n";
  expected += "54  ... \n";
  std::string text;
  histogram->WriteAscii(&text);
  EXPECT_EQ(expected, text);

  // The dictionary splits the same text at its first newline, so the two outputs must not drift
  // apart.
  Value graph = histogram->ToGraphDict();
  ASSERT_TRUE(graph.FindStringKey("header"));
  EXPECT_EQ("Histogram: Text recorded 3 samples, mean = 17.3",
            *graph.FindStringKey("header"));
  EXPECT_EQ(expected.substr(expected.find('\n') + 1),
            *graph.FindStringKey("body"));
}

// With no samples there is no mean to divide for, and the whole range folds into a single line.
// The flags appear in hexadecimal when set.
TEST_F(ExponentialHistogramTest, HeaderShowsFlagsAndNoMeanWhenEmpty) {
  HistogramBase* histogram =
      Histogram::FactoryGet("Flagged", 1, 100, 10, HistogramBase::kZidTargeted);
  std::string text;
  histogram->WriteAscii(&text);
  EXPECT_EQ("Histogram: Flagged recorded 0 samples (flags = 0x1)\n0 ... \n",
            text);
}

// Reaches the bar writer, which the forms share.
class BarHistogram : public Histogram {
 public:
  explicit BarHistogram(const BucketRanges* ranges)
      : Histogram("Bars", ranges) {}
  std::string Bar(double size, double peak) const {
    std::string bar;
    WriteAsciiBucketGraph(size, peak, &bar);
    return bar;
  }
};

TEST_F(ExponentialHistogramTest, EveryBarIsSeventyThreeWide) {
  // The ranges are declared before the histogram because it keeps using them and must be destroyed
  // first. Index 0 keeps its initial 0.
  auto ranges = std::make_unique<BucketRanges>(4);
  ranges->set_range(1, 1);
  ranges->set_range(2, 2);
  ranges->set_range(3, kMax);
  ranges->ResetChecksum();
  BarHistogram histogram(ranges.get());
  // The dashes are 72 * size / peak, held between 0 and 72. A size of 3 against a peak of 2 would
  // give 108 and is cut to 72. The pair -1, -1 divides to 1, so looking at the quotient alone
  // would draw a full bar.
  const struct {
    double size, peak;
    int dashes;
  } kCases[] = {
      {2, 2, 72},
      {1, 2, 36},
      {0, 2, 0},
      // A negative count or an empty histogram draws an empty bar.
      {-3, 2, 0},
      {5, 0, 0},
      {0, 0, 0},
      {-1, -1, 0},
      // Never longer than the peak's.
      {3, 2, 72},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.size << "/" << c.peak);
    // The marker takes one column and the spaces make up what the dashes leave, so the value
    // column stays aligned.
    EXPECT_EQ(
        std::string(c.dashes, '-') + "O" + std::string(72 - c.dashes, ' '),
        histogram.Bar(c.size, c.peak));
  }
}

TEST_F(ExponentialHistogramTest, TextOfANegativeBucketKeepsItsBar) {
  HistogramBase* histogram = Histogram::FactoryGet("Negative", 1, 100, 10, 0);
  histogram->Add(1);
  auto* real = static_cast<Histogram*>(histogram);
  // Built on the histogram's own ranges, so its buckets line up when it is merged.
  SampleVector minus(real->name_hash(), real->bucket_ranges());
  // The value 50 falls in the bucket from 29 to 54, which is left with a count of -3 after the
  // merge.
  minus.Accumulate(50, -3);
  histogram->AddSamples(minus);
  std::string text;
  histogram->WriteAscii(&text);
  // Every line with a bar keeps the columns: label, bar, value.
  size_t lines_with_bars = 0;
  // Skips the header, then walks the body line by line. Each line must end in a newline for the
  // search to find its end.
  size_t start = text.find('\n') + 1;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    if (line.find("...") == std::string::npos) {
      ++lines_with_bars;
      // The label takes 4 columns and the bar 73, so columns 0 to 76 are used and the space is at
      // 77.
      EXPECT_EQ(' ', line[72 + 4 + 1]) << line;  // right after the bar
      EXPECT_EQ('(', line[72 + 4 + 2]) << line;
    }
    start = end + 1;
  }
  // Bucket 0, which is drawn though empty, the bucket of 1, and the negative one.
  EXPECT_EQ(3u, lines_with_bars);
}

TEST_F(ExponentialHistogramTest, JsonListsTheNonEmptyBuckets) {
  HistogramBase* histogram = Histogram::FactoryGet("Json", 1, 100, 10, 0);
  // Formatted twice: this pass fills in the process id and turns the doubled percent signs into
  // single ones, leaving places for the count and the sum.
  const std::string tail = StringPrintf(
      "\"count\":%%d,\"flags\":0,\"name\":\"Json\",\"params\":{\"bucket_"
      "count\":10,\"max\":100,\"min\":1,\"type\":\"HISTOGRAM\"},\"pid\":%d,"
      "\"sum\":%%s}",
      GetProcessUniqueId());

  std::string json;
  histogram->WriteJSON(&json, JSON_VERBOSITY_FULL);
  EXPECT_EQ("{\"buckets\":[]," + StringPrintf(tail.c_str(), 0, "0.0"), json);
  json.clear();
  histogram->WriteJSON(&json, JSON_VERBOSITY_OMIT_BUCKETS);
  // Omitting buckets removes the key itself, whereas an empty histogram at full verbosity still
  // has an empty list.
  EXPECT_EQ("{" + StringPrintf(tail.c_str(), 0, "0.0"), json);

  histogram->Add(1);
  histogram->Add(1);
  histogram->Add(50);
  histogram->Add(1000);  // the last bucket: no "high"
  json.clear();
  histogram->WriteJSON(&json, JSON_VERBOSITY_FULL);
  // The sum is 1 + 1 + 50 + 1000 = 1052: the value 1000 enters it unchanged, although its bucket
  // starts at 100.
  EXPECT_EQ(
      "{\"buckets\":[{\"count\":2,\"high\":2,\"low\":1},{\"count\":1,"
      "\"high\":54,\"low\":29},{\"count\":1,\"low\":100}]," +
          StringPrintf(tail.c_str(), 4, "1052.0"),
      json);
}

TEST_F(ExponentialHistogramTest, DeltasMoveUnloggedSamplesToLogged) {
  HistogramBase* histogram = Histogram::FactoryGet("Delta", 1, 100, 10, 0);
  histogram->Add(3);
  histogram->Add(30);
  // Taking the final delta leaves the samples unlogged, so the ordinary delta below still finds
  // both.
  std::unique_ptr<HistogramSamples> final_delta =
      histogram->SnapshotFinalDelta();
  EXPECT_EQ(2, final_delta->TotalCount());

  std::unique_ptr<HistogramSamples> delta = histogram->SnapshotDelta();
  EXPECT_EQ(2, delta->TotalCount());
  EXPECT_EQ(33, delta->sum());
  EXPECT_EQ(histogram->name_hash(), delta->id());
  // The previous call moved the samples to the logged store, so nothing is left to report.
  EXPECT_EQ(0, histogram->SnapshotDelta()->TotalCount());

  histogram->Add(3);
  EXPECT_EQ(1, histogram->SnapshotFinalDelta()->TotalCount());
  // A full snapshot adds the logged and the unlogged samples: two reported earlier and one new,
  // with the value 3 present once in each part.
  std::unique_ptr<HistogramSamples> all = histogram->SnapshotSamples();
  EXPECT_EQ(3, all->TotalCount());
  EXPECT_EQ(2, all->GetCount(3));
  EXPECT_EQ(3, all->redundant_count());
}

TEST_F(ExponentialHistogramTest, CorruptionBits) {
  auto* histogram =
      static_cast<Histogram*>(Histogram::FactoryGet("Corrupt", 1, 100, 10, 0));
  SampleVector samples(histogram->name_hash(), histogram->bucket_ranges());
  EXPECT_EQ(0u, histogram->FindCorruption(samples));

  // The buckets stay empty, so the redundant count is itself the difference. Up to 5 either way is
  // tolerated, because a snapshot can catch a recording halfway.
  const struct {
    int redundant_count;
    uint32_t bits;
  } kCases[] = {{5, 0},
                {6, HistogramBase::COUNT_HIGH_ERROR},
                {-5, 0},
                {-6, HistogramBase::COUNT_LOW_ERROR}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.redundant_count);
    // A new store for each case, since merging adds to the redundant count already there.
    SampleVector off(histogram->name_hash(), histogram->bucket_ranges());
    Pickle pickle;
    pickle.WriteInt64(0);
    pickle.WriteInt(c.redundant_count);
    PickleIterator iter(pickle);
    ASSERT_TRUE(off.AddFromPickle(&iter));
    EXPECT_EQ(c.bits, histogram->FindCorruption(off));
  }
}

TEST_F(ExponentialHistogramTest, TimeFactoriesSaturateTheirBounds) {
  // An hour in microseconds is above the 32-bit range: saturated, it stays
  // the top of the range instead of turning negative.
  auto* hour = static_cast<Histogram*>(Histogram::FactoryMicrosecondsTimeGet(
      "Hour", TimeDelta::FromMicroseconds(1), TimeDelta::FromHours(1), 50, 0));
  EXPECT_EQ(1, hour->declared_min());
  EXPECT_EQ(kMax - 1, hour->declared_max());

  auto* seconds = static_cast<Histogram*>(
      Histogram::FactoryTimeGet("Seconds", TimeDelta::FromMilliseconds(1),
                                TimeDelta::FromSeconds(10), 50, 0));
  // The bounds are in milliseconds here, so ten seconds become 10000.
  EXPECT_EQ(10000, seconds->declared_max());
}

TEST_F(ExponentialHistogramTest, TimeSamplesSaturate) {
  // A sparse histogram does not clamp, so it shows what was added.
  HistogramBase* histogram = SparseHistogram::FactoryGet("Times", 0);
  const TimeDelta huge = TimeDelta::FromMilliseconds(int64_t{1} << 40);
  histogram->AddTimeMillisecondsGranularity(huge);
  histogram->AddTimeMillisecondsGranularity(-huge);
  histogram->AddTimeMicrosecondsGranularity(
      TimeDelta::FromMicroseconds(int64_t{1} << 40));
  histogram->AddTimeMicrosecondsGranularity(TimeDelta::FromHours(-1));
  // Truncated toward zero, in both units.
  histogram->AddTimeMillisecondsGranularity(TimeDelta::FromMicroseconds(1999));
  histogram->AddTimeMillisecondsGranularity(TimeDelta::FromMicroseconds(-1999));
  histogram->AddTimeMicrosecondsGranularity(TimeDelta::FromMicroseconds(1999));
  std::unique_ptr<HistogramSamples> samples = histogram->SnapshotSamples();
  // One saturated sample from each of the two units at either end of the range.
  EXPECT_EQ(2, samples->GetCount(kMax));
  EXPECT_EQ(2, samples->GetCount(std::numeric_limits<int32_t>::min()));
  EXPECT_EQ(1, samples->GetCount(1));
  EXPECT_EQ(1, samples->GetCount(-1));
  EXPECT_EQ(1, samples->GetCount(1999));
}

TEST_F(ExponentialHistogramTest, ScaledAddsRoundAtRandom) {
  HistogramBase* histogram = SparseHistogram::FactoryGet("Scaled", 0);
  // Indexed by the count that was added. The assertion in the loop lets only 2 or 3 through, so
  // the index stays inside the array.
  bool saw[4] = {};
  for (int i = 0; i < 200; ++i) {
    // 2500 / 1000 is 2 with 500 left over, and the remainder adds one more about half the time. A
    // new sample value each round keeps its count separate from earlier draws.
    histogram->AddScaled(i, 2500, 1000);
    const int added = histogram->SnapshotSamples()->GetCount(i);
    ASSERT_TRUE(added == 2 || added == 3) << added;
    saw[added] = true;
  }
  // With even odds, 200 draws all going the same way has a chance of about 2 in 2^200.
  EXPECT_TRUE(saw[2] && saw[3]);

  // Exact multiples leave no remainder, so no draw can change the result: 3000 / 1000 = 3 and 2048
  // / 1024 = 2.
  histogram->AddKilo(-1, 3000);
  histogram->AddKiB(-2, 2048);
  histogram->AddScaled(-3, 999, 1000);  // 1 unless the draw is 999
  histogram->AddScaled(-4, 0, 1000);
  std::unique_ptr<HistogramSamples> samples = histogram->SnapshotSamples();
  EXPECT_EQ(3, samples->GetCount(-1));
  EXPECT_EQ(2, samples->GetCount(-2));
  EXPECT_LE(samples->GetCount(-3), 1);
  EXPECT_EQ(0, samples->GetCount(-4));
}

// The scale is a divisor, so zero has no quotient, and a negative one would turn a count into its
// opposite. Both stop the process instead of recording something wrong.
TEST_F(ExponentialHistogramTest, ScaledAddNeedsAPositiveScale) {
  HistogramBase* histogram = SparseHistogram::FactoryGet("Scale0", 0);
  EXPECT_DEATH(histogram->AddScaled(1, 10, 0), "scale > 0");
  EXPECT_DEATH(histogram->AddScaled(1, 10, -1000), "scale > 0");
}

TEST_F(ExponentialHistogramTest, PermanentNamesAreShared) {
  // The string passed in is gone at the end of the statement, so the returned pointer must refer
  // to storage that outlives it. Equal names share that storage, which is why the pointers
  // themselves are compared.
  const char* a = HistogramBase::GetPermanentName(std::string("perm"));
  const char* b = HistogramBase::GetPermanentName(std::string("perm"));
  EXPECT_EQ(a, b);
  EXPECT_STREQ("perm", a);
  EXPECT_NE(a, HistogramBase::GetPermanentName("perm2"));
}

TEST_F(ExponentialHistogramTest, TypeNames) {
  // The numbers are written out instead of the enumerators, so reordering the enumeration fails
  // here. 6 and -1 lie just outside it and must give a name too.
  const struct {
    int type;
    const char* text;
  } kCases[] = {{0, "HISTOGRAM"},         {1, "LINEAR_HISTOGRAM"},
                {2, "BOOLEAN_HISTOGRAM"}, {3, "CUSTOM_HISTOGRAM"},
                {4, "SPARSE_HISTOGRAM"},  {5, "DUMMY_HISTOGRAM"},
                {6, "UNKNOWN"},           {-1, "UNKNOWN"}};
  for (const auto& c : kCases) {
    EXPECT_EQ(c.text, HistogramTypeToString(
                          static_cast<HistogramBase::HistogramType>(c.type)));
  }
}

}  // namespace
}  // namespace base
