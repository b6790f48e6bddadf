#include "base/metrics/sample_vector.h"

#include <utility>
#include <vector>

#include "base/check.h"
#include "base/lazy_instance.h"
#include "base/synchronization/lock.h"

namespace base {

namespace {

// One lock for mounting the counts of every vector: mounting happens once
// per vector, so sharing costs nothing and saves a lock per histogram.
LazyInstance<Lock> g_counts_lock;

}  // namespace

SampleVectorBase::SampleVectorBase(uint64_t id,
                                   Metadata* meta,
                                   const BucketRanges* bucket_ranges)
    : HistogramSamples(id, meta), bucket_ranges_(bucket_ranges) {
  CHECK(bucket_ranges_->bucket_count() >= 1u);
}

SampleVectorBase::SampleVectorBase(uint64_t id,
                                   std::unique_ptr<LocalMetadata> meta,
                                   const BucketRanges* bucket_ranges)
    : HistogramSamples(id, std::move(meta)), bucket_ranges_(bucket_ranges) {
  CHECK(bucket_ranges_->bucket_count() >= 1u);
}

SampleVectorBase::~SampleVectorBase() = default;

void SampleVectorBase::Accumulate(Sample value, Count count) {
  const size_t bucket_index = SampleVectorBase::GetBucketIndex(value);

  if (!counts()) {
    if (AccumulateSingleSample(value, count, bucket_index)) {
      // Another thread may have mounted the counts between the test above
      // and the update; the sample must not be stranded in the word.
      if (counts())
        MoveSingleSampleToCounts();
      return;
    }
    MountCountsStorageAndMoveSingleSample();
  }

  const Count old_value =
      counts()[bucket_index].fetch_add(count, std::memory_order_relaxed);
  IncreaseSumAndCount(static_cast<int64_t>(value) * count, count);
  const Count new_value = internal::AddCounts(old_value, count);
  if (count > 0 && ((old_value < 0) != (new_value < 0)))
    RecordNegativeSample(COUNT_OVERFLOW, count);
}

HistogramSamples::Count SampleVectorBase::GetCount(Sample value) const {
  return GetCountAtIndex(GetBucketIndex(value));
}

HistogramSamples::Count SampleVectorBase::TotalCount() const {
  const SingleSample sample = LoadSingleSample();
  if (sample.count != 0)
    return sample.count;
  if (counts() || MountExistingCountsStorage()) {
    const AtomicCount* all = counts();
    Count total = 0;
    for (size_t i = 0; i < counts_size(); ++i)
      total =
          internal::AddCounts(total, all[i].load(std::memory_order_relaxed));
    return total;
  }
  return 0;
}

HistogramSamples::Count SampleVectorBase::GetCountAtIndex(size_t index) const {
  CHECK_LT(index, counts_size());
  const SingleSample sample = LoadSingleSample();
  if (sample.count != 0)
    return sample.bucket == index ? sample.count : 0;
  if (counts() || MountExistingCountsStorage())
    return counts()[index].load(std::memory_order_relaxed);
  return 0;
}

std::unique_ptr<SampleCountIterator> SampleVectorBase::Iterator() const {
  const SingleSample sample = LoadSingleSample();
  if (sample.count != 0) {
    return std::make_unique<SingleSampleIterator>(
        bucket_ranges_->range(sample.bucket),
        bucket_ranges_->range(sample.bucket + 1), sample.count, sample.bucket);
  }
  if (counts() || MountExistingCountsStorage()) {
    return std::make_unique<SampleVectorIterator>(counts(), counts_size(),
                                                  bucket_ranges_);
  }
  return std::make_unique<SampleVectorIterator>(nullptr, 0, bucket_ranges_);
}

bool SampleVectorBase::AddSubtractImpl(SampleCountIterator* iter, Operator op) {
  if (iter->Done())
    return true;

  // Every incoming bucket is checked before anything changes: a set with
  // one bucket that does not fit is refused whole.
  const size_t bucket_count = counts_size();
  const Sample lowest = bucket_ranges_->range(0);
  const Sample limit = bucket_ranges_->range(bucket_count);
  std::vector<std::pair<size_t, Count>> incoming;

  Sample min;
  int64_t max;
  Count count;
  iter->Get(&min, &max, &count);
  if (min < lowest || min >= limit)
    return false;
  size_t dest_index = GetBucketIndex(min);
  // An iterator that knows its indexes is trusted to walk its buckets in
  // step with ours, shifted by this offset; the boundary test below still
  // refuses any bucket whose edges differ.
  size_t index_offset = 0;
  size_t iter_index;
  const bool iter_knows_index = iter->GetBucketIndex(&iter_index);
  if (iter_knows_index)
    index_offset = dest_index - iter_index;
  if (dest_index >= bucket_count)
    return false;
  iter->Next();

  for (;;) {
    if (min != bucket_ranges_->range(dest_index) ||
        max != bucket_ranges_->range(dest_index + 1)) {
      return false;
    }
    incoming.emplace_back(dest_index,
                          op == ADD ? count : internal::NegateCount(count));
    if (iter->Done())
      break;
    iter->Get(&min, &max, &count);
    if (iter_knows_index && iter->GetBucketIndex(&iter_index)) {
      dest_index = iter_index + index_offset;
    } else {
      if (min < lowest || min >= limit)
        return false;
      dest_index = GetBucketIndex(min);
    }
    if (dest_index >= bucket_count)
      return false;
    iter->Next();
  }

  if (!counts()) {
    if (incoming.size() == 1 &&
        single_sample().Accumulate(incoming[0].first, incoming[0].second)) {
      if (counts())
        MoveSingleSampleToCounts();
      return true;
    }
    MountCountsStorageAndMoveSingleSample();
  }
  for (const auto& [index, delta] : incoming)
    AddToCounts(index, delta);
  return true;
}

size_t SampleVectorBase::GetBucketIndex(Sample value) const {
  const size_t bucket_count = bucket_ranges_->bucket_count();
  const Sample* ranges = bucket_ranges_->ranges().data();
  CHECK(bucket_count >= 1u);
  CHECK(value >= bucket_ranges_->range(0));
  CHECK(value < bucket_ranges_->range(bucket_count));

  // Halves [under, under + width) until one bucket is left. The choice is
  // a conditional move, not a branch: values spread over the buckets would
  // mispredict about half of the branches, which cost more than the rest
  // of a recording together.
  size_t under = 0;
  size_t width = bucket_count;
  while (width > 1) {
    const size_t half = width / 2;
    under = ranges[under + half] <= value ? under + half : under;
    width -= half;
  }
  // Only boundaries that are no longer ascending get here wrong.
  CHECK(bucket_ranges_->range(under + 1) > value);
  return under;
}

void SampleVectorBase::MoveSingleSampleToCounts() {
  const SingleSample sample = single_sample().Extract(/*disable=*/true);
  // The sum and redundant count already hold these samples. A bucket
  // beyond the counts can only come from a damaged shared segment; it is
  // dropped.
  if (sample.count != 0 && sample.bucket < counts_size())
    AddToCounts(sample.bucket, sample.count);
}

HistogramSamples::SingleSample SampleVectorBase::LoadSingleSample() const {
  const SingleSample sample = single_sample().Load();
  // The word may live in a segment that another process writes: a bucket
  // it names beyond the counts reads as empty.
  if (sample.bucket >= counts_size())
    return SingleSample{0, 0};
  return sample;
}

void SampleVectorBase::MountCountsStorageAndMoveSingleSample() {
  if (!counts()) {
    AutoLock lock(g_counts_lock.Get());
    if (!counts())
      set_counts(CreateCountsStorageWhileLocked());
  }
  // Also when another thread mounted them: whichever of us comes first
  // moves the sample, and the disabled word makes the other's move a no-op.
  MoveSingleSampleToCounts();
}

void SampleVectorBase::AddToCounts(size_t index, Count count) {
  counts()[index].fetch_add(count, std::memory_order_relaxed);
}

SampleVector::SampleVector(uint64_t id, const BucketRanges* bucket_ranges)
    : SampleVectorBase(id, std::make_unique<LocalMetadata>(), bucket_ranges) {}

SampleVector::~SampleVector() = default;

bool SampleVector::MountExistingCountsStorage() const {
  // Heap counts exist only once this vector created them.
  return counts() != nullptr;
}

SampleVectorBase::AtomicCount* SampleVector::CreateCountsStorageWhileLocked() {
  local_counts_ = std::make_unique<AtomicCount[]>(counts_size());
  return local_counts_.get();
}

PersistentSampleVector::PersistentSampleVector(
    uint64_t id,
    const BucketRanges* bucket_ranges,
    Metadata* meta,
    const DelayedPersistentAllocation& counts)
    : SampleVectorBase(id, meta, bucket_ranges), persistent_counts_(counts) {
  // Only once the word is disabled for good are the counts the samples'
  // home: a counts array that merely exists may still be unused while
  // another instance records into the word.
  if (single_sample().IsDisabled())
    MountExistingCountsStorage();
}

PersistentSampleVector::~PersistentSampleVector() = default;

bool PersistentSampleVector::MountExistingCountsStorage() const {
  if (!persistent_counts_.reference())
    return false;
  AtomicCount* mounted = static_cast<AtomicCount*>(persistent_counts_.Get());
  set_counts(mounted);
  return mounted != nullptr;
}

SampleVectorBase::AtomicCount*
PersistentSampleVector::CreateCountsStorageWhileLocked() {
  if (void* memory = persistent_counts_.Get())
    return static_cast<AtomicCount*>(memory);
  // The segment is full or damaged: private counts keep recording, seen by
  // no other process.
  local_counts_ = std::make_unique<AtomicCount[]>(counts_size());
  return local_counts_.get();
}

SampleVectorIterator::SampleVectorIterator(
    const std::atomic<HistogramSamples::Count>* counts,
    size_t counts_size,
    const BucketRanges* bucket_ranges)
    : counts_(counts),
      counts_size_(counts ? counts_size : 0),
      bucket_ranges_(bucket_ranges) {
  SkipEmptyBuckets();
}

SampleVectorIterator::~SampleVectorIterator() = default;

bool SampleVectorIterator::Done() const {
  return index_ >= counts_size_;
}

void SampleVectorIterator::Next() {
  ++index_;
  SkipEmptyBuckets();
}

void SampleVectorIterator::Get(HistogramSamples::Sample* min,
                               int64_t* max,
                               HistogramSamples::Count* count) const {
  if (min)
    *min = bucket_ranges_->range(index_);
  if (max)
    *max = bucket_ranges_->range(index_ + 1);
  if (count)
    *count = counts_[index_].load(std::memory_order_relaxed);
}

bool SampleVectorIterator::GetBucketIndex(size_t* index) const {
  *index = index_;
  return true;
}

void SampleVectorIterator::SkipEmptyBuckets() {
  while (index_ < counts_size_ &&
         counts_[index_].load(std::memory_order_relaxed) == 0) {
    ++index_;
  }
}

}  // namespace base
