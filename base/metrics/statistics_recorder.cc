/*
 * Implements the registry as a stack of recorders linked through previous_, with g_top as the one
 * that lookups, registrations and dumps use. Public calls take the one lock and create a recorder
 * if none exists; the helpers ending in WhileLocked expect the lock to be held already, since it
 * is not recursive. Anything that may register histograms, such as an import or a provider's
 * merge, therefore runs before the lock is taken or after it is released. Lists are copied out
 * under the lock and then sorted, filtered and written without it. Histograms and boundaries
 * dropped from a recorder are kept allocated, which keeps such copies valid.
 */
#include "base/metrics/statistics_recorder.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "base/at_exit.h"
#include "base/check.h"
#include "base/lazy_instance.h"
#include "base/logging.h"
#include "base/metrics/bucket_ranges.h"
#include "base/metrics/histogram.h"
#include "base/metrics/histogram_snapshot_manager.h"
#include "base/metrics/persistent_histogram_backend.h"
#include "base/synchronization/lock.h"

namespace base {

namespace {

// Guards every recorder, the top pointer and the shutdown flag. Created on
// first use and never destroyed, so that histograms may be recorded during
// static destruction.
LazyInstance<Lock> g_lock;

// The recorder every operation works on; null until first use.
StatisticsRecorder* g_top = nullptr;

// Whether the shutdown dump has been registered.
bool g_is_vlog_initialized = false;

// Histograms and boundaries that a recorder no longer lists: those of a
// destroyed temporary recorder, and forgotten ones. They are never freed,
// because callers may still hold pointers to them; listing them here keeps
// them reachable for the life of the process.
std::vector<const void*>* g_unlisted = nullptr;

// Needs the lock, as nothing else protects the vector or its creation on first use.
void KeepUnlistedWhileLocked(const void* object) {
  if (!g_unlisted)
    g_unlisted = new std::vector<const void*>();
  g_unlisted->push_back(object);
}

Lock& RecorderLock() {
  return g_lock.Get();
}

}  // namespace

// static
std::atomic<bool> StatisticsRecorder::have_active_callbacks_{false};
// static
std::atomic<StatisticsRecorder::GlobalSampleCallback>
    StatisticsRecorder::global_sample_callback_{nullptr};

// Relies on the checksum being up to date before the set is registered and unchanged while it is
// listed; otherwise an equal set lands in another hash bucket and is not found.
size_t StatisticsRecorder::BucketRangesHash::operator()(
    const BucketRanges* ranges) const {
  return ranges->checksum();
}

// Compares the boundaries rather than the pointers, so two separately built objects with the same
// layout count as one entry, and sets whose checksums merely collide stay apart.
bool StatisticsRecorder::BucketRangesEqual::operator()(
    const BucketRanges* a,
    const BucketRanges* b) const {
  return a->Equals(b);
}

// Runs with the lock held by whoever creates the recorder. previous_ is read from g_top before the
// body replaces it, which is what links the stack.
StatisticsRecorder::StatisticsRecorder() : previous_(g_top) {
  g_top = this;
  InitLogOnShutdownWhileLocked();
}

// Takes the lock itself, so a recorder must not be destroyed by code that holds it. The maps store
// plain pointers, so their destruction frees no histogram or boundary set.
StatisticsRecorder::~StatisticsRecorder() {
  AutoLock auto_lock(RecorderLock());
  CHECK_EQ(this, g_top) << "recorders go in reverse order of creation";
  for (const auto& entry : histograms_)
    KeepUnlistedWhileLocked(entry.second);
  for (const BucketRanges* ranges : ranges_)
    KeepUnlistedWhileLocked(ranges);
  // Has to come before the callback update, which looks at the callbacks of whatever is on top.
  // previous_ is null when a temporary recorder was the first one made; the next operation that
  // needs a recorder then creates one.
  g_top = previous_;
  // The callbacks of this recorder go with it.
  UpdateHaveActiveCallbacksWhileLocked();
}

// static
void StatisticsRecorder::EnsureGlobalRecorderWhileLocked() {
  if (g_top)
    return;
  // The constructor makes it the top; it is never destroyed.
  new StatisticsRecorder();
}

// static
HistogramBase* StatisticsRecorder::RegisterOrDeleteDuplicate(
    HistogramBase* histogram) {
  HistogramBase* registered;
  {
    // The inner scope releases the lock before a duplicate is deleted, so a destructor that
    // reaches the registry cannot deadlock.
    AutoLock auto_lock(RecorderLock());
    EnsureGlobalRecorderWhileLocked();
    const char* name = histogram->histogram_name();
    // One lookup serves both the test and the insertion, because operator[] adds a null slot for
    // an unknown name. The key is a view of the histogram's own name, so those characters must
    // outlive the entry. For a known name the key stays that of the first histogram, and deleting
    // the duplicate leaves it intact.
    HistogramBase*& slot = g_top->histograms_[name];
    if (slot) {
      // This may be `histogram` itself, registered a second time; the pointer comparison after the
      // scope then spares it.
      registered = slot;
    } else {
      slot = histogram;
      // A callback may have been set before its histogram existed. SetCallback() found nothing to
      // flag at that time, so the flag is set here.
      auto callback = g_top->callbacks_.find(name);
      if (callback != g_top->callbacks_.end()) {
        if (!callback->second.is_null())
          histogram->SetFlags(HistogramBase::kHasCallback);
        else
          histogram->ClearFlags(HistogramBase::kHasCallback);
      }
      return histogram;
    }
  }
  // Lost a race to another thread that built the same name, or a second
  // object of one name: deleted outside the lock.
  if (registered != histogram)
    delete histogram;
  return registered;
}

// static
const BucketRanges* StatisticsRecorder::RegisterOrDeleteDuplicateRanges(
    const BucketRanges* ranges) {
  const BucketRanges* registered;
  {
    AutoLock auto_lock(RecorderLock());
    EnsureGlobalRecorderWhileLocked();
    // insert() leaves the set alone when an equal element exists and returns that element, so
    // `registered` is either the older object or `ranges` itself.
    registered = *g_top->ranges_.insert(ranges).first;
  }
  // Equal pointers mean that the object was just added or was registered before; in both cases the
  // registry owns it and it must stay.
  if (registered != ranges)
    delete ranges;
  return registered;
}

// static
HistogramBase* StatisticsRecorder::FindHistogram(StringPiece name) {
  // The import registers histograms itself, so it runs before the lock is
  // taken.
  ImportGlobalPersistentHistograms();

  AutoLock auto_lock(RecorderLock());
  EnsureGlobalRecorderWhileLocked();
  auto it = g_top->histograms_.find(std::string_view(name));
  return it == g_top->histograms_.end() ? nullptr : it->second;
}

// static
StatisticsRecorder::Histograms StatisticsRecorder::GetHistograms() {
  // Runs ahead of the lock for the same reason as in FindHistogram().
  ImportGlobalPersistentHistograms();

  // A snapshot: histograms registered afterwards are missing from it, while those forgotten
  // afterwards remain usable through it.
  Histograms out;
  AutoLock auto_lock(RecorderLock());
  EnsureGlobalRecorderWhileLocked();
  out.reserve(g_top->histograms_.size());
  for (const auto& entry : g_top->histograms_)
    out.push_back(entry.second);
  return out;
}

// static
size_t StatisticsRecorder::GetHistogramCount() {
  // Does no import, unlike GetHistograms(), so the two can disagree while the persistent segment
  // holds histograms not yet registered here.
  AutoLock auto_lock(RecorderLock());
  EnsureGlobalRecorderWhileLocked();
  return g_top->histograms_.size();
}

// static
std::vector<const BucketRanges*> StatisticsRecorder::GetBucketRanges() {
  AutoLock auto_lock(RecorderLock());
  EnsureGlobalRecorderWhileLocked();
  return std::vector<const BucketRanges*>(g_top->ranges_.begin(),
                                          g_top->ranges_.end());
}

// static
void StatisticsRecorder::ImportGlobalPersistentHistograms() {
  internal::PersistentHistogramBackend* backend =
      internal::GetPersistentHistogramBackend();
  if (backend)
    backend->ImportHistogramsToStatisticsRecorder();
}

// static
StatisticsRecorder::Histograms StatisticsRecorder::Sort(Histograms histograms) {
  std::sort(histograms.begin(), histograms.end(),
            [](const HistogramBase* a, const HistogramBase* b) {
              // Byte order, so capitals precede small letters: "B" comes before "a".
              return strcmp(a->histogram_name(), b->histogram_name()) < 0;
            });
  return histograms;
}

// static
StatisticsRecorder::Histograms StatisticsRecorder::WithName(
    Histograms histograms,
    const std::string& query) {
  // An empty query keeps everything, as strstr finds "" in every name.
  histograms.erase(std::remove_if(histograms.begin(), histograms.end(),
                                  [&query](const HistogramBase* histogram) {
                                    // Case-sensitive and matched anywhere in the name: "match"
                                    // keeps "a.match" and drops "c.other". The histograms that
                                    // stay keep their relative order.
                                    return !strstr(histogram->histogram_name(),
                                                   query.c_str());
                                  }),
                   histograms.end());
  return histograms;
}

// static
StatisticsRecorder::Histograms StatisticsRecorder::NonPersistent(
    Histograms histograms) {
  histograms.erase(std::remove_if(histograms.begin(), histograms.end(),
                                  [](const HistogramBase* histogram) {
                                    return (histogram->flags() &
                                            HistogramBase::kPersistent) != 0;
                                  }),
                   histograms.end());
  return histograms;
}

// static
void StatisticsRecorder::WriteGraph(const std::string& query,
                                    std::string* output) {
  if (query.empty()) {
    output->append("Collections of all histograms\n");
  } else {
    output->append("Collections of histograms for ");
    output->append(query);
    output->append("\n");
  }
  // Works on a sorted copy with the lock released, so histograms may be registered and recorded
  // while the text is written.
  for (const HistogramBase* histogram :
       Sort(WithName(GetHistograms(), query))) {
    histogram->WriteAscii(output);
    // WriteAscii() ends its own last line, so this newline makes the empty line between graphs.
    output->append("\n");
  }
}

// static
std::string StatisticsRecorder::ToJSON(JSONVerbosityLevel verbosity) {
  std::string output = "{\"histograms\":[";
  // Empty for the first histogram and a comma from then on, which leaves no trailing comma and
  // gives {"histograms":[]} when there are none.
  const char* separator = "";
  for (const HistogramBase* histogram : Sort(GetHistograms())) {
    output.append(separator);
    histogram->WriteJSON(&output, verbosity);
    separator = ",";
  }
  output.append("]}");
  return output;
}

// static
void StatisticsRecorder::RegisterHistogramProvider(
    const WeakPtr<HistogramProvider>& provider) {
  AutoLock auto_lock(RecorderLock());
  EnsureGlobalRecorderWhileLocked();
  // The entry stays in the list after its provider is gone; ImportProvidedHistograms() skips it by
  // testing the weak pointer.
  g_top->providers_.push_back(provider);
}

// static
std::vector<WeakPtr<StatisticsRecorder::HistogramProvider>>
StatisticsRecorder::GetHistogramProviders() {
  AutoLock auto_lock(RecorderLock());
  EnsureGlobalRecorderWhileLocked();
  return g_top->providers_;
}

// static
void StatisticsRecorder::ImportProvidedHistograms() {
  // Merging registers and records histograms, which takes the lock.
  for (const WeakPtr<HistogramProvider>& provider : GetHistogramProviders()) {
    // Tested right before the call, since a merge run earlier in this loop may have destroyed a
    // later provider.
    if (provider)
      provider->MergeHistogramDeltas();
  }
}

// static
void StatisticsRecorder::PrepareDeltas(
    bool include_persistent,
    int32_t flags_to_set,
    int32_t required_flags,
    HistogramSnapshotManager* snapshot_manager) {
  // Persistent histograms are filtered out before the snapshot manager sees the list, so when
  // excluded they do not receive `flags_to_set` either.
  Histograms histograms = GetHistograms();
  if (!include_persistent)
    histograms = NonPersistent(std::move(histograms));
  snapshot_manager->PrepareDeltas(Sort(std::move(histograms)), flags_to_set,
                                  required_flags);
}

// static
bool StatisticsRecorder::SetCallback(const std::string& name,
                                     const OnSampleCallback& callback) {
  AutoLock auto_lock(RecorderLock());
  EnsureGlobalRecorderWhileLocked();
  // emplace() does not overwrite, so the first callback of a name stays until ClearCallback()
  // removes it.
  if (!g_top->callbacks_.emplace(name, callback).second)
    return false;
  // Only a histogram that exists already is flagged here; one made later is handled by
  // RegisterOrDeleteDuplicate().
  auto it = g_top->histograms_.find(name);
  if (it != g_top->histograms_.end())
    it->second->SetFlags(HistogramBase::kHasCallback);
  UpdateHaveActiveCallbacksWhileLocked();
  return true;
}

// static
void StatisticsRecorder::ClearCallback(const std::string& name) {
  AutoLock auto_lock(RecorderLock());
  EnsureGlobalRecorderWhileLocked();
  // Erasing an unknown name does nothing, so clearing twice is harmless.
  g_top->callbacks_.erase(name);
  auto it = g_top->histograms_.find(name);
  if (it != g_top->histograms_.end())
    it->second->ClearFlags(HistogramBase::kHasCallback);
  UpdateHaveActiveCallbacksWhileLocked();
}

// static
StatisticsRecorder::OnSampleCallback StatisticsRecorder::FindCallback(
    const std::string& name) {
  AutoLock auto_lock(RecorderLock());
  EnsureGlobalRecorderWhileLocked();
  auto it = g_top->callbacks_.find(name);
  // Returns a copy so that the caller can run it without the lock. Null is a normal answer even
  // for a histogram seen with kHasCallback, because ClearCallback() may have run in between.
  return it == g_top->callbacks_.end() ? OnSampleCallback() : it->second;
}

// static
void StatisticsRecorder::SetGlobalSampleCallback(
    GlobalSampleCallback callback) {
  AutoLock auto_lock(RecorderLock());
  EnsureGlobalRecorderWhileLocked();
  // This pointer belongs to no recorder: it stays in force when a temporary recorder is stacked or
  // destroyed, until another call replaces it.
  global_sample_callback_.exchange(callback, std::memory_order_relaxed);
  UpdateHaveActiveCallbacksWhileLocked();
}

// static
void StatisticsRecorder::SetRecordChecker(
    std::unique_ptr<RecordHistogramChecker> record_checker) {
  // Declared before the lock so that it is destroyed after the lock is released; the old checker's
  // destructor thus runs unlocked.
  std::unique_ptr<RecordHistogramChecker> previous;
  AutoLock auto_lock(RecorderLock());
  EnsureGlobalRecorderWhileLocked();
  previous = std::move(g_top->record_checker_);
  g_top->record_checker_ = std::move(record_checker);
}

// static
bool StatisticsRecorder::ShouldRecordHistogram(uint64_t histogram_hash) {
  AutoLock auto_lock(RecorderLock());
  EnsureGlobalRecorderWhileLocked();
  // The checker runs with the lock held, so its ShouldRecord() must not call back into
  // StatisticsRecorder.
  return !g_top->record_checker_ ||
         g_top->record_checker_->ShouldRecord(histogram_hash);
}

// static
void StatisticsRecorder::ForgetHistogramForTesting(StringPiece name) {
  AutoLock auto_lock(RecorderLock());
  EnsureGlobalRecorderWhileLocked();
  auto it = g_top->histograms_.find(std::string_view(name));
  if (it == g_top->histograms_.end())
    return;
  HistogramBase* histogram = it->second;
  // Only the histogram's entry goes. A callback under the name stays, and the next histogram of
  // that name is flagged for it on registration.
  g_top->histograms_.erase(it);
  KeepUnlistedWhileLocked(histogram);
  // Sparse histograms are not of class Histogram and have no boundaries, so they must leave before
  // the cast below.
  if (histogram->GetHistogramType() == HistogramBase::SPARSE_HISTOGRAM)
    return;
  // A later histogram with these boundaries stores a fresh copy of them in
  // the persistent segment rather than pointing at this one's.
  static_cast<const Histogram*>(histogram)
      ->bucket_ranges()
      ->set_persistent_reference(0);
}

// static
std::unique_ptr<StatisticsRecorder>
StatisticsRecorder::CreateTemporaryForTesting() {
  AutoLock auto_lock(RecorderLock());
  // The constructor is private, out of reach of std::make_unique. No recorder is created
  // underneath first, so previous_ may be null.
  return std::unique_ptr<StatisticsRecorder>(new StatisticsRecorder());
}

// static
void StatisticsRecorder::InitLogOnShutdown() {
  AutoLock auto_lock(RecorderLock());
  EnsureGlobalRecorderWhileLocked();
  // Usually a repeat of what the constructor did. It matters when verbose logging was off then and
  // has been turned on since.
  InitLogOnShutdownWhileLocked();
}

// static
void StatisticsRecorder::InitLogOnShutdownWhileLocked() {
  // The flag is never reset, so the dump is registered at most once per process, however many
  // recorders are made.
  if (!g_is_vlog_initialized && VLOG_IS_ON(1)) {
    g_is_vlog_initialized = true;
    AtExitManager::RegisterCallback(&DumpHistogramsToVlog, nullptr);
  }
}

// static
void StatisticsRecorder::UpdateHaveActiveCallbacksWhileLocked() {
  // Counts just the top recorder's callbacks; those of a recorder below are left out until it is
  // the top again. Has to run after each change to the callbacks or to g_top.
  const bool active = global_sample_callback_.load(std::memory_order_relaxed) ||
                      (g_top && !g_top->callbacks_.empty());
  have_active_callbacks_.store(active, std::memory_order_relaxed);
}

// static
void StatisticsRecorder::DumpHistogramsToVlog(void* instance) {
  std::string output;
  // WriteGraph() takes the lock for itself, so the exit callback must be run without it.
  WriteGraph(std::string(), &output);
  VLOG(1) << output;
}

}  // namespace base
