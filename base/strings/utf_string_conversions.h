// Whole-text conversions between UTF-8 (8-bit text), UTF-16 (string16) and
// wide text (32-bit units, one code point each).
//
// Each conversion comes in two forms. The bool form fills an output string
// and returns whether every input unit was valid; the returning form gives
// the converted text and drops the flag:
//
//   string16 title = UTF8ToUTF16(name);      // invalid input becomes U+FFFD
//   std::string utf8;
//   if (!UTF16ToUTF8(units, count, &utf8))   // and reports it here
//     ...;
//
// Every invalid unit or sequence is replaced by U+FFFD; non-characters
// (U+FFFE and the like) pass through unchanged. ASCII input is copied in one
// pass; other input is written into an output sized once for the worst case.
#ifndef BASE_STRINGS_UTF_STRING_CONVERSIONS_H_
#define BASE_STRINGS_UTF_STRING_CONVERSIONS_H_

#include <stddef.h>

#include <string>
#include <string_view>

#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace base {

bool WideToUTF8(const wchar_t* src, size_t src_len, std::string* output);
std::string WideToUTF8(std::wstring_view wide);
bool UTF8ToWide(const char* src, size_t src_len, std::wstring* output);
std::wstring UTF8ToWide(StringPiece utf8);

bool WideToUTF16(const wchar_t* src, size_t src_len, string16* output);
string16 WideToUTF16(std::wstring_view wide);
bool UTF16ToWide(const char16* src, size_t src_len, std::wstring* output);
std::wstring UTF16ToWide(StringPiece16 utf16);

bool UTF8ToUTF16(const char* src, size_t src_len, string16* output);
string16 UTF8ToUTF16(StringPiece utf8);
bool UTF16ToUTF8(const char16* src, size_t src_len, std::string* output);
std::string UTF16ToUTF8(StringPiece16 utf16);

// Widens each byte to one unit. The input must be ASCII; what other bytes
// become is not specified.
string16 ASCIIToUTF16(StringPiece ascii);
// Keeps the low byte of each unit. The input must be ASCII; what other units
// become is not specified.
std::string UTF16ToASCII(StringPiece16 utf16);

}  // namespace base

#endif  // BASE_STRINGS_UTF_STRING_CONVERSIONS_H_
