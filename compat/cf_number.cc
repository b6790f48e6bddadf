// Core Foundation booleans and numbers.

#include <CoreFoundation/CFNumber.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <limits>

#include "internal/cf_object.h"
#include "internal/foundation_classes.h"

struct __CFBoolean : compat::internal::ObjectHeader {
  constexpr explicit __CFBoolean(bool value)
      : ObjectHeader(&compat::internal::g_cf_boolean_class.cls,
                     compat::internal::kCFBooleanTypeID,
                     /*immortal=*/true),
        value(value) {}
  const bool value;
};

// The value as the widest integer or as a double, with the type it was
// made with.
struct __CFNumber : compat::internal::ObjectHeader {
  // is_float says which of integer and real counts; CFNumberCreate sets the other to 0. The type
  // is only what CFNumberGetType reports, while the value can be read as any supported type.
  __CFNumber(CFNumberType type, bool is_float, int64_t integer, double real)
      : ObjectHeader(&compat::internal::g_cf_number_class.cls,
                     compat::internal::kCFNumberTypeID,
                     /*immortal=*/false),
        type(type),
        is_float(is_float),
        integer(integer),
        real(real) {}
  const CFNumberType type;
  const bool is_float;
  const int64_t integer;
  const double real;
};

namespace compat::internal {
namespace {

// Constant-initialised: the booleans exist before any code runs.
constinit __CFBoolean g_true(true);
constinit __CFBoolean g_false(false);

enum class Kind { kInvalid, kSigned, kFloat };

// What a CFNumberType means for a caller's buffer: how to interpret it and how many bytes to read
// or write there.
struct TypeShape {
  Kind kind;
  size_t size;
};

TypeShape ShapeOf(CFNumberType type) {
  switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
      return {Kind::kSigned, 1};
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
      return {Kind::kSigned, 2};
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
      return {Kind::kSigned, 4};
    case kCFNumberSInt64Type:
    // long, CFIndex and NSInteger count as eight bytes, which holds where long is 64 bits wide.
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType:
      return {Kind::kSigned, 8};
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
      return {Kind::kFloat, 4};
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType:
      return {Kind::kFloat, 8};
    default:
      return {Kind::kInvalid, 0};
  }
}

// Sign-extends to 64 bits, so the byte 0xFF gives -1. memcpy is used for the wider sizes because
// the caller's pointer may be unaligned. Any size but 1, 2 or 4 reads eight bytes, so an invalid
// shape must be turned away first.
int64_t ReadSigned(const void* p, size_t size) {
  switch (size) {
    case 1:
      return *static_cast<const int8_t*>(p);
    case 2: {
      int16_t v;
      memcpy(&v, p, 2);
      return v;
    }
    case 4: {
      int32_t v;
      memcpy(&v, p, 4);
      return v;
    }
    default: {
      int64_t v;
      memcpy(&v, p, 8);
      return v;
    }
  }
}

// Writes `value` clamped to the `size`-byte signed range; false when it
// had to be clamped.
bool WriteSigned(int64_t value, size_t size, void* p) {
  const int bits = static_cast<int>(size * 8);
  // For one byte the range is -128 to 127, so 300 is stored as 127 with a false result. 64 bits is
  // set apart because the shifted formula would overflow.
  const int64_t max = bits == 64 ? INT64_MAX : (int64_t{1} << (bits - 1)) - 1;
  const int64_t min = bits == 64 ? INT64_MIN : -(int64_t{1} << (bits - 1));
  const bool fits = value >= min && value <= max;
  const int64_t clamped = value < min ? min : (value > max ? max : value);
  switch (size) {
    case 1: {
      const int8_t v = static_cast<int8_t>(clamped);
      memcpy(p, &v, 1);
      break;
    }
    case 2: {
      const int16_t v = static_cast<int16_t>(clamped);
      memcpy(p, &v, 2);
      break;
    }
    case 4: {
      const int32_t v = static_cast<int32_t>(clamped);
      memcpy(p, &v, 4);
      break;
    }
    default:
      memcpy(p, &clamped, 8);
  }
  return fits;
}

// A mixed pair is compared as doubles, so integer 3 equals 3.0. NaN equals NaN here, unlike with
// ==, so a NaN number is equal to itself.
Boolean NumbersEqual(CFTypeRef a, CFTypeRef b) {
  const auto* x = static_cast<const __CFNumber*>(a);
  const auto* y = static_cast<const __CFNumber*>(b);
  if (x->is_float || y->is_float) {
    const double u = x->is_float ? x->real : static_cast<double>(x->integer);
    const double v = y->is_float ? y->real : static_cast<double>(y->integer);
    return u == v || (isnan(u) && isnan(v));
  }
  return x->integer == y->integer;
}

CFHashCode NumberHash(CFTypeRef cf) {
  const auto* number = static_cast<const __CFNumber*>(cf);
  // Equal numbers hash alike: an integral double hashes as its integer.
  if (number->is_float) {
    const double r = number->real;
    // The bound stays below 2^63, so the cast is defined; 3.0 hashes as 3. Fractions, NaN,
    // infinities and values of larger magnitude use their bit pattern.
    if (r == floor(r) && fabs(r) < 9.2e18)
      return static_cast<CFHashCode>(static_cast<int64_t>(r));
    uint64_t bits;
    memcpy(&bits, &r, sizeof(bits));
    return bits;
  }
  return static_cast<CFHashCode>(number->integer);
}

}  // namespace

// The destroy function is null because both booleans are immortal.
extern constinit const CFTypeInfo kCFBooleanTypeInfo = {
    "CFBoolean", &g_cf_boolean_class.cls, nullptr};
extern constinit const CFTypeInfo kCFNumberTypeInfo = {
    "CFNumber", &g_cf_number_class.cls, DestroyAs<__CFNumber>, NumbersEqual,
    NumberHash};

}  // namespace compat::internal

extern "C" {

const CFBooleanRef kCFBooleanTrue = &compat::internal::g_true;
const CFBooleanRef kCFBooleanFalse = &compat::internal::g_false;

CFTypeID CFBooleanGetTypeID(void) {
  return compat::internal::kCFBooleanTypeID;
}

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
  return boolean->value;
}

CFTypeID CFNumberGetTypeID(void) {
  return compat::internal::kCFNumberTypeID;
}

CFNumberRef CFNumberCreate(CFAllocatorRef allocator,
                           CFNumberType type,
                           const void* value_ptr) {
  using compat::internal::Kind;
  const compat::internal::TypeShape shape = compat::internal::ShapeOf(type);
  if (shape.kind == Kind::kInvalid || !value_ptr)
    return nullptr;
  if (shape.kind == Kind::kFloat) {
    double real;
    // Widening a float to double loses nothing, so reading it back as a float gives the same
    // value.
    if (shape.size == 4) {
      float f;
      memcpy(&f, value_ptr, 4);
      real = f;
    } else {
      memcpy(&real, value_ptr, 8);
    }
    return new __CFNumber(type, true, 0, real);
  }
  return new __CFNumber(type, false,
                        compat::internal::ReadSigned(value_ptr, shape.size), 0);
}

CFNumberType CFNumberGetType(CFNumberRef number) {
  return number->type;
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
  return number->is_float;
}

// A false result has two meanings: an unknown type or a null pointer writes nothing, while a lossy
// conversion still stores the converted value.
Boolean CFNumberGetValue(CFNumberRef number,
                         CFNumberType type,
                         void* value_ptr) {
  using compat::internal::Kind;
  const compat::internal::TypeShape shape = compat::internal::ShapeOf(type);
  if (shape.kind == Kind::kInvalid || !value_ptr)
    return false;
  if (shape.kind == Kind::kFloat) {
    const double real =
        number->is_float ? number->real : static_cast<double>(number->integer);
    if (shape.size == 4) {
      const float f = static_cast<float>(real);
      memcpy(value_ptr, &f, 4);
      // True only when the float widens back to the same double: 0.5 passes, while 0.1 is written
      // rounded and gives false. NaN needs its own test because it never equals itself.
      return static_cast<double>(f) == real || isnan(real);
    }
    memcpy(value_ptr, &real, 8);
    return number->is_float || static_cast<int64_t>(real) == number->integer;
  }
  if (!number->is_float)
    return compat::internal::WriteSigned(number->integer, shape.size,
                                         value_ptr);
  // A double as an integer: truncated toward zero, clamped to int64 first.
  const double real = number->real;
  int64_t whole;
  bool exact = real == trunc(real);
  // Tested first, as NaN fails both comparisons below and would reach the cast, which is undefined
  // for it.
  if (isnan(real)) {
    whole = 0;
    exact = false;
  } else if (real >= 9223372036854775807.0) {
    // The literal above rounds to 2^63, one more than INT64_MAX, so every double reaching it is
    // out of range. The lower limit -2^63 does fit, hence the strict comparison there.
    whole = INT64_MAX;
    exact = false;
  } else if (real < -9223372036854775808.0) {
    whole = INT64_MIN;
    exact = false;
  } else {
    whole = static_cast<int64_t>(real);
  }
  // WriteSigned comes first so that the value is stored even when exact is already false. As an
  // 8-bit integer 300.7 becomes 300, then 127, and 2.5 becomes 2; both give false.
  return compat::internal::WriteSigned(whole, shape.size, value_ptr) && exact;
}

}  // extern "C"
