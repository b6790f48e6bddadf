// MatchPattern: whether a whole text matches a pattern with the wildcards
// '*' (any run of characters, none included) and '?' (zero or one
// character), and the escape '\' (the next pattern character is literal).
//
//   MatchPattern("hello.txt", "*.txt")       // true
//   MatchPattern("ab", "a?b")                // true: '?' may match nothing
//
// Matching works on characters: 8-bit text is decoded as UTF-8 (an
// ill-formed sequence is one character, and never matches in a pattern),
// 16-bit text joins surrogate pairs. It is one left-to-right pass: each
// literal part of the pattern binds to its first match after the wildcards
// before it and is never revisited, so "aXbXc" does not match "*X?c". The
// cost is at most the text's length times the pattern's, with no
// allocation. A '\' at the very end of the pattern matches nothing.
#ifndef BASE_STRINGS_PATTERN_H_
#define BASE_STRINGS_PATTERN_H_

#include "base/strings/string_piece.h"

namespace base {

bool MatchPattern(StringPiece string, StringPiece pattern);
bool MatchPattern(StringPiece16 string, StringPiece16 pattern);

}  // namespace base

#endif  // BASE_STRINGS_PATTERN_H_
