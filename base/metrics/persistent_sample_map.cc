#include "base/metrics/persistent_sample_map.h"

#include <utility>

#include "base/metrics/persistent_histogram_allocator.h"

namespace base {

namespace {

// One value of one sample map, in the segment. Other processes may change
// the count at any time, and a damaged one anything.
struct SampleRecord {
  uint64_t id;
  HistogramBase::Sample value;
  HistogramBase::Count count;
};
static_assert(sizeof(SampleRecord) == 16);

using Reference = PersistentMemoryAllocator::Reference;

PersistentSampleMap::AtomicCount* CountCell(SampleRecord* record) {
  return reinterpret_cast<PersistentSampleMap::AtomicCount*>(&record->count);
}

}  // namespace

PersistentSampleMap::PersistentSampleMap(
    uint64_t id,
    PersistentHistogramAllocator* allocator,
    Metadata* meta)
    : HistogramSamples(id, meta), allocator_(allocator) {}

PersistentSampleMap::~PersistentSampleMap() {
  if (records_)
    records_->Reset(this);
}

void PersistentSampleMap::Accumulate(Sample value, Count count) {
  AtomicCount* cell = GetOrCreateSampleCountStorage(value);
  const Count old_count = cell->fetch_add(count, std::memory_order_relaxed);
  if (count < 0) {
    const Count increment = internal::NegateCount(count);
    // In 64 bits: -count of the most negative count does not fit.
    if (int64_t{old_count} < -int64_t{count})
      RecordNegativeSample(COUNT_WENT_NEGATIVE, increment);
    else
      RecordNegativeSample(NEGATIVE_COUNT_ADDED, increment);
  } else if ((old_count < 0) != (internal::AddCounts(old_count, count) < 0)) {
    RecordNegativeSample(COUNT_OVERFLOW, count);
  }
  IncreaseSumAndCount(static_cast<int64_t>(count) * value, count);
}

HistogramSamples::Count PersistentSampleMap::GetCount(Sample value) const {
  auto it = sample_counts_.find(value);
  AtomicCount* cell =
      it != sample_counts_.end() ? it->second : ImportSamples(value, false);
  return cell ? cell->load(std::memory_order_relaxed) : 0;
}

HistogramSamples::Count PersistentSampleMap::TotalCount() const {
  ImportSamples(0, /*import_everything=*/true);
  Count count = 0;
  for (const auto& [value, cell] : sample_counts_)
    count = internal::AddCounts(count, cell->load(std::memory_order_relaxed));
  return count;
}

std::unique_ptr<SampleCountIterator> PersistentSampleMap::Iterator() const {
  ImportSamples(0, /*import_everything=*/true);
  return std::make_unique<PersistentSampleMapIterator>(sample_counts_);
}

// static
Reference PersistentSampleMap::GetNextPersistentRecord(
    const PersistentMemoryAllocator& allocator,
    PersistentMemoryAllocator::Iterator& iterator,
    uint64_t* sample_map_id) {
  while (Reference ref = iterator.GetNextOfType(kSampleRecordType)) {
    const auto* record = static_cast<const SampleRecord*>(
        allocator.GetBlockData(ref, kSampleRecordType, sizeof(SampleRecord)));
    if (!record)
      continue;
    *sample_map_id = internal::LoadFromSegment(record->id);
    return ref;
  }
  return 0;
}

// static
Reference PersistentSampleMap::CreatePersistentRecord(
    PersistentMemoryAllocator* allocator,
    uint64_t sample_map_id,
    Sample value) {
  Reference ref = allocator->Allocate(sizeof(SampleRecord), kSampleRecordType);
  auto* record = static_cast<SampleRecord*>(
      allocator->GetBlockData(ref, kSampleRecordType, sizeof(SampleRecord)));
  if (!record)
    return 0;
  record->id = sample_map_id;
  record->value = value;
  record->count = 0;
  allocator->MakeIterable(ref);
  return ref;
}

bool PersistentSampleMap::AddSubtractImpl(SampleCountIterator* iter,
                                          Operator op) {
  // Checked whole before anything changes: a refused set leaves the counts
  // and the redundant count in step.
  std::vector<std::pair<Sample, Count>> incoming;
  Sample min;
  int64_t max;
  Count count;
  for (; !iter->Done(); iter->Next()) {
    iter->Get(&min, &max, &count);
    if (count == 0)
      continue;
    if (static_cast<int64_t>(min) + 1 != max)
      return false;
    incoming.emplace_back(min,
                          op == ADD ? count : internal::NegateCount(count));
  }
  for (const auto& [value, delta] : incoming) {
    GetOrCreateSampleCountStorage(value)->fetch_add(delta,
                                                    std::memory_order_relaxed);
  }
  return true;
}

PersistentSampleMap::AtomicCount*
PersistentSampleMap::GetOrCreateSampleCountStorage(Sample value) {
  auto it = sample_counts_.find(value);
  if (it != sample_counts_.end())
    return it->second;
  if (AtomicCount* cell = ImportSamples(value, false))
    return cell;

  // None yet: make one. Another process may make one for the same value at
  // the same moment; the import then settles on whichever was queued
  // first.
  if (!records_)
    records_ = allocator_->UseSampleMapRecords(id(), this);
  if (records_->CreateNew(value)) {
    if (AtomicCount* cell = ImportSamples(value, false))
      return cell;
  }

  // The segment has no room (or lost the record): count here, where no
  // other process sees it.
  heap_counts_.push_back(std::make_unique<AtomicCount>(0));
  AtomicCount* cell = heap_counts_.back().get();
  sample_counts_[value] = cell;
  return cell;
}

PersistentSampleMap::AtomicCount* PersistentSampleMap::ImportSamples(
    Sample until_value,
    bool import_everything) const {
  if (!records_)
    records_ = allocator_->UseSampleMapRecords(id(), this);

  PersistentMemoryAllocator* memory = allocator_->memory_allocator();
  AtomicCount* found = nullptr;
  while (Reference ref = records_->GetNext()) {
    auto* record = static_cast<SampleRecord*>(
        memory->GetBlockData(ref, kSampleRecordType, sizeof(SampleRecord)));
    // A record that changed map since it was filed is another's.
    if (!record || internal::LoadFromSegment(record->id) != id())
      continue;
    const Sample value = internal::LoadFromSegment(record->value);
    // A value found again keeps its first record: all readers count into
    // the one queued first.
    auto [entry, inserted] = sample_counts_.emplace(value, CountCell(record));
    if (value == until_value) {
      if (!found)
        found = entry->second;
      if (!import_everything)
        break;
    }
  }
  return found;
}

PersistentSampleMapIterator::PersistentSampleMapIterator(
    const PersistentSampleMap::SampleToCountMap& sample_counts)
    : iter_(sample_counts.begin()), end_(sample_counts.end()) {
  SkipEmptyBuckets();
}

PersistentSampleMapIterator::~PersistentSampleMapIterator() = default;

bool PersistentSampleMapIterator::Done() const {
  return iter_ == end_;
}

void PersistentSampleMapIterator::Next() {
  ++iter_;
  SkipEmptyBuckets();
}

void PersistentSampleMapIterator::Get(HistogramSamples::Sample* min,
                                      int64_t* max,
                                      HistogramSamples::Count* count) const {
  if (min)
    *min = iter_->first;
  if (max)
    *max = static_cast<int64_t>(iter_->first) + 1;
  if (count)
    *count = iter_->second->load(std::memory_order_relaxed);
}

void PersistentSampleMapIterator::SkipEmptyBuckets() {
  while (iter_ != end_ && iter_->second->load(std::memory_order_relaxed) == 0)
    ++iter_;
}

}  // namespace base
