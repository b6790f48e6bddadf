/*
 * Does the store-independent work on a set of samples: packing first samples into one atomic word,
 * keeping the totals, merging and pickling. A merge hands a SampleCountIterator to the concrete
 * store's AddSubtractImpl and changes the sum and redundant count only once that has accepted the
 * buckets. Serialize and SampleCountPickleIterator are two halves of one format and must change
 * together. The totals and the word are separate relaxed atomics, so a concurrent reader may see
 * one updated before another.
 */
#include "base/metrics/histogram_samples.h"

#include <stddef.h>

#include <utility>

#include "base/check.h"
#include "base/metrics/histogram.h"
#include "base/metrics/linear_histogram.h"
#include "base/metrics/sparse_histogram.h"
#include "base/pickle.h"

namespace base {

namespace {

// Processes may share this record in memory, so a field that moved would be misread by the others.
// The sizes 8 + 8 + 4 + 4 = 24 leave no padding.
static_assert(sizeof(HistogramSamples::Metadata) == 24,
              "the metadata is a fixed 24-byte record");
static_assert(offsetof(HistogramSamples::Metadata, sum) == 8);
static_assert(offsetof(HistogramSamples::Metadata, redundant_count) == 16);
static_assert(offsetof(HistogramSamples::Metadata, single_sample) == 20);

constexpr uint32_t kMaxSingleField = 0xFFFF;

HistogramSamples::SingleSample Unpack(uint32_t word) {
  return {static_cast<uint16_t>(word & 0xFFFF),
          static_cast<uint16_t>(word >> 16)};
}

}  // namespace

HistogramSamples::SingleSample HistogramSamples::AtomicSingleSample::Load()
    const {
  const uint32_t word = word_.load(std::memory_order_relaxed);
  if (word == kDisabled)
    return {0, 0};
  return Unpack(word);
}

HistogramSamples::SingleSample HistogramSamples::AtomicSingleSample::Extract(
    bool disable) {
  // One exchange both reads and replaces the word, so a sample added by another thread cannot fall
  // between the two steps and be lost.
  const uint32_t word =
      word_.exchange(disable ? kDisabled : 0, std::memory_order_relaxed);
  if (word == kDisabled)
    return {0, 0};
  return Unpack(word);
}

bool HistogramSamples::AtomicSingleSample::Accumulate(size_t bucket,
                                                      Count count) {
  if (count == 0)
    return true;
  if (bucket > kMaxSingleField)
    return false;
  // The stored count lies between 0 and 65535, so a larger step in either direction can never end
  // in range.
  if (count > static_cast<Count>(kMaxSingleField) ||
      count < -static_cast<Count>(kMaxSingleField)) {
    return false;
  }
  const uint32_t wanted_bucket = static_cast<uint32_t>(bucket);
  uint32_t old_word = word_.load(std::memory_order_relaxed);
  for (;;) {
    if (old_word == kDisabled)
      return false;
    uint32_t stored_bucket = wanted_bucket;
    uint32_t stored_count = 0;
    // Only an all-zero word is free for any bucket. Adding 3 to bucket 5 and taking 3 away leaves
    // 0x00000005, which still refuses bucket 6.
    if (old_word != 0) {
      stored_bucket = old_word & 0xFFFF;
      stored_count = old_word >> 16;
      if (stored_bucket != wanted_bucket)
        return false;
    }
    // Signed and wide, so that both ends can be tested: 2 - 3 = -1 is refused, and so is 65530 +
    // 10 = 65540.
    const int64_t new_count = static_cast<int64_t>(stored_count) + count;
    if (new_count < 0 || new_count > kMaxSingleField)
      return false;
    const uint32_t new_word =
        (static_cast<uint32_t>(new_count) << 16) | stored_bucket;
    // Bucket 65535 with count 65535 would pack to the disabled marker.
    if (new_word == kDisabled)
      return false;
    if (word_.compare_exchange_weak(old_word, new_word,
                                    std::memory_order_relaxed)) {
      return true;
    }
    // old_word now holds what another thread stored; judge it afresh.
  }
}

bool HistogramSamples::AtomicSingleSample::IsDisabled() const {
  return word_.load(std::memory_order_relaxed) == kDisabled;
}

// single_sample clears itself through its own initialiser. The id must start at 0, or the
// HistogramSamples constructor would not write the real one.
HistogramSamples::LocalMetadata::LocalMetadata() {
  id = 0;
  sum.store(0, std::memory_order_relaxed);
  redundant_count.store(0, std::memory_order_relaxed);
}

HistogramSamples::HistogramSamples(uint64_t id, Metadata* meta) : meta_(meta) {
  if (meta_->id == 0)
    meta_->id = id;
}

// meta_ is taken from owned_meta_, which works only while owned_meta_ is declared first in the
// class.
HistogramSamples::HistogramSamples(uint64_t id,
                                   std::unique_ptr<LocalMetadata> meta)
    : owned_meta_(std::move(meta)), meta_(owned_meta_.get()) {
  if (meta_->id == 0)
    meta_->id = id;
}

HistogramSamples::~HistogramSamples() = default;

void HistogramSamples::Add(const HistogramSamples& other) {
  std::unique_ptr<SampleCountIterator> iter = other.Iterator();
  if (AddSubtractImpl(iter.get(), ADD))
    IncreaseSumAndCount(other.sum(), other.redundant_count());
}

void HistogramSamples::Subtract(const HistogramSamples& other) {
  std::unique_ptr<SampleCountIterator> iter = other.Iterator();
  if (AddSubtractImpl(iter.get(), SUBTRACT)) {
    // Negated in unsigned arithmetic, since negating the lowest int64 directly is undefined. A sum
    // of 27 adds -27.
    IncreaseSumAndCount(
        static_cast<int64_t>(0ull - static_cast<uint64_t>(other.sum())),
        internal::NegateCount(other.redundant_count()));
  }
}

bool HistogramSamples::AddFromPickle(PickleIterator* iter) {
  int64_t sum;
  Count redundant_count;
  if (!iter->ReadInt64(&sum) || !iter->ReadInt(&redundant_count))
    return false;
  // Building this iterator already reads the first bucket. After a refusal the PickleIterator has
  // moved on, so it cannot simply be passed in again.
  SampleCountPickleIterator pickle_iter(iter);
  if (!AddSubtractImpl(&pickle_iter, ADD))
    return false;
  IncreaseSumAndCount(sum, redundant_count);
  return true;
}

// No bucket count or end mark is written, so the samples must come last in a pickle. The maximum
// is 64-bit because it is exclusive: a bucket holding 2147483647 can end at 2147483648.
void HistogramSamples::Serialize(Pickle* pickle) const {
  pickle->WriteInt64(sum());
  pickle->WriteInt(redundant_count());
  Sample min;
  int64_t max;
  Count count;
  for (std::unique_ptr<SampleCountIterator> it = Iterator(); !it->Done();
       it->Next()) {
    it->Get(&min, &max, &count);
    pickle->WriteInt(min);
    pickle->WriteInt64(max);
    pickle->WriteInt(count);
  }
}

bool HistogramSamples::AccumulateSingleSample(Sample value,
                                              Count count,
                                              size_t bucket) {
  if (!single_sample().Accumulate(bucket, count))
    return false;
  // Widened before multiplying: 100000 times 60000 is 6000000000, beyond 32 bits.
  IncreaseSumAndCount(static_cast<int64_t>(value) * count, count);
  return true;
}

void HistogramSamples::RecordNegativeSample(NegativeSampleReason reason,
                                            Count increment) {
  // Looked up once: a race on first use only repeats the look-up, which
  // returns the same registered histogram.
  static std::atomic<HistogramBase*> reason_histogram{nullptr};
  static std::atomic<HistogramBase*> increment_histogram{nullptr};

  // Acquire pairs with the release store below, so a thread that sees the pointer also sees the
  // histogram behind it fully built.
  HistogramBase* reasons = reason_histogram.load(std::memory_order_acquire);
  if (!reasons) {
    reasons = LinearHistogram::FactoryGet(
        "ZID.NegativeSamples.Reason", 1, MAX_NEGATIVE_SAMPLE_REASONS,
        MAX_NEGATIVE_SAMPLE_REASONS + 1, HistogramBase::kZidTargeted);
    reason_histogram.store(reasons, std::memory_order_release);
  }
  reasons->Add(reason);

  HistogramBase* increments =
      increment_histogram.load(std::memory_order_acquire);
  if (!increments) {
    increments =
        Histogram::FactoryGet("ZID.NegativeSamples.Increment", 1, 1 << 30, 100,
                              HistogramBase::kZidTargeted);
    increment_histogram.store(increments, std::memory_order_release);
  }
  increments->Add(increment);

  // A sparse sample is 32 bits wide, so only the low half of the id is kept: 0x1122334455667788 is
  // recorded as 0x55667788.
  SparseHistogram::FactoryGet("ZID.NegativeSamples.Histogram",
                              HistogramBase::kZidTargeted)
      ->Add(static_cast<int32_t>(id()));
}

SampleCountIterator::~SampleCountIterator() = default;

bool SampleCountIterator::GetBucketIndex(size_t* index) const {
  return false;
}

SingleSampleIterator::SingleSampleIterator(HistogramSamples::Sample min,
                                           int64_t max,
                                           HistogramSamples::Count count,
                                           size_t bucket_index)
    : min_(min), max_(max), bucket_index_(bucket_index), count_(count) {}

SingleSampleIterator::~SingleSampleIterator() = default;

// A count of 0 doubles as the end mark, so an iterator built with count 0 starts out done.
bool SingleSampleIterator::Done() const {
  return count_ == 0;
}

void SingleSampleIterator::Next() {
  count_ = 0;
}

void SingleSampleIterator::Get(HistogramSamples::Sample* min,
                               int64_t* max,
                               HistogramSamples::Count* count) const {
  if (min)
    *min = min_;
  if (max)
    *max = max_;
  if (count)
    *count = count_;
}

bool SingleSampleIterator::GetBucketIndex(size_t* index) const {
  if (bucket_index_ == kUnknownIndex)
    return false;
  *index = bucket_index_;
  return true;
}

SampleCountPickleIterator::SampleCountPickleIterator(PickleIterator* iter)
    : iter_(iter) {
  // Loads the first bucket so that Done and Get work at once; with no data left, the iterator is
  // done immediately.
  Next();
}

SampleCountPickleIterator::~SampleCountPickleIterator() = default;

bool SampleCountPickleIterator::Done() const {
  return is_done_;
}

void SampleCountPickleIterator::Next() {
  if (is_done_)
    return;
  // A read that fails midway can leave a new min_ beside an old count_, so Get is meaningful only
  // while Done is false.
  if (!iter_->ReadInt(&min_) || !iter_->ReadInt64(&max_) ||
      !iter_->ReadInt(&count_)) {
    is_done_ = true;
  }
}

void SampleCountPickleIterator::Get(HistogramSamples::Sample* min,
                                    int64_t* max,
                                    HistogramSamples::Count* count) const {
  *min = min_;
  *max = max_;
  *count = count_;
}

}  // namespace base
