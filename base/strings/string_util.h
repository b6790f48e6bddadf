// Small operations on 8-bit and 16-bit text: ASCII case mapping and
// case-insensitive comparison, prefix and suffix tests, trimming and
// collapsing whitespace, joining, bounded copies, the ASCII and UTF-8
// validity tests, and in-place replacement and placeholder expansion.
//
// Everything takes views and returns a new string, a view into the input, or
// fills an output string given by pointer. The 8-bit and 16-bit forms of an
// operation share its name:
//
//   StringPiece key = TrimWhitespaceASCII(line, TRIM_ALL);
//   if (StartsWith(key, "x-", CompareCase::INSENSITIVE_ASCII)) ...
//   std::string url_safe;
//   ReplaceChars(encoded, "+", "-", &url_safe);
#ifndef BASE_STRINGS_STRING_UTIL_H_
#define BASE_STRINGS_STRING_UTIL_H_

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/check.h"
#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace base {

namespace strings {

// The C library's formatted print into a sized buffer; the result is passed
// through.
int snprintf(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace strings

// Whitespace sets, each ending with a zero element that is not a member.
inline constexpr char kWhitespaceASCII[] = {0x09, 0x0B, 0x0C, 0x20,
                                            0x0A, 0x0D, 0};
inline constexpr char16 kWhitespaceUTF16[] = {
    0x09,   0x0B,   0x0C,   0x20,   0x0A,   0x0D,   0x85,   0xA0,   0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0};
inline constexpr wchar_t kWhitespaceWide[] = {
    0x09,   0x0B,   0x0C,   0x20,   0x0A,   0x0D,   0x85,   0xA0,   0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0};

// Membership in kWhitespaceWide.
bool IsUnicodeWhitespace(uint32_t c);

// Which ends to trim; also what the trimming functions report as trimmed.
enum TrimPositions {
  TRIM_NONE = 0,
  TRIM_LEADING = 1 << 0,
  TRIM_TRAILING = 1 << 1,
  TRIM_ALL = TRIM_LEADING | TRIM_TRAILING,
};

// How StartsWith and EndsWith compare. Any other value makes them fail.
enum class CompareCase {
  SENSITIVE = 0,
  INSENSITIVE_ASCII = 1,
};

// ASCII case mapping: only 'A'..'Z' and 'a'..'z' change.
std::string ToLowerASCII(StringPiece str);
string16 ToLowerASCII(StringPiece16 str);
std::string ToUpperASCII(StringPiece str);
string16 ToUpperASCII(StringPiece16 str);

// -1, 0 or 1 after ASCII lower-casing; a proper prefix sorts first. The
// 8-bit form compares bytes as signed values (bytes 0x80..0xFF before
// 0x00..0x7F), the 16-bit form units as unsigned values.
int CompareCaseInsensitiveASCII(StringPiece a, StringPiece b);
int CompareCaseInsensitiveASCII(StringPiece16 a, StringPiece16 b);

bool EqualsCaseInsensitiveASCII(StringPiece a, StringPiece b);
bool EqualsCaseInsensitiveASCII(StringPiece16 a, StringPiece16 b);

// Whether str, lower-cased, equals `lowercase_ascii`, which must already be
// lower-case ASCII (it is compared as it stands).
bool LowerCaseEqualsASCII(StringPiece str, StringPiece lowercase_ascii);
bool LowerCaseEqualsASCII(StringPiece16 str, StringPiece lowercase_ascii);

// Whether each unit of str equals the corresponding byte of `ascii`.
bool EqualsASCII(StringPiece16 str, StringPiece ascii);

// An empty search text is a prefix and a suffix of every text.
bool StartsWith(StringPiece str,
                StringPiece search_for,
                CompareCase case_sensitivity);
bool StartsWith(StringPiece16 str,
                StringPiece16 search_for,
                CompareCase case_sensitivity);
bool EndsWith(StringPiece str,
              StringPiece search_for,
              CompareCase case_sensitivity);
bool EndsWith(StringPiece16 str,
              StringPiece16 search_for,
              CompareCase case_sensitivity);

// Trims the units of `trim_chars` from both ends into the output; true when
// anything was removed.
bool TrimString(StringPiece input, StringPiece trim_chars, std::string* output);
bool TrimString(StringPiece16 input,
                StringPiece16 trim_chars,
                string16* output);
// The same without copying: a view into the input.
StringPiece TrimString(StringPiece input,
                       StringPiece trim_chars,
                       TrimPositions positions);
StringPiece16 TrimString(StringPiece16 input,
                         StringPiece16 trim_chars,
                         TrimPositions positions);

// Trims kWhitespaceUTF16; returns the ends actually trimmed (the requested
// ones when the input is all whitespace, TRIM_NONE when it is empty).
TrimPositions TrimWhitespace(StringPiece16 input,
                             TrimPositions positions,
                             string16* output);
StringPiece16 TrimWhitespace(StringPiece16 input, TrimPositions positions);
// The same with kWhitespaceASCII, for 8-bit text.
TrimPositions TrimWhitespaceASCII(StringPiece input,
                                  TrimPositions positions,
                                  std::string* output);
StringPiece TrimWhitespaceASCII(StringPiece input, TrimPositions positions);

// Drops leading and trailing whitespace and turns every inner run of it into
// one space; with `trim_sequences_with_line_breaks`, a run that holds a line
// feed or carriage return disappears entirely. The 16-bit form uses
// kWhitespaceUTF16, the 8-bit form the six ASCII whitespace bytes.
string16 CollapseWhitespace(StringPiece16 text,
                            bool trim_sequences_with_line_breaks);
std::string CollapseWhitespaceASCII(StringPiece text,
                                    bool trim_sequences_with_line_breaks);

// True when no unit of input lies outside `characters` (an empty input is).
bool ContainsOnlyChars(StringPiece input, StringPiece characters);
bool ContainsOnlyChars(StringPiece16 input, StringPiece16 characters);

// '0'..'9' give 0..9, 'A'..'F' and 'a'..'f' give 10..15, anything else 0.
constexpr int HexDigitToInt(char16 c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return 0;
}

// True when no unit has a bit set above the low seven (an empty text is
// ASCII). Works a machine word at a time.
bool IsStringASCII(StringPiece str);
bool IsStringASCII(StringPiece16 str);
bool IsStringASCII(std::wstring_view str);

// True when the text decodes completely as UTF-8 and every code point is a
// valid character (no surrogates, no non-characters).
bool IsStringUTF8(StringPiece str);
// The same, but non-characters such as U+FFFE are accepted.
bool IsStringUTF8AllowingNoncharacters(StringPiece str);

// Writes to output the longest prefix of input of at most byte_size bytes
// that ends after a complete, valid character.
void TruncateUTF8ToByteSize(const std::string& input,
                            size_t byte_size,
                            std::string* output);

// The elements with the separator between them; an empty list gives "".
std::string JoinString(const std::vector<std::string>& parts,
                       StringPiece separator);
string16 JoinString(const std::vector<string16>& parts,
                    StringPiece16 separator);
std::string JoinString(const std::vector<StringPiece>& parts,
                       StringPiece separator);
string16 JoinString(const std::vector<StringPiece16>& parts,
                    StringPiece16 separator);
std::string JoinString(std::initializer_list<StringPiece> parts,
                       StringPiece separator);
string16 JoinString(std::initializer_list<StringPiece16> parts,
                    StringPiece16 separator);

// Makes room for a writer of NUL-terminated text: reserves
// `length_with_null` units (at least 1), sizes the string to one less and
// returns its first unit.
template <typename String>
typename String::value_type* WriteInto(String* str, size_t length_with_null) {
  CHECK(length_with_null >= 1);
  str->reserve(length_with_null);
  str->resize(length_with_null - 1);
  return &(*str)[0];
}

// One process-wide empty string per width, for functions that return a
// reference and have nothing to refer to.
const std::string& EmptyString();
const string16& EmptyString16();

// Copies src into dst (of dst_size units) until its terminator is copied or
// dst is full, in which case dst's last unit becomes 0. Returns src's full
// length, so a result >= dst_size means the copy was truncated.
size_t strlcpy(char* dst, const char* src, size_t dst_size);
size_t wcslcpy(wchar_t* dst, const wchar_t* src, size_t dst_size);

// Whether a wide printf format means the same on every platform: no %s or %c
// without 'l', and none of %S, %C, %F, %D, %O, %U.
bool IsWprintfFormatPortable(const wchar_t* format);

// The byte count with a binary unit: "0 B", "1023 B", "1.5 kB", "100 kB",
// "1.0 MB"... up to "PB"; one decimal below 100 of a unit above bytes.
string16 FormatBytesUnlocalized(int64_t bytes);

// In-place replacement. Every operation runs in time linear in the string's
// length, whatever the lengths of the search text and the replacement, and
// reallocates at most once. The search and replacement texts must not point
// into the string being changed.

// The output becomes a copy of input in which every unit of
// `replace_chars` is replaced by `replace_with`; true when anything was.
bool ReplaceChars(StringPiece input,
                  StringPiece replace_chars,
                  StringPiece replace_with,
                  std::string* output);
bool ReplaceChars(StringPiece16 input,
                  StringPiece16 replace_chars,
                  StringPiece16 replace_with,
                  string16* output);
// The same with an empty replacement.
bool RemoveChars(StringPiece input,
                 StringPiece remove_chars,
                 std::string* output);
bool RemoveChars(StringPiece16 input,
                 StringPiece16 remove_chars,
                 string16* output);

// Replaces the first occurrence of find_this at or after start_offset, if
// any. An empty find_this changes nothing.
void ReplaceFirstSubstringAfterOffset(std::string* str,
                                      size_t start_offset,
                                      StringPiece find_this,
                                      StringPiece replace_with);
void ReplaceFirstSubstringAfterOffset(string16* str,
                                      size_t start_offset,
                                      StringPiece16 find_this,
                                      StringPiece16 replace_with);
// Replaces every non-overlapping occurrence at or after start_offset, left
// to right. An empty find_this changes nothing.
void ReplaceSubstringsAfterOffset(std::string* str,
                                  size_t start_offset,
                                  StringPiece find_this,
                                  StringPiece replace_with);
void ReplaceSubstringsAfterOffset(string16* str,
                                  size_t start_offset,
                                  StringPiece16 find_this,
                                  StringPiece16 replace_with);

// Expands $1..$9 to subst[0]..subst[8] (nothing when there is no such
// element); a run of n dollar signs gives n - 1 of them, so "$$" is a
// literal "$"; a '$' followed by anything else is dropped with it. When
// offsets is given, the output position of each placeholder is appended to
// it, ordered by placeholder number and then by position.
//
//   ReplaceStringPlaceholders("$2-$1", {"a", "b"}, nullptr) == "b-a"
std::string ReplaceStringPlaceholders(StringPiece format_string,
                                      const std::vector<std::string>& subst,
                                      std::vector<size_t>* offsets);
string16 ReplaceStringPlaceholders(StringPiece16 format_string,
                                   const std::vector<string16>& subst,
                                   std::vector<size_t>* offsets);
// One substitution. When offset is given the format should hold exactly one
// placeholder; its output position is stored there (offset is left alone
// when the format holds none).
string16 ReplaceStringPlaceholders(StringPiece16 format_string,
                                   StringPiece16 a,
                                   size_t* offset);

}  // namespace base

#endif  // BASE_STRINGS_STRING_UTIL_H_
