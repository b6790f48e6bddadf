// Sample vectors: the sample stores of bucketed histograms, one signed 32-bit
// count per bucket of the histogram's BucketRanges.
//
// A vector starts without counts storage and records into the single-sample
// word of its metadata; the counts are mounted only when a second bucket is
// hit or one bucket needs more than 65535 samples, so a histogram that only
// ever sees one value never allocates them. Recording takes no lock: the
// word changes by compare-and-swap, counts by atomic adds, and mounting is
// serialised by one process-wide lock taken once per vector.
//
//   SampleVector samples(HashMetricName(name), ranges);
//   samples.Accumulate(value, 1);
//
// SampleVectorBase leaves where the counts live to its subclasses:
// SampleVector keeps them on the heap; a vector over a persistent segment
// finds or creates them there through the two storage hooks.
#ifndef BASE_METRICS_SAMPLE_VECTOR_H_
#define BASE_METRICS_SAMPLE_VECTOR_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>

#include "base/metrics/bucket_ranges.h"
#include "base/metrics/histogram_samples.h"
#include "base/metrics/persistent_memory_allocator.h"

namespace base {

class SampleVectorBase : public HistogramSamples {
 public:
  using AtomicCount = std::atomic<Count>;

  SampleVectorBase(const SampleVectorBase&) = delete;
  SampleVectorBase& operator=(const SampleVectorBase&) = delete;
  ~SampleVectorBase() override;

  // `value` must lie within the boundaries; the histogram clamps it.
  void Accumulate(Sample value, Count count) override;
  Count GetCount(Sample value) const override;
  Count TotalCount() const override;
  std::unique_ptr<SampleCountIterator> Iterator() const override;

  // The count of bucket `index`.
  Count GetCountAtIndex(size_t index) const;

  const BucketRanges* bucket_ranges() const { return bucket_ranges_; }

 protected:
  // `bucket_ranges` must hold at least one bucket and outlive the vector.
  SampleVectorBase(uint64_t id,
                   Metadata* meta,
                   const BucketRanges* bucket_ranges);
  SampleVectorBase(uint64_t id,
                   std::unique_ptr<LocalMetadata> meta,
                   const BucketRanges* bucket_ranges);

  bool AddSubtractImpl(SampleCountIterator* iter, Operator op) override;

  // The bucket holding `value`, which must lie in [range(0), range(n)).
  virtual size_t GetBucketIndex(Sample value) const;

  // Attaches counts storage that exists already without creating any;
  // returns whether counts are mounted now.
  virtual bool MountExistingCountsStorage() const = 0;
  // Creates counts storage for every bucket and returns it. Called once,
  // under the process-wide counts lock.
  virtual AtomicCount* CreateCountsStorageWhileLocked() = 0;

  // Moves the single sample into the counts and disables the word for good.
  void MoveSingleSampleToCounts();
  // Mounts the counts (creating them when no other thread did), then moves
  // the single sample into them.
  void MountCountsStorageAndMoveSingleSample();

  // The mounted counts, null until mounted; published once.
  AtomicCount* counts() const {
    return counts_.load(std::memory_order_acquire);
  }
  void set_counts(AtomicCount* counts) const {
    counts_.store(counts, std::memory_order_release);
  }
  size_t counts_size() const { return bucket_ranges_->bucket_count(); }

 private:
  // Adds `count` to bucket `index` of mounted counts.
  void AddToCounts(size_t index, Count count);
  // The single-sample word's pair, empty when it names no bucket of this
  // vector.
  SingleSample LoadSingleSample() const;

  // Set through const readers too, which may mount storage that another
  // instance created; it only ever changes from null to one address.
  mutable std::atomic<AtomicCount*> counts_{nullptr};
  const BucketRanges* const bucket_ranges_;
};

// A sample vector whose metadata and counts live on the heap.
class SampleVector : public SampleVectorBase {
 public:
  SampleVector(uint64_t id, const BucketRanges* bucket_ranges);
  ~SampleVector() override;

 private:
  bool MountExistingCountsStorage() const override;
  AtomicCount* CreateCountsStorageWhileLocked() override;

  std::unique_ptr<AtomicCount[]> local_counts_;
};

// A sample vector whose metadata and counts live in a persistent segment
// (a persistent histogram's record), shared with every other instance over
// the same record, in this process or another. The counts array is made in
// the segment on first need, or found there when another instance made it.
class PersistentSampleVector : public SampleVectorBase {
 public:
  // `meta` lies in the segment; `counts` says where the counts array is, or
  // will be.
  PersistentSampleVector(uint64_t id,
                         const BucketRanges* bucket_ranges,
                         Metadata* meta,
                         const DelayedPersistentAllocation& counts);
  ~PersistentSampleVector() override;

 private:
  bool MountExistingCountsStorage() const override;
  AtomicCount* CreateCountsStorageWhileLocked() override;

  const DelayedPersistentAllocation persistent_counts_;
  // Counts of this process alone, when the segment could not hold them.
  std::unique_ptr<AtomicCount[]> local_counts_;
};

// The non-empty buckets of a counts array, with their indexes.
class SampleVectorIterator : public SampleCountIterator {
 public:
  // `counts` may be null (no buckets); otherwise it holds `counts_size`
  // entries, one per bucket of `bucket_ranges`.
  SampleVectorIterator(const std::atomic<HistogramSamples::Count>* counts,
                       size_t counts_size,
                       const BucketRanges* bucket_ranges);
  ~SampleVectorIterator() override;

  bool Done() const override;
  void Next() override;
  void Get(HistogramSamples::Sample* min,
           int64_t* max,
           HistogramSamples::Count* count) const override;
  bool GetBucketIndex(size_t* index) const override;

 private:
  void SkipEmptyBuckets();

  const std::atomic<HistogramSamples::Count>* const counts_;
  const size_t counts_size_;
  const BucketRanges* const bucket_ranges_;
  size_t index_ = 0;
};

}  // namespace base

#endif  // BASE_METRICS_SAMPLE_VECTOR_H_
