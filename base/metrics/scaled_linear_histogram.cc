#include "base/metrics/scaled_linear_histogram.h"

#include <algorithm>

#include "base/check.h"
#include "base/metrics/linear_histogram.h"

namespace base {

ScaledLinearHistogram::ScaledLinearHistogram(const char* name,
                                             Sample minimum,
                                             Sample maximum,
                                             uint32_t bucket_count,
                                             int32_t scale,
                                             int32_t flags)
    : histogram_(LinearHistogram::FactoryGetByCString(name,
                                                      minimum,
                                                      maximum,
                                                      bucket_count,
                                                      flags)),
      scale_(scale),
      bucket_count_(
          histogram_->GetHistogramType() == HistogramBase::LINEAR_HISTOGRAM
              ? static_cast<LinearHistogram*>(histogram_)->bucket_count()
              : 0) {
  CHECK(static_cast<Sample>(bucket_count) == maximum - minimum + 2)
      << " ScaledLinearHistogram requires buckets of size 1";
  // Dividing by 0, or by a negative scale, has no meaning.
  CHECK_GT(scale, 0);
  if (bucket_count_ == 0)
    return;
  // The factory may have raised a minimum below 1; the layout it built is
  // what the buckets follow.
  minimum_ = static_cast<LinearHistogram*>(histogram_)->declared_min();
  remainders_ = std::make_unique<std::atomic<int32_t>[]>(bucket_count_);
}

ScaledLinearHistogram::~ScaledLinearHistogram() = default;

void ScaledLinearHistogram::AddScaledCount(Sample value, int count) {
  if (count < 1)
    return;
  if (!remainders_)
    return;

  // The value's own bucket: bucket 0 below the minimum, one bucket per value
  // up to the last, which holds everything from the maximum up.
  size_t index = 0;
  if (value >= minimum_) {
    const int64_t offset = static_cast<int64_t>(value) - minimum_ + 1;
    index = static_cast<size_t>(
        std::min<int64_t>(offset, static_cast<int64_t>(bucket_count_) - 1));
  }

  int scaled_count = count / scale_;
  const int remainder = count % scale_;
  if (remainder > 0) {
    const int32_t accumulated =
        remainders_[index].fetch_add(remainder, std::memory_order_relaxed) +
        remainder;
    // Round up at half the scale and charge the whole scale to the
    // remainder, so the long-run total stays true.
    if (accumulated >= scale_ / 2) {
      remainders_[index].fetch_sub(scale_, std::memory_order_relaxed);
      ++scaled_count;
    }
  }
  if (scaled_count > 0)
    histogram_->AddCount(value, scaled_count);
}

}  // namespace base
