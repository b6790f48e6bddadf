// Core Foundation's basic types and the reference counting every object
// shares.
//
// Objects are reference counted: a function with Create or Copy in its name
// hands the caller a reference to release with CFRelease; one with Get does
// not. Releasing the last reference frees the object.
#ifndef COMPAT_COREFOUNDATION_CFBASE_H_
#define COMPAT_COREFOUNDATION_CFBASE_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char Boolean;
typedef uint8_t UInt8;
typedef uint32_t UInt32;
typedef long CFIndex;
typedef const void* CFTypeRef;

typedef unsigned long CFOptionFlags;

typedef const struct __CFAllocator* CFAllocatorRef;
// The default allocator; null means the same.
extern const CFAllocatorRef kCFAllocatorDefault;
// Frees nothing: for objects made over memory the caller keeps.
extern const CFAllocatorRef kCFAllocatorNull;

typedef CFIndex CFComparisonResult;
enum {
  kCFCompareLessThan = -1,
  kCFCompareEqualTo = 0,
  kCFCompareGreaterThan = 1,
};

typedef struct {
  CFIndex location;
  CFIndex length;
} CFRange;

static inline CFRange CFRangeMake(CFIndex location, CFIndex length) {
  CFRange range = {location, length};
  return range;
}

// Adds a reference and returns `cf`. A null `cf` ends the process.
CFTypeRef CFRetain(CFTypeRef cf);
// Drops a reference, freeing the object with the last one. A null `cf` ends
// the process.
void CFRelease(CFTypeRef cf);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_COREFOUNDATION_CFBASE_H_
