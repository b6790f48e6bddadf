// HistogramSnapshotManager: turns the state of a set of histograms into
// deltas for a reporting client.
//
// For each histogram it takes the samples recorded since the last report,
// checks them for corruption and inconsistency, and hands the good ones to
// the client's HistogramFlattener:
//
//   HistogramSnapshotManager manager(&uploader);
//   StatisticsRecorder::PrepareDeltas(/*include_persistent=*/true,
//                                     HistogramBase::kNoFlags,
//                                     HistogramBase::kZidTargeted, &manager);
//
// Damaged boundaries mean this process's memory was overwritten: the
// manager stops the process rather than report them. A redundant count out
// of step with the buckets comes from recording during the snapshot: that
// delta is dropped and the inconsistency remembered.
//
// One manager serves one pass at a time on one thread; a pass that starts
// while another runs (from the flattener, say) stops the process.
#ifndef BASE_METRICS_HISTOGRAM_SNAPSHOT_MANAGER_H_
#define BASE_METRICS_HISTOGRAM_SNAPSHOT_MANAGER_H_

#include <stdint.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace base {

class HistogramBase;
class HistogramFlattener;
class HistogramSamples;

class HistogramSnapshotManager {
 public:
  // `histogram_flattener` must outlive the manager.
  explicit HistogramSnapshotManager(HistogramFlattener* histogram_flattener);
  HistogramSnapshotManager(const HistogramSnapshotManager&) = delete;
  HistogramSnapshotManager& operator=(const HistogramSnapshotManager&) = delete;
  virtual ~HistogramSnapshotManager();

  // Sets `flags_to_set` on every histogram, then prepares the delta of each
  // that carries all of `required_flags`, in the given order.
  void PrepareDeltas(const std::vector<HistogramBase*>& histograms,
                     int32_t flags_to_set,
                     int32_t required_flags);

  // Reports the samples recorded since the last delta, which become logged.
  void PrepareDelta(HistogramBase* histogram);
  // Reports them without marking them logged, for a last report.
  void PrepareFinalDelta(const HistogramBase* histogram);

  // The count-inconsistency bits ever seen in the deltas of the histogram
  // with this name hash.
  uint32_t GetInconsistenciesForTesting(uint64_t name_hash) const;

 private:
  struct SampleInfo {
    uint32_t inconsistencies = 0;
  };

  void PrepareSamples(const HistogramBase* histogram,
                      std::unique_ptr<HistogramSamples> samples);

  HistogramFlattener* const histogram_flattener_;
  // One entry per histogram ever prepared, by name hash.
  std::map<uint64_t, SampleInfo> known_histograms_;
  // True while a preparation runs.
  std::atomic<bool> is_active_{false};
};

}  // namespace base

#endif  // BASE_METRICS_HISTOGRAM_SNAPSHOT_MANAGER_H_
