// StatisticsRecorder: the process-wide registry of histograms.
//
// It maps every histogram name to the one histogram of that name, keeps one
// BucketRanges object per distinct boundary set, holds the per-name and the
// global sample callbacks, the histogram providers that merge deltas from
// elsewhere and an optional record checker that vetoes names, and writes the
// text and JSON dumps of all histograms. Everything is static and works on
// the top recorder, made on first use and never destroyed.
//
// Tests stack a temporary recorder on top, so that the histograms a test
// makes are not seen by the next one:
//
//   std::unique_ptr<StatisticsRecorder> recorder =
//       StatisticsRecorder::CreateTemporaryForTesting();
//   ...   // histograms made here are forgotten with `recorder`
//
// One lock serialises every registry operation. Recording paths read only
// have_active_callbacks() and the global callback, both without the lock.
#ifndef BASE_METRICS_STATISTICS_RECORDER_H_
#define BASE_METRICS_STATISTICS_RECORDER_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/callback.h"
#include "base/memory/weak_ptr.h"
#include "base/metrics/histogram_base.h"
#include "base/strings/string_piece.h"
#include "base/thread_annotations.h"

namespace base {

class BucketRanges;
class HistogramSnapshotManager;

class StatisticsRecorder {
 public:
  // A source of histogram deltas recorded elsewhere, merged on request. The
  // recorder never deletes one.
  class HistogramProvider {
   public:
    virtual void MergeHistogramDeltas() = 0;

   protected:
    ~HistogramProvider() = default;
  };

  // Decides by name hash whether a new histogram may record.
  class RecordHistogramChecker {
   public:
    virtual ~RecordHistogramChecker() = default;
    virtual bool ShouldRecord(uint64_t histogram_hash) const = 0;
  };

  using OnSampleCallback = RepeatingCallback<void(HistogramBase::Sample)>;
  using GlobalSampleCallback = void (*)(const char* histogram_name,
                                        uint64_t name_hash,
                                        HistogramBase::Sample sample);
  using Histograms = std::vector<HistogramBase*>;

  StatisticsRecorder(const StatisticsRecorder&) = delete;
  StatisticsRecorder& operator=(const StatisticsRecorder&) = delete;
  // Makes the recorder that was on top before this one the top again.
  // Recorders go in the reverse order of their creation.
  ~StatisticsRecorder();

  // Registers `histogram`, taking ownership, and returns it; when another
  // object already holds its name, deletes `histogram` and returns that
  // one. Registering the registered object again returns it.
  static HistogramBase* RegisterOrDeleteDuplicate(HistogramBase* histogram);

  // The same for boundaries: returns the registered set equal to `ranges`,
  // which becomes it when there is none and is deleted otherwise.
  static const BucketRanges* RegisterOrDeleteDuplicateRanges(
      const BucketRanges* ranges);

  // The histogram of `name`, or null.
  static HistogramBase* FindHistogram(StringPiece name);

  // All histograms, in no particular order.
  static Histograms GetHistograms();
  static size_t GetHistogramCount();
  static std::vector<const BucketRanges*> GetBucketRanges();

  // Registers the histograms that other processes created in the persistent
  // segment, if there is one.
  static void ImportGlobalPersistentHistograms();

  // Ascending by name (strcmp); those whose name contains `query` (all for
  // an empty query); those without kPersistent.
  static Histograms Sort(Histograms histograms);
  static Histograms WithName(Histograms histograms, const std::string& query);
  static Histograms NonPersistent(Histograms histograms);

  // Appends the text graphs of the histograms whose name contains `query`,
  // by name, each followed by an empty line, under a title line.
  static void WriteGraph(const std::string& query, std::string* output);
  // {"histograms":[...]} with the JSON documents of all histograms by name.
  static std::string ToJSON(JSONVerbosityLevel verbosity);

  static void RegisterHistogramProvider(
      const WeakPtr<HistogramProvider>& provider);
  static std::vector<WeakPtr<HistogramProvider>> GetHistogramProviders();
  // Asks every provider still alive, in registration order, to merge its
  // deltas; called without the lock held.
  static void ImportProvidedHistograms();

  // Sets `flags_to_set` on every histogram (those with kPersistent only when
  // `include_persistent`) and hands those that carry all `required_flags`,
  // by name, to `snapshot_manager`.
  static void PrepareDeltas(bool include_persistent,
                            int32_t flags_to_set,
                            int32_t required_flags,
                            HistogramSnapshotManager* snapshot_manager);

  // Runs `callback` with every sample recorded under `name`, also into a
  // histogram made later. False, changing nothing, when the name has a
  // callback already.
  static bool SetCallback(const std::string& name,
                          const OnSampleCallback& callback);
  static void ClearCallback(const std::string& name);
  // A copy of the name's callback; null when there is none.
  static OnSampleCallback FindCallback(const std::string& name);
  // Runs `callback` (or nothing, for null) with every sample of every
  // histogram.
  static void SetGlobalSampleCallback(GlobalSampleCallback callback);
  static GlobalSampleCallback global_sample_callback() {
    return global_sample_callback_.load(std::memory_order_relaxed);
  }
  // Whether any callback exists: read on every sample without the lock, so
  // a change reaches recording threads eventually, not at once.
  static bool have_active_callbacks() {
    return have_active_callbacks_.load(std::memory_order_relaxed);
  }

  static void SetRecordChecker(
      std::unique_ptr<RecordHistogramChecker> record_checker);
  // The checker's answer; true without a checker.
  static bool ShouldRecordHistogram(uint64_t histogram_hash);

  // Removes the name's registration (the object stays valid), so that the
  // next factory call makes a fresh histogram.
  static void ForgetHistogramForTesting(StringPiece name);

  // A new recorder on top of the current one, empty, until it is destroyed.
  [[nodiscard]] static std::unique_ptr<StatisticsRecorder>
  CreateTemporaryForTesting();

  // At the process's orderly shutdown, dumps every histogram to the log as
  // one verbose message of level 1, when verbose logging of this file is on
  // at level 1 or more.
  static void InitLogOnShutdown();

 private:
  struct BucketRangesHash {
    size_t operator()(const BucketRanges* ranges) const;
  };
  struct BucketRangesEqual {
    bool operator()(const BucketRanges* a, const BucketRanges* b) const;
  };

  using HistogramMap = std::unordered_map<std::string_view, HistogramBase*>;
  using CallbackMap = std::unordered_map<std::string, OnSampleCallback>;
  using RangesMap = std::
      unordered_set<const BucketRanges*, BucketRangesHash, BucketRangesEqual>;

  StatisticsRecorder();

  // Makes the top recorder when there is none. Called with the lock held.
  static void EnsureGlobalRecorderWhileLocked();
  static void InitLogOnShutdownWhileLocked();
  static void UpdateHaveActiveCallbacksWhileLocked();
  static void DumpHistogramsToVlog(void* instance);

  HistogramMap histograms_;
  CallbackMap callbacks_;
  RangesMap ranges_;
  std::vector<WeakPtr<HistogramProvider>> providers_;
  std::unique_ptr<RecordHistogramChecker> record_checker_;
  StatisticsRecorder* const previous_;

  static std::atomic<bool> have_active_callbacks_;
  static std::atomic<GlobalSampleCallback> global_sample_callback_;
};

}  // namespace base

#endif  // BASE_METRICS_STATISTICS_RECORDER_H_
