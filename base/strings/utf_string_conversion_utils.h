// Single code points: the validity rules, and reading and writing one code
// point in UTF-8, UTF-16 and UTF-32 (wide text). The whole-text conversions
// in utf_string_conversions.h are built from the same rules.
//
//   size_t i = 0;
//   uint32_t code_point;
//   for (; i < text.size(); ++i) {
//     if (!ReadUnicodeCharacter(text.data(), text.size(), &i, &code_point))
//       code_point = 0xFFFD;  // i is on the last byte of the bad sequence
//     ...
//   }
//
// Lengths and indexes are sizes, so texts of 2 GiB and more are read whole.
#ifndef BASE_STRINGS_UTF_STRING_CONVERSION_UTILS_H_
#define BASE_STRINGS_UTF_STRING_CONVERSION_UTILS_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/strings/string16.h"

namespace base {

// No surrogates and nothing beyond the last plane.
constexpr bool IsValidCodepoint(uint32_t code_point) {
  return code_point < 0xD800u ||
         (code_point >= 0xE000u && code_point <= 0x10FFFFu);
}

// A valid code point that is also not one of the non-characters U+FDD0 to
// U+FDEF or the last two code points of a plane.
constexpr bool IsValidCharacter(uint32_t code_point) {
  return code_point < 0xD800u ||
         (code_point >= 0xE000u && code_point < 0xFDD0u) ||
         (code_point > 0xFDEFu && code_point <= 0x10FFFFu &&
          (code_point & 0xFFFEu) != 0xFFFEu);
}

// Decodes the UTF-8 sequence starting at src[*char_index] (which must be
// below src_len). Always stores the decoded value, 0xFFFFFFFF for an
// ill-formed sequence, and leaves *char_index on the last byte consumed so
// that the caller's loop increment moves to the next sequence. Returns
// IsValidCodepoint() of the value.
bool ReadUnicodeCharacter(const char* src,
                          size_t src_len,
                          size_t* char_index,
                          uint32_t* code_point_out);

// Reads the unit at src[*char_index], or the surrogate pair starting there
// (leaving *char_index on the trail unit). A lone or reversed surrogate
// returns false and stores nothing and does not move the index.
bool ReadUnicodeCharacter(const char16* src,
                          size_t src_len,
                          size_t* char_index,
                          uint32_t* code_point_out);

// Stores the unit and returns IsValidCodepoint() of it.
bool ReadUnicodeCharacter(const wchar_t* src,
                          size_t src_len,
                          size_t* char_index,
                          uint32_t* code_point_out);

// Appends the code point, unvalidated, in UTF-8 (1 to 4 bytes) or UTF-16
// (1 unit, or a surrogate pair above U+FFFF); returns the units appended.
size_t WriteUnicodeCharacter(uint32_t code_point, std::string* output);
size_t WriteUnicodeCharacter(uint32_t code_point, string16* output);

// Clears the output and reserves for the UTF-8 form of src: src_len bytes
// when the first unit is ASCII, else three per unit. CHAR is char16 or
// wchar_t.
template <typename CHAR>
void PrepareForUTF8Output(const CHAR* src, size_t src_len, std::string* output);

// Clears the output and reserves for the 16-bit or wide form of the UTF-8
// src: src_len units when the first byte is ASCII, else src_len / 2.
// STRING is string16 or std::wstring.
template <typename STRING>
void PrepareForUTF16Output(const char* src, size_t src_len, STRING* output);

}  // namespace base

#endif  // BASE_STRINGS_UTF_STRING_CONVERSION_UTILS_H_
