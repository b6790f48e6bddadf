// BooleanHistogram: a linear histogram fixed at the layout 0, 1, 2, max:
// false counts in bucket 0, true in bucket 1.
//
//   BooleanHistogram::FactoryGet("Disk.WriteSucceeded",
//                                HistogramBase::kZidTargeted)
//       ->AddBoolean(succeeded);
#ifndef BASE_METRICS_BOOLEAN_HISTOGRAM_H_
#define BASE_METRICS_BOOLEAN_HISTOGRAM_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "base/metrics/linear_histogram.h"

namespace base {

class BooleanHistogram : public LinearHistogram {
 public:
  static HistogramBase* FactoryGet(const std::string& name, int32_t flags);
  static HistogramBase* FactoryGet(const char* name, int32_t flags);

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

  ~BooleanHistogram() override;

  // HistogramBase:
  HistogramType GetHistogramType() const override;

 protected:
  class Factory;

  BooleanHistogram(const char* name, const BucketRanges* ranges);
  BooleanHistogram(const char* name,
                   std::unique_ptr<SampleVectorBase> unlogged_samples,
                   std::unique_ptr<SampleVectorBase> logged_samples);
};

}  // namespace base

#endif  // BASE_METRICS_BOOLEAN_HISTOGRAM_H_
