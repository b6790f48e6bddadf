#include "base/strings/utf_string_conversions.h"

#include <stdint.h>
#include <string.h>

#include "base/strings/string_util.h"
#include "base/strings/utf8_decode_internal.h"
#include "base/strings/utf_string_conversion_utils.h"

namespace base {

namespace {

constexpr uint32_t kReplacementCharacter = 0xFFFD;

// Writers: each appends one code point at `out` and returns the new end. The
// output was sized for the worst case, so there is no room check.
inline char* WriteCodePoint(uint32_t code_point, char* out) {
  if (code_point < 0x80) {
    *out++ = static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    *out++ = static_cast<char>(0xC0 | (code_point >> 6));
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (code_point >> 12));
    *out++ = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (code_point >> 18));
    *out++ = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return out;
}

inline char16* WriteCodePoint(uint32_t code_point, char16* out) {
  if (code_point <= 0xFFFF) {
    *out++ = static_cast<char16>(code_point);
  } else {
    *out++ = static_cast<char16>(0xD800 + ((code_point - 0x10000) >> 10));
    *out++ = static_cast<char16>(0xDC00 + (code_point & 0x3FF));
  }
  return out;
}

inline wchar_t* WriteCodePoint(uint32_t code_point, wchar_t* out) {
  *out++ = static_cast<wchar_t>(code_point);
  return out;
}

// Readers of the 16-bit and wide sources: each consumes one code point at
// src[*i] and returns it, or U+FFFD (clearing *valid) for an invalid unit.
inline uint32_t NextCodePoint(const char16* src, size_t length, size_t* i,
                              bool* valid) {
  const uint32_t unit = src[*i];
  if (unit < 0xD800 || unit > 0xDFFF) {
    ++*i;
    return unit;
  }
  if (unit <= 0xDBFF && *i + 1 < length) {
    const uint32_t trail = src[*i + 1];
    if (trail >= 0xDC00 && trail <= 0xDFFF) {
      *i += 2;
      return ((unit - 0xD800) << 10) + (trail - 0xDC00) + 0x10000;
    }
  }
  ++*i;
  *valid = false;
  return kReplacementCharacter;
}

inline uint32_t NextCodePoint(const wchar_t* src, size_t length, size_t* i,
                              bool* valid) {
  const uint32_t unit = static_cast<uint32_t>(src[(*i)++]);
  if (IsValidCodepoint(unit))
    return unit;
  *valid = false;
  return kReplacementCharacter;
}

template <typename SrcChar, typename DestChar>
DestChar* ConvertNonASCII(const SrcChar* src, size_t length, DestChar* out,
                          bool* valid) {
  size_t i = 0;
  while (i < length)
    out = WriteCodePoint(NextCodePoint(src, length, &i, valid), out);
  return out;
}

// The UTF-8 source gets its own loop: text that is not pure ASCII is still
// mostly runs of ASCII, which are copied a machine word at a time.
template <typename DestChar>
DestChar* ConvertNonASCII(const char* chars, size_t length, DestChar* out,
                          bool* valid) {
  const uint8_t* src = reinterpret_cast<const uint8_t*>(chars);
  size_t i = 0;
  while (i < length) {
    if (src[i] < 0x80) {
      while (length - i >= 8) {
        uint64_t word;
        memcpy(&word, src + i, 8);
        if (word & 0x8080808080808080ull)
          break;
        for (size_t k = 0; k < 8; ++k)
          out[k] = static_cast<DestChar>(src[i + k]);
        out += 8;
        i += 8;
      }
      while (i < length && src[i] < 0x80)
        *out++ = static_cast<DestChar>(src[i++]);
      continue;
    }
    uint32_t code_point = internal::DecodeUTF8(src, length, &i);
    if (!IsValidCodepoint(code_point)) {
      code_point = kReplacementCharacter;
      *valid = false;
    }
    out = WriteCodePoint(code_point, out);
  }
  return out;
}

// The shape every conversion shares: a one-pass copy for ASCII; otherwise a
// walk into an output sized once for the worst case (`max_units_per_unit`
// output units per source unit), cut and shrunk to what was written.
template <typename SrcChar, typename DestString>
bool ConvertUnicode(const SrcChar* src, size_t src_len, DestString* output,
                    size_t max_units_per_unit) {
  using DestChar = typename DestString::value_type;
  // Cleared first so that growing never copies the old contents.
  output->clear();
  if (IsStringASCII(std::basic_string_view<SrcChar>(src, src_len))) {
    output->resize(src_len);
    DestChar* dest = output->data();
    for (size_t i = 0; i < src_len; ++i)
      dest[i] = static_cast<DestChar>(src[i]);
    return true;
  }
  output->resize(src_len * max_units_per_unit);
  DestChar* const begin = output->data();
  bool valid = true;
  DestChar* end = ConvertNonASCII(src, src_len, begin, &valid);
  output->resize(static_cast<size_t>(end - begin));
  output->shrink_to_fit();
  return valid;
}

template <typename DestString, typename SrcChar>
DestString Converted(const SrcChar* src, size_t src_len,
                     size_t max_units_per_unit) {
  DestString result;
  ConvertUnicode(src, src_len, &result, max_units_per_unit);
  return result;
}

}  // namespace

bool WideToUTF8(const wchar_t* src, size_t src_len, std::string* output) {
  return ConvertUnicode(src, src_len, output, 4);
}

std::string WideToUTF8(std::wstring_view wide) {
  return Converted<std::string>(wide.data(), wide.size(), 4);
}

bool UTF8ToWide(const char* src, size_t src_len, std::wstring* output) {
  return ConvertUnicode(src, src_len, output, 1);
}

std::wstring UTF8ToWide(StringPiece utf8) {
  return Converted<std::wstring>(utf8.data(), utf8.size(), 1);
}

bool WideToUTF16(const wchar_t* src, size_t src_len, string16* output) {
  return ConvertUnicode(src, src_len, output, 2);
}

string16 WideToUTF16(std::wstring_view wide) {
  return Converted<string16>(wide.data(), wide.size(), 2);
}

bool UTF16ToWide(const char16* src, size_t src_len, std::wstring* output) {
  return ConvertUnicode(src, src_len, output, 1);
}

std::wstring UTF16ToWide(StringPiece16 utf16) {
  return Converted<std::wstring>(utf16.data(), utf16.size(), 1);
}

bool UTF8ToUTF16(const char* src, size_t src_len, string16* output) {
  return ConvertUnicode(src, src_len, output, 1);
}

string16 UTF8ToUTF16(StringPiece utf8) {
  return Converted<string16>(utf8.data(), utf8.size(), 1);
}

bool UTF16ToUTF8(const char16* src, size_t src_len, std::string* output) {
  return ConvertUnicode(src, src_len, output, 3);
}

std::string UTF16ToUTF8(StringPiece16 utf16) {
  return Converted<std::string>(utf16.data(), utf16.size(), 3);
}

string16 ASCIIToUTF16(StringPiece ascii) {
  string16 result(ascii.size(), 0);
  for (size_t i = 0; i < ascii.size(); ++i)
    result[i] = static_cast<unsigned char>(ascii.data()[i]);
  return result;
}

std::string UTF16ToASCII(StringPiece16 utf16) {
  std::string result(utf16.size(), '\0');
  for (size_t i = 0; i < utf16.size(); ++i)
    result[i] = static_cast<char>(utf16.data()[i]);
  return result;
}

}  // namespace base
