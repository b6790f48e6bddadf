/*
 * Checks that each one-call recorder creates the histogram type, flags and bucket layout it
 * promises, and that samples arrive in the right unit and bucket. Tests record through the public
 * functions, then look the histogram up by name in StatisticsRecorder and read a snapshot. Further
 * cases cover adjusted and conflicting layouts, file code that records its failures, and the dummy
 * histogram that swallows samples. Exact totals, and the final check for an empty registry, need
 * each test to start with no histograms left from another.
 */
#include "base/metrics/histogram_functions.h"

#include <errno.h>

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "base/files/file.h"
#include "base/files/file_path.h"
#include "base/files/important_file_writer.h"
#include "base/metrics/dummy_histogram.h"
#include "base/metrics/histogram.h"
#include "base/metrics/histogram_test_support.h"
#include "base/metrics/metrics_hashes.h"
#include "base/metrics/sample_map.h"
#include "base/metrics/sparse_histogram.h"
#include "base/pickle.h"
#include "base/values.h"

namespace base {
namespace {

using HistogramFunctionsTest = HistogramTest;

// Becomes 20 in a millisecond histogram and 20000 in a microsecond one.
constexpr TimeDelta kSample = TimeDelta::FromMilliseconds(20);

// Drives every recorder from one table, through its C-string overload and so through the text
// overload behind it. A new recorder needs a row here with its expected type and layout.
TEST_F(HistogramFunctionsTest, EachRecorderFixesItsLayout) {
  const struct {
    const char* name;
    // The lambdas in the table capture nothing, which lets them convert to this plain function
    // pointer.
    void (*record)(const char* name);
    HistogramBase::HistogramType type;
    // Bounds as the histogram stores them, with times already in the recorder's unit: three
    // minutes appear as 180000.
    int min, max;
    size_t buckets;
  } kCases[] = {
      {"Boolean", [](const char* n) { ZidHistogramBoolean(n, true); },
       HistogramBase::BOOLEAN_HISTOGRAM, 1, 2, 3},
      {"ExactLinear", [](const char* n) { ZidHistogramExactLinear(n, 3, 10); },
       HistogramBase::LINEAR_HISTOGRAM, 1, 10, 11},
      {"Percentage", [](const char* n) { ZidHistogramPercentage(n, 3); },
       HistogramBase::LINEAR_HISTOGRAM, 1, 100, 101},
      {"CustomCounts",
       [](const char* n) { ZidHistogramCustomCounts(n, 3, 1, 500, 20); },
       HistogramBase::HISTOGRAM, 1, 500, 20},
      {"Counts100", [](const char* n) { ZidHistogramCounts100(n, 3); },
       HistogramBase::HISTOGRAM, 1, 100, 50},
      {"Counts1000", [](const char* n) { ZidHistogramCounts1000(n, 3); },
       HistogramBase::HISTOGRAM, 1, 1000, 50},
      {"Counts10000", [](const char* n) { ZidHistogramCounts10000(n, 3); },
       HistogramBase::HISTOGRAM, 1, 10000, 50},
      {"Counts100000", [](const char* n) { ZidHistogramCounts100000(n, 3); },
       HistogramBase::HISTOGRAM, 1, 100000, 50},
      {"Counts1M", [](const char* n) { ZidHistogramCounts1M(n, 3); },
       HistogramBase::HISTOGRAM, 1, 1000000, 50},
      {"Counts10M", [](const char* n) { ZidHistogramCounts10M(n, 3); },
       HistogramBase::HISTOGRAM, 1, 10000000, 50},
      {"CustomTimes",
       [](const char* n) {
         // Bounds in different units check the conversion: 2 ms and 2 s must be stored as 2 and
         // 2000.
         ZidHistogramCustomTimes(n, kSample, TimeDelta::FromMilliseconds(2),
                                 TimeDelta::FromSeconds(2), 30);
       },
       HistogramBase::HISTOGRAM, 2, 2000, 30},
      {"Times", [](const char* n) { ZidHistogramTimes(n, kSample); },
       HistogramBase::HISTOGRAM, 1, 10000, 50},
      {"MediumTimes",
       [](const char* n) { ZidHistogramMediumTimes(n, kSample); },
       HistogramBase::HISTOGRAM, 1, 180000, 50},
      {"LongTimes", [](const char* n) { ZidHistogramLongTimes(n, kSample); },
       HistogramBase::HISTOGRAM, 1, 3600000, 50},
      {"LongTimes100",
       [](const char* n) { ZidHistogramLongTimes100(n, kSample); },
       HistogramBase::HISTOGRAM, 1, 3600000, 100},
      {"CustomMicrosecondsTimes",
       [](const char* n) {
         // The microsecond counterpart: 5 us and 1 s must be stored as 5 and 1000000.
         ZidHistogramCustomMicrosecondsTimes(n, kSample,
                                             TimeDelta::FromMicroseconds(5),
                                             TimeDelta::FromSeconds(1), 40);
       },
       HistogramBase::HISTOGRAM, 5, 1000000, 40},
      {"MicrosecondsTimes",
       [](const char* n) { ZidHistogramMicrosecondsTimes(n, kSample); },
       HistogramBase::HISTOGRAM, 1, 10000000, 50},
      {"MicrosecondsTimesUnderTenMilliseconds",
       [](const char* n) {
         // The 20000 us sample exceeds the 10000 maximum, but the loop below checks only the
         // total, which includes the overflow bucket.
         ZidHistogramMicrosecondsTimesUnderTenMilliseconds(n, kSample);
       },
       HistogramBase::HISTOGRAM, 1, 10000, 50},
      {"MemoryKB", [](const char* n) { ZidHistogramMemoryKB(n, 3); },
       HistogramBase::HISTOGRAM, 1000, 500000, 50},
      {"MemoryMB", [](const char* n) { ZidHistogramMemoryMB(n, 3); },
       HistogramBase::HISTOGRAM, 1, 1000, 50},
      {"MemoryLargeMB", [](const char* n) { ZidHistogramMemoryLargeMB(n, 3); },
       HistogramBase::HISTOGRAM, 1, 64000, 100},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The first call creates the histogram and the second must find it again. A total of 2 shows
    // that both samples reached the same object.
    c.record(c.name);
    c.record(c.name);
    HistogramBase* histogram = StatisticsRecorder::FindHistogram(c.name);
    ASSERT_TRUE(histogram);
    EXPECT_EQ(c.type, histogram->GetHistogramType());
    // Compared for equality rather than tested as a bit, so an additional flag would fail here
    // too.
    EXPECT_EQ(HistogramBase::kZidTargeted, histogram->flags());
    EXPECT_TRUE(histogram->HasConstructionArguments(c.min, c.max, c.buckets));
    EXPECT_EQ(2, histogram->SnapshotSamples()->TotalCount());
  }
  // Checked after the loop for all rows together: no repeated call was taken for a layout
  // conflict, and no layout was reported as bad.
  EXPECT_EQ(0, TotalOf("Histogram.MismatchedConstructionArguments"));
  EXPECT_EQ(0, TotalOf("Histogram.BadConstructionArguments"));
}

TEST_F(HistogramFunctionsTest, SampleConversions) {
  ZidHistogramTimes(std::string("T"), TimeDelta::FromSeconds(12));
  // 12000 ms lies above the 10000 ms maximum: the last bucket.
  auto* times = static_cast<Histogram*>(StatisticsRecorder::FindHistogram("T"));
  // Fifty buckets are numbered 0 to 49, so index 49 is the overflow bucket.
  EXPECT_EQ(1, times->SnapshotAllSamples()->GetCountAtIndex(49));

  // 1500 us is not a whole number of milliseconds, so a sum of exactly 1500 shows that the sample
  // was not rounded to milliseconds on its way.
  ZidHistogramMicrosecondsTimes("U", TimeDelta::FromMicroseconds(1500));
  EXPECT_EQ(1500,
            StatisticsRecorder::FindHistogram("U")->SnapshotSamples()->sum());

  // One call per overload, both with a negative value: they must meet in one histogram, in the
  // bucket of -42.
  ZidHistogramSparse(std::string("S"), -42);
  ZidHistogramSparse("S", -42);
  EXPECT_EQ(2, CountOf("S", -42));
}

// An exclusive maximum of 1 asks for bounds 1 to 1 with 2 buckets, and the histogram ends up with
// 1 to 2 and 3 buckets. The second call asks for the narrow layout again and must still match the
// widened one, otherwise its sample would go missing and a mismatch would be counted.
TEST_F(HistogramFunctionsTest, ExclusiveMaximumOfOneWidensTheLayout) {
  ZidHistogramExactLinear("One", 0, 1);
  ZidHistogramExactLinear("One", 1, 1);
  HistogramBase* histogram = StatisticsRecorder::FindHistogram("One");
  ASSERT_TRUE(histogram);
  EXPECT_TRUE(histogram->HasConstructionArguments(1, 2, 3));
  EXPECT_EQ(2, histogram->SnapshotSamples()->TotalCount());
  EXPECT_EQ(0, TotalOf("Histogram.MismatchedConstructionArguments"));
}

TEST_F(HistogramFunctionsTest, AnotherLayoutForTheNameGoesToTheDummy) {
  ZidHistogramCounts100("Twice", 5);
  ZidHistogramCounts1000("Twice", 5);
  // Only the Counts100 sample is kept; the second went to the dummy.
  EXPECT_EQ(1, TotalOf("Twice"));
  // The conflict is recorded under the hash of the histogram's name, cast to the 32-bit sample
  // type, so the test applies the same cast to find it.
  EXPECT_EQ(1, CountOf("Histogram.MismatchedConstructionArguments",
                       static_cast<int32_t>(HashMetricName("Twice"))));
}

TEST_F(HistogramFunctionsTest, MinimumZeroIsRaisedSilently) {
  // A minimum of 0 is treated as 1, so the two calls describe one layout and share the histogram.
  ZidHistogramCustomCounts("Zero", 5, 0, 1000, 20);
  ZidHistogramCustomCounts("Zero", 5, 1, 1000, 20);
  EXPECT_EQ(2, TotalOf("Zero"));
  EXPECT_EQ(0, TotalOf("Histogram.BadConstructionArguments"));
}

// The callers outside metrics, through the code paths that record.
TEST_F(HistogramFunctionsTest, UnknownPosixErrorsAreRecordedByNumber) {
  // EDOM has no file error of its own and falls back to the general failure, which records the
  // number. ENOENT is translated, so it must leave no sample: the total below stays at 1.
  EXPECT_EQ(File::FILE_ERROR_FAILED, File::OSErrorToFileError(EDOM));
  EXPECT_EQ(File::FILE_ERROR_NOT_FOUND, File::OSErrorToFileError(ENOENT));
  EXPECT_EQ(1, CountOf("PlatformFile.UnknownErrors.Posix", EDOM));
  EXPECT_EQ(1, TotalOf("PlatformFile.UnknownErrors.Posix"));
  EXPECT_EQ(
      HistogramBase::SPARSE_HISTOGRAM,
      StatisticsRecorder::FindHistogram("PlatformFile.UnknownErrors.Posix")
          ->GetHistogramType());
}

TEST_F(HistogramFunctionsTest, FailedAtomicWriteIsRecorded) {
  const FilePath target("/nonexistent-directory-for-metrics-test/file");
  // The directory must not exist for this to fail at the first step. The last argument becomes the
  // suffix of the histogram names checked below.
  EXPECT_FALSE(WriteFileAtomically(target, "data", "Metrics"));
  // The temporary file could not be made: failure 0, and the file error
  // (not found, -6) negated.
  EXPECT_EQ(1, CountOf("ImportantFile.TempFileFailures.Metrics", 0));
  // Negating the error turns -6 into the positive sample 6.
  EXPECT_EQ(1, CountOf("ImportantFile.FileCreateError.Metrics",
                       -File::FILE_ERROR_NOT_FOUND));
  HistogramBase* failures = StatisticsRecorder::FindHistogram(
      "ImportantFile.TempFileFailures.Metrics");
  ASSERT_TRUE(failures);
  EXPECT_EQ(HistogramBase::LINEAR_HISTOGRAM, failures->GetHistogramType());
  EXPECT_EQ(HistogramBase::kZidTargeted, failures->flags());
}

TEST_F(HistogramFunctionsTest, DummyDropsEverything) {
  DummyHistogram* dummy = DummyHistogram::GetInstance();
  EXPECT_EQ(dummy, DummyHistogram::GetInstance());
  EXPECT_STREQ("dummy_histogram", dummy->histogram_name());
  EXPECT_EQ(HashMetricName("dummy_histogram"), dummy->name_hash());
  EXPECT_EQ(HistogramBase::DUMMY_HISTOGRAM, dummy->GetHistogramType());
  // The dummy accepts this layout although it has no buckets.
  EXPECT_TRUE(dummy->HasConstructionArguments(1, 2, 3));
  dummy->Add(1);
  dummy->AddCount(1, 5);
  SampleMap samples;
  samples.Accumulate(1, 1);
  dummy->AddSamples(samples);
  // The pickle is empty, yet reading from it must succeed, since the dummy needs no data from it.
  Pickle pickle;
  PickleIterator iter(pickle);
  EXPECT_TRUE(dummy->AddSamplesFromPickle(&iter));
  // A plain array is initialized directly from the returned pointers; a vector's initializer list
  // would have to copy them, which unique_ptr forbids.
  std::unique_ptr<HistogramSamples> snapshots[] = {dummy->SnapshotSamples(),
                                                   dummy->SnapshotDelta(),
                                                   dummy->SnapshotFinalDelta()};
  for (const auto& snapshot : snapshots) {
    EXPECT_EQ(0, snapshot->TotalCount());
    EXPECT_EQ(0, snapshot->GetCount(1));
    EXPECT_TRUE(snapshot->Iterator()->Done());
    // Merges into dummy samples move only the sum and count.
    snapshot->Add(samples);
    EXPECT_EQ(1, snapshot->redundant_count());
    EXPECT_EQ(0, snapshot->TotalCount());
  }
  std::string text;
  dummy->WriteAscii(&text);
  EXPECT_TRUE(text.empty());
  // Held in a local because the lookups return pointers that are dereferenced while the value must
  // still be alive.
  Value graph = dummy->ToGraphDict();
  EXPECT_EQ("dummy", *graph.FindStringKey("header"));
  EXPECT_EQ("dummy", *graph.FindStringKey("body"));
  std::string json;
  dummy->WriteJSON(&json, JSON_VERBOSITY_FULL);
  // Position 0 makes this a prefix check, leaving whatever follows the params field open.
  EXPECT_EQ(0u, json.find("{\"buckets\":[],\"count\":0,\"flags\":0,\"name\":"
                          "\"dummy_histogram\",\"params\":{},"));
  EXPECT_EQ(0u, StatisticsRecorder::GetHistogramCount()) << "never registered";
}

}  // namespace
}  // namespace base
