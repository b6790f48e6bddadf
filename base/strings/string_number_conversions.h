// Numbers to decimal text and back, and bytes to hexadecimal text and back.
//
//   std::string text = NumberToString(42);       // "42"
//   int value;
//   if (!StringToInt(text, &value)) ...          // value holds a best guess
//
// The parsers accept exactly an optional sign and digits: leading or
// trailing whitespace, junk and overflow all return false. They still write
// their best value: the digits before the junk, the number after the
// whitespace, or the type's limit on overflow. Unsigned types refuse '-'.
// Nothing here allocates beyond its result.
#ifndef BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H_
#define BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "base/containers/span.h"
#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace base {

// Decimal text: no '+', no leading zeros, no grouping.
std::string NumberToString(int value);
string16 NumberToString16(int value);
std::string NumberToString(unsigned value);
string16 NumberToString16(unsigned value);
std::string NumberToString(long value);
string16 NumberToString16(long value);
std::string NumberToString(unsigned long value);
string16 NumberToString16(unsigned long value);
std::string NumberToString(long long value);
string16 NumberToString16(long long value);
std::string NumberToString(unsigned long long value);
string16 NumberToString16(unsigned long long value);

// The shortest text that reads back as the same double: plain decimal
// notation for decimal exponents -6 to 11 ("100", "1.5", "0.000001"),
// exponential outside ("1e+12", "1e-7"); negative zero gives "-0";
// infinities and NaN give "".
std::string NumberToString(double value);
string16 NumberToString16(double value);

// Decimal text to integers. Leading whitespace is the C library's space
// class.
[[nodiscard]] bool StringToInt(StringPiece input, int* output);
[[nodiscard]] bool StringToInt(StringPiece16 input, int* output);
[[nodiscard]] bool StringToUint(StringPiece input, unsigned* output);
[[nodiscard]] bool StringToUint(StringPiece16 input, unsigned* output);
[[nodiscard]] bool StringToInt64(StringPiece input, int64_t* output);
[[nodiscard]] bool StringToInt64(StringPiece16 input, int64_t* output);
[[nodiscard]] bool StringToUint64(StringPiece input, uint64_t* output);
[[nodiscard]] bool StringToUint64(StringPiece16 input, uint64_t* output);
[[nodiscard]] bool StringToSizeT(StringPiece input, size_t* output);
[[nodiscard]] bool StringToSizeT(StringPiece16 input, size_t* output);

// Decimal text to a double. Always stores the value read (0.0 when there is
// none), also when returning false for leading whitespace, trailing junk or
// an infinite result. No hexadecimal, no "inf" or "nan".
[[nodiscard]] bool StringToDouble(StringPiece input, double* output);
[[nodiscard]] bool StringToDouble(StringPiece16 input, double* output);

// Hexadecimal text to integers: the same rules with digits 0-9, a-f, A-F and
// an optional "0x" or "0X" after the sign. HexStringToInt accepts 80000000
// only as -80000000.
[[nodiscard]] bool HexStringToInt(StringPiece input, int32_t* output);
[[nodiscard]] bool HexStringToUInt(StringPiece input, uint32_t* output);
[[nodiscard]] bool HexStringToInt64(StringPiece input, int64_t* output);
[[nodiscard]] bool HexStringToUInt64(StringPiece input, uint64_t* output);

// Two upper-case hexadecimal digits per byte, high nibble first.
std::string HexEncode(const void* bytes, size_t size);
std::string HexEncode(span<const uint8_t> bytes);

// Hexadecimal text (either case, even length, not empty) to bytes, appended
// to the output. A bad digit returns false, keeping the bytes of the pairs
// before it.
[[nodiscard]] bool HexStringToBytes(StringPiece input,
                                    std::vector<uint8_t>* output);
[[nodiscard]] bool HexStringToString(StringPiece input, std::string* output);
// The same into a span that must be exactly half the input's length.
[[nodiscard]] bool HexStringToSpan(StringPiece input, span<uint8_t> output);

}  // namespace base

#endif  // BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H_
