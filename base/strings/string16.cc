/*
 * Unit-by-unit loops and byte moves over 16-bit text, with every count given in units, and stream
 * output handed to StringPiece16.
 */
#include "base/strings/string16.h"

#include <string.h>

#include <ostream>

#include "base/strings/string_piece.h"

namespace base {

int c16memcmp(const char16* s1, const char16* s2, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (s1[i] != s2[i])
      return s1[i] < s2[i] ? -1 : 1;
  }
  return 0;
}

size_t c16len(const char16* s) {
  const char16* p = s;
  while (*p)
    ++p;
  return static_cast<size_t>(p - s);
}

const char16* c16memchr(const char16* s, char16 c, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == c)
      return s + i;
  }
  return nullptr;
}

char16* c16memmove(char16* s1, const char16* s2, size_t n) {
  // Skipping a zero count lets callers pass null for an empty range, which memmove itself does not
  // allow.
  if (n)
    memmove(s1, s2, n * sizeof(char16));
  return s1;
}

char16* c16memcpy(char16* s1, const char16* s2, size_t n) {
  if (n)
    memcpy(s1, s2, n * sizeof(char16));
  return s1;
}

char16* c16memset(char16* s, char16 c, size_t n) {
  for (size_t i = 0; i < n; ++i)
    s[i] = c;
  return s;
}

std::ostream& operator<<(std::ostream& out, const string16& str) {
  // The conversion is needed: streaming str itself would call this operator again without end.
  return out << StringPiece16(str);
}

void PrintTo(const string16& str, std::ostream* out) {
  *out << str;
}

}  // namespace base
