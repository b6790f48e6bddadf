// One-call histogram recorders: record one sample into the histogram of a
// name, creating the histogram on first use with the recorder's fixed bucket
// layout.
//
//   base::ZidHistogramSparse("PlatformFile.UnknownErrors.Posix", errno);
//
// The histogram machinery (factories, the statistics recorder, persistent
// storage) is not part of this build yet: until it is, these record nothing.
// Callers already call them where the samples arise, with their final
// arguments, so nothing changes for them when recording starts.
#ifndef BASE_METRICS_HISTOGRAM_FUNCTIONS_H_
#define BASE_METRICS_HISTOGRAM_FUNCTIONS_H_

#include <string>

namespace base {

// Adds one count for `sample` (0 or 1) to the boolean histogram `name`,
// flagged for upload.
void ZidHistogramBoolean(const char* name, bool sample);

// Adds one count for `sample` to the sparse histogram `name` (each value its
// own bucket), flagged for upload.
void ZidHistogramSparse(const char* name, int sample);

// Adds one count for `sample` to the linear histogram `name` with one bucket
// per value below `exclusive_max` and an overflow bucket, flagged for upload.
void ZidHistogramExactLinear(const std::string& name,
                             int sample,
                             int exclusive_max);

}  // namespace base

#endif  // BASE_METRICS_HISTOGRAM_FUNCTIONS_H_
