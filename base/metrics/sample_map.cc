/*
 * Counts are kept per exact value, and the inherited sum and redundant count are updated beside
 * them on each recording. Merging goes through an iterator over another set of samples: its
 * buckets are first gathered as signed changes, then applied to the map. Iterators point into the
 * live map, so the map must outlive them.
 */
#include "base/metrics/sample_map.h"

#include <utility>
#include <vector>

namespace base {

SampleMap::SampleMap(uint64_t id)
    : HistogramSamples(id, std::make_unique<LocalMetadata>()) {}

SampleMap::~SampleMap() = default;

void SampleMap::Accumulate(Sample value, Count count) {
  Count& entry = sample_counts_[value];
  entry = internal::AddCounts(entry, count);
  // The cast comes before the multiplication, so the product is formed in 64 bits: a count of 2 at
  // value 2147483647 adds 4294967294 to the sum.
  IncreaseSumAndCount(static_cast<int64_t>(count) * value, count);
}

HistogramSamples::Count SampleMap::GetCount(Sample value) const {
  // Looking up with find leaves the map unchanged, so asking for an unseen value gives 0 without
  // creating an entry.
  auto it = sample_counts_.find(value);
  return it == sample_counts_.end() ? 0 : it->second;
}

HistogramSamples::Count SampleMap::TotalCount() const {
  Count count = 0;
  for (const auto& entry : sample_counts_)
    count = internal::AddCounts(count, entry.second);
  return count;
}

std::unique_ptr<SampleCountIterator> SampleMap::Iterator() const {
  return std::make_unique<SampleMapIterator>(sample_counts_);
}

bool SampleMap::AddSubtractImpl(SampleCountIterator* iter, Operator op) {
  // Checked whole before anything changes, so a refused set leaves the map
  // and its redundant count in step.
  std::vector<std::pair<Sample, Count>> incoming;
  Sample min;
  int64_t max;
  Count count;
  for (; !iter->Done(); iter->Next()) {
    iter->Get(&min, &max, &count);
    // Widening first keeps the largest value usable: 2147483647 + 1 is 2147483648 here, where 32
    // bits would overflow.
    if (static_cast<int64_t>(min) + 1 != max)
      return false;
    incoming.emplace_back(min,
                          op == ADD ? count : internal::NegateCount(count));
  }
  // Only the entries change here; this method leaves the sum and redundant count alone.
  for (const auto& [value, delta] : incoming) {
    Count& entry = sample_counts_[value];
    entry = internal::AddCounts(entry, delta);
  }
  return true;
}

SampleMapIterator::SampleMapIterator(
    const SampleMap::SampleToCountMap& sample_counts)
    : iter_(sample_counts.begin()), end_(sample_counts.end()) {
  SkipEmptyBuckets();
}

SampleMapIterator::~SampleMapIterator() = default;

bool SampleMapIterator::Done() const {
  return iter_ == end_;
}

void SampleMapIterator::Next() {
  ++iter_;
  SkipEmptyBuckets();
}

void SampleMapIterator::Get(HistogramSamples::Sample* min,
                            int64_t* max,
                            HistogramSamples::Count* count) const {
  if (min)
    *min = iter_->first;
  if (max)
    *max = static_cast<int64_t>(iter_->first) + 1;
  if (count)
    *count = iter_->second;
}

void SampleMapIterator::SkipEmptyBuckets() {
  while (iter_ != end_ && iter_->second == 0)
    ++iter_;
}

}  // namespace base
