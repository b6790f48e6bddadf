// Escaping text for JSON string literals.
//
//   std::string out;
//   EscapeJSONString(name, /*put_in_quotes=*/true, &out);  // "name\n" etc.
//
// The result is always valid UTF-8: characters that are not valid UTF-8
// (or UTF-16) are written as U+FFFD and reported through the result. Only
// the characters JSON needs escaped, and "<", U+2028 and U+2029 (so that the
// text can sit inside HTML and JavaScript), are escaped; everything else,
// U+007F and all non-ASCII characters included, stays raw UTF-8.
#ifndef BASE_JSON_STRING_ESCAPE_H_
#define BASE_JSON_STRING_ESCAPE_H_

#include <stdint.h>

#include <string>

#include "base/strings/string_piece.h"

namespace base {

// Appends the escaped text to `dest`, between quotation marks when
// `put_in_quotes`. Returns false when a character had to be replaced.
bool EscapeJSONString(StringPiece str, bool put_in_quotes, std::string* dest);
bool EscapeJSONString(StringPiece16 str, bool put_in_quotes, std::string* dest);

// The escaped text between quotation marks.
std::string QuoteJSONString(StringPiece str);
std::string QuoteJSONString(StringPiece16 str);

// Escapes every byte on its own, without decoding UTF-8: for binary data
// that must survive as text. Bytes outside 0x20..0x7E become "\u00XX".
std::string EscapeRawBytesForJSON(StringPiece str, bool put_in_quotes);

// Appends the fixed escape of `code_point` ("\n", "\u003C", ...) and returns
// true, or appends nothing and returns false when it has none.
bool AppendJSONEscape(uint32_t code_point, std::string* dest);

}  // namespace base

#endif  // BASE_JSON_STRING_ESCAPE_H_
