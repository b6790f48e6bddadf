/*
 * Reads and writes one code point at a time in UTF-8, UTF-16 and wide text, and prepares output
 * strings for whole-text loops. The readers report malformed input through their return value,
 * while the writers encode what they are given without checking it. UTF-8 reading goes through the
 * shared inline decoder, which falls back to the ICU-based step defined here for four-byte and
 * ill-formed sequences.
 */
#include "base/strings/utf_string_conversion_utils.h"

#include <unicode/utf8.h>

#include <algorithm>

#include "base/strings/utf8_decode_internal.h"

namespace base {

namespace internal {

UTF8Step DecodeUTF8Slow(const uint8_t* s, size_t length, size_t i) {
  // ICU counts in 32 bits; no sequence, well-formed or not, is longer than
  // four bytes, so a window of four bytes at the position gives the same
  // answer for a text of any size.
  const uint8_t* start = s + i;
  const int32_t window = static_cast<int32_t>(std::min<size_t>(length - i, 4));
  int32_t consumed = 0;
  UChar32 code_point;
  U8_NEXT(start, consumed, window, code_point);
  // ICU reports an ill-formed sequence as a negative value, which the cast turns into
  // kUTF8DecodeError. For E2 82 41 it consumes 2 bytes, so decoding resumes at 41.
  return {static_cast<uint32_t>(code_point), static_cast<uint32_t>(consumed)};
}

}  // namespace internal

bool ReadUnicodeCharacter(const char* src,
                          size_t src_len,
                          size_t* char_index,
                          uint32_t* code_point_out) {
  // The decoder leaves `next` one past the sequence. Three bytes read at index 5 make it 8, and 7
  // is stored. At least one byte is consumed, so the subtraction cannot wrap.
  size_t next = *char_index;
  const uint32_t code_point = internal::DecodeUTF8(
      reinterpret_cast<const uint8_t*>(src), src_len, &next);
  *code_point_out = code_point;
  *char_index = next - 1;
  return IsValidCodepoint(code_point);
}

bool ReadUnicodeCharacter(const char16* src,
                          size_t src_len,
                          size_t* char_index,
                          uint32_t* code_point_out) {
  const uint32_t unit = src[*char_index];
  if (unit < 0xD800 || unit > 0xDFFF) {
    *code_point_out = unit;
    return true;
  }
  // Rejects a trail unit in first place and a lead unit with nothing after it, before the next
  // unit is read.
  if (unit > 0xDBFF || *char_index + 1 >= src_len)
    return false;
  // Each half carries ten bits: D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
  const uint32_t trail = src[*char_index + 1];
  if (trail < 0xDC00 || trail > 0xDFFF)
    return false;
  *code_point_out = ((unit - 0xD800) << 10) + (trail - 0xDC00) + 0x10000;
  ++*char_index;
  return true;
}

// A wide unit holds a whole code point, so the index does not move. The value is stored even when
// the result is false.
bool ReadUnicodeCharacter(const wchar_t* src,
                          size_t src_len,
                          size_t* char_index,
                          uint32_t* code_point_out) {
  *code_point_out = static_cast<uint32_t>(src[*char_index]);
  return IsValidCodepoint(*code_point_out);
}

// The lead byte marks the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
size_t WriteUnicodeCharacter(uint32_t code_point, std::string* output) {
  char bytes[4];
  size_t n;
  if (code_point < 0x80) {
    bytes[0] = static_cast<char>(code_point);
    n = 1;
  } else if (code_point < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (code_point >> 6));
    bytes[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    n = 2;
  } else if (code_point < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (code_point >> 12));
    bytes[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    n = 3;
  } else {
    // The mask matters because the value is unvalidated: without it, high bits of an oversized
    // value would spill into the length marker.
    bytes[0] = static_cast<char>(0xF0 | ((code_point >> 18) & 0x07));
    bytes[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (code_point & 0x3F));
    n = 4;
  }
  output->append(bytes, n);
  return n;
}

// A surrogate value passed in is written as it stands, as one unit.
size_t WriteUnicodeCharacter(uint32_t code_point, string16* output) {
  if (code_point <= 0xFFFF) {
    output->push_back(static_cast<char16>(code_point));
    return 1;
  }
  // The low half needs no subtraction, since 0x10000 has its low ten bits clear: 0x1F600 gives
  // D83D DE00.
  const char16 pair[2] = {
      static_cast<char16>(0xD800 + ((code_point - 0x10000) >> 10)),
      static_cast<char16>(0xDC00 + (code_point & 0x3FF))};
  output->append(pair, 2);
  return 2;
}

// The reservation is a guess from the first unit and sets no limit. Wide text made of four-byte
// characters outgrows it, and the string then reallocates as it is appended to.
template <typename CHAR>
void PrepareForUTF8Output(const CHAR* src,
                          size_t src_len,
                          std::string* output) {
  output->clear();
  if (src_len == 0)
    return;
  if (static_cast<uint32_t>(src[0]) < 0x80)
    output->reserve(src_len);
  else
    output->reserve(src_len * 3);
}

// The template bodies are in this source file, so other sources can link only to the types
// instantiated here.
template void PrepareForUTF8Output(const char16*, size_t, std::string*);
template void PrepareForUTF8Output(const wchar_t*, size_t, std::string*);

template <typename STRING>
void PrepareForUTF16Output(const char* src, size_t src_len, STRING* output) {
  output->clear();
  if (src_len == 0)
    return;
  // Plain char may be signed; without the cast a byte such as C3 would be negative and pass for
  // ASCII.
  if (static_cast<unsigned char>(src[0]) < 0x80)
    output->reserve(src_len);
  else
    output->reserve(src_len / 2);
}

template void PrepareForUTF16Output(const char*, size_t, string16*);
template void PrepareForUTF16Output(const char*, size_t, std::wstring*);

}  // namespace base
