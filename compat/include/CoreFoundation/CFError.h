// Core Foundation errors, as far as the system meets them: the reference a
// call may hand back to report a failure, to release with CFRelease.
#ifndef COMPAT_COREFOUNDATION_CFERROR_H_
#define COMPAT_COREFOUNDATION_CFERROR_H_

#include <CoreFoundation/CFBase.h>

typedef struct __CFError* CFErrorRef;

#endif  // COMPAT_COREFOUNDATION_CFERROR_H_
