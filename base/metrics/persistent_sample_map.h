// PersistentSampleMap: the sample store of a persistent sparse histogram.
// Each value it has seen is a 16-byte record in the histogram allocator's
// segment ({sample-map id, value, count}, queued so that every reader finds
// it), so that other processes, and later ones reading a file, add to and
// read the same counts.
//
//   PersistentSampleMap samples(HashMetricName(name), allocator, &meta);
//   samples.Accumulate(value, 1);
//
// The value records of all sparse histograms of one allocator are read from
// the segment once per process, by the allocator's data manager, and filed
// by sample-map id. Two processes may create a record for one value at the
// same moment: every reader then counts into the record queued first, and
// the other stays at 0.
//
// Not thread-safe by itself: its histogram serialises access (the sparse
// histogram's lock). Counts in the segment are changed atomically, as other
// processes change them too.
#ifndef BASE_METRICS_PERSISTENT_SAMPLE_MAP_H_
#define BASE_METRICS_PERSISTENT_SAMPLE_MAP_H_

#include <stdint.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "base/metrics/histogram_samples.h"
#include "base/metrics/persistent_memory_allocator.h"

namespace base {

class PersistentHistogramAllocator;
class PersistentSampleMapRecords;

class PersistentSampleMap : public HistogramSamples {
 public:
  using AtomicCount = std::atomic<Count>;
  // Each value's count cell: in a record of the segment, or on the heap
  // when the segment had no room.
  using SampleToCountMap = std::map<Sample, AtomicCount*>;

  // The type id of the value records.
  static constexpr uint32_t kSampleRecordType = 0x8FE6A6A0;

  // `meta` lies in the histogram's record; `allocator` must outlive the
  // map.
  PersistentSampleMap(uint64_t id,
                      PersistentHistogramAllocator* allocator,
                      Metadata* meta);
  PersistentSampleMap(const PersistentSampleMap&) = delete;
  PersistentSampleMap& operator=(const PersistentSampleMap&) = delete;
  ~PersistentSampleMap() override;

  void Accumulate(Sample value, Count count) override;
  Count GetCount(Sample value) const override;
  Count TotalCount() const override;
  std::unique_ptr<SampleCountIterator> Iterator() const override;

  // The next value record of `iterator` (over `allocator`), whatever map
  // it belongs to, with that map's id; 0 at the end. Other records are
  // passed over.
  static PersistentMemoryAllocator::Reference GetNextPersistentRecord(
      const PersistentMemoryAllocator& allocator,
      PersistentMemoryAllocator::Iterator& iterator,
      uint64_t* sample_map_id);

  // A new, queued value record of `sample_map_id` for `value` with count 0;
  // 0 when the segment cannot hold it.
  static PersistentMemoryAllocator::Reference CreatePersistentRecord(
      PersistentMemoryAllocator* allocator,
      uint64_t sample_map_id,
      Sample value);

 protected:
  bool AddSubtractImpl(SampleCountIterator* iter, Operator op) override;

 private:
  // The count cell of `value`, made when there is none: the first record of
  // the value in queue order, whoever made it, else a heap cell.
  AtomicCount* GetOrCreateSampleCountStorage(Sample value);

  // Files the value records not seen yet; returns the cell of
  // `until_value`, stopping there unless `import_everything`.
  AtomicCount* ImportSamples(Sample until_value, bool import_everything) const;

  mutable SampleToCountMap sample_counts_;
  PersistentHistogramAllocator* const allocator_;
  // Null until first needed.
  mutable PersistentSampleMapRecords* records_ = nullptr;
  // The heap cells, owned here; no other process sees them.
  std::vector<std::unique_ptr<AtomicCount>> heap_counts_;
};

// The values of a PersistentSampleMap, in ascending order, with their
// counts as they are read.
class PersistentSampleMapIterator : public SampleCountIterator {
 public:
  explicit PersistentSampleMapIterator(
      const PersistentSampleMap::SampleToCountMap& sample_counts);
  ~PersistentSampleMapIterator() override;

  bool Done() const override;
  void Next() override;
  void Get(HistogramSamples::Sample* min,
           int64_t* max,
           HistogramSamples::Count* count) const override;

 private:
  void SkipEmptyBuckets();

  PersistentSampleMap::SampleToCountMap::const_iterator iter_;
  const PersistentSampleMap::SampleToCountMap::const_iterator end_;
};

}  // namespace base

#endif  // BASE_METRICS_PERSISTENT_SAMPLE_MAP_H_
