/*
 * Records one sample per call by asking a histogram factory for the named histogram and adding to
 * the pointer it returns. The text-object overload of each recorder holds the layout and does the
 * work; the C-string overload converts the name and forwards to it. No state is kept here between
 * calls, so the name and layout are passed to the factory each time. The layout numbers are
 * therefore part of a name's identity: changing one affects every name recorded through that
 * function.
 */
#include "base/metrics/histogram_functions.h"

#include "base/metrics/boolean_histogram.h"
#include "base/metrics/histogram.h"
#include "base/metrics/linear_histogram.h"
#include "base/metrics/sparse_histogram.h"

namespace base {

void ZidHistogramBoolean(const std::string& name, bool sample) {
  BooleanHistogram::FactoryGet(name, HistogramBase::kZidTargeted)
      ->AddBoolean(sample);
}

// The explicit std::string picks the other overload; passing name unchanged would call this
// function again without end. The C-string overloads below all depend on the same conversion.
void ZidHistogramBoolean(const char* name, bool sample) {
  ZidHistogramBoolean(std::string(name), sample);
}

void ZidHistogramExactLinear(const std::string& name,
                             int sample,
                             int exclusive_max) {
  // The bucket count is the values 1 to exclusive_max - 1 plus one bucket at each end. For 10 that
  // is nine values and two ends, 11 buckets. The cast comes before the + 1, so the addition is
  // done in size_t and cannot overflow int.
  LinearHistogram::FactoryGet(name, 1, exclusive_max,
                              static_cast<size_t>(exclusive_max) + 1,
                              HistogramBase::kZidTargeted)
      ->Add(sample);
}

void ZidHistogramExactLinear(const char* name, int sample, int exclusive_max) {
  ZidHistogramExactLinear(std::string(name), sample, exclusive_max);
}

void ZidHistogramPercentage(const std::string& name, int percent) {
  // The 101 buckets are one for 0 and less, one for each of 1 to 99, and a last one for 100. A
  // percent above 100 is not rejected here and shares that last bucket.
  LinearHistogram::FactoryGet(name, 1, 100, 101, HistogramBase::kZidTargeted)
      ->Add(percent);
}

void ZidHistogramPercentage(const char* name, int percent) {
  ZidHistogramPercentage(std::string(name), percent);
}

void ZidHistogramCustomCounts(const std::string& name,
                              int sample,
                              int min,
                              int max,
                              int buckets) {
  // The layout goes to the factory as the caller gave it, with only the bucket count converted to
  // size_t. Callers sharing a name must therefore agree on min, max and buckets among themselves.
  Histogram::FactoryGet(name, min, max, static_cast<size_t>(buckets),
                        HistogramBase::kZidTargeted)
      ->Add(sample);
}

void ZidHistogramCustomCounts(const char* name,
                              int sample,
                              int min,
                              int max,
                              int buckets) {
  ZidHistogramCustomCounts(std::string(name), sample, min, max, buckets);
}

void ZidHistogramCounts100(const std::string& name, int sample) {
  // The minimum of 1 leaves samples of 0 to the underflow bucket, and 100 or more goes to the last
  // bucket. The other Counts recorders differ only in the maximum.
  Histogram::FactoryGet(name, 1, 100, 50, HistogramBase::kZidTargeted)
      ->Add(sample);
}

void ZidHistogramCounts100(const char* name, int sample) {
  ZidHistogramCounts100(std::string(name), sample);
}

void ZidHistogramCounts1000(const std::string& name, int sample) {
  Histogram::FactoryGet(name, 1, 1000, 50, HistogramBase::kZidTargeted)
      ->Add(sample);
}

void ZidHistogramCounts1000(const char* name, int sample) {
  ZidHistogramCounts1000(std::string(name), sample);
}

void ZidHistogramCounts10000(const std::string& name, int sample) {
  Histogram::FactoryGet(name, 1, 10000, 50, HistogramBase::kZidTargeted)
      ->Add(sample);
}

void ZidHistogramCounts10000(const char* name, int sample) {
  ZidHistogramCounts10000(std::string(name), sample);
}

void ZidHistogramCounts100000(const std::string& name, int sample) {
  Histogram::FactoryGet(name, 1, 100000, 50, HistogramBase::kZidTargeted)
      ->Add(sample);
}

void ZidHistogramCounts100000(const char* name, int sample) {
  ZidHistogramCounts100000(std::string(name), sample);
}

void ZidHistogramCounts1M(const std::string& name, int sample) {
  Histogram::FactoryGet(name, 1, 1000000, 50, HistogramBase::kZidTargeted)
      ->Add(sample);
}

void ZidHistogramCounts1M(const char* name, int sample) {
  ZidHistogramCounts1M(std::string(name), sample);
}

void ZidHistogramCounts10M(const std::string& name, int sample) {
  // The bucket count stays at 50 while the range grows to ten million, so buckets are much wider
  // here than in the smaller Counts recorders. Choose the smallest range that holds the expected
  // samples.
  Histogram::FactoryGet(name, 1, 10000000, 50, HistogramBase::kZidTargeted)
      ->Add(sample);
}

void ZidHistogramCounts10M(const char* name, int sample) {
  ZidHistogramCounts10M(std::string(name), sample);
}

void ZidHistogramCustomTimes(const std::string& name,
                             TimeDelta sample,
                             TimeDelta min,
                             TimeDelta max,
                             int buckets) {
  // The factory and the add call must use the same unit. FactoryTimeGet turns the bounds into
  // milliseconds, so 2 ms to 2 s becomes 2 to 2000, and the sample is added in milliseconds too.
  Histogram::FactoryTimeGet(name, min, max, static_cast<size_t>(buckets),
                            HistogramBase::kZidTargeted)
      ->AddTimeMillisecondsGranularity(sample);
}

void ZidHistogramCustomTimes(const char* name,
                             TimeDelta sample,
                             TimeDelta min,
                             TimeDelta max,
                             int buckets) {
  ZidHistogramCustomTimes(std::string(name), sample, min, max, buckets);
}

void ZidHistogramTimes(const std::string& name, TimeDelta sample) {
  // The layout becomes 1 to 10000 in milliseconds. A 12 s sample is still counted, in the last
  // bucket.
  Histogram::FactoryTimeGet(name, TimeDelta::FromMilliseconds(1),
                            TimeDelta::FromSeconds(10), 50,
                            HistogramBase::kZidTargeted)
      ->AddTimeMillisecondsGranularity(sample);
}

void ZidHistogramTimes(const char* name, TimeDelta sample) {
  ZidHistogramTimes(std::string(name), sample);
}

void ZidHistogramMediumTimes(const std::string& name, TimeDelta sample) {
  // Three minutes give a maximum of 180000 ms.
  Histogram::FactoryTimeGet(name, TimeDelta::FromMilliseconds(1),
                            TimeDelta::FromMinutes(3), 50,
                            HistogramBase::kZidTargeted)
      ->AddTimeMillisecondsGranularity(sample);
}

void ZidHistogramMediumTimes(const char* name, TimeDelta sample) {
  ZidHistogramMediumTimes(std::string(name), sample);
}

void ZidHistogramLongTimes(const std::string& name, TimeDelta sample) {
  // One hour gives a maximum of 3600000 ms.
  Histogram::FactoryTimeGet(name, TimeDelta::FromMilliseconds(1),
                            TimeDelta::FromHours(1), 50,
                            HistogramBase::kZidTargeted)
      ->AddTimeMillisecondsGranularity(sample);
}

void ZidHistogramLongTimes(const char* name, TimeDelta sample) {
  ZidHistogramLongTimes(std::string(name), sample);
}

void ZidHistogramLongTimes100(const std::string& name, TimeDelta sample) {
  // Covers the same hour as ZidHistogramLongTimes with twice the buckets. The two layouts differ,
  // so one name cannot be shared between them.
  Histogram::FactoryTimeGet(name, TimeDelta::FromMilliseconds(1),
                            TimeDelta::FromHours(1), 100,
                            HistogramBase::kZidTargeted)
      ->AddTimeMillisecondsGranularity(sample);
}

void ZidHistogramLongTimes100(const char* name, TimeDelta sample) {
  ZidHistogramLongTimes100(std::string(name), sample);
}

void ZidHistogramCustomMicrosecondsTimes(const std::string& name,
                                         TimeDelta sample,
                                         TimeDelta min,
                                         TimeDelta max,
                                         int buckets) {
  // The microsecond factory is paired with the microsecond add; mixing either with its millisecond
  // counterpart would put samples and bounds a factor of 1000 apart.
  Histogram::FactoryMicrosecondsTimeGet(
      name, min, max, static_cast<size_t>(buckets), HistogramBase::kZidTargeted)
      ->AddTimeMicrosecondsGranularity(sample);
}

void ZidHistogramCustomMicrosecondsTimes(const char* name,
                                         TimeDelta sample,
                                         TimeDelta min,
                                         TimeDelta max,
                                         int buckets) {
  ZidHistogramCustomMicrosecondsTimes(std::string(name), sample, min, max,
                                      buckets);
}

void ZidHistogramMicrosecondsTimes(const std::string& name, TimeDelta sample) {
  // Ten seconds become a maximum of 10000000, which still fits an int sample.
  Histogram::FactoryMicrosecondsTimeGet(name, TimeDelta::FromMicroseconds(1),
                                        TimeDelta::FromSeconds(10), 50,
                                        HistogramBase::kZidTargeted)
      ->AddTimeMicrosecondsGranularity(sample);
}

void ZidHistogramMicrosecondsTimes(const char* name, TimeDelta sample) {
  ZidHistogramMicrosecondsTimes(std::string(name), sample);
}

void ZidHistogramMicrosecondsTimesUnderTenMilliseconds(const std::string& name,
                                                       TimeDelta sample) {
  // Ten milliseconds become a maximum of 10000, giving the same three layout numbers as
  // ZidHistogramTimes in another unit. The layout alone cannot tell the two apart, so keep their
  // names distinct.
  Histogram::FactoryMicrosecondsTimeGet(name, TimeDelta::FromMicroseconds(1),
                                        TimeDelta::FromMilliseconds(10), 50,
                                        HistogramBase::kZidTargeted)
      ->AddTimeMicrosecondsGranularity(sample);
}

void ZidHistogramMicrosecondsTimesUnderTenMilliseconds(const char* name,
                                                       TimeDelta sample) {
  ZidHistogramMicrosecondsTimesUnderTenMilliseconds(std::string(name), sample);
}

void ZidHistogramMemoryKB(const std::string& name, int sample) {
  // Unlike the other fixed layouts, this one starts at 1000: anything smaller shares the underflow
  // bucket and loses its detail.
  Histogram::FactoryGet(name, 1000, 500000, 50, HistogramBase::kZidTargeted)
      ->Add(sample);
}

void ZidHistogramMemoryKB(const char* name, int sample) {
  ZidHistogramMemoryKB(std::string(name), sample);
}

void ZidHistogramMemoryMB(const std::string& name, int sample) {
  // The layout equals that of ZidHistogramCounts1000.
  Histogram::FactoryGet(name, 1, 1000, 50, HistogramBase::kZidTargeted)
      ->Add(sample);
}

void ZidHistogramMemoryMB(const char* name, int sample) {
  ZidHistogramMemoryMB(std::string(name), sample);
}

void ZidHistogramMemoryLargeMB(const std::string& name, int sample) {
  Histogram::FactoryGet(name, 1, 64000, 100, HistogramBase::kZidTargeted)
      ->Add(sample);
}

void ZidHistogramMemoryLargeMB(const char* name, int sample) {
  ZidHistogramMemoryLargeMB(std::string(name), sample);
}

void ZidHistogramSparse(const std::string& name, int sample) {
  // No range or bucket count is passed, so there is no layout for callers to disagree on, and
  // negative samples keep their exact value.
  SparseHistogram::FactoryGet(name, HistogramBase::kZidTargeted)->Add(sample);
}

void ZidHistogramSparse(const char* name, int sample) {
  ZidHistogramSparse(std::string(name), sample);
}

}  // namespace base
