// HistogramBase: the interface of every histogram (exponential, linear,
// boolean, custom, sparse, the dummy histogram, and those that live in
// persistent memory).
//
// Histograms are made once per name by their factories, registered with the
// StatisticsRecorder and never deleted, so callers may keep the pointer a
// factory returns and record through it from any thread:
//
//   HistogramBase* histogram = Histogram::FactoryGet(
//       "Net.Retries", 1, 100, 50, HistogramBase::kZidTargeted);
//   histogram->Add(retries);
//
// A histogram has three external forms: its identity as a pickle (type,
// name, flags and layout; the samples travel apart, see HistogramSamples),
// a JSON document and a text graph.
#ifndef BASE_METRICS_HISTOGRAM_BASE_H_
#define BASE_METRICS_HISTOGRAM_BASE_H_

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <string>

#include "base/metrics/histogram_samples.h"
#include "base/strings/string_piece.h"

namespace base {

class DictionaryValue;
class ListValue;
class Pickle;
class PickleIterator;
class TimeDelta;
class Value;

// How much of a histogram its JSON document holds.
enum JSONVerbosityLevel {
  JSON_VERBOSITY_FULL = 0,
  // Everything but the "buckets" member.
  JSON_VERBOSITY_OMIT_BUCKETS = 1,
};

class HistogramBase {
 public:
  using Sample = HistogramSamples::Sample;
  using Count = HistogramSamples::Count;

  static constexpr Sample kSampleType_MAX = std::numeric_limits<Sample>::max();

  // Written into pickles and persistent records: the numbers never change.
  // Fixed at 32 bits, so that a number read from elsewhere is a value of it.
  enum HistogramType : int32_t {
    HISTOGRAM = 0,  // exponential buckets
    LINEAR_HISTOGRAM = 1,
    BOOLEAN_HISTOGRAM = 2,
    CUSTOM_HISTOGRAM = 3,
    SPARSE_HISTOGRAM = 4,
    DUMMY_HISTOGRAM = 5,
  };

  enum Flags : int32_t {
    kNoFlags = 0,
    // Meant for the product's metrics service; every one-call recorder and
    // every diagnostic histogram sets it.
    kZidTargeted = 0x1,
    // A description that arrived from another process; pickle readers clear
    // it before they look the histogram up.
    kFromIpcSource = 0x10,
    // A per-name sample callback is registered (kept by the recorder).
    kHasCallback = 0x20,
    // The samples live in a persistent segment.
    kPersistent = 0x40,
  };

  // The bits FindCorruption reports.
  enum Inconsistency : uint32_t {
    NO_INCONSISTENCIES = 0,
    // The boundaries no longer match their checksum.
    RANGE_CHECKSUM_ERROR = 1,
    // The boundaries are not strictly increasing.
    BUCKET_ORDER_ERROR = 2,
    // The redundant count exceeds the bucket total by more than 5.
    COUNT_HIGH_ERROR = 4,
    // The redundant count is below the bucket total by more than 5.
    COUNT_LOW_ERROR = 8,
  };

  // `name` must outlive the histogram; factories pass GetPermanentName.
  explicit HistogramBase(const char* name);
  HistogramBase(const HistogramBase&) = delete;
  HistogramBase& operator=(const HistogramBase&) = delete;
  virtual ~HistogramBase();

  const char* histogram_name() const { return histogram_name_; }

  // Checks that the histogram was not damaged and is the one of `name`;
  // by default nothing.
  virtual void CheckName(StringPiece name) const;
  virtual uint64_t name_hash() const = 0;
  virtual HistogramType GetHistogramType() const = 0;
  // Whether the histogram has this layout, as a factory asked for it.
  virtual bool HasConstructionArguments(Sample expected_minimum,
                                        Sample expected_maximum,
                                        size_t expected_bucket_count) const = 0;

  virtual void Add(Sample value) = 0;
  // `count` samples of `value`; a count of 0 or less records nothing.
  virtual void AddCount(Sample value, int count) = 0;
  virtual void AddSamples(const HistogramSamples& samples) = 0;
  // Adds samples written by HistogramSamples::Serialize; false when the
  // pickle is malformed or does not fit this histogram's layout, in which
  // case nothing was added.
  [[nodiscard]] virtual bool AddSamplesFromPickle(PickleIterator* iter) = 0;

  // The Inconsistency bits of `samples` against this histogram; by
  // default none.
  virtual uint32_t FindCorruption(const HistogramSamples& samples) const;

  // All samples, logged and unlogged.
  virtual std::unique_ptr<HistogramSamples> SnapshotSamples() const = 0;
  // The samples recorded since the last delta, which become logged.
  virtual std::unique_ptr<HistogramSamples> SnapshotDelta() = 0;
  // The same without marking them logged, for a last report.
  virtual std::unique_ptr<HistogramSamples> SnapshotFinalDelta() const = 0;

  // Appends the text graph: a header line and one line per bucket.
  virtual void WriteAscii(std::string* output) const = 0;
  // The same two texts as the string members "header" (without its line
  // break) and "body" of a dictionary.
  virtual Value ToGraphDict() const = 0;

  // Fatal checks that find memory corruption before a snapshot; by default
  // nothing.
  virtual void ValidateHistogramContents() const;

  int32_t flags() const { return flags_.load(std::memory_order_relaxed); }
  void SetFlags(int32_t flags);
  void ClearFlags(int32_t flags);

  void AddBoolean(bool value);
  // Adds count / scale samples of `value`, the remainder rounded up or
  // down at random in proportion, so that many small counts add up to the
  // right total on average. `scale` must be positive.
  void AddScaled(Sample value, int count, int scale);
  void AddKilo(Sample value, int count);  // scale 1000
  void AddKiB(Sample value, int count);   // scale 1024
  // Whole milliseconds, truncated toward zero and saturated to 32 bits.
  void AddTimeMillisecondsGranularity(const TimeDelta& time);
  // Microseconds saturated to 32 bits, only with a high-resolution clock.
  void AddTimeMicrosecondsGranularity(const TimeDelta& time);

  // Writes the type (int32) and then the fields of the kind.
  void SerializeInfo(Pickle* pickle) const;

  // Appends the compact JSON document of the histogram.
  void WriteJSON(std::string* output, JSONVerbosityLevel verbosity) const;

  // A copy of `name` that lives as long as the process; equal texts give the
  // same pointer.
  static const char* GetPermanentName(const std::string& name);

 protected:
  virtual void SerializeInfoImpl(Pickle* pickle) const = 0;
  // The "params" member of the JSON document.
  virtual void GetParameters(DictionaryValue* params) const = 0;
  // The "count" and "sum" members and the non-empty buckets.
  virtual void GetCountAndBucketData(Count* count,
                                     int64_t* sum,
                                     ListValue* buckets) const = 0;

  // Runs the global sample callback and this name's callback, if any. Only
  // called while the recorder says some callback exists.
  void FindAndRunCallback(Sample sample) const;

  // The 73-character bar of a bucket `current_size` against the largest,
  // `max_size`.
  void WriteAsciiBucketGraph(double current_size,
                             double max_size,
                             std::string* output) const;
  // " (count = share%)", the share of `current` in the total count that
  // `scaled_sum` holds divided by 100.
  void WriteAsciiBucketValue(Count current,
                             double scaled_sum,
                             std::string* output) const;
  // The label of a bucket: its lower bound.
  std::string GetSimpleAsciiBucketRange(Sample sample) const;
  // The dictionary ToGraphDict returns.
  static Value MakeGraphDict(std::string header, std::string body);

 private:
  const char* const histogram_name_;
  // Changed by factories, the recorder and the snapshot manager while other
  // threads record and read it; atomic so that no change is lost.
  std::atomic<int32_t> flags_{0};
};

// The enumerator's name ("HISTOGRAM", ...), "UNKNOWN" for any other value.
std::string HistogramTypeToString(HistogramBase::HistogramType type);

// Reads a histogram's identity written by HistogramBase::SerializeInfo and
// returns the local histogram of that name and layout, created when needed;
// null when the pickle is malformed or names a kind or layout that does not
// match the local histogram of that name.
HistogramBase* DeserializeHistogramInfo(PickleIterator* iter);

namespace internal {

// `value` saturated to the 32-bit sample range.
constexpr HistogramBase::Sample SaturatedSample(int64_t value) {
  return static_cast<HistogramBase::Sample>(std::clamp<int64_t>(
      value, std::numeric_limits<HistogramBase::Sample>::min(),
      std::numeric_limits<HistogramBase::Sample>::max()));
}

}  // namespace internal

}  // namespace base

#endif  // BASE_METRICS_HISTOGRAM_BASE_H_
