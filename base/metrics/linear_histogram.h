// LinearHistogram: a bucketed histogram with evenly spaced buckets, for
// enumerations and percentages, optionally with a text label per bucket.
//
//   LinearHistogram::FactoryGet("Net.Protocol", 1, kProtocolMax,
//                               kProtocolMax + 1, HistogramBase::kZidTargeted)
//       ->Add(protocol);
//
// With minimum 1, maximum m and m + 1 buckets every value from 1 to m - 1
// has a bucket of its own, besides the underflow bucket 0 and the overflow
// bucket m.
#ifndef BASE_METRICS_LINEAR_HISTOGRAM_H_
#define BASE_METRICS_LINEAR_HISTOGRAM_H_

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <string>

#include "base/metrics/histogram.h"

namespace base {

class LinearHistogram : public Histogram {
 public:
  // One bucket label; a list of them ends with a null description.
  struct DescriptionPair {
    Sample sample;
    const char* description;
  };

  // The registered histogram of `name`, or a new linear one, or the dummy
  // histogram (see Histogram::FactoryGet). Maximum 1 with 2 buckets is
  // taken as maximum 2 with 3, so that a one-value enumeration keeps a real
  // bucket besides underflow and overflow.
  static HistogramBase* FactoryGet(const std::string& name,
                                   Sample minimum,
                                   Sample maximum,
                                   size_t bucket_count,
                                   int32_t flags);
  static HistogramBase* FactoryGetByCString(const char* name,
                                            Sample minimum,
                                            Sample maximum,
                                            size_t bucket_count,
                                            int32_t flags);
  // The bounds in whole milliseconds, saturated to 32 bits.
  static HistogramBase* FactoryTimeGet(const std::string& name,
                                       TimeDelta minimum,
                                       TimeDelta maximum,
                                       size_t bucket_count,
                                       int32_t flags);
  static HistogramBase* FactoryTimeGet(const char* name,
                                       TimeDelta minimum,
                                       TimeDelta maximum,
                                       size_t bucket_count,
                                       int32_t flags);
  // As FactoryGet, labelling the buckets whose lower bounds the list names
  // when it makes the histogram. `descriptions` may be null; its texts must
  // outlive the histogram.
  static HistogramBase* FactoryGetWithRangeDescription(
      const std::string& name,
      Sample minimum,
      Sample maximum,
      size_t bucket_count,
      int32_t flags,
      const DescriptionPair descriptions[]);

  // Fills `ranges` (bucket count + 1 boundaries, zeroed) with evenly spaced
  // boundaries from `minimum` to `maximum`, and checksums it.
  static void InitializeBucketRanges(Sample minimum,
                                     Sample maximum,
                                     BucketRanges* ranges);

  // The reader of the pickled identity (after its type).
  static HistogramBase* DeserializeInfoImpl(PickleIterator* iter);

  // A histogram over a persistent record (PersistentHistogramAllocator).
  static std::unique_ptr<HistogramBase> PersistentCreate(
      const char* name,
      Sample minimum,
      Sample maximum,
      const BucketRanges* ranges,
      const DelayedPersistentAllocation& counts,
      const DelayedPersistentAllocation& logged_counts,
      HistogramSamples::Metadata* meta,
      HistogramSamples::Metadata* logged_meta);

  ~LinearHistogram() override;

  // HistogramBase:
  HistogramType GetHistogramType() const override;

 protected:
  class Factory;

  LinearHistogram(const char* name, const BucketRanges* ranges);
  LinearHistogram(const char* name,
                  std::unique_ptr<SampleVectorBase> unlogged_samples,
                  std::unique_ptr<SampleVectorBase> logged_samples);

  // Histogram: an empty bucket with a label gets no text line; bars are
  // counts per unit of the full width; labels are the descriptions.
  bool PrintEmptyBucket(size_t index) const override;
  double GetBucketSize(Count current, size_t index) const override;
  std::string GetAsciiBucketRange(size_t index) const override;

 private:
  // Labels by bucket lower bound; written only before the histogram is
  // registered, so text output reads them without a lock.
  std::map<Sample, std::string> bucket_description_;
};

}  // namespace base

#endif  // BASE_METRICS_LINEAR_HISTOGRAM_H_
