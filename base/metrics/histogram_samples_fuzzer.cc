// Samples read from arbitrary bytes into every kind of sample store:
// AddFromPickle must either merge the buckets or refuse them all and change
// nothing, and never crash, whatever minimum, maximum and count a bucket
// claims.
#include <stddef.h>
#include <stdint.h>

#include <limits>
#include <memory>
#include <vector>

#include "base/check.h"
#include "base/metrics/bucket_ranges.h"
#include "base/metrics/histogram.h"
#include "base/metrics/linear_histogram.h"
#include "base/metrics/sample_map.h"
#include "base/metrics/sample_vector.h"
#include "base/pickle.h"

namespace {

// The layouts stores are checked against: exponential, unit-width linear,
// and one bucket.
const std::vector<std::unique_ptr<base::BucketRanges>>& Layouts() {
  static const auto* layouts = [] {
    auto* out = new std::vector<std::unique_ptr<base::BucketRanges>>();
    out->push_back(std::make_unique<base::BucketRanges>(51));
    base::Histogram::InitializeBucketRanges(1, 10000, out->back().get());
    out->push_back(std::make_unique<base::BucketRanges>(12));
    base::LinearHistogram::InitializeBucketRanges(1, 10, out->back().get());
    out->push_back(std::make_unique<base::BucketRanges>(2));
    out->back()->set_range(1, std::numeric_limits<int32_t>::max());
    out->back()->ResetChecksum();
    return out;
  }();
  return *layouts;
}

// Every bucket of `samples`, with the sum and redundant count.
std::vector<int64_t> Contents(const base::HistogramSamples& samples) {
  std::vector<int64_t> contents = {samples.sum(), samples.redundant_count()};
  for (auto it = samples.Iterator(); !it->Done(); it->Next()) {
    base::HistogramSamples::Sample min;
    int64_t max;
    base::HistogramSamples::Count count;
    it->Get(&min, &max, &count);
    contents.insert(contents.end(), {min, max, count});
  }
  return contents;
}

void MergeInto(base::HistogramSamples* samples, const base::Pickle& pickle) {
  // Twice: once into an empty store, once into one that holds what the
  // first merge left (through the single-sample word or the counts).
  for (int round = 0; round < 2; ++round) {
    const std::vector<int64_t> before = Contents(*samples);
    base::PickleIterator iter(pickle);
    if (!samples->AddFromPickle(&iter))
      CHECK(before == Contents(*samples));
  }
  samples->TotalCount();
  base::Pickle out;
  samples->Serialize(&out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  base::Pickle pickle;
  pickle.WriteBytes(data, static_cast<int>(size));

  for (const auto& layout : Layouts()) {
    base::SampleVector vector(1, layout.get());
    MergeInto(&vector, pickle);
  }
  base::SampleMap map(1);
  MergeInto(&map, pickle);
  return 0;
}
