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
inline uint32_t NextCodePoint(const char16* src,
                              size_t length,
                              size_t* i,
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

inline uint32_t NextCodePoint(const wchar_t* src,
                              size_t length,
                              size_t* i,
                              bool* valid) {
  const uint32_t unit = static_cast<uint32_t>(src[(*i)++]);
  if (IsValidCodepoint(unit))
    return unit;
  *valid = false;
  return kReplacementCharacter;
}

template <typename SrcChar, typename DestChar>
DestChar* ConvertNonASCII(const SrcChar* src,
                          size_t length,
                          DestChar* out,
                          bool* valid) {
  size_t i = 0;
  while (i < length)
    out = WriteCodePoint(NextCodePoint(src, length, &i, valid), out);
  return out;
}

template <size_t kSize>
struct UnsignedOfSize;
template <>
struct UnsignedOfSize<1> {
  using Type = uint8_t;
};
template <>
struct UnsignedOfSize<2> {
  using Type = uint16_t;
};
template <>
struct UnsignedOfSize<4> {
  using Type = uint32_t;
};

// Copies units of ASCII text between widths, 16 at a time through the
// compiler's generic vectors (SSE2 widening and narrowing on x86-64), the
// rest one by one.
template <typename SrcChar, typename DestChar>
inline void CopyASCII(const SrcChar* src, size_t length, DestChar* dest) {
  using Src = typename UnsignedOfSize<sizeof(SrcChar)>::Type;
  using Dest = typename UnsignedOfSize<sizeof(DestChar)>::Type;
  typedef Src SrcVector __attribute__((vector_size(16 * sizeof(Src))));
  typedef Dest DestVector __attribute__((vector_size(16 * sizeof(Dest))));
  size_t i = 0;
  if (length == 8) {
    typedef Src SrcHalf __attribute__((vector_size(8 * sizeof(Src))));
    typedef Dest DestHalf __attribute__((vector_size(8 * sizeof(Dest))));
    SrcHalf in;
    memcpy(&in, src, sizeof(in));
    const DestHalf out = __builtin_convertvector(in, DestHalf);
    memcpy(dest, &out, sizeof(out));
    return;
  }
  for (; length - i >= 16; i += 16) {
    SrcVector in;
    memcpy(&in, src + i, sizeof(in));
    const DestVector out = __builtin_convertvector(in, DestVector);
    memcpy(dest + i, &out, sizeof(out));
  }
  for (; i < length; ++i)
    dest[i] = static_cast<DestChar>(static_cast<Src>(src[i]));
}

// For a four-byte lead F0..F4, indexed by its low three bits: the set of
// allowed values of the second byte's top nibble. F0 needs 90..BF (no
// overlong forms), F4 needs 80..8F (nothing beyond U+10FFFF).
constexpr uint16_t kLead4SecondByteNibbles[5] = {0x0E00, 0x0F00, 0x0F00, 0x0F00,
                                                 0x0100};

// Decodes the character that starts with the non-ASCII byte at `p` into
// `out` and returns where the next one starts. Well-formed sequences of two
// to four bytes are decoded here; everything else goes to the shared step,
// which gives U+FFFD for each maximal ill-formed subpart.
template <typename DestChar>
inline const uint8_t* ConvertMultiByte(const uint8_t* p,
                                       const uint8_t* end,
                                       DestChar** out,
                                       bool* valid) {
  const uint32_t lead = p[0];
  const size_t remaining = static_cast<size_t>(end - p);
  if (lead < 0xE0) {
    if (lead >= 0xC2 && remaining >= 2 && (p[1] & 0xC0) == 0x80) {
      *(*out)++ = static_cast<DestChar>(((lead & 0x1F) << 6) | (p[1] & 0x3F));
      return p + 2;
    }
  } else if (lead < 0xF0) {
    if (remaining >= 3) {
      const uint32_t b2 = p[1];
      const uint32_t b3 = p[2];
      if ((internal::kLead3SecondByteBits[lead & 0x0F] & (1u << (b2 >> 5))) &&
          (b3 & 0xC0) == 0x80) {
        *(*out)++ = static_cast<DestChar>(((lead & 0x0F) << 12) |
                                          ((b2 & 0x3F) << 6) | (b3 & 0x3F));
        return p + 3;
      }
    }
  } else if (lead <= 0xF4 && remaining >= 4) {
    const uint32_t b2 = p[1];
    const uint32_t b3 = p[2];
    const uint32_t b4 = p[3];
    if ((kLead4SecondByteNibbles[lead & 0x07] & (1u << (b2 >> 4))) &&
        (b3 & 0xC0) == 0x80 && (b4 & 0xC0) == 0x80) {
      *out = WriteCodePoint(((lead & 0x07) << 18) | ((b2 & 0x3F) << 12) |
                                ((b3 & 0x3F) << 6) | (b4 & 0x3F),
                            *out);
      return p + 4;
    }
  }
  const internal::UTF8Step step = internal::DecodeUTF8Slow(p, remaining, 0);
  uint32_t code_point = step.code_point;
  if (!IsValidCodepoint(code_point)) {
    code_point = kReplacementCharacter;
    *valid = false;
  }
  *out = WriteCodePoint(code_point, *out);
  return p + step.length;
}

// The UTF-8 source gets its own loop: text that is not pure ASCII is still
// mostly runs of ASCII. Eight bytes are copied at a time while they are all
// ASCII; the ASCII bytes before a non-ASCII one are copied one by one,
// which in short runs beats computing the run's length from the word (the
// next step would wait on that count, where a byte step waits only on a
// predicted branch). Non-ASCII characters tend to come together (words of
// accented or CJK letters), so each run of them is decoded to its end
// before the ASCII test resumes. The output never overflows: a UTF-8
// source yields at most one unit per byte.
template <typename DestChar>
DestChar* ConvertNonASCII(const char* chars,
                          size_t length,
                          DestChar* out,
                          bool* valid) {
  static_assert(sizeof(DestChar) >= 2);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(chars);
  const uint8_t* const end = p + length;
  while (p != end) {
    if (end - p >= 8) {
      uint64_t word;
      memcpy(&word, p, sizeof(word));
      if (!(word & 0x8080808080808080ull)) {
        CopyASCII(reinterpret_cast<const char*>(p), 8, out);
        p += 8;
        out += 8;
        continue;
      }
    }
    while (*p < 0x80) {
      *out++ = static_cast<DestChar>(*p++);
      if (p == end)
        return out;
    }
    do {
      p = ConvertMultiByte(p, end, &out, valid);
    } while (p != end && *p >= 0x80);
  }
  return out;
}

// The shape every conversion shares: a one-pass copy for ASCII; otherwise a
// walk into an output sized once for the worst case (`max_units_per_unit`
// output units per source unit), cut and shrunk to what was written.
template <typename SrcChar, typename DestString>
bool ConvertUnicode(const SrcChar* src,
                    size_t src_len,
                    DestString* output,
                    size_t max_units_per_unit) {
  using DestChar = typename DestString::value_type;
  // Cleared first so that growing never copies the old contents.
  output->clear();
  if (IsStringASCII(std::basic_string_view<SrcChar>(src, src_len))) {
    output->resize(src_len);
    CopyASCII(src, src_len, output->data());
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
DestString Converted(const SrcChar* src,
                     size_t src_len,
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
  CopyASCII(ascii.data(), ascii.size(), result.data());
  return result;
}

std::string UTF16ToASCII(StringPiece16 utf16) {
  std::string result(utf16.size(), '\0');
  CopyASCII(utf16.data(), utf16.size(), result.data());
  return result;
}

}  // namespace base
