// Core Foundation UUIDs, as far as the system tells them apart by type.
#ifndef COMPAT_COREFOUNDATION_CFUUID_H_
#define COMPAT_COREFOUNDATION_CFUUID_H_

#include <CoreFoundation/CFBase.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct __CFUUID* CFUUIDRef;
CFTypeID CFUUIDGetTypeID(void);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_COREFOUNDATION_CFUUID_H_
