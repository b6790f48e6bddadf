// Core Foundation's wall clock: seconds since 2001-01-01 00:00:00 UTC as a
// double, and date objects holding such a time.
#ifndef COMPAT_COREFOUNDATION_CFDATE_H_
#define COMPAT_COREFOUNDATION_CFDATE_H_

#include <CoreFoundation/CFBase.h>

typedef double CFTimeInterval;
typedef CFTimeInterval CFAbsoluteTime;

#ifdef __cplusplus
extern "C" {
#endif

// Seconds between 1970-01-01 and 2001-01-01.
#define kCFAbsoluteTimeIntervalSince1970 978307200.0
// Seconds between 1904-01-01 and 2001-01-01.
#define kCFAbsoluteTimeIntervalSince1904 3061152000.0

// The current wall-clock time, from the system clock (which may jump).
CFAbsoluteTime CFAbsoluteTimeGetCurrent(void);

typedef const struct __CFDate* CFDateRef;

CFTypeID CFDateGetTypeID(void);
CFDateRef CFDateCreate(CFAllocatorRef allocator, CFAbsoluteTime at);
CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_COREFOUNDATION_CFDATE_H_
