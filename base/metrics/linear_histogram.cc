/*
 * Builds histograms whose inner buckets are evenly spaced, and prints them with optional labels.
 * The static getters all end in FactoryGetWithRangeDescription, which settles the layout and gives
 * it to Factory; the Build that Factory inherits uses the overrides here for the boundaries, the
 * object and its labels. DeserializeInfoImpl takes the same steps with pickled arguments, so that
 * equal arguments lead to equal boundaries, and then has the checksum compared. PersistentCreate
 * instead wraps boundaries and counts that already have a place elsewhere. The label map is filled
 * during creation and afterwards only read, by the text output methods.
 */
#include "base/metrics/linear_histogram.h"

#include <utility>

#include "base/metrics/dummy_histogram.h"
#include "base/pickle.h"

namespace base {

// Supplies the linear parts of histogram creation. It lives as a temporary for the length of one
// Build call, so nothing in the finished histogram may point into it.
class LinearHistogram::Factory : public Histogram::Factory {
 public:
  Factory(const std::string& name,
          Sample minimum,
          Sample maximum,
          size_t bucket_count,
          int32_t flags,
          const DescriptionPair* descriptions)
      : Histogram::Factory(name,
                           LINEAR_HISTOGRAM,
                           minimum,
                           maximum,
                           bucket_count,
                           flags),
        descriptions_(descriptions) {}

 protected:
  std::unique_ptr<BucketRanges> CreateRanges() override {
    // N buckets need N + 1 boundaries, as the last bucket needs an upper end.
    auto ranges = std::make_unique<BucketRanges>(bucket_count_ + 1);
    LinearHistogram::InitializeBucketRanges(minimum_, maximum_, ranges.get());
    return ranges;
  }

  std::unique_ptr<HistogramBase> HeapAlloc(
      const BucketRanges* ranges) override {
    // The histogram takes its name as a bare pointer, while `name_` dies with the factory, hence
    // the permanent name. Plain `new` is used because make_unique cannot reach the protected
    // constructor.
    return std::unique_ptr<HistogramBase>(
        new LinearHistogram(GetPermanentName(name_), ranges));
  }

  void FillHistogram(HistogramBase* base_histogram) override {
    // The dummy is not a LinearHistogram, so the cast below would be invalid for it.
    if (!descriptions_ ||
        base_histogram->GetHistogramType() == DUMMY_HISTOGRAM) {
      return;
    }
    LinearHistogram* histogram = static_cast<LinearHistogram*>(base_histogram);
    // A later pair for the same sample replaces an earlier one.
    for (size_t i = 0; descriptions_[i].description; ++i) {
      histogram->bucket_description_[descriptions_[i].sample] =
          descriptions_[i].description;
    }
  }

 private:
  // Borrowed from the caller, may be null, and read only in FillHistogram, up to the entry with a
  // null description. The map keeps strings of its own.
  const DescriptionPair* const descriptions_;
};

namespace {

// A one-value enumeration (maximum 1, 2 buckets) would have no bucket of its
// own besides underflow and overflow.
void WidenSingleValueLayout(HistogramBase::Sample* maximum,
                            size_t* bucket_count) {
  // Two buckets would also make the divisor `bucket_count - 2` in InitializeBucketRanges zero.
  if (*maximum == 1 && *bucket_count == 2) {
    *maximum = 2;
    *bucket_count = 3;
  }
}

}  // namespace

// static
HistogramBase* LinearHistogram::FactoryGet(const std::string& name,
                                           Sample minimum,
                                           Sample maximum,
                                           size_t bucket_count,
                                           int32_t flags) {
  return FactoryGetWithRangeDescription(name, minimum, maximum, bucket_count,
                                        flags, nullptr);
}

// static
HistogramBase* LinearHistogram::FactoryGetByCString(const char* name,
                                                    Sample minimum,
                                                    Sample maximum,
                                                    size_t bucket_count,
                                                    int32_t flags) {
  return FactoryGet(std::string(name), minimum, maximum, bucket_count, flags);
}

// static
HistogramBase* LinearHistogram::FactoryTimeGet(const std::string& name,
                                               TimeDelta minimum,
                                               TimeDelta maximum,
                                               size_t bucket_count,
                                               int32_t flags) {
  // Saturating keeps long times from wrapping: 100 days are 8,640,000,000 ms, which becomes the
  // largest 32-bit value and not some smaller or negative one.
  return FactoryGet(name, internal::SaturatedSample(minimum.InMilliseconds()),
                    internal::SaturatedSample(maximum.InMilliseconds()),
                    bucket_count, flags);
}

// static
HistogramBase* LinearHistogram::FactoryTimeGet(const char* name,
                                               TimeDelta minimum,
                                               TimeDelta maximum,
                                               size_t bucket_count,
                                               int32_t flags) {
  return FactoryTimeGet(std::string(name), minimum, maximum, bucket_count,
                        flags);
}

// static
HistogramBase* LinearHistogram::FactoryGetWithRangeDescription(
    const std::string& name,
    Sample minimum,
    Sample maximum,
    size_t bucket_count,
    int32_t flags,
    const DescriptionPair descriptions[]) {
  // Widening comes before the inspection, so that a one-value enumeration is judged by its widened
  // layout. A repeated request is widened alike and so matches the histogram made first.
  WidenSingleValueLayout(&maximum, &bucket_count);
  // The arguments go in by pointer because they may be adjusted; a maximum of 2^31 - 1, for
  // example, comes back one lower. The factory must get the adjusted values.
  InspectConstructionArguments(name, &minimum, &maximum, &bucket_count);
  return Factory(name, minimum, maximum, bucket_count, flags, descriptions)
      .Build();
}

// static
void LinearHistogram::InitializeBucketRanges(Sample minimum,
                                             Sample maximum,
                                             BucketRanges* ranges) {
  // Doubles, because a bound times a bucket index can exceed 32 bits.
  const double min = minimum;
  const double max = maximum;
  const size_t bucket_count = ranges->bucket_count();
  // Boundary 0 keeps its zero and starts the underflow bucket. At least three buckets are needed,
  // or the division below has no valid divisor.
  for (size_t i = 1; i < bucket_count; ++i) {
    // A weighted mean that gives `minimum` at i = 1 and `maximum` at the last i. For 1 to 100 in 6
    // buckets, i = 2 gives (1 * 3 + 100 * 1) / 4 = 25.75, and adding 0.5 before the cut rounds it
    // to 26.
    const double linear_range =
        (min * (bucket_count - 1 - i) + max * (i - 1)) / (bucket_count - 2);
    ranges->set_range(i, static_cast<Sample>(linear_range + 0.5));
  }
  ranges->set_range(bucket_count, kSampleType_MAX);
  // Must follow the last set_range, since the checksum covers the boundaries.
  ranges->ResetChecksum();
}

// static
HistogramBase* LinearHistogram::DeserializeInfoImpl(PickleIterator* iter) {
  PickledArguments args;
  if (!ReadHistogramArguments(iter, &args))
    return nullptr;
  // The same two steps as in FactoryGetWithRangeDescription, in the same order; a difference here
  // would give other boundaries than the direct call makes from these arguments.
  WidenSingleValueLayout(&args.declared_max, &args.bucket_count);
  InspectConstructionArguments(args.name, &args.declared_min,
                               &args.declared_max, &args.bucket_count);
  HistogramBase* histogram =
      Factory(args.name, args.declared_min, args.declared_max,
              args.bucket_count, args.flags, nullptr)
          .Build();
  // The boundaries were computed afresh from the arguments, so the pickled checksum is what can
  // reveal a sender with another layout.
  return MatchPickledChecksum(histogram, args.range_checksum);
}

LinearHistogram::LinearHistogram(const char* name, const BucketRanges* ranges)
    : Histogram(name, ranges) {}

LinearHistogram::LinearHistogram(
    const char* name,
    std::unique_ptr<SampleVectorBase> unlogged_samples,
    std::unique_ptr<SampleVectorBase> logged_samples)
    : Histogram(name, std::move(unlogged_samples), std::move(logged_samples)) {}

// static
std::unique_ptr<HistogramBase> LinearHistogram::PersistentCreate(
    const char* name,
    Sample minimum,
    Sample maximum,
    const BucketRanges* ranges,
    const DelayedPersistentAllocation& counts,
    const DelayedPersistentAllocation& logged_counts,
    HistogramSamples::Metadata* meta,
    HistogramSamples::Metadata* logged_meta) {
  // Both sample sets share `ranges`, but each has its own metadata and counts. The unlogged set
  // goes first, as the constructor expects; swapping them would still compile.
  return std::unique_ptr<HistogramBase>(new LinearHistogram(
      name, MakePersistentSamples(name, ranges, meta, counts),
      MakePersistentSamples(name, ranges, logged_meta, logged_counts)));
}

LinearHistogram::~LinearHistogram() = default;

HistogramBase::HistogramType LinearHistogram::GetHistogramType() const {
  return LINEAR_HISTOGRAM;
}

bool LinearHistogram::PrintEmptyBucket(size_t index) const {
  return bucket_description_.find(ranges(index)) == bucket_description_.end();
}

double LinearHistogram::GetBucketSize(Count current, size_t index) const {
  // The width is a double so that the quotient keeps its fraction: 10 samples in the bucket from
  // 34 to 67 give 10 / 33, about 0.3, where integers would give 0. The boundaries must rise
  // strictly, or the width is zero.
  const double bucket_width = static_cast<double>(ranges(index + 1)) -
                              static_cast<double>(ranges(index));
  return current / bucket_width;
}

std::string LinearHistogram::GetAsciiBucketRange(size_t index) const {
  // The label is found by the exact lower bound. With boundaries 1, 34 and 67, a description for
  // sample 40 is stored but never shown.
  auto it = bucket_description_.find(ranges(index));
  if (it == bucket_description_.end())
    return Histogram::GetAsciiBucketRange(index);
  return it->second;
}

}  // namespace base
