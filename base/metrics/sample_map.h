// SampleMap: the heap sample store of sparse histograms, an ordered map from
// sample value to count in which every value is its own bucket of width one.
//
//   SampleMap samples(HashMetricName(name));
//   samples.Accumulate(-ENOENT, 1);
//
// It is not thread-safe: the sparse histogram serialises all access under
// its lock, and snapshots are private to whoever took them. Entries are
// never removed, so one may hold 0 after a subtraction; iteration skips it.
#ifndef BASE_METRICS_SAMPLE_MAP_H_
#define BASE_METRICS_SAMPLE_MAP_H_

#include <stdint.h>

#include <map>
#include <memory>

#include "base/metrics/histogram_samples.h"

namespace base {

class SampleMap : public HistogramSamples {
 public:
  using SampleToCountMap = std::map<Sample, Count>;

  explicit SampleMap(uint64_t id = 0);
  SampleMap(const SampleMap&) = delete;
  SampleMap& operator=(const SampleMap&) = delete;
  ~SampleMap() override;

  // Every value is valid. Counts wrap around in 32 bits, as they do in
  // shared memory, rather than overflow.
  void Accumulate(Sample value, Count count) override;
  Count GetCount(Sample value) const override;
  Count TotalCount() const override;
  std::unique_ptr<SampleCountIterator> Iterator() const override;

 protected:
  // Accepts only buckets of width one; anything else refuses the whole set.
  bool AddSubtractImpl(SampleCountIterator* iter, Operator op) override;

 private:
  SampleToCountMap sample_counts_;
};

// The entries of a SampleMap whose count is not 0, in ascending value order.
class SampleMapIterator : public SampleCountIterator {
 public:
  explicit SampleMapIterator(const SampleMap::SampleToCountMap& sample_counts);
  ~SampleMapIterator() override;

  bool Done() const override;
  void Next() override;
  // Fills the outputs that are not null: (value, value + 1, count).
  void Get(HistogramSamples::Sample* min,
           int64_t* max,
           HistogramSamples::Count* count) const override;

 private:
  void SkipEmptyBuckets();

  SampleMap::SampleToCountMap::const_iterator iter_;
  const SampleMap::SampleToCountMap::const_iterator end_;
};

}  // namespace base

#endif  // BASE_METRICS_SAMPLE_MAP_H_
