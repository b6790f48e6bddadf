/*
 * Records each value as its own bucket in two sample stores, unlogged and logged, both guarded by
 * one lock. New samples enter the unlogged store; SnapshotDelta moves them to the logged one, and
 * SnapshotSamples adds the two together. The factory looks a name up in the registry first and
 * otherwise builds a histogram, in the persistent segment if it can and on the heap if not, then
 * registers it. The text and graph writers work from a snapshot, so formatting runs without the
 * lock.
 */
#include "base/metrics/sparse_histogram.h"

#include <algorithm>
#include <utility>

#include "base/check.h"
#include "base/metrics/dummy_histogram.h"
#include "base/metrics/histogram_functions.h"
#include "base/metrics/metrics_hashes.h"
#include "base/metrics/persistent_histogram_backend.h"
#include "base/metrics/persistent_sample_map.h"
#include "base/metrics/sample_map.h"
#include "base/metrics/statistics_recorder.h"
#include "base/pickle.h"
#include "base/strings/stringprintf.h"
#include "base/values.h"

namespace base {

// static
HistogramBase* SparseHistogram::FactoryGet(const std::string& name,
                                           int32_t flags) {
  // The veto is asked only for names not yet registered; a histogram that exists is returned
  // whatever the veto would say, and `flags` then has no effect on it.
  HistogramBase* histogram = StatisticsRecorder::FindHistogram(name);
  if (!histogram) {
    if (!StatisticsRecorder::ShouldRecordHistogram(HashMetricName(name)))
      return DummyHistogram::GetInstance();

    std::unique_ptr<HistogramBase> tentative_histogram;
    uint32_t histogram_ref = 0;
    internal::PersistentHistogramBackend* backend =
        internal::GetPersistentHistogramBackend();
    // A sparse histogram has no layout, hence the zeros and the null ranges.
    if (backend) {
      tentative_histogram = backend->AllocateHistogram(
          SPARSE_HISTOGRAM, name, 0, 0, nullptr, flags, &histogram_ref);
    }
    // Reached without a backend and also when the backend gave no histogram. kPersistent is
    // cleared because these samples live on the heap, and the kind check below relies on that flag
    // to recognise persistent histograms.
    if (!tentative_histogram) {
      tentative_histogram = std::unique_ptr<HistogramBase>(
          new SparseHistogram(GetPermanentName(name)));
      tentative_histogram->SetFlags(flags & ~kPersistent);
    }

    // Another thread may register the name first, in which case the tentative histogram is
    // deleted. This pointer is therefore kept only for comparison and must not be dereferenced
    // after registration.
    const HistogramBase* tentative = tentative_histogram.get();
    histogram = StatisticsRecorder::RegisterOrDeleteDuplicate(
        tentative_histogram.release());
    // The reference is nonzero only if the backend made a record, so `backend` is not null here.
    // The second argument tells it whether that record's histogram is the one registered.
    if (histogram_ref)
      backend->FinalizeHistogram(histogram_ref, histogram == tentative);
  }
  // This has to come before the fatal check below, which is left for a kind mismatch with a
  // histogram made in this process.
  if (histogram->GetHistogramType() != SPARSE_HISTOGRAM &&
      (histogram->flags() & kPersistent)) {
    // Imported from a persistent segment, where another process (or a
    // damaged record) gave the name another kind: not this caller's
    // mistake, and no reason to end the process.
    ZidHistogramSparse("Histogram.MismatchedConstructionArguments",
                       static_cast<Sample>(HashMetricName(name)));
    return DummyHistogram::GetInstance();
  }
  CHECK_EQ(SPARSE_HISTOGRAM, histogram->GetHistogramType());
  return histogram;
}

// static
HistogramBase* SparseHistogram::FactoryGet(const char* name, int32_t flags) {
  return FactoryGet(std::string(name), flags);
}

// static
HistogramBase* SparseHistogram::DeserializeInfoImpl(PickleIterator* iter) {
  std::string histogram_name;
  int flags;
  // Same order as SerializeInfoImpl writes them; a truncated pickle gives null before anything is
  // looked up or created.
  if (!iter->ReadString(&histogram_name) || !iter->ReadInt(&flags))
    return nullptr;
  flags &= ~kFromIpcSource;
  // Another process's description must not reach the fatal check that a
  // local caller's mistake deserves.
  HistogramBase* existing = StatisticsRecorder::FindHistogram(histogram_name);
  if (existing && existing->GetHistogramType() != SPARSE_HISTOGRAM)
    return nullptr;
  return FactoryGet(histogram_name, flags);
}

// static
std::unique_ptr<HistogramBase> SparseHistogram::PersistentCreate(
    PersistentHistogramAllocator* allocator,
    const char* name,
    HistogramSamples::Metadata* meta,
    HistogramSamples::Metadata* logged_meta) {
  // Both maps use the same allocator, so the logged one takes id + 1 to keep its values distinct
  // from the unlogged ones.
  const uint64_t id = HashMetricName(name);
  return std::unique_ptr<HistogramBase>(new SparseHistogram(
      name, std::make_unique<PersistentSampleMap>(id, allocator, meta),
      std::make_unique<PersistentSampleMap>(id + 1, allocator, logged_meta)));
}

// Separate heap maps need no distinct ids, so both carry the plain name hash. The factory passes a
// permanent copy of the name.
SparseHistogram::SparseHistogram(const char* name)
    : SparseHistogram(name,
                      std::make_unique<SampleMap>(HashMetricName(name)),
                      std::make_unique<SampleMap>(HashMetricName(name))) {}

// The hash is read from the member, not the parameter, which has been moved from by then. This
// relies on name_hash_ being declared after unlogged_samples_, since members are initialised in
// declaration order.
SparseHistogram::SparseHistogram(
    const char* name,
    std::unique_ptr<HistogramSamples> unlogged_samples,
    std::unique_ptr<HistogramSamples> logged_samples)
    : HistogramBase(name),
      unlogged_samples_(std::move(unlogged_samples)),
      logged_samples_(std::move(logged_samples)),
      name_hash_(unlogged_samples_->id()) {}

SparseHistogram::~SparseHistogram() = default;

uint64_t SparseHistogram::name_hash() const {
  return name_hash_;
}

HistogramBase::HistogramType SparseHistogram::GetHistogramType() const {
  return SPARSE_HISTOGRAM;
}

bool SparseHistogram::HasConstructionArguments(
    Sample expected_minimum,
    Sample expected_maximum,
    size_t expected_bucket_count) const {
  return false;
}

void SparseHistogram::Add(Sample value) {
  AddCount(value, 1);
}

void SparseHistogram::AddCount(Sample value, int count) {
  if (count <= 0)
    return;
  {
    // The scope ends before the callbacks run, so a callback that snapshots this histogram does
    // not wait for a lock its own thread holds.
    AutoLock auto_lock(lock_);
    unlogged_samples_->Accumulate(value, count);
  }
  if (StatisticsRecorder::have_active_callbacks()) [[unlikely]]
    FindAndRunCallback(value);
}

void SparseHistogram::AddSamples(const HistogramSamples& samples) {
  AutoLock auto_lock(lock_);
  unlogged_samples_->Add(samples);
}

bool SparseHistogram::AddSamplesFromPickle(PickleIterator* iter) {
  AutoLock auto_lock(lock_);
  return unlogged_samples_->AddFromPickle(iter);
}

// Both stores are added under one hold of the lock. If SnapshotDelta could run between the two
// calls, 5 unlogged samples already copied would move to the logged store and be counted again,
// giving 10.
std::unique_ptr<HistogramSamples> SparseHistogram::SnapshotSamples() const {
  auto snapshot = std::make_unique<SampleMap>(name_hash());
  AutoLock auto_lock(lock_);
  snapshot->Add(*unlogged_samples_);
  snapshot->Add(*logged_samples_);
  return snapshot;
}

// Subtracts exactly what was copied and adds the same to the logged store, so the total seen by
// SnapshotSamples does not change. With 3 unlogged samples of value 7, the caller gets those 3,
// and a second call with nothing recorded in between returns none.
std::unique_ptr<HistogramSamples> SparseHistogram::SnapshotDelta() {
  auto snapshot = std::make_unique<SampleMap>(name_hash());
  AutoLock auto_lock(lock_);
  snapshot->Add(*unlogged_samples_);
  unlogged_samples_->Subtract(*snapshot);
  logged_samples_->Add(*snapshot);
  return snapshot;
}

// Leaves the samples unlogged, so a later SnapshotDelta would return them again.
std::unique_ptr<HistogramSamples> SparseHistogram::SnapshotFinalDelta() const {
  auto snapshot = std::make_unique<SampleMap>(name_hash());
  AutoLock auto_lock(lock_);
  snapshot->Add(*unlogged_samples_);
  return snapshot;
}

void SparseHistogram::WriteAscii(std::string* output) const {
  // Header and body share one snapshot, so the total and the bucket lines agree even while other
  // threads record.
  std::unique_ptr<HistogramSamples> snapshot = SnapshotSamples();
  WriteAsciiHeader(*snapshot, output);
  output->append("\n");
  WriteAsciiBody(*snapshot, /*graph_it=*/true, "\n", output);
}

Value SparseHistogram::ToGraphDict() const {
  std::unique_ptr<HistogramSamples> snapshot = SnapshotSamples();
  std::string header;
  WriteAsciiHeader(*snapshot, &header);
  std::string body;
  WriteAsciiBody(*snapshot, /*graph_it=*/true, "\n", &body);
  return MakeGraphDict(std::move(header), std::move(body));
}

// DeserializeInfoImpl reads these two fields back in this order.
void SparseHistogram::SerializeInfoImpl(Pickle* pickle) const {
  pickle->WriteString(histogram_name());
  pickle->WriteInt(flags());
}

void SparseHistogram::GetParameters(DictionaryValue* params) const {}

void SparseHistogram::GetCountAndBucketData(Count* count,
                                            int64_t* sum,
                                            ListValue* buckets) const {}

void SparseHistogram::WriteAsciiHeader(const HistogramSamples& snapshot,
                                       std::string* output) const {
  StringAppendF(output, "Histogram: %s recorded %d samples", histogram_name(),
                snapshot.TotalCount());
  if (flags())
    StringAppendF(output, " (flags = 0x%x)", flags());
}

// Goes over the snapshot twice: the label width and the longest bar depend on all buckets, so they
// must be known before the first line is written.
void SparseHistogram::WriteAsciiBody(const HistogramSamples& snapshot,
                                     bool graph_it,
                                     const std::string& newline,
                                     std::string* output) const {
  const Count total_count = snapshot.TotalCount();
  // A hundredth of the total, so that dividing a count by it gives a percentage: with 12 samples
  // it is 0.12, and a count of 3 gives 25.
  const double scaled_total_count = total_count / 100.0;

  Sample largest_sample = 0;
  Count largest_count = 0;
  Sample value;
  Count count;
  for (auto it = snapshot.Iterator(); !it->Done(); it->Next()) {
    // The upper edge is not asked for, since each bucket holds a single value.
    it->Get(&value, nullptr, &count);
    largest_sample = std::max(largest_sample, value);
    largest_count = std::max(largest_count, count);
  }
  // The widest label of a non-negative value; a negative value's label may
  // be longer and then gets no padding.
  const size_t print_width = StringPrintf("%d", largest_sample).size() + 1;

  for (auto it = snapshot.Iterator(); !it->Done(); it->Next()) {
    it->Get(&value, nullptr, &count);
    const std::string label = StringPrintf("%d", value);
    output->append(label);
    // With a largest value of 120, print_width is 4, so "7" gets four spaces and "120" two, both
    // filling five columns. The test also keeps the unsigned subtraction from wrapping when a
    // negative label is longer than that.
    if (label.size() < print_width + 1)
      output->append(print_width + 1 - label.size(), ' ');
    if (graph_it)
      WriteAsciiBucketGraph(count, largest_count, output);
    WriteAsciiBucketValue(count, scaled_total_count, output);
    output->append(newline);
  }
}

}  // namespace base
