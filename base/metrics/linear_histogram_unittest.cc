/*
 * Tests the layouts and text output of linear histograms, and the boolean, custom and scaled kinds
 * beside them. Most tests get a histogram by name and compare its whole boundary list, which
 * starts with 0 and ends with kMax, or the counts in a snapshot. Asking again for a known name
 * matters throughout: a matching request gives the same object, a conflicting one the dummy. The
 * scaled tests feed counts through a wrapper and look at what reaches the histogram beneath it.
 */
#include "base/metrics/linear_histogram.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/metrics/boolean_histogram.h"
#include "base/metrics/custom_histogram.h"
#include "base/metrics/dummy_histogram.h"
#include "base/metrics/histogram_test_support.h"
#include "base/metrics/scaled_linear_histogram.h"

namespace base {
namespace {

// The upper end of the overflow bucket in the expected lists; no bound of a valid layout may reach
// it.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// The cast is unchecked, so the argument must really be a Histogram.
std::vector<int32_t> Boundaries(const HistogramBase* histogram) {
  return static_cast<const Histogram*>(histogram)->bucket_ranges()->ranges();
}

using LinearHistogramTest = HistogramTest;

TEST_F(LinearHistogramTest, BoundariesAreEvenlySpaced) {
  // Ten values and an underflow bucket: the divisor is 9 and the formula reduces to boundary i =
  // i.
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, kMax}),
            Boundaries(LinearHistogram::FactoryGet("Units", 1, 10, 11, 0)));
  // The distance of 99 is split over 5 - 2 = 3 steps of 33.
  EXPECT_EQ((std::vector<int32_t>{0, 1, 34, 67, 100, kMax}),
            Boundaries(LinearHistogram::FactoryGet("Wide", 1, 100, 5, 0)));
  EXPECT_EQ(
      HistogramBase::LINEAR_HISTOGRAM,
      LinearHistogram::FactoryGet("Units", 1, 10, 11, 0)->GetHistogramType());
}

TEST_F(LinearHistogramTest, OneValueEnumerationKeepsARealBucket) {
  HistogramBase* histogram = LinearHistogram::FactoryGet("One", 1, 1, 2, 0);
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2, kMax}), Boundaries(histogram));
  // The second request names the unwidened layout again and must still be taken as the same one.
  EXPECT_EQ(histogram, LinearHistogram::FactoryGet("One", 1, 1, 2, 0));
  // These two would count a complaint if the request had been compared or inspected before it was
  // widened.
  EXPECT_EQ(0, TotalOf("Histogram.MismatchedConstructionArguments"));
  EXPECT_EQ(0, TotalOf("Histogram.BadConstructionArguments"));
}

TEST_F(LinearHistogramTest, TimeBoundsSaturate) {
  // 20 days in milliseconds fits in 32 bits; 100 days saturates instead of
  // wrapping.
  auto* fits = static_cast<Histogram*>(LinearHistogram::FactoryTimeGet(
      "LinearTime", TimeDelta::FromMilliseconds(1),
      TimeDelta::FromHours(20 * 24), 10, 0));
  // 1,728,000,000, which is below 2^31 and so is kept exactly.
  EXPECT_EQ(20 * 86400000, fits->declared_max());
  auto* saturated = static_cast<Histogram*>(LinearHistogram::FactoryTimeGet(
      "LinearTimeLong", TimeDelta::FromMilliseconds(1),
      TimeDelta::FromHours(100 * 24), 10, 0));
  // Saturation gives kMax, and the inspection then lowers it by one, which leaves kMax free to end
  // the overflow bucket.
  EXPECT_EQ(kMax - 1, saturated->declared_max());
}

TEST_F(LinearHistogramTest, DescriptionsLabelBucketsAndHideEmptyOnes) {
  // Sample 3 is listed twice to show that the later text wins; the null description ends the list.
  const LinearHistogram::DescriptionPair kDescriptions[] = {
      {1, "first"}, {3, "third"}, {3, "THIRD"}, {0, nullptr}};
  // 1 to 4 in 5 buckets gives the boundaries 0, 1, 2, 3, 4, so each described sample is the lower
  // bound of a bucket and its label can be found.
  HistogramBase* histogram = LinearHistogram::FactoryGetWithRangeDescription(
      "Described", 1, 4, 5, 0, kDescriptions);
  histogram->Add(3);
  std::string text;
  histogram->WriteAscii(&text);
  // Bucket 1 is described and empty: no line. Bucket 3 shows its label.
  EXPECT_EQ(std::string::npos, text.find("first"));
  EXPECT_NE(std::string::npos, text.find("THIRD "));
  EXPECT_EQ(std::string::npos, text.find("third"));

  // A label hides its bucket's line only while the bucket is empty, so one sample brings "first"
  // into the text.
  histogram->Add(1);
  text.clear();
  histogram->WriteAscii(&text);
  EXPECT_NE(std::string::npos, text.find("first "));
  EXPECT_EQ(0u, text.find("Histogram: Described recorded 2 samples"));
}

TEST_F(LinearHistogramTest, BooleanLayout) {
  HistogramBase* histogram = BooleanHistogram::FactoryGet("Bool", 0);
  EXPECT_EQ(HistogramBase::BOOLEAN_HISTOGRAM, histogram->GetHistogramType());
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2, kMax}), Boundaries(histogram));
  histogram->AddBoolean(false);
  histogram->AddBoolean(true);
  histogram->AddBoolean(true);
  // A value that is neither 0 nor 1 is not refused; it lands in the overflow bucket, index 2.
  histogram->Add(7);
  auto samples = static_cast<Histogram*>(histogram)->SnapshotAllSamples();
  EXPECT_EQ(1, samples->GetCountAtIndex(0));
  EXPECT_EQ(2, samples->GetCountAtIndex(1));
  EXPECT_EQ(1, samples->GetCountAtIndex(2));
  EXPECT_EQ(histogram, BooleanHistogram::FactoryGet("Bool", 0));
  // The layout equals the boolean one, so the differing type alone leads to the dummy.
  EXPECT_EQ(DummyHistogram::GetInstance(),
            LinearHistogram::FactoryGet("Bool", 1, 2, 3, 0))
      << "another kind of the same layout";
}

TEST_F(LinearHistogramTest, CustomBoundariesAreSortedAndDeduplicated) {
  HistogramBase* histogram =
      CustomHistogram::FactoryGet("Custom", {10, 20, 20, 5}, 0);
  EXPECT_EQ(HistogramBase::CUSTOM_HISTOGRAM, histogram->GetHistogramType());
  // The repeated 20 is dropped, and 0 and kMax are added at the ends. Five boundaries make four
  // buckets, and the declared bounds are the inner ends, 5 and 20.
  EXPECT_EQ((std::vector<int32_t>{0, 5, 10, 20, kMax}), Boundaries(histogram));
  auto* custom = static_cast<Histogram*>(histogram);
  EXPECT_EQ(4u, custom->bucket_count());
  EXPECT_EQ(5, custom->declared_min());
  EXPECT_EQ(20, custom->declared_max());
  // An existing custom histogram is matched by kind alone.
  EXPECT_EQ(histogram, CustomHistogram::FactoryGet("Custom", {1, 2}, 0));
}

TEST_F(LinearHistogramTest, CustomRangeValidation) {
  // A valid list has a value above 0 and none that is negative or equal to kMax. A 0 is allowed
  // beside other values, but does not count as a boundary of its own.
  const struct {
    std::vector<int32_t> ranges;
    bool valid;
  } kCases[] = {
      {{}, false},      {{0, 0}, false}, {{kMax}, false},
      {{-1, 5}, false}, {{0, 1}, true},  {{kMax - 1}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ranges.size());
    EXPECT_EQ(c.valid, CustomHistogram::ValidateCustomRanges(c.ranges));
  }
  // The pattern is a regular expression matched against the failed check's text, so its
  // parentheses are escaped.
  EXPECT_DEATH(CustomHistogram::FactoryGet("Invalid", {0, 0}, 0),
               "ValidateCustomRanges\\(custom_ranges\\)");
}

TEST_F(LinearHistogramTest, EnumValuesGetBucketsOfTheirOwn) {
  const int32_t kValues[] = {1, 2, 5};
  std::vector<int32_t> ranges = CustomHistogram::RangesForEnumValues(kValues);
  // Each value v gives v and v + 1, which closes its bucket right behind it. The double 2 is left
  // for the factory to remove. The unused values 3 and 4 share the bucket from 3 to 5.
  EXPECT_EQ((std::vector<int32_t>{1, 2, 2, 3, 5, 6}), ranges);
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 5, 6, kMax}),
            Boundaries(CustomHistogram::FactoryGet("Enum", ranges, 0)));

  // The closing boundary v + 1 does not fit in 32 bits here, so the result must be one that
  // validation refuses.
  const int32_t kTop[] = {kMax};
  EXPECT_FALSE(CustomHistogram::ValidateCustomRanges(
      CustomHistogram::RangesForEnumValues(kTop)));
}

TEST_F(LinearHistogramTest, ScaledCountsCarryTheirRemainder) {
  ScaledLinearHistogram scaled("Scaled", 1, 5, 6, 100, 0);
  auto* histogram = static_cast<Histogram*>(scaled.histogram());
  // After each step the bucket holds the sum so far divided by 100, rounded half up: 250 gives 3,
  // 290 gives 3, 360 gives 4 and 459 gives 5. Rounding each count alone would give 3 + 0 + 1 + 1
  // and hide a lost remainder only at the end. Zero and negative counts change nothing.
  const struct {
    int count;
    int recorded_total;
  } kSteps[] = {{250, 3}, {40, 3}, {70, 4}, {99, 5}, {0, 5}, {-100, 5}};
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.count);
    scaled.AddScaledCount(3, step.count);
    EXPECT_EQ(step.recorded_total,
              histogram->SnapshotAllSamples()->GetCountAtIndex(3));
  }
}

TEST_F(LinearHistogramTest, ScaledValuesKeepRemaindersOfTheirOwnBucket) {
  // With a minimum above 1, every value still has its own remainder: 60 in
  // one bucket and 60 in another round up each, never together.
  ScaledLinearHistogram scaled("ScaledHigh", 10, 14, 6, 100, 0);
  auto* histogram = static_cast<Histogram*>(scaled.histogram());
  // Fixes the indexes used below: value 12 is in bucket 3, values under 10 in bucket 0, and 14 and
  // above in bucket 5.
  ASSERT_EQ((std::vector<int32_t>{0, 10, 11, 12, 13, 14, kMax}),
            Boundaries(histogram));
  scaled.AddScaledCount(11, 40);
  scaled.AddScaledCount(12, 40);
  scaled.AddScaledCount(13, 40);
  // A shared remainder would have reached 120 and recorded something.
  EXPECT_EQ(0, histogram->SnapshotAllSamples()->TotalCount())
      << "three separate remainders of 40, none at half the scale";
  // Value 12 now has 40 + 20 = 60, past half the scale, so it alone records one.
  scaled.AddScaledCount(12, 20);
  std::unique_ptr<SampleVector> samples = histogram->SnapshotAllSamples();
  EXPECT_EQ(1, samples->GetCountAtIndex(3));
  EXPECT_EQ(1, samples->TotalCount());

  // Below the minimum and above the maximum: the end buckets' remainders.
  scaled.AddScaledCount(3, 60);
  scaled.AddScaledCount(100, 60);
  samples = histogram->SnapshotAllSamples();
  EXPECT_EQ(1, samples->GetCountAtIndex(0));
  EXPECT_EQ(1, samples->GetCountAtIndex(5));
}

TEST_F(LinearHistogramTest, ScaledOverTheDummyRecordsNothing) {
  // Takes the name with another layout, so that the scaled request below conflicts with it.
  LinearHistogram::FactoryGet("Taken", 1, 10, 5, 0);
  ScaledLinearHistogram scaled("Taken", 1, 5, 6, 100, 0);
  EXPECT_EQ(DummyHistogram::GetInstance(), scaled.histogram());
  scaled.AddScaledCount(2, 1000);  // no remainders, no crash
}

TEST_F(LinearHistogramTest, ScaledNeedsUnitBucketsAndAPositiveScale) {
  // Buckets of size 1 need maximum - minimum + 2 buckets, which is 11 for 1 to 10; with 5 buckets
  // they are 3 wide.
  EXPECT_DEATH(ScaledLinearHistogram("NotUnit", 1, 10, 5, 100, 0),
               "ScaledLinearHistogram requires buckets of size 1");
  EXPECT_DEATH(ScaledLinearHistogram("ZeroScale", 1, 5, 6, 0, 0), "scale > 0");
}

}  // namespace
}  // namespace base
