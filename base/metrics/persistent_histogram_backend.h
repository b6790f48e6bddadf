// The seam between the histogram factories and persistent memory.
//
// When a process keeps its histograms in a persistent segment (shared with
// other processes or backed by a file), the factories build new histograms
// there instead of on the heap, and the statistics recorder imports the
// histograms that other processes created in it. The process-wide histogram
// allocator installs itself here when it is created:
//
//   internal::SetPersistentHistogramBackend(global_allocator);
//
// With no backend installed, as in a process that never creates one, every
// histogram lives on the heap.
#ifndef BASE_METRICS_PERSISTENT_HISTOGRAM_BACKEND_H_
#define BASE_METRICS_PERSISTENT_HISTOGRAM_BACKEND_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "base/metrics/histogram_base.h"

namespace base {

class BucketRanges;

namespace internal {

class PersistentHistogramBackend {
 public:
  // A new histogram of the kind whose samples live in the segment, not yet
  // registered, or null when the segment is full or damaged (the factory
  // then makes a heap histogram). `*reference` receives the record of the
  // histogram, to be finalized once registration has decided. Sparse
  // histograms pass no boundaries and 0 for minimum and maximum.
  virtual std::unique_ptr<HistogramBase> AllocateHistogram(
      HistogramBase::HistogramType type,
      const std::string& name,
      int minimum,
      int maximum,
      const BucketRanges* bucket_ranges,
      int32_t flags,
      uint32_t* reference) = 0;

  // Makes the record visible to other readers when the histogram became the
  // registered one of its name, or gives the record up when another won.
  virtual void FinalizeHistogram(uint32_t reference, bool registered) = 0;

  // Registers the histograms that others created in the segment since the
  // last import. Called without the recorder's lock held, since the import
  // itself registers histograms.
  virtual void ImportHistogramsToStatisticsRecorder() = 0;

 protected:
  // The backend is process-wide and never destroyed through this seam.
  ~PersistentHistogramBackend() = default;
};

// The installed backend, or null. Installed once at start-up, before
// histograms are made; `backend` must live until the process ends.
PersistentHistogramBackend* GetPersistentHistogramBackend();
void SetPersistentHistogramBackend(PersistentHistogramBackend* backend);

}  // namespace internal
}  // namespace base

#endif  // BASE_METRICS_PERSISTENT_HISTOGRAM_BACKEND_H_
