// Core Foundation's basic types and what every object shares: reference
// counting, its type, equality and description.
//
// Objects are reference counted: a function with Create or Copy in its name
// hands the caller a reference to release with CFRelease; one with Get does
// not. Releasing the last reference frees the object. Every object is also
// an object of the runtime (objc/runtime.h) whose class is the Foundation
// class bridged to its type, so that a CFStringRef is an NSString*.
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
typedef unsigned long CFTypeID;
typedef unsigned long CFHashCode;
typedef const struct __CFString* CFStringRef;
typedef struct __CFString* CFMutableStringRef;

typedef unsigned long CFOptionFlags;

// The platform's basic types (MacTypes.h): four-character codes and status
// codes.
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;
typedef int32_t OSStatus;
typedef int16_t SInt16;
typedef int32_t SInt32;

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
// The references held; a large constant for objects that live for the whole
// process.
CFIndex CFGetRetainCount(CFTypeRef cf);

// The object's type: one of the ...GetTypeID values. An object of an
// Objective-C class that is no Core Foundation type answers a type of its
// own, the same for all of them.
CFTypeID CFGetTypeID(CFTypeRef cf);
// The type's name ("CFString"), or null for an identifier no type has.
CFStringRef CFCopyTypeIDDescription(CFTypeID type_id);
// A text for debugging: "<CFType 0x...>" or the type's own form.
CFStringRef CFCopyDescription(CFTypeRef cf);

// Whether the two are equal by their type's rule (objects of different
// types never are); equal objects hash alike. A null argument ends the
// process.
Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2);
CFHashCode CFHash(CFTypeRef cf);

// The null object: one shared constant, never freed.
typedef const struct __CFNull* CFNullRef;
extern const CFNullRef kCFNull;
CFTypeID CFNullGetTypeID(void);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_COREFOUNDATION_CFBASE_H_
