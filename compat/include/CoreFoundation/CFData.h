// Core Foundation data: an immutable run of bytes.
#ifndef COMPAT_COREFOUNDATION_CFDATA_H_
#define COMPAT_COREFOUNDATION_CFDATA_H_

#include <CoreFoundation/CFBase.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct __CFData* CFDataRef;
typedef struct __CFData* CFMutableDataRef;

CFTypeID CFDataGetTypeID(void);
// A copy of `length` bytes; null for a negative length.
CFDataRef CFDataCreate(CFAllocatorRef allocator,
                       const UInt8* bytes,
                       CFIndex length);
CFIndex CFDataGetLength(CFDataRef data);
// Valid while the data lives.
const UInt8* CFDataGetBytePtr(CFDataRef data);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_COREFOUNDATION_CFDATA_H_
