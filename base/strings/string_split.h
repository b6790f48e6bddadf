// Splitting one text into a list of pieces: at any of a set of separator
// characters, or at every occurrence of a delimiter text, optionally
// trimming each piece and dropping empty ones.
//
//   for (StringPiece item : SplitStringPiece(list, ",", TRIM_WHITESPACE,
//                                            SPLIT_WANT_NONEMPTY)) ...
//
// The *Piece forms return views into the input, which must outlive them;
// the others return owned strings.
#ifndef BASE_STRINGS_STRING_SPLIT_H_
#define BASE_STRINGS_STRING_SPLIT_H_

#include <string>
#include <utility>
#include <vector>

#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace base {

// Trimming removes kWhitespaceASCII from both ends of 8-bit pieces and
// kWhitespaceUTF16 from both ends of 16-bit pieces.
enum WhitespaceHandling {
  KEEP_WHITESPACE = 0,
  TRIM_WHITESPACE = 1,
};

enum SplitResult {
  // Every piece, empty ones included.
  SPLIT_WANT_ALL = 0,
  // Only pieces that are not empty after trimming.
  SPLIT_WANT_NONEMPTY = 1,
};

// Splits at each character of `separators`: n separators give n + 1
// candidate pieces, so a leading, trailing or doubled separator gives an
// empty piece. An empty input gives no pieces; an empty separator set gives
// the whole input.
std::vector<std::string> SplitString(StringPiece input,
                                     StringPiece separators,
                                     WhitespaceHandling whitespace,
                                     SplitResult result_type);
std::vector<string16> SplitString(StringPiece16 input,
                                  StringPiece16 separators,
                                  WhitespaceHandling whitespace,
                                  SplitResult result_type);
std::vector<StringPiece> SplitStringPiece(StringPiece input,
                                          StringPiece separators,
                                          WhitespaceHandling whitespace,
                                          SplitResult result_type);
std::vector<StringPiece16> SplitStringPiece(StringPiece16 input,
                                            StringPiece16 separators,
                                            WhitespaceHandling whitespace,
                                            SplitResult result_type);

// Splits at each non-overlapping occurrence of `delimiter`, left to right.
// Unlike the character form, an empty input is one empty piece (kept under
// SPLIT_WANT_ALL); an empty delimiter gives the whole input, untrimmed.
std::vector<std::string> SplitStringUsingSubstr(StringPiece input,
                                                StringPiece delimiter,
                                                WhitespaceHandling whitespace,
                                                SplitResult result_type);
std::vector<string16> SplitStringUsingSubstr(StringPiece16 input,
                                             StringPiece16 delimiter,
                                             WhitespaceHandling whitespace,
                                             SplitResult result_type);
std::vector<StringPiece> SplitStringPieceUsingSubstr(
    StringPiece input,
    StringPiece delimiter,
    WhitespaceHandling whitespace,
    SplitResult result_type);
std::vector<StringPiece16> SplitStringPieceUsingSubstr(
    StringPiece16 input,
    StringPiece16 delimiter,
    WhitespaceHandling whitespace,
    SplitResult result_type);

using StringPairs = std::vector<std::pair<std::string, std::string>>;

// Reads "k1=v1,k2=v2" style text: splits at `key_value_pair_delimiter`
// (pieces trimmed, empty ones dropped), then each piece at its first
// `key_value_delimiter`, skipping any repeats of it before the value. Keys
// and values are not trimmed on their own. A piece without the delimiter,
// or with nothing after it, makes the result false but still gets an entry
// (empty, or with an empty value) in order.
bool SplitStringIntoKeyValuePairs(StringPiece input,
                                  char key_value_delimiter,
                                  char key_value_pair_delimiter,
                                  StringPairs* key_value_pairs);

}  // namespace base

#endif  // BASE_STRINGS_STRING_SPLIT_H_
