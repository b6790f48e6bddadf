// CustomHistogram: a bucketed histogram whose boundaries the caller gives.
//
//   std::vector<HistogramBase::Sample> codes =
//       CustomHistogram::RangesForEnumValues({200, 301, 404});
//   CustomHistogram::FactoryGet("Net.Status", codes,
//                               HistogramBase::kZidTargeted)
//       ->Add(status);
//
// The boundaries 0 and the maximum are always added; duplicates are dropped.
#ifndef BASE_METRICS_CUSTOM_HISTOGRAM_H_
#define BASE_METRICS_CUSTOM_HISTOGRAM_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "base/containers/span.h"
#include "base/metrics/histogram.h"

namespace base {

class CustomHistogram : public Histogram {
 public:
  // The registered histogram of `name`, or a new one over the boundaries of
  // `custom_ranges`, or the dummy histogram. `custom_ranges` must pass
  // ValidateCustomRanges (a fatal check).
  static HistogramBase* FactoryGet(const std::string& name,
                                   const std::vector<Sample>& custom_ranges,
                                   int32_t flags);
  static HistogramBase* FactoryGet(const char* name,
                                   const std::vector<Sample>& custom_ranges,
                                   int32_t flags);

  // Every value lies in 0 .. kSampleType_MAX - 1 and one is not 0.
  static bool ValidateCustomRanges(const std::vector<Sample>& custom_ranges);

  // For each value in order, the value and the value + 1, so that every
  // enumeration value gets a bucket of its own.
  static std::vector<Sample> RangesForEnumValues(span<const Sample> values);

  // The reader of the pickled identity (after its type).
  static HistogramBase* DeserializeInfoImpl(PickleIterator* iter);

  // A histogram over a persistent record (PersistentHistogramAllocator).
  static std::unique_ptr<HistogramBase> PersistentCreate(
      const char* name,
      const BucketRanges* ranges,
      const DelayedPersistentAllocation& counts,
      const DelayedPersistentAllocation& logged_counts,
      HistogramSamples::Metadata* meta,
      HistogramSamples::Metadata* logged_meta);

  ~CustomHistogram() override;

  // HistogramBase:
  HistogramType GetHistogramType() const override;

 protected:
  class Factory;

  CustomHistogram(const char* name, const BucketRanges* ranges);
  CustomHistogram(const char* name,
                  std::unique_ptr<SampleVectorBase> unlogged_samples,
                  std::unique_ptr<SampleVectorBase> logged_samples);

  // HistogramBase: the six fields of every bucketed kind, then the inner
  // boundaries.
  void SerializeInfoImpl(Pickle* pickle) const override;
  // Histogram: every bucket counts as width 1 for its bar.
  double GetBucketSize(Count current, size_t index) const override;
};

}  // namespace base

#endif  // BASE_METRICS_CUSTOM_HISTOGRAM_H_
