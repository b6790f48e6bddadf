// ScaledLinearHistogram: records counts divided by a scale into a linear
// histogram with unit buckets, keeping per bucket the remainder that did
// not make a whole sample, so that the long-run total is the true total
// divided by the scale.
//
//   ScaledLinearHistogram bytes_by_kind("Net.KiBByKind", 1, kKindMax,
//                                       kKindMax + 1, 1024,
//                                       HistogramBase::kZidTargeted);
//   bytes_by_kind.AddScaledCount(kind, bytes);
#ifndef BASE_METRICS_SCALED_LINEAR_HISTOGRAM_H_
#define BASE_METRICS_SCALED_LINEAR_HISTOGRAM_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>

#include "base/metrics/histogram_base.h"

namespace base {

class ScaledLinearHistogram {
 public:
  using Sample = HistogramBase::Sample;

  // The underlying histogram comes from LinearHistogram's factory; its
  // buckets must be of width one (bucket_count == maximum - minimum + 2,
  // a fatal check), and `scale` must be positive (a fatal check).
  ScaledLinearHistogram(const char* name,
                        Sample minimum,
                        Sample maximum,
                        uint32_t bucket_count,
                        int32_t scale,
                        int32_t flags);
  ScaledLinearHistogram(const ScaledLinearHistogram&) = delete;
  ScaledLinearHistogram& operator=(const ScaledLinearHistogram&) = delete;
  ~ScaledLinearHistogram();

  // Adds count / scale samples of `value`, carrying the rest in the
  // remainder of the value's bucket; rounds up once the remainder reaches
  // half the scale and charges the whole scale to it. Nothing over the
  // dummy histogram.
  void AddScaledCount(Sample value, int count);

  int32_t scale() const { return scale_; }
  HistogramBase* histogram() { return histogram_; }

 private:
  HistogramBase* const histogram_;
  const int32_t scale_;
  // The lowest value with a bucket of its own (bucket 1).
  Sample minimum_ = 0;
  // One per bucket of the underlying histogram; none over the dummy.
  const size_t bucket_count_;
  std::unique_ptr<std::atomic<int32_t>[]> remainders_;
};

}  // namespace base

#endif  // BASE_METRICS_SCALED_LINEAR_HISTOGRAM_H_
