// Core Foundation strings and bundles, as far as the system uses them.

#include <CoreFoundation/CoreFoundation.h>
#include <stdlib.h>
#include <string.h>

#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <atomic>
#include <string>
#include <vector>

#include "compat/main_bundle.h"
#include "internal/cf_object.h"
#include "internal/foundation_classes.h"
#include "internal/mutex.h"

using compat::internal::ObjectHeader;

struct __CFString : ObjectHeader {
  explicit __CFString(std::u16string units, bool immortal = false)
      : ObjectHeader(&compat::internal::g_cf_string_class.cls,
                     compat::internal::kCFStringTypeID,
                     immortal),
        units(std::move(units)) {}
  const std::u16string units;
};

struct __CFBundle : ObjectHeader {
  __CFBundle()
      : ObjectHeader(&compat::internal::g_cf_type_class.cls,
                     compat::internal::kCFBundleTypeID,
                     /*immortal=*/true) {}
  std::atomic<const __CFString*> identifier{nullptr};
  // Every identifier ever set: a caller may still hold a replaced one.
  compat::internal::Mutex mutex;
  std::vector<const __CFString*> identifiers COMPAT_GUARDED_BY(mutex);
};

namespace compat::internal {

namespace {

Boolean StringsEqual(CFTypeRef a, CFTypeRef b) {
  return static_cast<const __CFString*>(a)->units ==
         static_cast<const __CFString*>(b)->units;
}

CFHashCode StringHash(CFTypeRef cf) {
  return std::hash<std::u16string>()(static_cast<const __CFString*>(cf)->units);
}

}  // namespace

extern constinit const CFTypeInfo kCFStringTypeInfo = {
    "CFString", &g_cf_string_class.cls, DestroyAs<__CFString>, StringsEqual,
    StringHash};
extern constinit const CFTypeInfo kCFBundleTypeInfo = {
    "CFBundle", &g_cf_type_class.cls, nullptr};

}  // namespace compat::internal

namespace {

__CFBundle* MainBundle() {
  static __CFBundle* bundle = new __CFBundle();
  return bundle;
}

// Strict UTF-8 to UTF-16: no overlong forms, no surrogates, nothing above
// U+10FFFF. False on the first invalid sequence.
bool DecodeUTF8(const char* text, size_t length, std::u16string* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* const end = p + length;
  while (p < end) {
    uint32_t c = *p;
    int extra;
    uint32_t min;
    if (c < 0x80) {
      extra = 0;
      min = 0;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      min = 0x80;
      c &= 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      min = 0x800;
      c &= 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      min = 0x10000;
      c &= 0x07;
    } else {
      return false;
    }
    ++p;
    if (end - p < extra)
      return false;
    for (int i = 0; i < extra; ++i, ++p) {
      if ((*p & 0xC0) != 0x80)
        return false;
      c = (c << 6) | (*p & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      return false;
    if (c >= 0x10000) {
      c -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(c));
    }
  }
  return true;
}

bool DecodeUTF8(const char* text, std::u16string* out) {
  return DecodeUTF8(text, strlen(text), out);
}

bool IsHighSurrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// Whether HFS Plus stores the code point as it is: the general punctuation
// to CJK symbol blocks and the compatibility ideographs are not decomposed.
bool IsExcludedFromDecomposition(UChar32 c) {
  return (c >= 0x2000 && c <= 0x2FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x2F800 && c <= 0x2FAFF);
}

// Appends the canonical decomposition of `units` to `out`.
bool AppendDecomposed(const std::u16string& units, std::u16string* out) {
  if (units.empty())
    return true;
  UErrorCode error = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&error);
  if (U_FAILURE(error))
    return false;
  const auto* source = reinterpret_cast<const UChar*>(units.data());
  const int32_t length = static_cast<int32_t>(units.size());
  const int32_t needed =
      unorm2_normalize(nfd, source, length, nullptr, 0, &error);
  if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error))
    return false;
  std::u16string decomposed(static_cast<size_t>(needed), u'\0');
  error = U_ZERO_ERROR;
  unorm2_normalize(nfd, source, length,
                   reinterpret_cast<UChar*>(decomposed.data()), needed, &error);
  if (U_FAILURE(error))
    return false;
  out->append(decomposed);
  return true;
}

// The UTF-8 form HFS Plus stores for `units`: canonically decomposed, except
// in the excluded blocks, which stay as they are.
bool FileSystemRepresentation(const std::u16string& units, std::string* out) {
  std::u16string stored;
  std::u16string run;
  for (size_t i = 0; i < units.size();) {
    UChar32 c;
    const size_t start = i;
    U16_NEXT(units.data(), i, units.size(), c);
    if (IsExcludedFromDecomposition(c)) {
      if (!AppendDecomposed(run, &stored))
        return false;
      run.clear();
      stored.append(units, start, i - start);
    } else {
      run.append(units, start, i - start);
    }
  }
  if (!AppendDecomposed(run, &stored))
    return false;

  UErrorCode error = U_ZERO_ERROR;
  int32_t needed = 0;
  u_strToUTF8(nullptr, 0, &needed,
              reinterpret_cast<const UChar*>(stored.data()),
              static_cast<int32_t>(stored.size()), &error);
  if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error))
    return false;
  out->assign(static_cast<size_t>(needed), '\0');
  error = U_ZERO_ERROR;
  u_strToUTF8(out->data(), needed, &needed,
              reinterpret_cast<const UChar*>(stored.data()),
              static_cast<int32_t>(stored.size()), &error);
  return !U_FAILURE(error);
}

}  // namespace

namespace compat {

void SetMainBundleIdentifier(const char* identifier) {
  const __CFString* string = nullptr;
  if (identifier) {
    std::u16string units;
    if (!DecodeUTF8(identifier, &units))
      abort();
    string = new __CFString(std::move(units), /*immortal=*/true);
  }
  __CFBundle* bundle = MainBundle();
  internal::MutexLock lock(bundle->mutex);
  if (string)
    bundle->identifiers.push_back(string);
  bundle->identifier.store(string, std::memory_order_release);
}

}  // namespace compat

extern "C" {

const CFAllocatorRef kCFAllocatorDefault = nullptr;
const CFAllocatorRef kCFAllocatorNull = nullptr;

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc,
                                      const char* c_str,
                                      CFStringEncoding encoding) {
  if (!c_str || encoding != kCFStringEncodingUTF8)
    return nullptr;
  std::u16string units;
  if (!DecodeUTF8(c_str, &units))
    return nullptr;
  return new __CFString(std::move(units));
}

CFIndex CFStringGetLength(CFStringRef the_string) {
  return static_cast<CFIndex>(the_string->units.size());
}

CFIndex CFStringGetBytes(CFStringRef the_string,
                         CFRange range,
                         CFStringEncoding encoding,
                         UInt8 loss_byte,
                         Boolean is_external_representation,
                         UInt8* buffer,
                         CFIndex max_buf_len,
                         CFIndex* used_buf_len) {
  const std::u16string& units = the_string->units;
  const CFIndex length = static_cast<CFIndex>(units.size());
  if (range.location < 0 || range.length < 0 || range.location > length ||
      range.length > length - range.location) {
    abort();
  }
  CFIndex converted = 0;
  CFIndex bytes = 0;
  if (encoding == kCFStringEncodingUTF8) {
    const CFIndex end = range.location + range.length;
    for (CFIndex i = range.location; i < end;) {
      uint32_t c = units[static_cast<size_t>(i)];
      CFIndex consumed = 1;
      unsigned char encoded[4];
      int n;
      if (IsHighSurrogate(static_cast<char16_t>(c)) && i + 1 < end &&
          IsLowSurrogate(units[static_cast<size_t>(i + 1)])) {
        c = 0x10000 + ((c - 0xD800) << 10) +
            (units[static_cast<size_t>(i + 1)] - 0xDC00);
        consumed = 2;
      }
      if (c >= 0xD800 && c <= 0xDFFF) {
        if (!loss_byte)
          break;
        encoded[0] = loss_byte;
        n = 1;
      } else if (c < 0x80) {
        encoded[0] = static_cast<unsigned char>(c);
        n = 1;
      } else if (c < 0x800) {
        encoded[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        encoded[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        n = 2;
      } else if (c < 0x10000) {
        encoded[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        encoded[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        encoded[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        n = 3;
      } else {
        encoded[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
        encoded[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        encoded[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        encoded[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        n = 4;
      }
      if (buffer) {
        if (bytes + n > max_buf_len)
          break;
        memcpy(buffer + bytes, encoded, static_cast<size_t>(n));
      }
      bytes += n;
      converted += consumed;
      i += consumed;
    }
  } else if (encoding == kCFStringEncodingUTF32LE) {
    const CFIndex end = range.location + range.length;
    for (CFIndex i = range.location; i < end;) {
      uint32_t c = units[static_cast<size_t>(i)];
      CFIndex consumed = 1;
      if (IsHighSurrogate(static_cast<char16_t>(c)) && i + 1 < end &&
          IsLowSurrogate(units[static_cast<size_t>(i + 1)])) {
        c = 0x10000 + ((c - 0xD800) << 10) +
            (units[static_cast<size_t>(i + 1)] - 0xDC00);
        consumed = 2;
      }
      if (c >= 0xD800 && c <= 0xDFFF) {
        if (!loss_byte)
          break;
        c = loss_byte;
      }
      if (buffer) {
        if (bytes + 4 > max_buf_len)
          break;
        const unsigned char encoded[4] = {static_cast<unsigned char>(c),
                                          static_cast<unsigned char>(c >> 8),
                                          static_cast<unsigned char>(c >> 16),
                                          static_cast<unsigned char>(c >> 24)};
        memcpy(buffer + bytes, encoded, sizeof(encoded));
      }
      bytes += 4;
      converted += consumed;
      i += consumed;
    }
  }
  if (used_buf_len)
    *used_buf_len = bytes;
  return converted;
}

CFStringRef CFStringCreateWithBytesNoCopy(CFAllocatorRef alloc,
                                          const UInt8* bytes,
                                          CFIndex num_bytes,
                                          CFStringEncoding encoding,
                                          Boolean is_external_representation,
                                          CFAllocatorRef contents_deallocator) {
  // The string keeps UTF-16 units of its own, so the bytes are never read
  // later, which the platform's contract allows.
  if (num_bytes < 0 || (!bytes && num_bytes > 0) ||
      encoding != kCFStringEncodingUTF8) {
    return nullptr;
  }
  std::u16string units;
  if (!DecodeUTF8(reinterpret_cast<const char*>(bytes),
                  static_cast<size_t>(num_bytes), &units)) {
    return nullptr;
  }
  return new __CFString(std::move(units));
}

CFComparisonResult CFStringCompare(CFStringRef string1,
                                   CFStringRef string2,
                                   CFStringCompareFlags compare_options) {
  const std::u16string& a = string1->units;
  const std::u16string& b = string2->units;
  int result;
  if (compare_options & kCFCompareCaseInsensitive) {
    UErrorCode error = U_ZERO_ERROR;
    result = u_strCaseCompare(reinterpret_cast<const UChar*>(a.data()),
                              static_cast<int32_t>(a.size()),
                              reinterpret_cast<const UChar*>(b.data()),
                              static_cast<int32_t>(b.size()),
                              U_FOLD_CASE_DEFAULT, &error);
    if (U_FAILURE(error))
      result = a.compare(b);
  } else {
    result = a.compare(b);
  }
  return result < 0 ? kCFCompareLessThan
                    : (result > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo);
}

CFIndex CFStringGetMaximumSizeOfFileSystemRepresentation(CFStringRef string) {
  std::string representation;
  if (!FileSystemRepresentation(string->units, &representation))
    return 0;
  return static_cast<CFIndex>(representation.size()) + 1;
}

Boolean CFStringGetFileSystemRepresentation(CFStringRef string,
                                            char* buffer,
                                            CFIndex max_buf_len) {
  std::string representation;
  if (!FileSystemRepresentation(string->units, &representation) ||
      max_buf_len < 0 ||
      representation.size() + 1 > static_cast<size_t>(max_buf_len)) {
    return false;
  }
  memcpy(buffer, representation.c_str(), representation.size() + 1);
  return true;
}

CFBundleRef CFBundleGetMainBundle(void) {
  return MainBundle();
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle) {
  return bundle->identifier.load(std::memory_order_acquire);
}

}  // extern "C"
