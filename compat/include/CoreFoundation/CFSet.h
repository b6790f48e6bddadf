// Core Foundation sets, as far as the system tells them apart by type.
#ifndef COMPAT_COREFOUNDATION_CFSET_H_
#define COMPAT_COREFOUNDATION_CFSET_H_

#include <CoreFoundation/CFBase.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct __CFSet* CFSetRef;
typedef struct __CFSet* CFMutableSetRef;
CFTypeID CFSetGetTypeID(void);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_COREFOUNDATION_CFSET_H_
