#include "base/metrics/histogram_functions.h"

namespace base {

// Inert until histograms exist in this build (see the header).
void ZidHistogramBoolean(const char* name, bool sample) {}

void ZidHistogramSparse(const char* name, int sample) {}

void ZidHistogramExactLinear(const std::string& name,
                             int sample,
                             int exclusive_max) {}

}  // namespace base
