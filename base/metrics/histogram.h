// Histogram: the bucketed histogram with exponentially growing buckets, and
// the machinery every bucketed kind shares (linear, boolean and custom
// derive from it): the factory that finds or makes a histogram by name,
// the correction of bad construction arguments, recording with clamping,
// delta snapshots, the corruption check, and the text, JSON and pickle
// forms.
//
//   HistogramBase* latency = Histogram::FactoryTimeGet(
//       "Net.Latency", TimeDelta::FromMilliseconds(1),
//       TimeDelta::FromSeconds(10), 50, HistogramBase::kZidTargeted);
//   latency->AddTimeMillisecondsGranularity(elapsed);
//
// Recording takes no lock: one bucket search and one atomic update (the
// sample vector's). Every factory call does one locked name look-up, so code
// that records often keeps the pointer it returns.
#ifndef BASE_METRICS_HISTOGRAM_H_
#define BASE_METRICS_HISTOGRAM_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "base/metrics/bucket_ranges.h"
#include "base/metrics/histogram_base.h"
#include "base/metrics/sample_vector.h"
#include "base/time/time.h"

namespace base {

class Histogram : public HistogramBase {
 public:
  class Factory;

  // More buckets than this is reported, and corrected unless the name is
  // exempt; pickles may not ask for more.
  static constexpr size_t kMaxBucketCount = 1002;
  // What a bucket count above kMaxBucketCount becomes.
  static constexpr size_t kDefaultBucketCount = 102;

  // The registered histogram of `name`, made with exponential buckets from
  // `minimum` to `maximum` when there is none, or the dummy histogram when
  // the name is vetoed or already has another kind or layout. Bad
  // arguments are corrected (see InspectConstructionArguments).
  static HistogramBase* FactoryGet(const std::string& name,
                                   Sample minimum,
                                   Sample maximum,
                                   size_t bucket_count,
                                   int32_t flags);
  static HistogramBase* FactoryGet(const char* name,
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
  // The bounds in microseconds, saturated to 32 bits.
  static HistogramBase* FactoryMicrosecondsTimeGet(const std::string& name,
                                                   TimeDelta minimum,
                                                   TimeDelta maximum,
                                                   size_t bucket_count,
                                                   int32_t flags);
  static HistogramBase* FactoryMicrosecondsTimeGet(const char* name,
                                                   TimeDelta minimum,
                                                   TimeDelta maximum,
                                                   size_t bucket_count,
                                                   int32_t flags);

  // Fills `ranges` (bucket count + 1 boundaries, zeroed) with the
  // exponential layout from `minimum` to `maximum`, and checksums it.
  static void InitializeBucketRanges(Sample minimum,
                                     Sample maximum,
                                     BucketRanges* ranges);

  // Corrects the arguments in place: swapped bounds, bounds out of range,
  // too many or too few buckets. Returns false when something was wrong, and
  // then counts the name in "Histogram.BadConstructionArguments"; silent
  // corrections (a minimum below 1, a maximum at the top of the range) are
  // not wrong.
  static bool InspectConstructionArguments(StringPiece name,
                                           Sample* minimum,
                                           Sample* maximum,
                                           size_t* bucket_count);

  // The reader of the pickled identity (after its type); see
  // DeserializeHistogramInfo.
  static HistogramBase* DeserializeInfoImpl(PickleIterator* iter);

  // A histogram over a persistent record (PersistentHistogramAllocator):
  // its metadata and counts live in the segment. `ranges` is registered;
  // `name` outlives the histogram.
  static std::unique_ptr<HistogramBase> PersistentCreate(
      const char* name,
      Sample minimum,
      Sample maximum,
      const BucketRanges* ranges,
      const DelayedPersistentAllocation& counts,
      const DelayedPersistentAllocation& logged_counts,
      HistogramSamples::Metadata* meta,
      HistogramSamples::Metadata* logged_meta);

  ~Histogram() override;

  const BucketRanges* bucket_ranges() const;
  // Boundaries 1 and bucket count - 1; -1 with fewer than two buckets.
  Sample declared_min() const;
  Sample declared_max() const;

  virtual Sample ranges(size_t i) const;
  virtual size_t bucket_count() const;

  // Unlogged plus logged samples, and unlogged samples only, in new vectors.
  std::unique_ptr<SampleVector> SnapshotAllSamples() const;
  std::unique_ptr<SampleVector> SnapshotUnloggedSamples() const;

  // The largest GetBucketSize of the buckets of `samples`, 0 for none: the
  // length of a full text bar.
  double GetPeakBucketSize(const SampleVectorBase& samples) const;

  // HistogramBase:
  uint64_t name_hash() const override;
  HistogramType GetHistogramType() const override;
  bool HasConstructionArguments(Sample expected_minimum,
                                Sample expected_maximum,
                                size_t expected_bucket_count) const override;
  void Add(Sample value) override;
  // Values below 0 count in the first bucket, values from kSampleType_MAX - 1
  // up in the last.
  void AddCount(Sample value, int count) override;
  void AddSamples(const HistogramSamples& samples) override;
  [[nodiscard]] bool AddSamplesFromPickle(PickleIterator* iter) override;
  uint32_t FindCorruption(const HistogramSamples& samples) const override;
  std::unique_ptr<HistogramSamples> SnapshotSamples() const override;
  std::unique_ptr<HistogramSamples> SnapshotDelta() override;
  std::unique_ptr<HistogramSamples> SnapshotFinalDelta() const override;
  void WriteAscii(std::string* output) const override;
  Value ToGraphDict() const override;
  void ValidateHistogramContents() const override;

 protected:
  // A heap histogram over registered `ranges`.
  Histogram(const char* name, const BucketRanges* ranges);
  // A histogram over sample vectors made elsewhere (in a persistent segment),
  // both over the same registered boundaries, the logged ones with the same
  // id.
  Histogram(const char* name,
            std::unique_ptr<SampleVectorBase> unlogged_samples,
            std::unique_ptr<SampleVectorBase> logged_samples);

  // The sample vector of a persistent histogram over its record's `meta`
  // and part of the counts array.
  static std::unique_ptr<SampleVectorBase> MakePersistentSamples(
      const char* name,
      const BucketRanges* ranges,
      HistogramSamples::Metadata* meta,
      const DelayedPersistentAllocation& counts);

  // HistogramBase:
  void SerializeInfoImpl(Pickle* pickle) const override;
  void GetParameters(DictionaryValue* params) const override;
  void GetCountAndBucketData(Count* count,
                             int64_t* sum,
                             ListValue* buckets) const override;

  // Whether an empty bucket still gets a text line.
  virtual bool PrintEmptyBucket(size_t index) const;
  // The basis of a bucket's bar: the count per unit of width, widths above
  // 5 counting as 5, so that the wide buckets of the top end do not vanish.
  virtual double GetBucketSize(Count current, size_t index) const;
  // The label of a bucket's text line.
  virtual std::string GetAsciiBucketRange(size_t index) const;

  // The six fields every bucketed pickle starts with.
  struct PickledArguments {
    std::string name;
    int flags = 0;
    Sample declared_min = 0;
    Sample declared_max = 0;
    size_t bucket_count = 0;
    uint32_t range_checksum = 0;
  };
  // False when a field cannot be read or the layout cannot be that of a
  // histogram (bounds not positive or reversed, fewer than 2 or more than
  // kMaxBucketCount buckets); on success kFromIpcSource is cleared from the
  // flags.
  static bool ReadHistogramArguments(PickleIterator* iter,
                                     PickledArguments* arguments);
  // `histogram` unless it is a real histogram whose boundaries' checksum is
  // not `range_checksum`: then the pickle described another layout.
  static HistogramBase* MatchPickledChecksum(HistogramBase* histogram,
                                             uint32_t range_checksum);

 private:
  // Appends the header line without its line break.
  void WriteAsciiHeader(const SampleVector& snapshot,
                        std::string* output) const;
  void WriteAsciiBody(const SampleVector& snapshot,
                      bool graph_it,
                      const std::string& newline,
                      std::string* output) const;
  std::unique_ptr<SampleVectorBase> unlogged_samples_;
  std::unique_ptr<SampleVectorBase> logged_samples_;
};

// Finds or builds the histogram of one name and kind. Each bucketed kind has
// a factory that makes its boundaries and its heap object.
class Histogram::Factory {
 public:
  Factory(const std::string& name,
          Sample minimum,
          Sample maximum,
          size_t bucket_count,
          int32_t flags);
  Factory(const Factory&) = delete;
  Factory& operator=(const Factory&) = delete;
  virtual ~Factory();

  // The registered histogram of the name; a new one when there is none; or
  // the dummy histogram when the name is vetoed or registered with another
  // kind or layout (counted in "Histogram.MismatchedConstructionArguments").
  HistogramBase* Build();

 protected:
  // A bucket count of 0 takes count and bounds from the boundaries made.
  Factory(const std::string& name,
          HistogramType histogram_type,
          Sample minimum,
          Sample maximum,
          size_t bucket_count,
          int32_t flags);

  // New boundaries of the kind's layout, checksummed.
  virtual std::unique_ptr<BucketRanges> CreateRanges();
  // A new heap histogram of the kind over registered `ranges`, named with
  // GetPermanentName.
  virtual std::unique_ptr<HistogramBase> HeapAlloc(const BucketRanges* ranges);
  // Completes a new histogram before it is registered, while no other
  // thread can see it.
  virtual void FillHistogram(HistogramBase* histogram);

  const std::string& name_;
  const HistogramType histogram_type_;
  Sample minimum_;
  Sample maximum_;
  size_t bucket_count_;
  int32_t flags_;
};

}  // namespace base

#endif  // BASE_METRICS_HISTOGRAM_H_
