// StrCat and StrAppend: concatenation of a list of pieces with one size
// computation, so that the result is allocated once.
//
//   std::string path = StrCat({dir, "/", name, ".json"});
//   StrAppend(&line, {key, "=", value});
//
// The pieces must not point into the destination of StrAppend: growing the
// destination would move the text they view.
#ifndef BASE_STRINGS_STRCAT_H_
#define BASE_STRINGS_STRCAT_H_

#include <initializer_list>
#include <string>

#include "base/containers/span.h"
#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace base {

std::string StrCat(span<const StringPiece> pieces);
string16 StrCat(span<const StringPiece16> pieces);
std::string StrCat(span<const std::string> pieces);
string16 StrCat(span<const string16> pieces);

// Appends the pieces in order; the destination grows at least by doubling,
// so repeated appends stay linear.
void StrAppend(std::string* dest, span<const StringPiece> pieces);
void StrAppend(string16* dest, span<const StringPiece16> pieces);
void StrAppend(std::string* dest, span<const std::string> pieces);
void StrAppend(string16* dest, span<const string16> pieces);

// A braced list is a span over the list's own array.
inline std::string StrCat(std::initializer_list<StringPiece> pieces) {
  return StrCat(span<const StringPiece>(pieces.begin(), pieces.size()));
}
inline string16 StrCat(std::initializer_list<StringPiece16> pieces) {
  return StrCat(span<const StringPiece16>(pieces.begin(), pieces.size()));
}
inline void StrAppend(std::string* dest,
                      std::initializer_list<StringPiece> pieces) {
  StrAppend(dest, span<const StringPiece>(pieces.begin(), pieces.size()));
}
inline void StrAppend(string16* dest,
                      std::initializer_list<StringPiece16> pieces) {
  StrAppend(dest, span<const StringPiece16>(pieces.begin(), pieces.size()));
}

}  // namespace base

#endif  // BASE_STRINGS_STRCAT_H_
