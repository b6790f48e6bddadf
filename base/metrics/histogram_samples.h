// HistogramSamples: one set of samples of a histogram, the abstract layer
// over the concrete stores (a bucket vector, a value map, a value map in
// persistent memory).
//
// Every store keeps, besides its bucket counts, three numbers in a 24-byte
// Metadata record that several processes may share: the histogram's id
// (the hash of its name), the running sum of the recorded values and the
// redundant count, the number of samples kept apart from the bucket counts
// as a cross-check. The record also holds a packed single-sample word in
// which a store records its first samples without allocating counts.
//
// Stores merge into each other bucket by bucket through SampleCountIterator,
// and travel between processes in a pickle: the sum, the redundant count,
// then (minimum, maximum, count) for every non-empty bucket.
//
//   std::unique_ptr<HistogramSamples> snapshot = histogram->SnapshotDelta();
//   Pickle pickle;
//   snapshot->Serialize(&pickle);
//   ...
//   PickleIterator iter(pickle);
//   if (!other_samples->AddFromPickle(&iter))
//     ...;   // malformed or of another layout: nothing was added
//
// Merges check every incoming bucket before they change anything: a set
// that does not fit is refused whole, so a store never holds half a merge
// whose counts no longer add up to its redundant count.
#ifndef BASE_METRICS_HISTOGRAM_SAMPLES_H_
#define BASE_METRICS_HISTOGRAM_SAMPLES_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <limits>
#include <memory>

namespace base {

class Pickle;
class PickleIterator;
class SampleCountIterator;

class HistogramSamples {
 public:
  using Sample = int32_t;
  using Count = int32_t;

  // One bucket and its count, as the single-sample word holds them.
  struct SingleSample {
    uint16_t bucket;
    uint16_t count;
  };

  // The packed single-sample word: bits 0-15 the bucket index, bits 16-31
  // its count. 0 is empty; all ones means disabled, the store having moved
  // to full counts storage for good.
  class AtomicSingleSample {
   public:
    AtomicSingleSample() = default;

    // The pair; a disabled word reads as (0, 0).
    SingleSample Load() const;
    // Swaps the word for disabled (or for empty) and returns the old pair,
    // (0, 0) when it was disabled already.
    SingleSample Extract(bool disable);
    // Adds `count` (negative to take away) to the word when it is empty or
    // holds `bucket` and the result fits in 16 bits. False when the caller
    // must use full counts storage instead; the word is then unchanged. A
    // count of 0 always succeeds.
    bool Accumulate(size_t bucket, Count count);
    bool IsDisabled() const;

   private:
    static constexpr uint32_t kDisabled = 0xFFFFFFFFu;
    std::atomic<uint32_t> word_{0};
  };

  // The fields every store keeps alike, laid out as they are in a
  // persistent histogram record (offsets 0, 8, 16, 20; little-endian).
  struct Metadata {
    // HashMetricName of the histogram name; 0 until set.
    uint64_t id;
    std::atomic<int64_t> sum;
    std::atomic<int32_t> redundant_count;
    AtomicSingleSample single_sample;
  };

  // A zero-filled Metadata on the heap, owned by a heap store through the
  // constructor that takes it.
  struct LocalMetadata : Metadata {
    LocalMetadata();
  };

  enum Operator { ADD = 0, SUBTRACT = 1 };

  // Why a count went wrong; recorded in "ZID.NegativeSamples.Reason".
  enum NegativeSampleReason {
    // A negative count was added and the bucket stayed non-negative.
    NEGATIVE_COUNT_ADDED = 5,
    // A negative count made the bucket negative.
    COUNT_WENT_NEGATIVE = 6,
    // A positive count changed the sign of the bucket: it overflowed.
    COUNT_OVERFLOW = 8,
    MAX_NEGATIVE_SAMPLE_REASONS = 9,
  };

  HistogramSamples(const HistogramSamples&) = delete;
  HistogramSamples& operator=(const HistogramSamples&) = delete;
  virtual ~HistogramSamples();

  // Adds `count` samples of `value`.
  virtual void Accumulate(Sample value, Count count) = 0;
  // The count of the bucket that holds `value`.
  virtual Count GetCount(Sample value) const = 0;
  // The sum of all bucket counts (32-bit wrap-around).
  virtual Count TotalCount() const = 0;

  // Adds, or takes away, every bucket of `other` with its sum and redundant
  // count. A set whose buckets do not fit this store changes nothing.
  virtual void Add(const HistogramSamples& other);
  virtual void Subtract(const HistogramSamples& other);
  // Reads a pickle written by Serialize and adds it. False, with nothing
  // changed, when the sum or redundant count cannot be read or a bucket
  // does not fit this store. The buckets run to the end of the data; an
  // incomplete last triple ends them and is not an error.
  [[nodiscard]] virtual bool AddFromPickle(PickleIterator* iter);

  // The non-empty buckets, in order.
  virtual std::unique_ptr<SampleCountIterator> Iterator() const = 0;

  // Writes the sum (int64), the redundant count (int32) and then every
  // non-empty bucket as minimum (int32), maximum (int64) and count (int32).
  virtual void Serialize(Pickle* pickle) const;

  uint64_t id() const { return meta_->id; }
  int64_t sum() const { return meta_->sum.load(std::memory_order_relaxed); }
  Count redundant_count() const {
    return meta_->redundant_count.load(std::memory_order_relaxed);
  }

  // Records the three diagnostic histograms of a bucket count gone wrong:
  // the reason, the magnitude of the offending count, and this store's id.
  void RecordNegativeSample(NegativeSampleReason reason, Count increment);

 protected:
  // `meta` must outlive the store. The id is written only into metadata
  // that has none yet, so that metadata in read-only or already
  // initialised persistent memory is never written.
  HistogramSamples(uint64_t id, Metadata* meta);
  // The same over metadata that the store owns.
  HistogramSamples(uint64_t id, std::unique_ptr<LocalMetadata> meta);

  // Adds (or takes away) every bucket the iterator yields, or, when one does
  // not fit, none of them; returns whether they were merged. Sum and
  // redundant count are the caller's.
  [[nodiscard]] virtual bool AddSubtractImpl(SampleCountIterator* iter,
                                             Operator op) = 0;

  // Atomically adds to the sum and the redundant count (wrap-around). On
  // every sample's path, so inline.
  void IncreaseSumAndCount(int64_t sum, Count count) {
    Metadata* const meta = meta_;
    meta->sum.fetch_add(sum, std::memory_order_relaxed);
    meta->redundant_count.fetch_add(count, std::memory_order_relaxed);
  }

  // Records into the single-sample word; on success only, adds value times
  // count to the sum and count to the redundant count.
  bool AccumulateSingleSample(Sample value, Count count, size_t bucket);

  AtomicSingleSample& single_sample() { return meta_->single_sample; }
  const AtomicSingleSample& single_sample() const {
    return meta_->single_sample;
  }
  Metadata* meta() { return meta_; }

 private:
  // Null for metadata that lives elsewhere (in a persistent record).
  const std::unique_ptr<LocalMetadata> owned_meta_;
  Metadata* const meta_;
};

// Reads the buckets of a store, or of a pickle, one at a time.
class SampleCountIterator {
 public:
  virtual ~SampleCountIterator();

  virtual bool Done() const = 0;
  virtual void Next() = 0;
  // The current bucket: its inclusive lower bound, exclusive upper bound and
  // count. Outputs may be null where the iterator says so.
  virtual void Get(HistogramSamples::Sample* min,
                   int64_t* max,
                   HistogramSamples::Count* count) const = 0;
  // The current bucket's index, when the iterator knows indexes.
  virtual bool GetBucketIndex(size_t* index) const;
};

// Yields exactly one bucket, until Next.
class SingleSampleIterator : public SampleCountIterator {
 public:
  static constexpr size_t kUnknownIndex = std::numeric_limits<size_t>::max();

  SingleSampleIterator(HistogramSamples::Sample min,
                       int64_t max,
                       HistogramSamples::Count count,
                       size_t bucket_index = kUnknownIndex);
  ~SingleSampleIterator() override;

  bool Done() const override;
  void Next() override;
  // Fills the outputs that are not null.
  void Get(HistogramSamples::Sample* min,
           int64_t* max,
           HistogramSamples::Count* count) const override;
  bool GetBucketIndex(size_t* index) const override;

 private:
  const HistogramSamples::Sample min_;
  const int64_t max_;
  const size_t bucket_index_;
  HistogramSamples::Count count_;
};

// The buckets of a pickle written by HistogramSamples::Serialize, from the
// iterator's position to the first triple that cannot be read whole.
class SampleCountPickleIterator : public SampleCountIterator {
 public:
  explicit SampleCountPickleIterator(PickleIterator* iter);
  ~SampleCountPickleIterator() override;

  bool Done() const override;
  void Next() override;
  // All three outputs must be non-null.
  void Get(HistogramSamples::Sample* min,
           int64_t* max,
           HistogramSamples::Count* count) const override;

 private:
  PickleIterator* const iter_;
  HistogramSamples::Sample min_ = 0;
  int64_t max_ = 0;
  HistogramSamples::Count count_ = 0;
  bool is_done_ = false;
};

namespace internal {

// -count in 32-bit wrap-around, so that the most negative count taken away
// is not undefined behaviour.
inline HistogramSamples::Count NegateCount(HistogramSamples::Count count) {
  return static_cast<HistogramSamples::Count>(0u -
                                              static_cast<uint32_t>(count));
}

// a + b in 32-bit wrap-around.
inline HistogramSamples::Count AddCounts(HistogramSamples::Count a,
                                         HistogramSamples::Count b) {
  return static_cast<HistogramSamples::Count>(static_cast<uint32_t>(a) +
                                              static_cast<uint32_t>(b));
}

}  // namespace internal

}  // namespace base

#endif  // BASE_METRICS_HISTOGRAM_SAMPLES_H_
