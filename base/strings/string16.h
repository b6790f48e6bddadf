// string16: owned text of 16-bit code units (UTF-16), and the character
// functions its traits are defined by.
//
// Wide characters are 32 bits on this platform, so 16-bit text never goes
// through the C library's wchar_t functions; the c16* functions below compare
// and search units as unsigned 16-bit numbers.
#ifndef BASE_STRINGS_STRING16_H_
#define BASE_STRINGS_STRING16_H_

#include <stddef.h>

#include <iosfwd>
#include <string>

namespace base {

using char16 = char16_t;
using string16 = std::u16string;

// Compares n units as unsigned numbers: -1 or 1 at the first difference (a's
// unit smaller gives -1), 0 when all n are equal.
int c16memcmp(const char16* s1, const char16* s2, size_t n);
// The number of units before the first zero unit.
size_t c16len(const char16* s);
// The first of the n units equal to c, or null.
const char16* c16memchr(const char16* s, char16 c, size_t n);
// Moves n units; the ranges may overlap. Returns s1.
char16* c16memmove(char16* s1, const char16* s2, size_t n);
// Copies n units between ranges that do not overlap. Returns s1.
char16* c16memcpy(char16* s1, const char16* s2, size_t n);
// Sets n units to c. Returns s.
char16* c16memset(char16* s, char16 c, size_t n);

// Writes the UTF-8 form of str (invalid units become U+FFFD), as the
// StringPiece16 output does.
std::ostream& operator<<(std::ostream& out, const string16& str);
// The same, for test printers that take the value first.
void PrintTo(const string16& str, std::ostream* out);

}  // namespace base

#endif  // BASE_STRINGS_STRING16_H_
