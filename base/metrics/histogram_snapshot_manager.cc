#include "base/metrics/histogram_snapshot_manager.h"

#include <utility>

#include "base/check.h"
#include "base/debug/alias.h"
#include "base/metrics/histogram.h"
#include "base/metrics/histogram_flattener.h"
#include "base/metrics/histogram_samples.h"

namespace base {

HistogramSnapshotManager::HistogramSnapshotManager(
    HistogramFlattener* histogram_flattener)
    : histogram_flattener_(histogram_flattener) {}

HistogramSnapshotManager::~HistogramSnapshotManager() = default;

void HistogramSnapshotManager::PrepareDeltas(
    const std::vector<HistogramBase*>& histograms,
    int32_t flags_to_set,
    int32_t required_flags) {
  for (HistogramBase* histogram : histograms) {
    histogram->SetFlags(flags_to_set);
    if ((histogram->flags() & required_flags) == required_flags)
      PrepareDelta(histogram);
  }
}

void HistogramSnapshotManager::PrepareDelta(HistogramBase* histogram) {
  histogram->ValidateHistogramContents();
  PrepareSamples(histogram, histogram->SnapshotDelta());
}

void HistogramSnapshotManager::PrepareFinalDelta(
    const HistogramBase* histogram) {
  histogram->ValidateHistogramContents();
  PrepareSamples(histogram, histogram->SnapshotFinalDelta());
}

uint32_t HistogramSnapshotManager::GetInconsistenciesForTesting(
    uint64_t name_hash) const {
  auto it = known_histograms_.find(name_hash);
  return it == known_histograms_.end() ? 0 : it->second.inconsistencies;
}

void HistogramSnapshotManager::PrepareSamples(
    const HistogramBase* histogram,
    std::unique_ptr<HistogramSamples> samples) {
  // Preparations must neither overlap nor nest: the map is not guarded.
  const bool was_active = is_active_.exchange(true, std::memory_order_acquire);
  CHECK(!was_active);

  SampleInfo* sample_info = &known_histograms_[histogram->name_hash()];

  const uint32_t corruption = histogram->FindCorruption(*samples);

  if (HistogramBase::BUCKET_ORDER_ERROR & corruption) {
    // Only a bucketed histogram reports disordered boundaries. Keep what a
    // crash dump needs to tell how they were damaged.
    const BucketRanges* ranges =
        static_cast<const Histogram*>(histogram)->bucket_ranges();
    uint32_t ranges_checksum = ranges->checksum();
    uint32_t ranges_calc_checksum = ranges->CalculateChecksum();
    int32_t flags = histogram->flags();
    debug::Alias(&ranges_checksum);
    debug::Alias(&ranges_calc_checksum);
    debug::Alias(&flags);
    // Disorder the checksum did not catch is worth telling apart.
    CHECK_NE(0U, HistogramBase::RANGE_CHECKSUM_ERROR & corruption);
    CHECK(false);
  }

  // The boundaries are this process's own memory: a checksum error means
  // it has been overwritten.
  CHECK_EQ(0U, HistogramBase::RANGE_CHECKSUM_ERROR & corruption);

  if (corruption == HistogramBase::NO_INCONSISTENCIES) {
    if (samples->TotalCount() > 0)
      histogram_flattener_->RecordDelta(*histogram, *samples);
  } else {
    // Only count inconsistencies remain: the delta is dropped, and the next
    // one starts after it.
    sample_info->inconsistencies |= corruption;
  }

  is_active_.store(false, std::memory_order_release);
}

}  // namespace base
