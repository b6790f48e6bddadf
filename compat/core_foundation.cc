// Core Foundation strings: UTF-16 units, made from and converted to UTF-8,
// UTF-16LE and UTF-32LE, compared, and given in the file system's form.

#include <CoreFoundation/CoreFoundation.h>
#include <stdlib.h>
#include <string.h>

#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <map>
#include <string>

#include "internal/cf_string.h"
#include "internal/foundation_classes.h"
#include "internal/mutex.h"

namespace {

// The caller owns the copy and frees it with delete[]. The added terminating zero is not counted
// in the string's size.
char16_t* CopyUnits(std::u16string_view units) {
  auto* copy = new char16_t[units.size() + 1];
  units.copy(copy, units.size());
  copy[units.size()] = 0;
  return copy;
}

}  // namespace

__CFString::__CFString(std::u16string_view units, bool immortal)
    : ObjectHeader(&compat::internal::g_cf_string_class.cls,
                   compat::internal::kCFStringTypeID,
                   immortal),
      data(CopyUnits(units)),
      size(units.size()),
      owns_data(true) {}

namespace compat::internal {

namespace {

// Compares unit by unit with no normalization, so a composed U+00E9 differs from "e" followed by
// U+0301. StringHash reads the same units, so equal strings hash alike.
Boolean StringsEqual(CFTypeRef a, CFTypeRef b) {
  return static_cast<const __CFString*>(a)->units() ==
         static_cast<const __CFString*>(b)->units();
}

CFHashCode StringHash(CFTypeRef cf) {
  return std::hash<std::u16string_view>()(
      static_cast<const __CFString*>(cf)->units());
}

// The two buffers come from different allocators: `data` from new[] in CopyUnits, `utf8` from
// strdup in CachedUTF8Of. Data the string does not own, as in a constant, is left alone.
void DestroyString(ObjectHeader* object) {
  auto* string = static_cast<__CFString*>(object);
  if (string->owns_data)
    delete[] string->data;
  free(string->utf8.load(std::memory_order_relaxed));
  delete string;
}

CFStringRef StringDescription(CFTypeRef cf) {
  return static_cast<CFStringRef>(CFRetain(cf));
}

bool IsHighSurrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// Expects a code point up to 0x10FFFF that is not a surrogate, which the decoders check first. For
// U+1F600 the remainder is 0xF600; its upper bits, 0x3D, give D83D and its lower ten, 0x200, give
// DE00.
void AppendUTF16(uint32_t c, std::u16string* out) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out->push_back(static_cast<char16_t>(c));
  }
}

bool DecodeUTF32LE(const UInt8* bytes, size_t length, std::u16string* out) {
  if (length % 4)
    return false;
  for (size_t i = 0; i < length; i += 4) {
    // The top byte is made unsigned before the shift, since 0x80 or more would overflow an int.
    const uint32_t c = bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) |
                       (static_cast<uint32_t>(bytes[i + 3]) << 24);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      return false;
    AppendUTF16(c, out);
  }
  return true;
}

// Unpaired surrogates are accepted here, unlike in the other two decoders. A string made this way
// may therefore have no UTF-8 form, and EncodeUTF8 can fail on it later.
bool DecodeUTF16LE(const UInt8* bytes, size_t length, std::u16string* out) {
  if (length % 2)
    return false;
  out->reserve(length / 2);
  for (size_t i = 0; i < length; i += 2)
    out->push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  return true;
}

bool Decode(const UInt8* bytes,
            CFIndex num_bytes,
            CFStringEncoding encoding,
            std::u16string* units) {
  // Null bytes are fine with a count of zero and give an empty string.
  if (num_bytes < 0 || (!bytes && num_bytes > 0))
    return false;
  const size_t length = static_cast<size_t>(num_bytes);
  switch (encoding) {
    case kCFStringEncodingUTF8:
      return DecodeUTF8(
          std::string_view(reinterpret_cast<const char*>(bytes), length),
          units);
    case kCFStringEncodingUTF16LE:
      return DecodeUTF16LE(bytes, length, units);
    case kCFStringEncodingUTF32LE:
      return DecodeUTF32LE(bytes, length, units);
    default:
      return false;
  }
}

// std::less<> lets KeptString look up a string_view without first building a std::string.
struct KeptStrings {
  Mutex mutex;
  std::map<std::string, CFStringRef, std::less<>> strings
      COMPAT_GUARDED_BY(mutex);
};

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
  // This first call has no buffer and measures the result, so an overflow error is the expected
  // outcome and not a failure.
  const int32_t needed =
      unorm2_normalize(nfd, source, length, nullptr, 0, &error);
  if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error))
    return false;
  std::u16string decomposed(static_cast<size_t>(needed), u'\0');
  // ICU functions do nothing when handed an error code that already holds a failure, so the
  // overflow has to be cleared before the real call.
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
bool FileSystemRepresentation(std::u16string_view units, std::string* out) {
  std::u16string stored;
  // Neighbouring code points are gathered and decomposed together, because combining marks may
  // have to be reordered among them. An excluded code point ends the run.
  std::u16string run;
  for (size_t i = 0; i < units.size();) {
    UChar32 c;
    const size_t start = i;
    // Moves `i` past one code point, one or two units, so `start` to `i` is what it occupied.
    U16_NEXT(units.data(), i, units.size(), c);
    if (IsExcludedFromDecomposition(c)) {
      if (!AppendDecomposed(run, &stored))
        return false;
      run.clear();
      // Copied untouched: U+F900 stays and is stored as EF A4 80, while U+00E9 goes through a run
      // and becomes 65 CC 81.
      stored.append(units.substr(start, i - start));
    } else {
      run.append(units.substr(start, i - start));
    }
  }
  // The last run has no excluded code point after it to flush it.
  if (!AppendDecomposed(run, &stored))
    return false;

  UErrorCode error = U_ZERO_ERROR;
  int32_t needed = 0;
  // Measures first, as above. An unpaired surrogate is an error to this function, so such a string
  // has no file system form.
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

extern constinit const CFTypeInfo kCFStringTypeInfo = {
    "CFString", &g_cf_string_class.cls, DestroyString, StringsEqual,
    StringHash, StringDescription};

// Appends to `out` and refuses malformed text instead of replacing it. On failure `out` may
// already hold the units decoded before the bad byte, so callers must discard it.
bool DecodeUTF8(std::string_view text, std::u16string* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  out->reserve(out->size() + text.size());
  while (p < end) {
    uint32_t c = *p;
    int extra;
    // The smallest value a sequence of this length may carry. It refuses overlong forms: C0 AF
    // decodes to 0x2F, which is below 0x80.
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
      // A continuation byte with no lead, or a lead byte of F8 and above.
      return false;
    }
    ++p;
    // Tested before the loop, so a sequence cut off at the end is not read past the buffer.
    if (end - p < extra)
      return false;
    for (int i = 0; i < extra; ++i, ++p) {
      if ((*p & 0xC0) != 0x80)
        return false;
      // Each continuation byte adds six bits. E2 82 AC starts with 0x2, goes to 0x82 and ends as
      // 0x20AC.
      c = (c << 6) | (*p & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      return false;
    AppendUTF16(c, out);
  }
  return true;
}

// Appends to `out`, and fails at the first unpaired surrogate with the earlier characters already
// appended.
bool EncodeUTF8(std::u16string_view units, std::string* out) {
  out->reserve(out->size() + units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t c = units[i];
    if (IsHighSurrogate(static_cast<char16_t>(c)) && i + 1 < units.size() &&
        IsLowSurrogate(units[i + 1])) {
      // Reverses AppendUTF16: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return false;
    }
    AppendUTF8(c, out);
  }
  return true;
}

// Does no checking of its own, so the caller must not pass a surrogate or a value above 0x10FFFF.
// U+00E9 becomes C3 A9 and U+20AC becomes E2 82 AC.
void AppendUTF8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

CFStringRef NewStringFromUTF8(std::string_view utf8) {
  std::u16string units;
  if (!DecodeUTF8(utf8, &units))
    return nullptr;
  return new __CFString(units);
}

// Returns the same object each time for the same text, made on first use and owned by the map.
// Text that is not UTF-8 gives null and leaves no entry.
CFStringRef KeptString(std::string_view utf8) {
  // Never destroyed: kept strings stay valid through exit.
  static KeptStrings* const kept = new KeptStrings();
  // Held from the lookup through the insertion, so two threads asking for the same new text cannot
  // each make a string.
  MutexLock lock(kept->mutex);
  auto found = kept->strings.find(utf8);
  if (found != kept->strings.end())
    return found->second;
  std::u16string units;
  if (!DecodeUTF8(utf8, &units))
    return nullptr;
  CFStringRef string = new __CFString(units, /*immortal=*/true);
  kept->strings.emplace(std::string(utf8), string);
  return string;
}

std::u16string_view UnitsOf(CFStringRef string) {
  return string->units();
}

CFStringRef NewString(std::u16string_view units) {
  return new __CFString(units);
}

// An unpaired surrogate gives an empty result, which looks the same as that of an empty string;
// CachedUTF8Of tells the two apart with null.
std::string UTF8Of(CFStringRef string) {
  std::string utf8;
  if (!EncodeUTF8(string->units(), &utf8))
    return std::string();
  return utf8;
}

// The result belongs to the string and is freed by DestroyString, so it must not be used after the
// string is gone. The acquire load makes sure that a thread seeing the pointer also sees the bytes
// behind it.
const char* CachedUTF8Of(CFStringRef string) {
  if (char* cached = string->utf8.load(std::memory_order_acquire))
    return cached;
  std::string utf8;
  if (!EncodeUTF8(string->units(), &utf8))
    return nullptr;
  char* copy = strdup(utf8.c_str());
  char* expected = nullptr;
  // Another thread may have made it meanwhile: keep the first.
  if (!string->utf8.compare_exchange_strong(expected, copy,
                                            std::memory_order_acq_rel)) {
    // The failed exchange has put the other thread's pointer into `expected`. Both threads thus
    // return the same buffer, and this copy was seen by no one else.
    free(copy);
    return expected;
  }
  return copy;
}

}  // namespace compat::internal

using compat::internal::IsHighSurrogate;
using compat::internal::IsLowSurrogate;

extern "C" {

// Both are null, and the string functions below take an allocator without using it.
const CFAllocatorRef kCFAllocatorDefault = nullptr;
const CFAllocatorRef kCFAllocatorNull = nullptr;

CFTypeID CFStringGetTypeID(void) {
  return compat::internal::kCFStringTypeID;
}

// Equal literals share one string, since it comes from KeptString, and it needs no release.
CFStringRef __CFStringMakeConstantString(const char* text) {
  CFStringRef string = compat::internal::KeptString(text);
  if (!string)
    abort();  // A constant in the program's own text is UTF-8.
  return string;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc,
                                      const char* c_str,
                                      CFStringEncoding encoding) {
  if (!c_str || encoding != kCFStringEncodingUTF8)
    return nullptr;
  return compat::internal::NewStringFromUTF8(c_str);
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc,
                                    const UInt8* bytes,
                                    CFIndex num_bytes,
                                    CFStringEncoding encoding,
                                    Boolean is_external_representation) {
  std::u16string units;
  if (!compat::internal::Decode(bytes, num_bytes, encoding, &units))
    return nullptr;
  return new __CFString(units);
}

CFStringRef CFStringCreateWithBytesNoCopy(CFAllocatorRef alloc,
                                          const UInt8* bytes,
                                          CFIndex num_bytes,
                                          CFStringEncoding encoding,
                                          Boolean is_external_representation,
                                          CFAllocatorRef contents_deallocator) {
  // The string keeps UTF-16 units of its own, so the bytes are never read
  // later, which the platform's contract allows.
  return CFStringCreateWithBytes(alloc, bytes, num_bytes, encoding,
                                 is_external_representation);
}

CFIndex CFStringGetLength(CFStringRef the_string) {
  return static_cast<CFIndex>(the_string->size);
}

// Returns how many UTF-16 units were converted and gives the bytes through `used_buf_len`. With a
// null buffer it counts without writing or limiting. It may stop early, when the buffer is full or
// a unit cannot be converted, and the caller can go on from range.location plus the result.
CFIndex CFStringGetBytes(CFStringRef the_string,
                         CFRange range,
                         CFStringEncoding encoding,
                         UInt8 loss_byte,
                         Boolean is_external_representation,
                         UInt8* buffer,
                         CFIndex max_buf_len,
                         CFIndex* used_buf_len) {
  const std::u16string_view units = the_string->units();
  const CFIndex length = static_cast<CFIndex>(units.size());
  // Written as a subtraction because location + length could overflow. The order matters: location
  // is known to be at most `length` by then.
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
      // The second unit must lie within the range, not just within the string, so a pair cut by
      // the range's end counts as unpaired.
      if (IsHighSurrogate(static_cast<char16_t>(c)) && i + 1 < end &&
          IsLowSurrogate(units[static_cast<size_t>(i + 1)])) {
        c = 0x10000 + ((c - 0xD800) << 10) +
            (units[static_cast<size_t>(i + 1)] - 0xDC00);
        consumed = 2;
      }
      if (c >= 0xD800 && c <= 0xDFFF) {
        // A loss byte of zero means no replacement: conversion stops before the unpaired unit.
        // Otherwise that byte stands in for it.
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
        // A character is written whole or not at all. With two bytes left, U+20AC needs three, so
        // the loop ends and neither count includes it.
        if (bytes + n > max_buf_len)
          break;
        memcpy(buffer + bytes, encoded, static_cast<size_t>(n));
      }
      // The counts run in different measures: U+1F600 adds four bytes but two units.
      bytes += n;
      converted += consumed;
      i += consumed;
    }
  } else if (encoding == kCFStringEncodingUTF16LE) {
    // The units as they are, unpaired surrogates too.
    for (CFIndex i = range.location; i < range.location + range.length; ++i) {
      const char16_t unit = units[static_cast<size_t>(i)];
      if (buffer) {
        if (bytes + 2 > max_buf_len)
          break;
        // Low byte first, so the result does not depend on the machine's byte order.
        buffer[bytes] = static_cast<UInt8>(unit);
        buffer[bytes + 1] = static_cast<UInt8>(unit >> 8);
      }
      bytes += 2;
      ++converted;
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
        // The loss byte becomes a code point of its own and takes four bytes like the others.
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
  // An encoding that matched no branch arrives here with both counts zero.
  if (used_buf_len)
    *used_buf_len = bytes;
  return converted;
}

CFComparisonResult CFStringCompare(CFStringRef string1,
                                   CFStringRef string2,
                                   CFStringCompareFlags compare_options) {
  const std::u16string_view a = string1->units();
  const std::u16string_view b = string2->units();
  int result;
  if (compare_options & kCFCompareCaseInsensitive) {
    UErrorCode error = U_ZERO_ERROR;
    result = u_strCaseCompare(reinterpret_cast<const UChar*>(a.data()),
                              static_cast<int32_t>(a.size()),
                              reinterpret_cast<const UChar*>(b.data()),
                              static_cast<int32_t>(b.size()),
                              U_FOLD_CASE_DEFAULT, &error);
    // If folding fails, the strings are still ordered, by their plain units.
    if (U_FAILURE(error))
      result = a.compare(b);
  } else {
    // The order is by unit, not by code point: U+1F600 comes before U+FFFD, because its first unit
    // is D83D.
    result = a.compare(b);
  }
  // The comparisons promise no more than a sign, so the result is reduced to the three named
  // values.
  return result < 0 ? kCFCompareLessThan
                    : (result > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo);
}

// Does the whole conversion and returns the exact size with the terminating zero, not an estimate:
// "é" as U+00E9 gives 4, three bytes and the zero. A string with no such form gives 0.
CFIndex CFStringGetMaximumSizeOfFileSystemRepresentation(CFStringRef string) {
  std::string representation;
  if (!compat::internal::FileSystemRepresentation(string->units(),
                                                  &representation))
    return 0;
  return static_cast<CFIndex>(representation.size()) + 1;
}

// A negative size is refused before the cast, which would turn it into a huge one. When the result
// is false the buffer has not been touched.
Boolean CFStringGetFileSystemRepresentation(CFStringRef string,
                                            char* buffer,
                                            CFIndex max_buf_len) {
  std::string representation;
  if (!compat::internal::FileSystemRepresentation(string->units(),
                                                  &representation) ||
      max_buf_len < 0 ||
      representation.size() + 1 > static_cast<size_t>(max_buf_len)) {
    return false;
  }
  memcpy(buffer, representation.c_str(), representation.size() + 1);
  return true;
}

}  // extern "C"
