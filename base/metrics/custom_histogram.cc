/*
 * Builds histograms whose bucket boundaries the caller lists instead of giving a minimum, a
 * maximum and a count. Lookup by name and unpickling both validate the list, and then the Factory
 * completes, sorts and deduplicates it. Pickling sends the common arguments and the inner
 * boundaries, which the reader takes back in that order. PersistentCreate skips these steps and
 * uses the ranges and storage it is given.
 */
#include "base/metrics/custom_histogram.h"

#include <algorithm>
#include <utility>

#include "base/check.h"
#include "base/pickle.h"

namespace base {

class CustomHistogram::Factory : public Histogram::Factory {
 public:
  // Minimum, maximum and bucket count are passed as 0, since the layout comes from the list alone.
  Factory(const std::string& name,
          const std::vector<Sample>* custom_ranges,
          int32_t flags)
      : Histogram::Factory(name, CUSTOM_HISTOGRAM, 0, 0, 0, flags),
        custom_ranges_(custom_ranges) {}

 protected:
  std::unique_ptr<BucketRanges> CreateRanges() override {
    // Works on a copy, as the caller's list is const. {5, 1, 5} ends up as 0, 1, 5, max: four
    // boundaries, three buckets.
    std::vector<Sample> ranges = *custom_ranges_;
    ranges.push_back(0);
    ranges.push_back(kSampleType_MAX);
    std::sort(ranges.begin(), ranges.end());
    // std::unique drops only neighbouring duplicates, so the sort has to come first. This also
    // absorbs a 0 the caller listed.
    ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());

    auto bucket_ranges = std::make_unique<BucketRanges>(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i)
      bucket_ranges->set_range(i, ranges[i]);
    // Has to follow the last set_range, or the stored checksum would not match the boundaries.
    bucket_ranges->ResetChecksum();
    return bucket_ranges;
  }

  std::unique_ptr<HistogramBase> HeapAlloc(
      const BucketRanges* ranges) override {
    return std::unique_ptr<HistogramBase>(
        new CustomHistogram(GetPermanentName(name_), ranges));
  }

 private:
  // Not owned: the list must outlive Build, which holds here because each factory is a temporary
  // used within one statement.
  const std::vector<Sample>* const custom_ranges_;
};

// static
HistogramBase* CustomHistogram::FactoryGet(
    const std::string& name,
    const std::vector<Sample>& custom_ranges,
    int32_t flags) {
  CHECK(ValidateCustomRanges(custom_ranges));
  return Factory(name, &custom_ranges, flags).Build();
}

// static
HistogramBase* CustomHistogram::FactoryGet(
    const char* name,
    const std::vector<Sample>& custom_ranges,
    int32_t flags) {
  return FactoryGet(std::string(name), custom_ranges, flags);
}

// static
bool CustomHistogram::ValidateCustomRanges(
    const std::vector<Sample>& custom_ranges) {
  // Zeros are accepted but do not count: {0} or an empty list would leave a single bucket from 0
  // to the maximum.
  bool has_valid_range = false;
  for (Sample sample : custom_ranges) {
    if (sample < 0 || sample > kSampleType_MAX - 1)
      return false;
    if (sample != 0)
      has_valid_range = true;
  }
  return has_valid_range;
}

// static
std::vector<HistogramBase::Sample> CustomHistogram::RangesForEnumValues(
    span<const Sample> values) {
  std::vector<Sample> all_values;
  for (Sample value : values) {
    // Value and successor bound a bucket for the value alone. {1, 2, 5} gives 1, 2, 2, 3, 5, 6,
    // from which the factory makes 0, 1, 2, 3, 5, 6, max; 3 and 4 share a bucket.
    all_values.push_back(value);
    // Wraps for the largest value, which validation then refuses, rather
    // than overflow.
    all_values.push_back(
        static_cast<Sample>(static_cast<uint32_t>(value) + 1u));
  }
  return all_values;
}

// static
HistogramBase* CustomHistogram::DeserializeInfoImpl(PickleIterator* iter) {
  PickledArguments args;
  if (!ReadHistogramArguments(iter, &args))
    return nullptr;

  // The inner boundaries; 0 and the maximum are implied.
  std::vector<Sample> sample_ranges(args.bucket_count - 1);
  // n buckets have n + 1 boundaries, two of them not sent, so n - 1 are read; a pickle that ends
  // early gives null.
  for (Sample& boundary : sample_ranges) {
    if (!iter->ReadInt(&boundary))
      return nullptr;
  }
  // Checked here: the factory's own check is fatal, fit for a local
  // caller's mistake but not for another process's bytes.
  if (!ValidateCustomRanges(sample_ranges))
    return nullptr;

  HistogramBase* histogram =
      Factory(args.name, &sample_ranges, args.flags).Build();
  return MatchPickledChecksum(histogram, args.range_checksum);
}

// static
std::unique_ptr<HistogramBase> CustomHistogram::PersistentCreate(
    const char* name,
    const BucketRanges* ranges,
    const DelayedPersistentAllocation& counts,
    const DelayedPersistentAllocation& logged_counts,
    HistogramSamples::Metadata* meta,
    HistogramSamples::Metadata* logged_meta) {
  return std::unique_ptr<HistogramBase>(new CustomHistogram(
      name, MakePersistentSamples(name, ranges, meta, counts),
      MakePersistentSamples(name, ranges, logged_meta, logged_counts)));
}

CustomHistogram::CustomHistogram(const char* name, const BucketRanges* ranges)
    : Histogram(name, ranges) {}

CustomHistogram::CustomHistogram(
    const char* name,
    std::unique_ptr<SampleVectorBase> unlogged_samples,
    std::unique_ptr<SampleVectorBase> logged_samples)
    : Histogram(name, std::move(unlogged_samples), std::move(logged_samples)) {}

CustomHistogram::~CustomHistogram() = default;

HistogramBase::HistogramType CustomHistogram::GetHistogramType() const {
  return CUSTOM_HISTOGRAM;
}

void CustomHistogram::SerializeInfoImpl(Pickle* pickle) const {
  // The common arguments go first because the reader needs the bucket count to know how many
  // boundaries follow. For 0, 1, 5, max the count is 3 and the loop writes 1 and 5.
  Histogram::SerializeInfoImpl(pickle);
  // Boundaries 1 to n - 2: 0 and the maximum are implied.
  for (size_t i = 1; i < bucket_ranges()->bucket_count(); ++i)
    pickle->WriteInt(bucket_ranges()->range(i));
}

double CustomHistogram::GetBucketSize(Count current, size_t index) const {
  // The plain count, whatever the index: the width of a bucket does not scale it.
  return current;
}

}  // namespace base
