// Test support for the metrics tests: a fixture base that isolates the
// histograms of each test in a temporary statistics recorder, and readers of
// what a named histogram holds.
#ifndef BASE_METRICS_HISTOGRAM_TEST_SUPPORT_H_
#define BASE_METRICS_HISTOGRAM_TEST_SUPPORT_H_

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/metrics/histogram_base.h"
#include "base/metrics/histogram_samples.h"
#include "base/metrics/statistics_recorder.h"

namespace base {

class HistogramTest : public testing::Test {
 protected:
  // The count of `sample` in the registered histogram `name`; 0 when there
  // is no such histogram.
  static HistogramBase::Count CountOf(const std::string& name,
                                      HistogramBase::Sample sample) {
    HistogramBase* histogram = StatisticsRecorder::FindHistogram(name);
    return histogram ? histogram->SnapshotSamples()->GetCount(sample) : 0;
  }

  // All samples of the registered histogram `name`; 0 when there is none.
  static HistogramBase::Count TotalOf(const std::string& name) {
    HistogramBase* histogram = StatisticsRecorder::FindHistogram(name);
    return histogram ? histogram->SnapshotSamples()->TotalCount() : 0;
  }

  std::unique_ptr<StatisticsRecorder> recorder_ =
      StatisticsRecorder::CreateTemporaryForTesting();
};

}  // namespace base

#endif  // BASE_METRICS_HISTOGRAM_TEST_SUPPORT_H_
