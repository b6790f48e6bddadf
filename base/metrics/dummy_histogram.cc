/*
 * Implements a histogram that takes in samples and keeps none, so that callers can go on using
 * their pointer without testing it. Calls to add, merge or write do nothing or report success, and
 * a snapshot hands out a fresh empty sample set. That set in turn hands out an iterator that is
 * done from the start, so loops over it run zero times.
 */
#include "base/metrics/dummy_histogram.h"

#include "base/metrics/metrics_hashes.h"
#include "base/values.h"

namespace base {

// static
DummyHistogram* DummyHistogram::GetInstance() {
  // Never destroyed: callers keep the pointer for the life of the process.
  static DummyHistogram* const instance = new DummyHistogram();
  return instance;
}

DummyHistogram::DummyHistogram() : HistogramBase("dummy_histogram") {}

DummyHistogram::~DummyHistogram() = default;

void DummyHistogram::CheckName(StringPiece name) const {}

// Hashed anew on each call from the fixed name given to the constructor, so it doesn't tell which
// histogram was asked for.
uint64_t DummyHistogram::name_hash() const {
  return HashMetricName(histogram_name());
}

HistogramBase::HistogramType DummyHistogram::GetHistogramType() const {
  return DUMMY_HISTOGRAM;
}

bool DummyHistogram::HasConstructionArguments(
    Sample expected_minimum,
    Sample expected_maximum,
    size_t expected_bucket_count) const {
  // True for whatever layout is asked, so a check of the arguments never rejects the dummy.
  return true;
}

void DummyHistogram::Add(Sample value) {}

void DummyHistogram::AddCount(Sample value, int count) {}

void DummyHistogram::AddSamples(const HistogramSamples& samples) {}

bool DummyHistogram::AddSamplesFromPickle(PickleIterator* iter) {
  return true;
}

// Each call allocates a new object that belongs to the caller; no state is shared between
// snapshots.
std::unique_ptr<HistogramSamples> DummyHistogram::SnapshotSamples() const {
  return std::make_unique<DummyHistogramSamples>();
}

std::unique_ptr<HistogramSamples> DummyHistogram::SnapshotDelta() {
  return std::make_unique<DummyHistogramSamples>();
}

std::unique_ptr<HistogramSamples> DummyHistogram::SnapshotFinalDelta() const {
  return std::make_unique<DummyHistogramSamples>();
}

void DummyHistogram::WriteAscii(std::string* output) const {}

Value DummyHistogram::ToGraphDict() const {
  return MakeGraphDict("dummy", "dummy");
}

void DummyHistogram::SerializeInfoImpl(Pickle* pickle) const {}

void DummyHistogram::GetParameters(DictionaryValue* params) const {}

void DummyHistogram::GetCountAndBucketData(Count* count,
                                           int64_t* sum,
                                           ListValue* buckets) const {}

// The id is 0, and the metadata is a heap object handed over to the base class, so it needs no
// persistent memory.
DummyHistogramSamples::DummyHistogramSamples()
    : HistogramSamples(0, std::make_unique<LocalMetadata>()) {}

DummyHistogramSamples::~DummyHistogramSamples() = default;

void DummyHistogramSamples::Accumulate(Sample value, Count count) {}

HistogramSamples::Count DummyHistogramSamples::GetCount(Sample value) const {
  return 0;
}

HistogramSamples::Count DummyHistogramSamples::TotalCount() const {
  return 0;
}

std::unique_ptr<SampleCountIterator> DummyHistogramSamples::Iterator() const {
  return std::make_unique<DummySampleCountIterator>();
}

// Leaves `iter` where it stands and reports success, so merging counts into this set is not taken
// for a failure.
bool DummyHistogramSamples::AddSubtractImpl(SampleCountIterator* iter,
                                            Operator op) {
  return true;
}

DummySampleCountIterator::DummySampleCountIterator() = default;

DummySampleCountIterator::~DummySampleCountIterator() = default;

bool DummySampleCountIterator::Done() const {
  return true;
}

void DummySampleCountIterator::Next() {}

// The three outputs stay as the caller left them. Done() is true from the start, so a loop that
// tests it first does not get here.
void DummySampleCountIterator::Get(HistogramSamples::Sample* min,
                                   int64_t* max,
                                   HistogramSamples::Count* count) const {}

}  // namespace base
