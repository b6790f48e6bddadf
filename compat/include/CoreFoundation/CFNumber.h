// Core Foundation numbers and booleans.
//
// Booleans are two shared constant objects. A number keeps its value as a
// 64-bit integer or a double, and answers in any of the number types.
#ifndef COMPAT_COREFOUNDATION_CFNUMBER_H_
#define COMPAT_COREFOUNDATION_CFNUMBER_H_

#include <CoreFoundation/CFBase.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct __CFBoolean* CFBooleanRef;

// The only two boolean objects: a boolean is true exactly when it is
// kCFBooleanTrue. Retaining and releasing them does nothing.
extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;

CFTypeID CFBooleanGetTypeID(void);
Boolean CFBooleanGetValue(CFBooleanRef boolean);

typedef const struct __CFNumber* CFNumberRef;

typedef CFIndex CFNumberType;
enum {
  kCFNumberSInt8Type = 1,
  kCFNumberSInt16Type = 2,
  kCFNumberSInt32Type = 3,
  kCFNumberSInt64Type = 4,
  kCFNumberFloat32Type = 5,
  kCFNumberFloat64Type = 6,
  kCFNumberCharType = 7,
  kCFNumberShortType = 8,
  kCFNumberIntType = 9,
  kCFNumberLongType = 10,
  kCFNumberLongLongType = 11,
  kCFNumberFloatType = 12,
  kCFNumberDoubleType = 13,
  kCFNumberCFIndexType = 14,
  kCFNumberNSIntegerType = 15,
  kCFNumberCGFloatType = 16,
};

CFTypeID CFNumberGetTypeID(void);
// A number of `type` read from `value_ptr`; null for an unknown type.
CFNumberRef CFNumberCreate(CFAllocatorRef allocator,
                           CFNumberType type,
                           const void* value_ptr);
// The type the number was made with.
CFNumberType CFNumberGetType(CFNumberRef number);
Boolean CFNumberIsFloatType(CFNumberRef number);
// Writes the value as `type` to `value_ptr`; false when that loses
// something (a fraction, or a value out of the type's range, which is then
// clamped).
Boolean CFNumberGetValue(CFNumberRef number,
                         CFNumberType type,
                         void* value_ptr);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_COREFOUNDATION_CFNUMBER_H_
