// Core Foundation strings inside the layer: the object, and the
// conversions the layer's other objects (URLs, bundles, property lists,
// Foundation's NSString methods) make with it.
#ifndef COMPAT_INTERNAL_CF_STRING_H_
#define COMPAT_INTERNAL_CF_STRING_H_

#include <CoreFoundation/CFString.h>

#include <atomic>
#include <string>
#include <string_view>

#include "compat/internal/cf_object.h"
#include "compat/internal/foundation_classes.h"

// Trivially destructible, so that constant strings need no exit-time
// destructor: the type's destroy function frees what a string owns.
struct __CFString : compat::internal::ObjectHeader {
  // A string owning a copy of `units`.
  explicit __CFString(std::u16string_view units, bool immortal = false);
  // A constant string over units that live for the process.
  constexpr __CFString(const char16_t* constant, size_t length)
      : ObjectHeader(&compat::internal::g_cf_string_class.cls,
                     compat::internal::kCFStringTypeID,
                     /*immortal=*/true),
        data(constant),
        size(length) {}

  std::u16string_view units() const { return {data, size}; }

  const char16_t* const data;
  const size_t size;
  const bool owns_data = false;
  // The NUL-terminated UTF-8 form that -UTF8String hands out, made on
  // first use and kept with the string.
  mutable std::atomic<char*> utf8{nullptr};
};

// Defines a constant CFStringRef `name` with the text `units` (a u"..."
// literal), for the layer's exported string constants.
#define COMPAT_CONSTANT_CFSTRING(name, units)                       \
  constinit __CFString name##_object(units, sizeof(units) / 2 - 1); \
  extern "C" const CFStringRef name = &name##_object

namespace compat::internal {

// Strict UTF-8 to UTF-16: false on the first overlong form, surrogate,
// code point above U+10FFFF or cut sequence.
bool DecodeUTF8(std::string_view text, std::u16string* out);
// Appends the UTF-8 form of the code point `c` (at most U+10FFFF).
void AppendUTF8(uint32_t c, std::string* out);
// UTF-16 to UTF-8; false at an unpaired surrogate.
bool EncodeUTF8(std::u16string_view units, std::string* out);

// A new string, or null when `utf8` is not UTF-8.
CFStringRef NewStringFromUTF8(std::string_view utf8);
// A string kept for the whole process, the same for the same text; null
// when `utf8` is not UTF-8.
CFStringRef KeptString(std::string_view utf8);

std::u16string_view UnitsOf(CFStringRef string);
// A new string owning a copy of the units.
CFStringRef NewString(std::u16string_view units);
// The string's UTF-8 form; empty when it has an unpaired surrogate.
std::string UTF8Of(CFStringRef string);
// The kept NUL-terminated UTF-8 form, or null when there is none.
const char* CachedUTF8Of(CFStringRef string);

}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_CF_STRING_H_
