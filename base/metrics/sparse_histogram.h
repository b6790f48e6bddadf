// SparseHistogram: a histogram in which every signed 32-bit value is its own
// bucket, for values from a large or unknown space (error codes, name
// hashes, enumerations without a declared maximum).
//
//   SparseHistogram::FactoryGet("Net.ErrorCodes", HistogramBase::kZidTargeted)
//       ->Add(-error);
//
// Its samples live in value maps, which are not thread-safe, so every sample
// and every snapshot takes the histogram's own lock: recording costs more
// than in a bucketed histogram, above all under contention.
#ifndef BASE_METRICS_SPARSE_HISTOGRAM_H_
#define BASE_METRICS_SPARSE_HISTOGRAM_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "base/metrics/histogram_base.h"
#include "base/metrics/histogram_samples.h"
#include "base/synchronization/lock.h"
#include "base/thread_annotations.h"

namespace base {

class PersistentHistogramAllocator;
class SampleMap;

class SparseHistogram : public HistogramBase {
 public:
  // The registered sparse histogram of `name`, made when there is none, or
  // the dummy histogram when the name is vetoed. Asking for a name that is
  // registered with another kind is a caller error (a fatal check).
  static HistogramBase* FactoryGet(const std::string& name, int32_t flags);
  static HistogramBase* FactoryGet(const char* name, int32_t flags);

  // The reader of the pickled identity (after its type); null when the
  // name is registered with another kind.
  static HistogramBase* DeserializeInfoImpl(PickleIterator* iter);

  // A histogram over a persistent record (PersistentHistogramAllocator):
  // both sample maps keep their values in the allocator's segment, the
  // logged one under the name hash + 1. `name` outlives the histogram.
  static std::unique_ptr<HistogramBase> PersistentCreate(
      PersistentHistogramAllocator* allocator,
      const char* name,
      HistogramSamples::Metadata* meta,
      HistogramSamples::Metadata* logged_meta);

  ~SparseHistogram() override;

  // HistogramBase:
  uint64_t name_hash() const override;
  HistogramType GetHistogramType() const override;
  // Always false: a sparse histogram has no layout to match.
  bool HasConstructionArguments(Sample expected_minimum,
                                Sample expected_maximum,
                                size_t expected_bucket_count) const override;
  void Add(Sample value) override;
  void AddCount(Sample value, int count) override;
  void AddSamples(const HistogramSamples& samples) override;
  [[nodiscard]] bool AddSamplesFromPickle(PickleIterator* iter) override;
  std::unique_ptr<HistogramSamples> SnapshotSamples() const override;
  std::unique_ptr<HistogramSamples> SnapshotDelta() override;
  std::unique_ptr<HistogramSamples> SnapshotFinalDelta() const override;
  void WriteAscii(std::string* output) const override;
  Value ToGraphDict() const override;

 protected:
  // HistogramBase: the name and the flags; no parameters, and no count,
  // sum or buckets in the JSON document.
  void SerializeInfoImpl(Pickle* pickle) const override;
  void GetParameters(DictionaryValue* params) const override;
  void GetCountAndBucketData(Count* count,
                             int64_t* sum,
                             ListValue* buckets) const override;

  // A heap histogram.
  explicit SparseHistogram(const char* name);
  // A histogram over sample stores made elsewhere (in a persistent
  // segment, where the logged samples carry the name hash + 1).
  SparseHistogram(const char* name,
                  std::unique_ptr<HistogramSamples> unlogged_samples,
                  std::unique_ptr<HistogramSamples> logged_samples);

 private:
  // Appends the header line without its line break.
  void WriteAsciiHeader(const HistogramSamples& snapshot,
                        std::string* output) const;
  void WriteAsciiBody(const HistogramSamples& snapshot,
                      bool graph_it,
                      const std::string& newline,
                      std::string* output) const;

  mutable Lock lock_;
  const std::unique_ptr<HistogramSamples> unlogged_samples_ GUARDED_BY(lock_);
  const std::unique_ptr<HistogramSamples> logged_samples_ GUARDED_BY(lock_);
  // The unlogged samples' id, kept apart so that it is read without the
  // lock.
  const uint64_t name_hash_;
};

}  // namespace base

#endif  // BASE_METRICS_SPARSE_HISTOGRAM_H_
