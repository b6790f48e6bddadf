// Core Foundation's wall clock and dates.

#include <CoreFoundation/CFDate.h>
#include <time.h>

#include "internal/cf_object.h"
#include "internal/foundation_classes.h"

// Immutable holder of one absolute time in seconds; fractions are kept and times before 2001 are
// negative.
struct __CFDate : compat::internal::ObjectHeader {
  explicit __CFDate(CFAbsoluteTime at)
      : ObjectHeader(&compat::internal::g_cf_date_class.cls,
                     compat::internal::kCFDateTypeID,
                     /*immortal=*/false),
        at(at) {}
  const CFAbsoluteTime at;
};

namespace compat::internal {
namespace {

// Compares exactly, with no tolerance for rounding.
Boolean DatesEqual(CFTypeRef a, CFTypeRef b) {
  return static_cast<const __CFDate*>(a)->at ==
         static_cast<const __CFDate*>(b)->at;
}

CFHashCode DateHash(CFTypeRef cf) {
  return static_cast<CFHashCode>(static_cast<const __CFDate*>(cf)->at);
}

}  // namespace

extern constinit const CFTypeInfo kCFDateTypeInfo = {
    "CFDate", &g_cf_date_class.cls, DestroyAs<__CFDate>, DatesEqual, DateHash};

}  // namespace compat::internal

extern "C" {

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // Whole seconds are shifted to the 2001 epoch first, which a double does exactly, and the
  // fraction is added last. With tv_sec 978307201 and tv_nsec 500000000 the result is 1.5.
  return (static_cast<double>(now.tv_sec) - kCFAbsoluteTimeIntervalSince1970) +
         static_cast<double>(now.tv_nsec) / 1e9;
}

CFTypeID CFDateGetTypeID(void) {
  return compat::internal::kCFDateTypeID;
}

// The caller owns the result; the allocator is ignored and plain new is used.
CFDateRef CFDateCreate(CFAllocatorRef allocator, CFAbsoluteTime at) {
  return new __CFDate(at);
}

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date) {
  return date->at;
}

}  // extern "C"
