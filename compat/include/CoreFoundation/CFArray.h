// Core Foundation arrays: ordered lists of values, immutable or mutable.
//
// The callbacks say how values are kept: with kCFTypeArrayCallBacks they are
// Core Foundation objects, retained while in the array and compared with
// CFEqual; with null callbacks they are plain pointers.
#ifndef COMPAT_COREFOUNDATION_CFARRAY_H_
#define COMPAT_COREFOUNDATION_CFARRAY_H_

#include <CoreFoundation/CFBase.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef const void* (*CFArrayRetainCallBack)(CFAllocatorRef allocator,
                                             const void* value);
typedef void (*CFArrayReleaseCallBack)(CFAllocatorRef allocator,
                                       const void* value);
typedef CFStringRef (*CFArrayCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFArrayEqualCallBack)(const void* value1, const void* value2);
typedef struct {
  CFIndex version;
  CFArrayRetainCallBack retain;
  CFArrayReleaseCallBack release;
  CFArrayCopyDescriptionCallBack copyDescription;
  CFArrayEqualCallBack equal;
} CFArrayCallBacks;

extern const CFArrayCallBacks kCFTypeArrayCallBacks;

typedef const struct __CFArray* CFArrayRef;
typedef struct __CFArray* CFMutableArrayRef;

CFTypeID CFArrayGetTypeID(void);

// A new array of `num_values` values.
CFArrayRef CFArrayCreate(CFAllocatorRef allocator,
                         const void** values,
                         CFIndex num_values,
                         const CFArrayCallBacks* call_backs);
// A new empty array to append to; `capacity` is a hint (0: no limit).
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef allocator,
                                       CFIndex capacity,
                                       const CFArrayCallBacks* call_backs);

CFIndex CFArrayGetCount(CFArrayRef array);
// An index outside the array ends the process.
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);
// Appending to an immutable array ends the process.
void CFArrayAppendValue(CFMutableArrayRef array, const void* value);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_COREFOUNDATION_CFARRAY_H_
