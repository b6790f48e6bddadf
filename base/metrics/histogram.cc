/*
 * Builds and records into histograms whose bucket boundaries are spaced by logarithm. The factory
 * functions turn the caller's limits into a usable layout, and Factory::Build then finds the
 * histogram already registered under that name or creates and registers one, in persistent memory
 * if a backend supplies it and on the heap otherwise. New samples go into unlogged_samples_;
 * SnapshotDelta moves what it reports into logged_samples_, so the full contents are the sum of
 * the two. Both sets use the same BucketRanges, and the text, dictionary and pickle output is
 * derived from those ranges and from snapshots, not from live counts.
 */
#include "base/metrics/histogram.h"

#include <math.h>

#include <algorithm>
#include <utility>

#include "base/check.h"
#include "base/metrics/dummy_histogram.h"
#include "base/metrics/histogram_functions.h"
#include "base/metrics/metrics_hashes.h"
#include "base/metrics/persistent_histogram_backend.h"
#include "base/metrics/statistics_recorder.h"
#include "base/pickle.h"
#include "base/strings/string_util.h"
#include "base/strings/stringprintf.h"
#include "base/values.h"

namespace base {

namespace {

// Names that may keep more than Histogram::kMaxBucketCount buckets: layouts
// that other products reserved before the limit existed. Compared as plain
// byte prefixes.
constexpr StringPiece kExemptFromBucketLimit[] = {
    "Exempt.Product1.",  // 16 characters
    "Exempt.Prod2.",     // 13 characters
};

// How far the redundant count may drift from the bucket total before a
// snapshot counts as inconsistent: recording updates the two apart, so a
// snapshot taken while others record can see a few samples in one and not
// yet in the other.
constexpr HistogramBase::Count kCommonRaceBasedCountMismatch = 5;

// Buckets wider than this draw as if they were this wide.
constexpr double kTransitionWidth = 5;

// The match is case-sensitive and includes the trailing dot: "Exempt.Prod2.Foo" is exempt, while
// "Exempt.Prod2Foo" and "exempt.Prod2.Foo" are not.
bool IsExemptFromBucketLimit(StringPiece name) {
  for (StringPiece prefix : kExemptFromBucketLimit) {
    if (StartsWith(name, prefix, CompareCase::SENSITIVE))
      return true;
  }
  return false;
}

}  // namespace

// static
HistogramBase* Histogram::FactoryGet(const std::string& name,
                                     Sample minimum,
                                     Sample maximum,
                                     size_t bucket_count,
                                     int32_t flags) {
  // The arguments are corrected before Build sees them because Build compares them with the layout
  // of a histogram already registered. A minimum of 0 becomes 1 here on every call, which equals
  // declared_min() of the histogram made by the first call; uncorrected, the comparison would fail
  // and the caller would get the dummy. The result is ignored since the arguments are usable
  // either way.
  InspectConstructionArguments(name, &minimum, &maximum, &bucket_count);
  return Factory(name, minimum, maximum, bucket_count, flags).Build();
}

// static
HistogramBase* Histogram::FactoryGet(const char* name,
                                     Sample minimum,
                                     Sample maximum,
                                     size_t bucket_count,
                                     int32_t flags) {
  return FactoryGet(std::string(name), minimum, maximum, bucket_count, flags);
}

// static
HistogramBase* Histogram::FactoryTimeGet(const std::string& name,
                                         TimeDelta minimum,
                                         TimeDelta maximum,
                                         size_t bucket_count,
                                         int32_t flags) {
  // Saturated rather than truncated: a maximum of an hour in microseconds
  // truncated to 32 bits would turn negative.
  return FactoryGet(name, internal::SaturatedSample(minimum.InMilliseconds()),
                    internal::SaturatedSample(maximum.InMilliseconds()),
                    bucket_count, flags);
}

// static
HistogramBase* Histogram::FactoryTimeGet(const char* name,
                                         TimeDelta minimum,
                                         TimeDelta maximum,
                                         size_t bucket_count,
                                         int32_t flags) {
  return FactoryTimeGet(std::string(name), minimum, maximum, bucket_count,
                        flags);
}

// static
HistogramBase* Histogram::FactoryMicrosecondsTimeGet(const std::string& name,
                                                     TimeDelta minimum,
                                                     TimeDelta maximum,
                                                     size_t bucket_count,
                                                     int32_t flags) {
  // An hour is 3,600,000,000 microseconds, more than a 32-bit Sample can hold, so long ranges
  // saturate sooner here than in FactoryTimeGet, where an hour is 3,600,000.
  return FactoryGet(name, internal::SaturatedSample(minimum.InMicroseconds()),
                    internal::SaturatedSample(maximum.InMicroseconds()),
                    bucket_count, flags);
}

// static
HistogramBase* Histogram::FactoryMicrosecondsTimeGet(const char* name,
                                                     TimeDelta minimum,
                                                     TimeDelta maximum,
                                                     size_t bucket_count,
                                                     int32_t flags) {
  return FactoryMicrosecondsTimeGet(std::string(name), minimum, maximum,
                                    bucket_count, flags);
}

// static
void Histogram::InitializeBucketRanges(Sample minimum,
                                       Sample maximum,
                                       BucketRanges* ranges) {
  // The minimum must be at least 1, since the logarithm of 0 is not finite, and below the maximum;
  // InspectConstructionArguments sees to both. For a minimum of 1, a maximum of 64 and 8 buckets,
  // the boundaries set from index 1 on are 1, 2, 4, 8, 16, 32, 64 and kSampleType_MAX.
  const size_t bucket_count = ranges->bucket_count();
  double log_max = log(static_cast<double>(maximum));
  Sample current = minimum;
  ranges->set_range(1, current);
  // The step is worked out again from the boundary actually placed, so rounding errors don't pile
  // up. In the last round the divisor is 1 and log_next equals log_max, which puts the start of
  // the overflow bucket on the maximum.
  for (size_t i = 2; i < bucket_count; ++i) {
    const double log_current = log(static_cast<double>(current));
    // Spread what is left of the logarithmic range evenly over the
    // boundaries still to place.
    const double log_next =
        log_current + (log_max - log_current) / (bucket_count - i);
    const Sample next = static_cast<Sample>(round(exp(log_next)));
    // Small values lie closer together than whole numbers allow, so a rounded result may repeat
    // the previous boundary; stepping by one keeps the boundaries strictly increasing. With 1 to 5
    // in 6 buckets, the first step gives about 1.5, computed just below it and rounded to 1, so 2
    // is used instead.
    current = next > current ? next : current + 1;
    ranges->set_range(i, current);
  }
  ranges->set_range(bucket_count, kSampleType_MAX);
  // The checksum covers the boundaries, so it has to be computed after the last set_range;
  // FindCorruption and MatchPickledChecksum both depend on it.
  ranges->ResetChecksum();
}

// static
bool Histogram::InspectConstructionArguments(StringPiece name,
                                             Sample* minimum,
                                             Sample* maximum,
                                             size_t* bucket_count) {
  // Turns false when a correction below changes what the caller evidently meant, and leads to a
  // report at the end. The arguments are corrected in place, and the order matters: later steps
  // rely on the limits being ordered and in range.
  bool check_okay = true;

  if (*minimum > *maximum) {
    check_okay = false;
    std::swap(*minimum, *maximum);
  }
  // Bucket 0 holds everything below the minimum, so a minimum below 1 adds
  // nothing: raised silently.
  if (*minimum < 1) {
    *minimum = 1;
    // With limits of -5 and 0, both end up as 1. The equality step below then makes the maximum 2,
    // and the bucket count can only be 3: below 1, exactly 1, and 2 or more.
    if (*maximum < 1)
      *maximum = 1;
  }
  if (*maximum >= kSampleType_MAX)
    *maximum = kSampleType_MAX - 1;
  // Room for a maximum above the minimum and below the overflow boundary:
  // with a minimum at the top of the range the maximum would become the
  // overflow boundary itself, and the layout would repeat a boundary.
  if (*minimum >= kSampleType_MAX - 1)
    *minimum = kSampleType_MAX - 2;
  if (*bucket_count > kMaxBucketCount) {
    // Recorded before the exemption is looked up, so exempt names are reported too. The cast keeps
    // only the low 32 bits of the hash, which may come out negative.
    ZidHistogramSparse("Histogram.TooManyBuckets.1000",
                       static_cast<Sample>(HashMetricName(name)));
    if (!IsExemptFromBucketLimit(name)) {
      check_okay = false;
      *bucket_count = kDefaultBucketCount;
    }
  }
  // Comes before the bucket limit is computed: with the maximum at least one above the minimum,
  // max_buckets is at least 3, so the clamp at the end can't undo the lower bound of 3.
  if (*maximum == *minimum) {
    check_okay = false;
    *maximum = *minimum + 1;
  }
  // Three is the smallest layout: an underflow bucket, one bucket for the declared range and an
  // overflow bucket.
  if (*bucket_count < 3) {
    check_okay = false;
    *bucket_count = 3;
  }
  // Each value from minimum to maximum in a bucket of its own, plus the
  // underflow and overflow buckets, is the most there can be.
  const int64_t max_buckets = static_cast<int64_t>(*maximum) - *minimum + 2;
  // Limits of 1 and 5 allow 5 - 1 + 2 = 6 buckets. With more, InitializeBucketRanges, which
  // advances by at least one each time, would run past the declared maximum.
  if (static_cast<int64_t>(*bucket_count) > max_buckets) {
    check_okay = false;
    *bucket_count = static_cast<size_t>(max_buckets);
  }

  if (!check_okay) {
    ZidHistogramSparse("Histogram.BadConstructionArguments",
                       static_cast<Sample>(HashMetricName(name)));
  }
  return check_okay;
}

// static
HistogramBase* Histogram::DeserializeInfoImpl(PickleIterator* iter) {
  PickledArguments args;
  if (!ReadHistogramArguments(iter, &args))
    return nullptr;
  // The pickle reader has already rejected reversed or non-positive limits, but equal limits or a
  // count of 2 still get through and are corrected here.
  InspectConstructionArguments(args.name, &args.declared_min,
                               &args.declared_max, &args.bucket_count);
  HistogramBase* histogram =
      Factory(args.name, args.declared_min, args.declared_max,
              args.bucket_count, args.flags)
          .Build();
  // The layout is rebuilt from the arguments instead of being read from the pickle, so comparing
  // checksums is what shows that both sides ended up with the same boundaries.
  return MatchPickledChecksum(histogram, args.range_checksum);
}

// The ranges are held by plain pointer and shared by both sample sets, so they must outlive the
// histogram. Members are initialized in the order the class declares them: unlogged_samples_ must
// be declared before logged_samples_, whose initializer reads its id.
Histogram::Histogram(const char* name, const BucketRanges* ranges)
    : HistogramBase(name),
      unlogged_samples_(
          std::make_unique<SampleVector>(HashMetricName(name), ranges)),
      logged_samples_(
          std::make_unique<SampleVector>(unlogged_samples_->id(), ranges)) {}

// Both sets must be built over the same ranges and id, because bucket_ranges() and name_hash() ask
// only unlogged_samples_.
Histogram::Histogram(const char* name,
                     std::unique_ptr<SampleVectorBase> unlogged_samples,
                     std::unique_ptr<SampleVectorBase> logged_samples)
    : HistogramBase(name),
      unlogged_samples_(std::move(unlogged_samples)),
      logged_samples_(std::move(logged_samples)) {}

// static
std::unique_ptr<HistogramBase> Histogram::PersistentCreate(
    const char* name,
    Sample minimum,
    Sample maximum,
    const BucketRanges* ranges,
    const DelayedPersistentAllocation& counts,
    const DelayedPersistentAllocation& logged_counts,
    HistogramSamples::Metadata* meta,
    HistogramSamples::Metadata* logged_meta) {
  // The two sets have separate metadata and count storage, so the split between logged and
  // unlogged samples is itself kept in persistent memory.
  return std::unique_ptr<HistogramBase>(new Histogram(
      name, MakePersistentSamples(name, ranges, meta, counts),
      MakePersistentSamples(name, ranges, logged_meta, logged_counts)));
}

// static
std::unique_ptr<SampleVectorBase> Histogram::MakePersistentSamples(
    const char* name,
    const BucketRanges* ranges,
    HistogramSamples::Metadata* meta,
    const DelayedPersistentAllocation& counts) {
  return std::make_unique<PersistentSampleVector>(HashMetricName(name), ranges,
                                                  meta, counts);
}

Histogram::~Histogram() = default;

const BucketRanges* Histogram::bucket_ranges() const {
  return unlogged_samples_->bucket_ranges();
}

// Boundary 1 is where the underflow bucket ends, hence the declared minimum. With fewer than two
// buckets there is no such boundary to report, and -1 is returned.
HistogramBase::Sample Histogram::declared_min() const {
  const BucketRanges* ranges = bucket_ranges();
  if (ranges->bucket_count() < 2)
    return -1;
  return ranges->range(1);
}

HistogramBase::Sample Histogram::declared_max() const {
  const BucketRanges* ranges = bucket_ranges();
  if (ranges->bucket_count() < 2)
    return -1;
  // The start of the overflow bucket, not its end: with 8 buckets from 1 to 64 this is boundary 7,
  // which is 64, while boundary 8 is kSampleType_MAX.
  return ranges->range(ranges->bucket_count() - 1);
}

HistogramBase::Sample Histogram::ranges(size_t i) const {
  return bucket_ranges()->range(i);
}

size_t Histogram::bucket_count() const {
  return bucket_ranges()->bucket_count();
}

// Adds the logged samples to a private copy, so the result doesn't depend on how much
// SnapshotDelta has already moved, and later recording doesn't change it.
std::unique_ptr<SampleVector> Histogram::SnapshotAllSamples() const {
  std::unique_ptr<SampleVector> samples = SnapshotUnloggedSamples();
  samples->Add(*logged_samples_);
  return samples;
}

std::unique_ptr<SampleVector> Histogram::SnapshotUnloggedSamples() const {
  auto samples =
      std::make_unique<SampleVector>(unlogged_samples_->id(), bucket_ranges());
  samples->Add(*unlogged_samples_);
  return samples;
}

uint64_t Histogram::name_hash() const {
  return unlogged_samples_->id();
}

HistogramBase::HistogramType Histogram::GetHistogramType() const {
  return HISTOGRAM;
}

bool Histogram::HasConstructionArguments(Sample expected_minimum,
                                         Sample expected_maximum,
                                         size_t expected_bucket_count) const {
  return expected_bucket_count == bucket_count() &&
         expected_minimum == declared_min() &&
         expected_maximum == declared_max();
}

void Histogram::Add(Sample value) {
  // No kind overrides the recording path: called directly, not through the
  // table.
  Histogram::AddCount(value, 1);
}

void Histogram::AddCount(Sample value, int count) {
  // A count of zero or less is dropped without an error, so this call can't be used to take
  // samples back.
  if (count <= 0)
    return;
  // kSampleType_MAX is the exclusive end of the overflow bucket and so belongs to no bucket. One
  // less is the largest value that can be stored, and negative values are counted as 0 in the
  // underflow bucket.
  if (value > kSampleType_MAX - 1)
    value = kSampleType_MAX - 1;
  if (value < 0)
    value = 0;
  // Naming the class bypasses virtual dispatch on the recording path. The sample is stored before
  // callbacks run, and these receive the clamped value, not the one passed in.
  unlogged_samples_->SampleVectorBase::Accumulate(value, count);
  if (StatisticsRecorder::have_active_callbacks()) [[unlikely]]
    FindAndRunCallback(value);
}

void Histogram::AddSamples(const HistogramSamples& samples) {
  // Merged samples count as unlogged and so appear in the next SnapshotDelta. Unlike AddCount,
  // merging runs no sample callback.
  unlogged_samples_->Add(samples);
}

bool Histogram::AddSamplesFromPickle(PickleIterator* iter) {
  return unlogged_samples_->AddFromPickle(iter);
}

// Returns a set of bits, so several problems can be reported at once. The order and checksum tests
// examine this histogram's own ranges; only the count test looks at the samples passed in.
uint32_t Histogram::FindCorruption(const HistogramSamples& samples) const {
  uint32_t inconsistencies = NO_INCONSISTENCIES;
  // Starting at -1 lets a first boundary of 0 pass, while a negative one is reported as an order
  // error.
  Sample previous_range = -1;
  for (size_t index = 0; index < bucket_count(); ++index) {
    const Sample new_range = ranges(index);
    if (previous_range >= new_range)
      inconsistencies |= BUCKET_ORDER_ERROR;
    previous_range = new_range;
  }
  if (!bucket_ranges()->HasValidChecksum())
    inconsistencies |= RANGE_CHECKSUM_ERROR;

  // Positive when the redundant count is ahead of the buckets. A difference of 5 either way is
  // tolerated: 6 sets COUNT_HIGH_ERROR and -6 sets COUNT_LOW_ERROR.
  const Count delta = internal::AddCounts(
      samples.redundant_count(), internal::NegateCount(samples.TotalCount()));
  if (delta > kCommonRaceBasedCountMismatch)
    inconsistencies |= COUNT_HIGH_ERROR;
  else if (delta < -kCommonRaceBasedCountMismatch)
    inconsistencies |= COUNT_LOW_ERROR;
  return inconsistencies;
}

std::unique_ptr<HistogramSamples> Histogram::SnapshotSamples() const {
  return SnapshotAllSamples();
}

std::unique_ptr<HistogramSamples> Histogram::SnapshotDelta() {
  std::unique_ptr<SampleVector> snapshot = SnapshotUnloggedSamples();
  // Samples recorded from here on stay unlogged for the next delta.
  unlogged_samples_->Subtract(*snapshot);
  // The same snapshot is taken out of one set and put into the other, so the caller's delta, the
  // logged total and what remains unlogged agree even if samples arrived after the copy was made.
  logged_samples_->Add(*snapshot);
  return snapshot;
}

// Changes nothing, as its const shows: the samples stay unlogged, so a SnapshotDelta called
// afterwards would report them a second time.
std::unique_ptr<HistogramSamples> Histogram::SnapshotFinalDelta() const {
  return SnapshotUnloggedSamples();
}

void Histogram::WriteAscii(std::string* output) const {
  // Header and body are written from one snapshot, so the total in the first line matches the
  // buckets below it even while other threads record.
  std::unique_ptr<SampleVector> snapshot = SnapshotAllSamples();
  WriteAsciiHeader(*snapshot, output);
  output->append("\n");
  WriteAsciiBody(*snapshot, /*graph_it=*/true, "\n", output);
}

Value Histogram::ToGraphDict() const {
  std::unique_ptr<SampleVector> snapshot = SnapshotAllSamples();
  std::string header;
  WriteAsciiHeader(*snapshot, &header);
  std::string body;
  WriteAsciiBody(*snapshot, /*graph_it=*/true, "\n", &body);
  return MakeGraphDict(std::move(header), std::move(body));
}

void Histogram::ValidateHistogramContents() const {
  CHECK(unlogged_samples_);
  CHECK(unlogged_samples_->bucket_ranges());
  CHECK(logged_samples_);
  CHECK(logged_samples_->bucket_ranges());
  // A persistent histogram's id lives in the segment, which other
  // processes write: not a fact about this process's code to check.
  if (!(flags() & kPersistent)) {
    CHECK_NE(0U, logged_samples_->id());
  }
}

// The order and types of these fields are the format that ReadHistogramArguments expects, so both
// must change together. The bucket count is written as 32 bits because size_t differs in width
// between platforms.
void Histogram::SerializeInfoImpl(Pickle* pickle) const {
  pickle->WriteString(histogram_name());
  pickle->WriteInt(flags());
  pickle->WriteInt(declared_min());
  pickle->WriteInt(declared_max());
  pickle->WriteUInt32(static_cast<uint32_t>(bucket_count()));
  pickle->WriteUInt32(bucket_ranges()->checksum());
}

void Histogram::GetParameters(DictionaryValue* params) const {
  params->SetStringKey("type", HistogramTypeToString(GetHistogramType()));
  params->SetIntKey("min", declared_min());
  params->SetIntKey("max", declared_max());
  params->SetIntKey("bucket_count", static_cast<int>(bucket_count()));
}

void Histogram::GetCountAndBucketData(Count* count,
                                      int64_t* sum,
                                      ListValue* buckets) const {
  std::unique_ptr<SampleVector> snapshot = SnapshotAllSamples();
  *count = snapshot->TotalCount();
  *sum = snapshot->sum();
  const size_t last = bucket_count() - 1;
  for (size_t index = 0; index <= last; ++index) {
    const Count sample_count = snapshot->GetCountAtIndex(index);
    // Empty buckets are left out of the list, and so are negative counts.
    if (sample_count <= 0)
      continue;
    Value bucket(Value::Type::DICTIONARY);
    bucket.SetIntKey("low", ranges(index));
    // The last bucket is open-ended, its upper boundary being just kSampleType_MAX, so it gets no
    // "high" entry.
    if (index != last)
      bucket.SetIntKey("high", ranges(index + 1));
    bucket.SetIntKey("count", sample_count);
    buckets->Append(std::move(bucket));
  }
}

bool Histogram::PrintEmptyBucket(size_t index) const {
  return true;
}

// Gives the height of a bar as samples per unit of width, so that a wide bucket doesn't look
// fuller merely for covering more values. Ten samples in a bucket from 1 to 3 give 10 / 2 = 5; ten
// in a bucket from 10 to 100 give 10 / 5 = 2, as the width is capped at 5.
double Histogram::GetBucketSize(Count current, size_t index) const {
  double denominator = static_cast<double>(ranges(index + 1)) -
                       static_cast<double>(ranges(index));
  if (denominator > kTransitionWidth)
    denominator = kTransitionWidth;
  return current / denominator;
}

std::string Histogram::GetAsciiBucketRange(size_t index) const {
  return GetSimpleAsciiBucketRange(ranges(index));
}

// static
bool Histogram::ReadHistogramArguments(PickleIterator* iter,
                                       PickledArguments* arguments) {
  uint32_t bucket_count;
  // Reads in the order SerializeInfoImpl writes. After a failure the arguments may be partly
  // filled in, so the caller must not use them.
  if (!iter->ReadString(&arguments->name) ||
      !iter->ReadInt(&arguments->flags) ||
      !iter->ReadInt(&arguments->declared_min) ||
      !iter->ReadInt(&arguments->declared_max) ||
      !iter->ReadUInt32(&bucket_count) ||
      !iter->ReadUInt32(&arguments->range_checksum)) {
    return false;
  }
  // A few bytes of pickle must not make this process build boundaries for
  // half a billion buckets: only a name exempt from the bucket limit could
  // ever have more than kMaxBucketCount, and such a layout is not worth the
  // risk of taking from another process.
  if (arguments->declared_max <= 0 || arguments->declared_min <= 0 ||
      arguments->declared_max < arguments->declared_min || bucket_count < 2 ||
      bucket_count > kMaxBucketCount) {
    return false;
  }
  arguments->bucket_count = bucket_count;
  // The flag is part of what the sender wrote; clearing it keeps it from reaching the Factory, and
  // through it a histogram created in this process.
  arguments->flags &= ~kFromIpcSource;
  return true;
}

// static
HistogramBase* Histogram::MatchPickledChecksum(HistogramBase* histogram,
                                               uint32_t range_checksum) {
  // The dummy is not a Histogram, so it has to be recognized before the cast below. It is passed
  // on as it is, without comparing a layout.
  if (histogram == DummyHistogram::GetInstance())
    return histogram;
  // Every histogram a bucketed factory returns is a Histogram, or the dummy.
  if (static_cast<Histogram*>(histogram)->bucket_ranges()->checksum() !=
      range_checksum) {
    return nullptr;
  }
  return histogram;
}

void Histogram::WriteAsciiHeader(const SampleVector& snapshot,
                                 std::string* output) const {
  const Count sample_count = snapshot.TotalCount();
  StringAppendF(output, "Histogram: %s recorded %d samples", histogram_name(),
                sample_count);
  // Guards the division: an empty histogram prints no mean.
  if (sample_count != 0) {
    // In single precision, as the mean always was.
    const float mean =
        static_cast<float>(snapshot.sum()) / static_cast<float>(sample_count);
    StringAppendF(output, ", mean = %.1f", mean);
  }
  if (flags())
    StringAppendF(output, " (flags = 0x%x)", flags());
}

void Histogram::WriteAsciiBody(const SampleVector& snapshot,
                               bool graph_it,
                               const std::string& newline,
                               std::string* output) const {
  const Count total = snapshot.TotalCount();
  // The tallest bar sets the scale of the graph, so it must be known before the first line is
  // written.
  const double max_size = graph_it ? GetPeakBucketSize(snapshot) : 0;
  const size_t count = bucket_count();

  // Labels of non-empty buckets set the column width.
  size_t print_width = 1;
  for (size_t i = 0; i < count; ++i) {
    if (snapshot.GetCountAtIndex(i))
      print_width = std::max(print_width, GetAsciiBucketRange(i).size() + 1);
  }

  // Samples in the buckets before the current one; remaining holds those from the current one on.
  // Each line moves its count from one to the other, so their sum stays equal to the total.
  int64_t past = 0;
  int64_t remaining = total;
  for (size_t i = 0; i < count; ++i) {
    const Count current = snapshot.GetCountAtIndex(i);
    if (!current && !PrintEmptyBucket(i))
      continue;
    const std::string range = GetAsciiBucketRange(i);
    output->append(range);
    if (range.size() < print_width + 1)
      output->append(print_width + 1 - range.size(), ' ');
    // Applies only when the next bucket is empty as well: a single empty bucket between two filled
    // ones gets a normal line. The index is moved to the last bucket of the run, and the loop's
    // own increment then steps past it.
    if (current == 0 && i < count - 1 && snapshot.GetCountAtIndex(i + 1) == 0) {
      // A run of empty buckets prints as one line.
      while (i < count - 1 && snapshot.GetCountAtIndex(i + 1) == 0)
        ++i;
      output->append("... ");
      output->append(newline);
      continue;
    }
    if (graph_it)
      WriteAsciiBucketGraph(GetBucketSize(current, i), max_size, output);
    // One percent of the total. With counts of 2, 3 and 5 it is 0.1, and the lines for buckets 1
    // and 2 end in {20.0%} and {50.0%}: the share of samples below each bucket. Bucket 0 has
    // nothing below it and prints no share.
    const double scaled_sum = (past + remaining) / 100.0;
    WriteAsciiBucketValue(current, scaled_sum, output);
    if (i > 0)
      StringAppendF(output, " {%3.1f%%}", past / scaled_sum);
    output->append(newline);
    past += current;
    remaining -= current;
  }
}

// Compares the heights from GetBucketSize, not raw counts, so the peak is in the same unit as the
// bars drawn against it.
double Histogram::GetPeakBucketSize(const SampleVectorBase& samples) const {
  double max_size = 0;
  for (size_t i = 0; i < bucket_count(); ++i) {
    const double current_size = GetBucketSize(samples.GetCountAtIndex(i), i);
    if (current_size > max_size)
      max_size = current_size;
  }
  return max_size;
}

Histogram::Factory::Factory(const std::string& name,
                            Sample minimum,
                            Sample maximum,
                            size_t bucket_count,
                            int32_t flags)
    : Factory(name, HISTOGRAM, minimum, maximum, bucket_count, flags) {}

Histogram::Factory::Factory(const std::string& name,
                            HistogramType histogram_type,
                            Sample minimum,
                            Sample maximum,
                            size_t bucket_count,
                            int32_t flags)
    : name_(name),
      histogram_type_(histogram_type),
      minimum_(minimum),
      maximum_(maximum),
      bucket_count_(bucket_count),
      flags_(flags) {}

Histogram::Factory::~Factory() = default;

// A registered histogram is used even if ShouldRecordHistogram would now refuse its name; that
// question is asked only before creating one. Every path returns a histogram or the dummy, which
// lets callers record without checking what they got.
HistogramBase* Histogram::Factory::Build() {
  HistogramBase* histogram = StatisticsRecorder::FindHistogram(name_);
  if (!histogram) {
    if (!StatisticsRecorder::ShouldRecordHistogram(HashMetricName(name_)))
      return DummyHistogram::GetInstance();

    // Ownership of the new ranges is handed over here, and an equal set registered earlier may be
    // returned in their place. From this point only the returned pointer may be used.
    const BucketRanges* registered_ranges =
        StatisticsRecorder::RegisterOrDeleteDuplicateRanges(
            CreateRanges().release());

    // A custom layout is known only once its boundaries are made.
    if (bucket_count_ == 0) {
      bucket_count_ = registered_ranges->bucket_count();
      minimum_ = registered_ranges->range(1);
      maximum_ = registered_ranges->range(bucket_count_ - 1);
    }

    std::unique_ptr<HistogramBase> tentative_histogram;
    uint32_t histogram_ref = 0;
    internal::PersistentHistogramBackend* backend =
        internal::GetPersistentHistogramBackend();
    if (backend) {
      tentative_histogram =
          backend->AllocateHistogram(histogram_type_, name_, minimum_, maximum_,
                                     registered_ranges, flags_, &histogram_ref);
    }
    if (!tentative_histogram) {
      // A heap histogram must not claim to be persistent: ValidateHistogramContents, for one,
      // skips its id check when that flag is set.
      flags_ &= ~kPersistent;
      tentative_histogram = HeapAlloc(registered_ranges);
      tentative_histogram->SetFlags(flags_);
    }
    // Runs before registration, so no other thread can find the histogram by name while it is
    // still being filled.
    FillHistogram(tentative_histogram.get());

    // Kept only to compare addresses. After release() the object may be deleted in favour of one
    // that another thread registered first, so this pointer must not be dereferenced.
    const HistogramBase* tentative = tentative_histogram.get();
    histogram = StatisticsRecorder::RegisterOrDeleteDuplicate(
        tentative_histogram.release());
    // The reference stays 0 unless a backend set it, so backend is not null here. The backend is
    // told whether its histogram was the one registered or lost to a duplicate.
    if (histogram_ref)
      backend->FinalizeHistogram(histogram_ref, histogram == tentative);
  }

  // Also checked for a histogram just created, since another thread may have registered the name
  // first. A bucket count still at 0 means a custom layout whose histogram already existed; its
  // boundaries were never made here, so only the kind is compared.
  if (histogram_type_ != histogram->GetHistogramType() ||
      (bucket_count_ != 0 && !histogram->HasConstructionArguments(
                                 minimum_, maximum_, bucket_count_))) {
    // Code asked for a name that exists with another kind or layout: its
    // samples would land in buckets that mean something else.
    ZidHistogramSparse("Histogram.MismatchedConstructionArguments",
                       static_cast<Sample>(HashMetricName(name_)));
    return DummyHistogram::GetInstance();
  }
  return histogram;
}

std::unique_ptr<BucketRanges> Histogram::Factory::CreateRanges() {
  // One entry more than there are buckets, because each bucket needs a lower boundary and the last
  // also needs an upper one.
  auto ranges = std::make_unique<BucketRanges>(bucket_count_ + 1);
  Histogram::InitializeBucketRanges(minimum_, maximum_, ranges.get());
  return ranges;
}

std::unique_ptr<HistogramBase> Histogram::Factory::HeapAlloc(
    const BucketRanges* ranges) {
  return std::unique_ptr<HistogramBase>(
      new Histogram(GetPermanentName(name_), ranges));
}

// Does nothing for this kind; Build calls it on each new histogram so that a derived factory can
// add its own data before registration.
void Histogram::Factory::FillHistogram(HistogramBase* histogram) {}

}  // namespace base
