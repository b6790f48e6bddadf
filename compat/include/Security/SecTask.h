// A task's code-signing entitlements.
//
// Processes here carry no entitlements: every query answers that the
// entitlement is absent (a null value and no error), which is what an
// unsigned program is told.
#ifndef COMPAT_SECURITY_SECTASK_H_
#define COMPAT_SECURITY_SECTASK_H_

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct __SecTask* SecTaskRef;

// The calling task, to release with CFRelease.
SecTaskRef SecTaskCreateFromSelf(CFAllocatorRef allocator);

// The value of `entitlement` for `task` (to release with CFRelease), or null
// when the task lacks it; `*error`, when given and the query fails, receives
// an error to release.
CFTypeRef SecTaskCopyValueForEntitlement(SecTaskRef task,
                                         CFStringRef entitlement,
                                         CFErrorRef* error);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_SECURITY_SECTASK_H_
