/*
 * Supplies the fixed boolean layout to the shared histogram machinery. Lookup by name and
 * unpickling both go through a temporary Factory, whose two overrides provide the boundaries and
 * the heap object for the inherited Build. PersistentCreate bypasses that factory and builds both
 * sample sets over storage the caller hands in.
 */
#include "base/metrics/boolean_histogram.h"

#include <utility>

#include "base/pickle.h"

namespace base {

class BooleanHistogram::Factory : public Histogram::Factory {
 public:
  // Minimum 1, maximum 2, 3 buckets: [0, 1) for false, [1, 2) for true, and [2, max) above them.
  Factory(const std::string& name, int32_t flags)
      : Histogram::Factory(name, BOOLEAN_HISTOGRAM, 1, 2, 3, flags) {}

 protected:
  std::unique_ptr<BucketRanges> CreateRanges() override {
    // Each bucket ends where the next begins, so 3 buckets take 4 boundaries.
    auto ranges = std::make_unique<BucketRanges>(3 + 1);
    LinearHistogram::InitializeBucketRanges(1, 2, ranges.get());
    return ranges;
  }

  std::unique_ptr<HistogramBase> HeapAlloc(
      const BucketRanges* ranges) override {
    // make_unique cannot reach the protected constructor. The name goes through GetPermanentName
    // because the histogram must not depend on a string held by the temporary factory.
    return std::unique_ptr<HistogramBase>(
        new BooleanHistogram(GetPermanentName(name_), ranges));
  }
};

// static
HistogramBase* BooleanHistogram::FactoryGet(const std::string& name,
                                            int32_t flags) {
  return Factory(name, flags).Build();
}

// static
HistogramBase* BooleanHistogram::FactoryGet(const char* name, int32_t flags) {
  return FactoryGet(std::string(name), flags);
}

// static
HistogramBase* BooleanHistogram::DeserializeInfoImpl(PickleIterator* iter) {
  PickledArguments args;
  if (!ReadHistogramArguments(iter, &args))
    return nullptr;
  // The layout is fixed: what the pickle says of it is not used.
  HistogramBase* histogram = Factory(args.name, args.flags).Build();
  // The checksum is the one layout fact from the pickle still used, so a sender with other
  // boundaries can be told apart.
  return MatchPickledChecksum(histogram, args.range_checksum);
}

// static
std::unique_ptr<HistogramBase> BooleanHistogram::PersistentCreate(
    const char* name,
    const BucketRanges* ranges,
    const DelayedPersistentAllocation& counts,
    const DelayedPersistentAllocation& logged_counts,
    HistogramSamples::Metadata* meta,
    HistogramSamples::Metadata* logged_meta) {
  // Unlogged samples come first, logged ones second; both parameters have the same type, so a swap
  // would still compile.
  return std::unique_ptr<HistogramBase>(new BooleanHistogram(
      name, MakePersistentSamples(name, ranges, meta, counts),
      MakePersistentSamples(name, ranges, logged_meta, logged_counts)));
}

BooleanHistogram::BooleanHistogram(const char* name, const BucketRanges* ranges)
    : LinearHistogram(name, ranges) {}

BooleanHistogram::BooleanHistogram(
    const char* name,
    std::unique_ptr<SampleVectorBase> unlogged_samples,
    std::unique_ptr<SampleVectorBase> logged_samples)
    : LinearHistogram(name,
                      std::move(unlogged_samples),
                      std::move(logged_samples)) {}

BooleanHistogram::~BooleanHistogram() = default;

HistogramBase::HistogramType BooleanHistogram::GetHistogramType() const {
  return BOOLEAN_HISTOGRAM;
}

}  // namespace base
