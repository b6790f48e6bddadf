/*
 * Joins text pieces for 8-bit and 16-bit strings: the public overloads choose the types and
 * forward to two templates, where concatenation is simply an append to an empty string.
 */
#include "base/strings/strcat.h"

#include <algorithm>

namespace base {

namespace {

template <typename DestString, typename Piece>
void StrAppendT(DestString* dest, span<const Piece> pieces) {
  size_t additional_size = 0;
  for (const Piece& piece : pieces)
    additional_size += piece.size();
  const size_t required = dest->size() + additional_size;
  // Reserving at least twice the old capacity avoids a reallocation on each of many small appends.
  // With size 28, capacity 30 and 5 more units, required is 33, so 60 is requested; when required
  // fits, nothing is reserved.
  if (required > dest->capacity())
    dest->reserve(std::max(required, dest->capacity() * 2));
  for (const Piece& piece : pieces)
    dest->append(piece.data(), piece.size());
}

template <typename DestString, typename Piece>
DestString StrCatT(span<const Piece> pieces) {
  DestString result;
  StrAppendT(&result, pieces);
  return result;
}

}  // namespace

std::string StrCat(span<const StringPiece> pieces) {
  return StrCatT<std::string>(pieces);
}

string16 StrCat(span<const StringPiece16> pieces) {
  return StrCatT<string16>(pieces);
}

std::string StrCat(span<const std::string> pieces) {
  return StrCatT<std::string>(pieces);
}

string16 StrCat(span<const string16> pieces) {
  return StrCatT<string16>(pieces);
}

void StrAppend(std::string* dest, span<const StringPiece> pieces) {
  StrAppendT(dest, pieces);
}

void StrAppend(string16* dest, span<const StringPiece16> pieces) {
  StrAppendT(dest, pieces);
}

void StrAppend(std::string* dest, span<const std::string> pieces) {
  StrAppendT(dest, pieces);
}

void StrAppend(string16* dest, span<const string16> pieces) {
  StrAppendT(dest, pieces);
}

}  // namespace base
