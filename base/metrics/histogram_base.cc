/*
 * Supplies the behaviour that histogram kinds share, leaving storage and layout to virtual
 * methods. The convenience recorders convert their argument and end in Add or AddCount, which the
 * concrete kind implements. An identity leaves through SerializeInfo with its type number first,
 * and DeserializeHistogramInfo uses that number to pick the kind's own reader. The JSON document
 * is assembled from what the kind reports through GetParameters and GetCountAndBucketData. State
 * shared between threads is limited to the atomic flag word of each histogram and one locked,
 * process-wide set of names.
 */
#include "base/metrics/histogram_base.h"

#include <set>
#include <utility>

#include "base/check.h"
#include "base/json/json_string_value_serializer.h"
#include "base/lazy_instance.h"
#include "base/metrics/boolean_histogram.h"
#include "base/metrics/custom_histogram.h"
#include "base/metrics/histogram.h"
#include "base/metrics/linear_histogram.h"
#include "base/metrics/sparse_histogram.h"
#include "base/metrics/statistics_recorder.h"
#include "base/pickle.h"
#include "base/process/process_handle.h"
#include "base/rand_util.h"
#include "base/strings/stringprintf.h"
#include "base/synchronization/lock.h"
#include "base/time/time.h"
#include "base/values.h"

namespace base {

namespace {

// Every histogram name ever made permanent; never destroyed, so the texts
// stay valid for the life of the process.
struct PermanentNames {
  Lock lock;
  // Entries are only ever inserted. A std::set never moves its nodes, so pointers into the strings
  // survive later insertions; a container that relocates its elements would break them.
  std::set<std::string> names GUARDED_BY(lock);
};

LazyInstance<PermanentNames> g_permanent_names;

// The width of a text bar: x dashes, the peak marker and 72 - x spaces.
constexpr int kBarWidth = 72;

}  // namespace

std::string HistogramTypeToString(HistogramBase::HistogramType type) {
  switch (type) {
    case HistogramBase::HISTOGRAM:
      return "HISTOGRAM";
    case HistogramBase::LINEAR_HISTOGRAM:
      return "LINEAR_HISTOGRAM";
    case HistogramBase::BOOLEAN_HISTOGRAM:
      return "BOOLEAN_HISTOGRAM";
    case HistogramBase::CUSTOM_HISTOGRAM:
      return "CUSTOM_HISTOGRAM";
    case HistogramBase::SPARSE_HISTOGRAM:
      return "SPARSE_HISTOGRAM";
    case HistogramBase::DUMMY_HISTOGRAM:
      return "DUMMY_HISTOGRAM";
  }
  // Reached when a number outside the enumeration was cast to the type. With no default case
  // above, compilers that check enum switches can point out a newly added kind.
  return "UNKNOWN";
}

HistogramBase* DeserializeHistogramInfo(PickleIterator* iter) {
  int type;
  if (!iter->ReadInt(&type))
    return nullptr;
  // The type has been consumed by now, so the iterator stands at the first field of the kind,
  // where each reader expects it.
  switch (type) {
    case HistogramBase::HISTOGRAM:
      return Histogram::DeserializeInfoImpl(iter);
    case HistogramBase::LINEAR_HISTOGRAM:
      return LinearHistogram::DeserializeInfoImpl(iter);
    case HistogramBase::BOOLEAN_HISTOGRAM:
      return BooleanHistogram::DeserializeInfoImpl(iter);
    case HistogramBase::CUSTOM_HISTOGRAM:
      return CustomHistogram::DeserializeInfoImpl(iter);
    case HistogramBase::SPARSE_HISTOGRAM:
      return SparseHistogram::DeserializeInfoImpl(iter);
    default:
      // The dummy histogram has no identity to carry.
      return nullptr;
  }
}

HistogramBase::HistogramBase(const char* name) : histogram_name_(name) {}

HistogramBase::~HistogramBase() = default;

void HistogramBase::CheckName(StringPiece name) const {}

uint32_t HistogramBase::FindCorruption(const HistogramSamples& samples) const {
  return NO_INCONSISTENCIES;
}

void HistogramBase::ValidateHistogramContents() const {}

void HistogramBase::SetFlags(int32_t flags) {
  // An atomic OR keeps bits that other threads set at the same moment. Relaxed order publishes
  // nothing else: seeing a flag does not prove that data written before it is visible.
  flags_.fetch_or(flags, std::memory_order_relaxed);
}

void HistogramBase::ClearFlags(int32_t flags) {
  flags_.fetch_and(~flags, std::memory_order_relaxed);
}

void HistogramBase::AddBoolean(bool value) {
  Add(value ? 1 : 0);
}

void HistogramBase::AddScaled(Sample value, int count, int scale) {
  // A scale of 0 would divide by zero, a negative one invert the counts.
  CHECK_GT(scale, 0);
  // Division truncates toward zero. A negative count therefore leaves a remainder of 0 or less,
  // which never rounds up, and AddCount ignores the negative quotient. For count 2500 and scale
  // 1000 the quotient is 2 and the remainder 500; 500 of the 1000 equally likely draws (0 to 499)
  // lie below it, so 3 is recorded half the time and 2 otherwise.
  int quotient = count / scale;
  const int remainder = count - quotient * scale;
  // Round up with the probability remainder / scale.
  if (remainder > RandInt(0, scale - 1))
    ++quotient;
  if (quotient == 0)
    return;
  AddCount(value, quotient);
}

void HistogramBase::AddKilo(Sample value, int count) {
  AddScaled(value, count, 1000);
}

void HistogramBase::AddKiB(Sample value, int count) {
  AddScaled(value, count, 1024);
}

void HistogramBase::AddTimeMillisecondsGranularity(const TimeDelta& time) {
  // Saturation keeps long times in the top bucket instead of wrapping negative: 30 days are
  // 2592000000 ms and become 2147483647.
  Add(internal::SaturatedSample(time.InMilliseconds()));
}

void HistogramBase::AddTimeMicrosecondsGranularity(const TimeDelta& time) {
  // Microseconds from a coarse clock would be noise.
  if (TimeTicks::IsHighResolution())
    Add(internal::SaturatedSample(time.InMicroseconds()));
}

void HistogramBase::SerializeInfo(Pickle* pickle) const {
  // DeserializeHistogramInfo reads this number before anything else, so it must stay in front of
  // the kind's fields.
  pickle->WriteInt(GetHistogramType());
  SerializeInfoImpl(pickle);
}

void HistogramBase::WriteJSON(std::string* output,
                              JSONVerbosityLevel verbosity) const {
  Count count = 0;
  int64_t sum = 0;
  ListValue buckets;
  // One call fills count, sum and buckets together. It runs even when the buckets are to be
  // omitted, because the other two are still needed.
  GetCountAndBucketData(&count, &sum, &buckets);
  DictionaryValue parameters;
  GetParameters(&parameters);

  // The writer emits members in key order: "buckets", "count", "flags",
  // "name", "params", "pid", "sum".
  DictionaryValue root;
  root.SetStringKey("name", histogram_name());
  root.SetIntKey("count", count);
  // The sum is 64 bits wide and would not fit an integer member; as a double it is exact up to
  // 2^53 in magnitude.
  root.SetDoubleKey("sum", static_cast<double>(sum));
  root.SetIntKey("flags", flags());
  root.SetKey("params", std::move(parameters));
  if (verbosity != JSON_VERBOSITY_OMIT_BUCKETS)
    root.SetKey("buckets", std::move(buckets));
  root.SetIntKey("pid", GetProcessUniqueId());

  // Serializing into a local string leaves the caller's output untouched on failure and otherwise
  // appends to what it already holds.
  std::string json;
  JSONStringValueSerializer serializer(&json);
  if (serializer.Serialize(root))
    output->append(json);
}

// static
const char* HistogramBase::GetPermanentName(const std::string& name) {
  PermanentNames& permanent = g_permanent_names.Get();
  AutoLock lock(permanent.lock);
  // For a known name, insert adds nothing and returns the existing element, which is why equal
  // texts yield one pointer. The pointer may be used after the lock is released because no entry
  // is erased or changed.
  return permanent.names.insert(name).first->c_str();
}

void HistogramBase::FindAndRunCallback(Sample sample) const {
  StatisticsRecorder::GlobalSampleCallback global_callback =
      StatisticsRecorder::global_sample_callback();
  // The global callback does not depend on kHasCallback, so it has to run before the flag test
  // below returns.
  if (global_callback)
    global_callback(histogram_name(), name_hash(), sample);

  if ((flags() & kHasCallback) == 0)
    return;
  StatisticsRecorder::OnSampleCallback callback =
      StatisticsRecorder::FindCallback(histogram_name());
  // The flag and the registered callback are read separately, so the callback can be gone by the
  // time it is looked up.
  if (!callback.is_null())
    callback.Run(sample);
}

void HistogramBase::WriteAsciiBucketGraph(double current_size,
                                          double max_size,
                                          std::string* output) const {
  // A negative count or an empty histogram must not make the bar longer
  // or shorter than every other one.
  int x_count = 0;
  if (max_size > 0) {
    // Adding 0.5 makes the later truncation round to the nearest dash. A size of 1 against a
    // largest of 4 gives 18.5, hence 18 dashes, the marker and 54 spaces. The limits are tested on
    // the double, since converting an out-of-range double to int is undefined.
    const double scaled = kBarWidth * current_size / max_size + 0.5;
    x_count = scaled <= 0           ? 0
              : scaled >= kBarWidth ? kBarWidth
                                    : static_cast<int>(scaled);
  }
  output->append(x_count, '-');
  output->push_back('O');
  output->append(kBarWidth - x_count, ' ');
}

void HistogramBase::WriteAsciiBucketValue(Count current,
                                          double scaled_sum,
                                          std::string* output) const {
  // Dividing by a hundredth of the total yields a percentage directly: 5 of 20 samples is 5 / 0.2,
  // printed as " (5 = 25.0%)".
  StringAppendF(output, " (%d = %3.1f%%)", current, current / scaled_sum);
}

std::string HistogramBase::GetSimpleAsciiBucketRange(Sample sample) const {
  return StringPrintf("%d", sample);
}

// static
Value HistogramBase::MakeGraphDict(std::string header, std::string body) {
  Value dict(Value::Type::DICTIONARY);
  dict.SetStringKey("header", std::move(header));
  dict.SetStringKey("body", std::move(body));
  return dict;
}

}  // namespace base
