#include "base/strings/string_number_conversions.h"

#include <ctype.h>
#include <math.h>
#include <string.h>
#include <wctype.h>

#include <double-conversion/double-conversion.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include "base/strings/string_number_conversions_internal.h"
#include "base/strings/string_util.h"

namespace base {

namespace {

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536"
    "37383940414243444546474849505152535455565758596061626364656667686970717273"
    "74757677787980818283848586878889909192939495969798990";

// Digits are produced from the least significant end, two at a time, into
// the end of a buffer sized for the type; returns where they begin.
template <typename Char, typename Unsigned>
Char* WriteDigitsBackward(Unsigned magnitude, Char* end) {
  Char* p = end;
  while (magnitude >= 100) {
    const size_t pair = static_cast<size_t>(magnitude % 100) * 2;
    magnitude /= 100;
    *--p = static_cast<Char>(kDigitPairs[pair + 1]);
    *--p = static_cast<Char>(kDigitPairs[pair]);
  }
  if (magnitude >= 10) {
    const size_t pair = static_cast<size_t>(magnitude) * 2;
    *--p = static_cast<Char>(kDigitPairs[pair + 1]);
    *--p = static_cast<Char>(kDigitPairs[pair]);
  } else {
    *--p = static_cast<Char>('0' + magnitude);
  }
  return p;
}

// The decimal text of `value` at the end of `buffer` (at least a sign and
// 20 digits long); returns where it begins.
template <typename Char, typename Int>
Char* WriteIntBackward(Int value, Char* end) {
  using Unsigned = std::make_unsigned_t<Int>;
  // The magnitude as an unsigned number, so that the most negative value
  // converts exactly.
  Unsigned magnitude = static_cast<Unsigned>(value);
  bool negative = false;
  if constexpr (std::is_signed_v<Int>) {
    if (value < 0) {
      negative = true;
      magnitude = static_cast<Unsigned>(Unsigned{0} - magnitude);
    }
  }
  Char* p = WriteDigitsBackward(magnitude, end);
  if (negative)
    *--p = '-';
  return p;
}

template <typename String, typename Int>
String IntToStringT(Int value) {
  using Char = typename String::value_type;
  using Unsigned = std::make_unsigned_t<Int>;
  // A sign and up to 20 digits.
  Char buffer[std::numeric_limits<Unsigned>::digits10 + 2];
  Char* const end = buffer + std::size(buffer);
  return String(WriteIntBackward(value, end), end);
}

// The same at the start of a number buffer.
template <typename Int>
StringPiece FormatInt(Int value, internal::NumberBuffer* buffer) {
  char* const end = buffer->data + sizeof(buffer->data);
  const char* begin = WriteIntBackward(value, end);
  return StringPiece(begin, static_cast<size_t>(end - begin));
}

constexpr int kStringToDoubleFlags =
    double_conversion::StringToDoubleConverter::ALLOW_TRAILING_JUNK |
    double_conversion::StringToDoubleConverter::ALLOW_LEADING_SPACES;

// Created on first use and never destroyed; the converters are immutable, so
// every thread shares them.
const double_conversion::StringToDoubleConverter& StringToDoubleConverter8() {
  static const double_conversion::StringToDoubleConverter converter(
      kStringToDoubleFlags, /*empty_string_value=*/0.0,
      /*junk_string_value=*/0.0, /*infinity_symbol=*/nullptr,
      /*nan_symbol=*/nullptr);
  return converter;
}

const double_conversion::StringToDoubleConverter& StringToDoubleConverter16() {
  static const double_conversion::StringToDoubleConverter converter(
      kStringToDoubleFlags, /*empty_string_value=*/0.0,
      /*junk_string_value=*/0.0, /*infinity_symbol=*/nullptr,
      /*nan_symbol=*/nullptr);
  return converter;
}

constexpr double kExactPowersOfTen[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The shortest text of a double that has a decimal form of at most 15
// significant digits and is written in decimal notation: most doubles in
// documents, which were read from such text. Returns the length written at
// `out`, or 0 to leave the double to the shortest-digit search.
//
// Why the text is the search's: two different decimals of at most 15
// significant digits never round to the same double (doubles are more
// than four times denser than such decimals everywhere). So if one of them,
// D, rounds to the value, no other does: the shortest text that reads back
// as the value has at most 15 digits, since D does, and therefore is D.
// The candidate is the value scaled to 15 digits and rounded; it is D when
// D exists, because the value is within a quarter unit of D at that scale,
// and the division below is the proof that it rounds back to the value.
size_t FormatShortDecimal(double value, char* out) {
  const double magnitude = fabs(value);
  // Decimal notation is used for decimal exponents -6 to 11; the whole
  // numbers among these take the integer road.
  if (!(magnitude >= 1e-6 && magnitude < 1e12))
    return 0;

  // floor(log10(magnitude)) is this estimate or one more: the binary
  // exponent of the (normal) double times log10(2), rounded down.
  const int binary_exponent =
      static_cast<int>((std::bit_cast<uint64_t>(magnitude) >> 52) & 0x7FF) -
      1023;
  const int estimate = (binary_exponent * 78913) >> 18;
  int scale = 14 - estimate;
  double scaled = magnitude * kExactPowersOfTen[scale];
  if (scaled >= 1e15) {
    --scale;
    scaled = magnitude * kExactPowersOfTen[scale];
  }
  // Exact: below 2^50 the spacing of doubles is at most 1/8.
  uint64_t digits = static_cast<uint64_t>(scaled + 0.5);
  if (digits >= 1000000000000000u ||
      static_cast<double>(digits) / kExactPowersOfTen[scale] != magnitude) {
    return 0;
  }
  // At most 14 trailing zeros, taken off in four steps rather than one by
  // one (by constants, which compile to multiplications).
  if (digits % 100000000 == 0) {
    digits /= 100000000;
    scale -= 8;
  }
  if (digits % 10000 == 0) {
    digits /= 10000;
    scale -= 4;
  }
  if (digits % 100 == 0) {
    digits /= 100;
    scale -= 2;
  }
  if (digits % 10 == 0) {
    digits /= 10;
    scale -= 1;
  }
  // Whole numbers are not written here.
  if (scale <= 0)
    return 0;

  char text[16];
  char* const text_end = text + sizeof(text);
  const char* const first = WriteDigitsBackward(digits, text_end);
  const int length = static_cast<int>(text_end - first);
  // Digits before the point; zero or less puts zeros after "0.".
  const int point = length - scale;
  if (point - 1 < -6)
    return 0;

  char* p = out;
  if (value < 0)
    *p++ = '-';
  if (point <= 0) {
    *p++ = '0';
    *p++ = '.';
    for (int i = 0; i < -point; ++i)
      *p++ = '0';
    memcpy(p, first, static_cast<size_t>(length));
    p += length;
  } else {
    memcpy(p, first, static_cast<size_t>(point));
    p += point;
    *p++ = '.';
    memcpy(p, first + point, static_cast<size_t>(length - point));
    p += length - point;
  }
  return static_cast<size_t>(p - out);
}

// Every other double, infinities and NaN included (they give no text).
//
// The shortest digit string that reads back as the value, the one closest
// to the value where several are as short, is a property of the double and
// not of the search that finds it; the standard library's shortest
// scientific form gives those digits and their decimal exponent faster than
// double-conversion's search does. They are laid out here: decimal
// notation for exponents -6 to 11, exponential notation with a signed
// exponent and no padding otherwise.
//
// The text moves in fixed blocks of 16 or 32 bytes, which compile to a few
// vector moves where copies of the exact length would call the library;
// both buffers are 32 bytes and no block reaches past their ends (the
// longest text is 25 characters).
size_t FormatShortest(double value, internal::NumberBuffer* buffer) {
  if (!std::isfinite(value))
    return 0;
  // [-]d[.ddddddddddddddd]e(+|-)dd[d]; what follows is zeros, so that a
  // block copied past the end holds nothing uninitialised.
  char scientific[32] = {};
  const char* const end =
      std::to_chars(scientific, scientific + sizeof(scientific), value,
                    std::chars_format::scientific)
          .ptr;
  const size_t sign = scientific[0] == '-';
  // Two exponent digits unless there are three: 'e' is four or five back.
  const size_t exponent_digits = end[-4] == 'e' ? 2 : 3;
  const char* const exponent_mark = end - exponent_digits - 2;
  const bool negative_exponent = exponent_mark[1] == '-';
  int exponent = (end[-2] - '0') * 10 + (end[-1] - '0');
  if (exponent_digits == 3)
    exponent += (end[-3] - '0') * 100;
  const char* const first_digit = scientific + sign;
  const char* const fraction = first_digit + 2;
  const size_t mantissa_length =
      static_cast<size_t>(exponent_mark - first_digit);
  const size_t fraction_length = mantissa_length > 1 ? mantissa_length - 2 : 0;
  char* const out = buffer->data;

  if (negative_exponent ? exponent > 6 : exponent > 11) {
    // The text as it stands but for a leading zero of a two-digit exponent.
    memcpy(out, scientific, 32);
    size_t length = static_cast<size_t>(end - scientific);
    if (exponent_digits == 2 && end[-2] == '0') {
      out[length - 2] = out[length - 1];
      --length;
    }
    return length;
  }

  char* o = out;
  *o = '-';
  o += sign;
  if (negative_exponent) {
    // "0.", the zeros of the exponent less one, then all digits.
    memcpy(o, "0.000000", 8);
    o += 1 + exponent;
    *o++ = *first_digit;
    memcpy(o, fraction, 16);
    return static_cast<size_t>(o - out) + fraction_length;
  }
  // The first digit and `exponent` more before the point.
  *o++ = *first_digit;
  const size_t integer_digits = static_cast<size_t>(exponent);
  if (integer_digits >= fraction_length) {
    // A whole number; FormatDouble writes those itself below 10^12, but the
    // layout holds for them too.
    memset(o, '0', 16);
    memcpy(o, fraction, fraction_length);
    return static_cast<size_t>(o - out) + integer_digits;
  }
  memcpy(o, fraction, 16);
  o += integer_digits;
  *o++ = '.';
  memcpy(o, fraction + integer_digits, 16);
  return static_cast<size_t>(o - out) + fraction_length - integer_digits;
}

// Writes at most 31 characters: the longest shortest form is 25.
StringPiece FormatDouble(double value, internal::NumberBuffer* buffer) {
  // Whole numbers below 10^12 print in decimal notation as their exact
  // digits: below 2^53 every integer is a double of its own, so no shorter
  // digit string reads back as the same value. JSON and metrics are full of
  // them, and integer formatting is several times faster than the shortest
  // search; the text is the same.
  if (value > -1e12 && value < 1e12 && value == static_cast<int64_t>(value) &&
      !(value == 0 && signbit(value))) {
    return FormatInt(static_cast<int64_t>(value), buffer);
  }
  size_t length = FormatShortDecimal(value, buffer->data);
  if (!length)
    length = FormatShortest(value, buffer);
  return StringPiece(buffer->data, length);
}

template <typename String>
String DoubleToStringT(double value) {
  internal::NumberBuffer buffer;
  const StringPiece text = FormatDouble(value, &buffer);
  return String(text.begin(), text.end());
}

inline bool IsParseWhitespace(char c) {
  return isspace(static_cast<unsigned char>(c)) != 0;
}
inline bool IsParseWhitespace(char16 c) {
  return iswspace(c) != 0;
}

template <int kBase, typename Char>
inline bool CharToDigit(Char c, uint8_t* digit) {
  if (c >= '0' && c <= '9') {
    *digit = static_cast<uint8_t>(c - '0');
    return true;
  }
  if constexpr (kBase == 16) {
    if (c >= 'a' && c <= 'f') {
      *digit = static_cast<uint8_t>(c - 'a' + 10);
      return true;
    }
    if (c >= 'A' && c <= 'F') {
      *digit = static_cast<uint8_t>(c - 'A' + 10);
      return true;
    }
  }
  return false;
}

// Parses digits from begin to end into an accumulator that always holds the
// value of the digits read so far; on overflow the type's limit. The value is
// kept in a local and stored once on every exit.
template <int kBase, bool kNegative, typename Int, typename Char>
bool ParseDigits(const Char* begin, const Char* end, bool valid, Int* output) {
  constexpr Int kLimit = kNegative ? std::numeric_limits<Int>::min()
                                   : std::numeric_limits<Int>::max();
  constexpr Int kLimitDivBase = kLimit / kBase;
  // The last digit allowed on top of kLimitDivBase (for a negative limit,
  // the magnitude of the remainder).
  constexpr uint8_t kLimitLastDigit =
      static_cast<uint8_t>(kNegative ? -(kLimit % kBase) : kLimit % kBase);

  Int value = 0;
  for (const Char* current = begin; current != end; ++current) {
    uint8_t digit;
    if (!CharToDigit<kBase>(*current, &digit)) {
      *output = value;
      return false;
    }
    if (current != begin) {
      const bool overflow =
          kNegative ? (value < kLimitDivBase ||
                       (value == kLimitDivBase && digit > kLimitLastDigit))
                    : (value > kLimitDivBase ||
                       (value == kLimitDivBase && digit > kLimitLastDigit));
      if (overflow) {
        *output = kLimit;
        return false;
      }
      value *= kBase;
    }
    if constexpr (kNegative)
      value -= digit;
    else
      value += digit;
  }
  *output = value;
  return valid;
}

template <typename Int, int kBase, typename Char>
bool StringToIntImpl(BasicStringPiece<Char> input, Int* output) {
  const Char* begin = input.data();
  const Char* const end = begin + input.size();

  // Leading whitespace is skipped but makes the result false.
  bool valid = true;
  while (begin != end && IsParseWhitespace(*begin)) {
    valid = false;
    ++begin;
  }
  if (begin == end) {
    *output = 0;
    return false;
  }

  bool negative = false;
  if (*begin == '-') {
    if constexpr (!std::is_signed_v<Int>) {
      *output = 0;
      return false;
    }
    negative = true;
    ++begin;
  } else if (*begin == '+') {
    ++begin;
  }
  if constexpr (kBase == 16) {
    // "0x" alone is not a prefix but the digit 0 followed by junk.
    if (end - begin > 2 && begin[0] == '0' &&
        (begin[1] == 'x' || begin[1] == 'X')) {
      begin += 2;
    }
  }
  if (begin == end) {
    *output = 0;
    return false;
  }
  if (negative) {
    if constexpr (std::is_signed_v<Int>)
      return ParseDigits<kBase, true>(begin, end, valid, output);
  }
  return ParseDigits<kBase, false>(begin, end, valid, output);
}

template <typename Char>
bool StringToDoubleImpl(BasicStringPiece<Char> input, double* output) {
  // The converter counts in 32 bits. A longer text reads as its first
  // 2^31 - 1 characters and, having more, is refused below.
  const int length = static_cast<int>(std::min<size_t>(
      input.size(), static_cast<size_t>(std::numeric_limits<int>::max())));
  int processed = 0;
  if constexpr (sizeof(Char) == 1) {
    *output = StringToDoubleConverter8().StringToDouble(input.data(), length,
                                                        &processed);
  } else {
    *output = StringToDoubleConverter16().StringToDouble(
        reinterpret_cast<const uint16_t*>(input.data()), length, &processed);
  }
  if (input.empty() || *output == HUGE_VAL || *output == -HUGE_VAL ||
      static_cast<size_t>(processed) != input.size()) {
    return false;
  }
  // The converter skipped leading whitespace; a number that had some is
  // refused. A byte is taken as a signed value, so only ASCII counts.
  const Char first = input.data()[0];
  if constexpr (sizeof(Char) == 1) {
    return !IsUnicodeWhitespace(static_cast<uint32_t>(static_cast<int>(first)));
  } else {
    return !IsUnicodeWhitespace(first);
  }
}

// Decodes pairs of hexadecimal digits in order, handing each byte to
// `sink`; a bad digit stops at once, the earlier bytes delivered.
template <typename Sink>
bool HexDecode(StringPiece input, Sink sink) {
  for (size_t i = 0; i + 1 < input.size(); i += 2) {
    uint8_t high;
    uint8_t low;
    if (!CharToDigit<16>(input[i], &high) ||
        !CharToDigit<16>(input[i + 1], &low)) {
      return false;
    }
    sink(static_cast<uint8_t>((high << 4) | low));
  }
  return true;
}

}  // namespace

namespace internal {

StringPiece FormatNumber(int value, NumberBuffer* buffer) {
  return FormatInt(value, buffer);
}

StringPiece FormatNumber(int64_t value, NumberBuffer* buffer) {
  return FormatInt(value, buffer);
}

StringPiece FormatNumber(double value, NumberBuffer* buffer) {
  return FormatDouble(value, buffer);
}

}  // namespace internal

std::string NumberToString(int value) {
  return IntToStringT<std::string>(value);
}
string16 NumberToString16(int value) {
  return IntToStringT<string16>(value);
}
std::string NumberToString(unsigned value) {
  return IntToStringT<std::string>(value);
}
string16 NumberToString16(unsigned value) {
  return IntToStringT<string16>(value);
}
std::string NumberToString(long value) {
  return IntToStringT<std::string>(value);
}
string16 NumberToString16(long value) {
  return IntToStringT<string16>(value);
}
std::string NumberToString(unsigned long value) {
  return IntToStringT<std::string>(value);
}
string16 NumberToString16(unsigned long value) {
  return IntToStringT<string16>(value);
}
std::string NumberToString(long long value) {
  return IntToStringT<std::string>(value);
}
string16 NumberToString16(long long value) {
  return IntToStringT<string16>(value);
}
std::string NumberToString(unsigned long long value) {
  return IntToStringT<std::string>(value);
}
string16 NumberToString16(unsigned long long value) {
  return IntToStringT<string16>(value);
}

std::string NumberToString(double value) {
  return DoubleToStringT<std::string>(value);
}
string16 NumberToString16(double value) {
  return DoubleToStringT<string16>(value);
}

bool StringToInt(StringPiece input, int* output) {
  return StringToIntImpl<int, 10>(input, output);
}
bool StringToInt(StringPiece16 input, int* output) {
  return StringToIntImpl<int, 10>(input, output);
}
bool StringToUint(StringPiece input, unsigned* output) {
  return StringToIntImpl<unsigned, 10>(input, output);
}
bool StringToUint(StringPiece16 input, unsigned* output) {
  return StringToIntImpl<unsigned, 10>(input, output);
}
bool StringToInt64(StringPiece input, int64_t* output) {
  return StringToIntImpl<int64_t, 10>(input, output);
}
bool StringToInt64(StringPiece16 input, int64_t* output) {
  return StringToIntImpl<int64_t, 10>(input, output);
}
bool StringToUint64(StringPiece input, uint64_t* output) {
  return StringToIntImpl<uint64_t, 10>(input, output);
}
bool StringToUint64(StringPiece16 input, uint64_t* output) {
  return StringToIntImpl<uint64_t, 10>(input, output);
}
bool StringToSizeT(StringPiece input, size_t* output) {
  return StringToIntImpl<size_t, 10>(input, output);
}
bool StringToSizeT(StringPiece16 input, size_t* output) {
  return StringToIntImpl<size_t, 10>(input, output);
}

bool StringToDouble(StringPiece input, double* output) {
  return StringToDoubleImpl(input, output);
}
bool StringToDouble(StringPiece16 input, double* output) {
  return StringToDoubleImpl(input, output);
}

bool HexStringToInt(StringPiece input, int32_t* output) {
  return StringToIntImpl<int32_t, 16>(input, output);
}
bool HexStringToUInt(StringPiece input, uint32_t* output) {
  return StringToIntImpl<uint32_t, 16>(input, output);
}
bool HexStringToInt64(StringPiece input, int64_t* output) {
  return StringToIntImpl<int64_t, 16>(input, output);
}
bool HexStringToUInt64(StringPiece input, uint64_t* output) {
  return StringToIntImpl<uint64_t, 16>(input, output);
}

std::string HexEncode(const void* bytes, size_t size) {
  static constexpr char kHexChars[] = "0123456789ABCDEF";
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  std::string result(size * 2, '\0');
  for (size_t i = 0; i < size; ++i) {
    result[i * 2] = kHexChars[in[i] >> 4];
    result[i * 2 + 1] = kHexChars[in[i] & 0x0F];
  }
  return result;
}

std::string HexEncode(span<const uint8_t> bytes) {
  return HexEncode(bytes.data(), bytes.size());
}

bool HexStringToBytes(StringPiece input, std::vector<uint8_t>* output) {
  if (input.empty() || input.size() % 2 != 0)
    return false;
  output->reserve(output->size() + input.size() / 2);
  return HexDecode(input, [output](uint8_t b) { output->push_back(b); });
}

bool HexStringToString(StringPiece input, std::string* output) {
  if (input.empty() || input.size() % 2 != 0)
    return false;
  output->reserve(output->size() + input.size() / 2);
  return HexDecode(
      input, [output](uint8_t b) { output->push_back(static_cast<char>(b)); });
}

bool HexStringToSpan(StringPiece input, span<uint8_t> output) {
  if (input.empty() || input.size() % 2 != 0 ||
      input.size() / 2 != output.size()) {
    return false;
  }
  size_t written = 0;
  return HexDecode(input, [&](uint8_t b) { output[written++] = b; });
}

}  // namespace base
