// One-call histogram recorders: record one sample into the histogram of a
// name, which the recorder finds, or makes with its fixed layout, through
// the histogram factories. Every histogram made here carries
// HistogramBase::kZidTargeted.
//
//   base::ZidHistogramSparse("PlatformFile.UnknownErrors.Posix", errno);
//   base::ZidHistogramTimes("Disk.FlushTime", elapsed);
//
// Each call inspects the arguments and looks the name up under the
// statistics recorder's lock; code that records one histogram very often
// keeps the pointer a factory returns and calls Add on it instead. Every
// caller of one recorder with one name gets the same layout; asking for a
// name with another recorder (another layout) lands in the dummy histogram
// and is counted in "Histogram.MismatchedConstructionArguments". Each
// recorder takes the name as a text object or as a C string.
#ifndef BASE_METRICS_HISTOGRAM_FUNCTIONS_H_
#define BASE_METRICS_HISTOGRAM_FUNCTIONS_H_

#include <string>

#include "base/time/time.h"

namespace base {

// Adds `sample` to the boolean histogram `name`: false in bucket 0, true in
// bucket 1.
void ZidHistogramBoolean(const std::string& name, bool sample);
void ZidHistogramBoolean(const char* name, bool sample);

// Adds `sample` to the linear histogram `name` with a bucket for each value
// from 1 to `exclusive_max` - 1, an underflow bucket for 0 and less, and an
// overflow bucket for `exclusive_max` and more.
void ZidHistogramExactLinear(const std::string& name,
                             int sample,
                             int exclusive_max);
void ZidHistogramExactLinear(const char* name, int sample, int exclusive_max);

// Adds `percent` (0 to 100) to a linear histogram with one bucket per percent.
void ZidHistogramPercentage(const std::string& name, int percent);
void ZidHistogramPercentage(const char* name, int percent);

// Adds `sample` to the exponential histogram `name` of the given layout.
void ZidHistogramCustomCounts(const std::string& name,
                              int sample,
                              int min,
                              int max,
                              int buckets);
void ZidHistogramCustomCounts(const char* name,
                              int sample,
                              int min,
                              int max,
                              int buckets);

// Adds `sample` to an exponential histogram of 50 buckets from 1 to the
// number in the name.
void ZidHistogramCounts100(const std::string& name, int sample);
void ZidHistogramCounts100(const char* name, int sample);

void ZidHistogramCounts1000(const std::string& name, int sample);
void ZidHistogramCounts1000(const char* name, int sample);

void ZidHistogramCounts10000(const std::string& name, int sample);
void ZidHistogramCounts10000(const char* name, int sample);

void ZidHistogramCounts100000(const std::string& name, int sample);
void ZidHistogramCounts100000(const char* name, int sample);

void ZidHistogramCounts1M(const std::string& name, int sample);
void ZidHistogramCounts1M(const char* name, int sample);

void ZidHistogramCounts10M(const std::string& name, int sample);
void ZidHistogramCounts10M(const char* name, int sample);

// Adds `sample` in whole milliseconds to the exponential histogram `name`
// whose bounds are given as times.
void ZidHistogramCustomTimes(const std::string& name,
                             TimeDelta sample,
                             TimeDelta min,
                             TimeDelta max,
                             int buckets);
void ZidHistogramCustomTimes(const char* name,
                             TimeDelta sample,
                             TimeDelta min,
                             TimeDelta max,
                             int buckets);

// Adds `sample` in whole milliseconds to an exponential histogram from 1 ms
// to 10 s (50 buckets), 3 min (50), 1 h (50) or 1 h (100 buckets).
void ZidHistogramTimes(const std::string& name, TimeDelta sample);
void ZidHistogramTimes(const char* name, TimeDelta sample);

void ZidHistogramMediumTimes(const std::string& name, TimeDelta sample);
void ZidHistogramMediumTimes(const char* name, TimeDelta sample);

void ZidHistogramLongTimes(const std::string& name, TimeDelta sample);
void ZidHistogramLongTimes(const char* name, TimeDelta sample);

void ZidHistogramLongTimes100(const std::string& name, TimeDelta sample);
void ZidHistogramLongTimes100(const char* name, TimeDelta sample);

// Adds `sample` in microseconds to the exponential histogram `name` whose
// bounds are given as times; nothing without a high-resolution clock.
void ZidHistogramCustomMicrosecondsTimes(const std::string& name,
                                         TimeDelta sample,
                                         TimeDelta min,
                                         TimeDelta max,
                                         int buckets);
void ZidHistogramCustomMicrosecondsTimes(const char* name,
                                         TimeDelta sample,
                                         TimeDelta min,
                                         TimeDelta max,
                                         int buckets);

// Adds `sample` in microseconds to an exponential histogram from 1 us to
// 10 s, or to 10 ms (50 buckets); nothing without a high-resolution clock.
void ZidHistogramMicrosecondsTimes(const std::string& name, TimeDelta sample);
void ZidHistogramMicrosecondsTimes(const char* name, TimeDelta sample);

void ZidHistogramMicrosecondsTimesUnderTenMilliseconds(const std::string& name,
                                                       TimeDelta sample);
void ZidHistogramMicrosecondsTimesUnderTenMilliseconds(const char* name,
                                                       TimeDelta sample);

// Memory sizes: kilobytes from 1000 to 500000, megabytes from 1 to 1000
// (50 buckets each), megabytes from 1 to 64000 (100 buckets).
void ZidHistogramMemoryKB(const std::string& name, int sample);
void ZidHistogramMemoryKB(const char* name, int sample);

void ZidHistogramMemoryMB(const std::string& name, int sample);
void ZidHistogramMemoryMB(const char* name, int sample);

void ZidHistogramMemoryLargeMB(const std::string& name, int sample);
void ZidHistogramMemoryLargeMB(const char* name, int sample);

// Adds `sample` to the sparse histogram `name`, in which each value is a
// bucket of its own.
void ZidHistogramSparse(const std::string& name, int sample);
void ZidHistogramSparse(const char* name, int sample);

}  // namespace base

#endif  // BASE_METRICS_HISTOGRAM_FUNCTIONS_H_
