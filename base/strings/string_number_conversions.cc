#include "base/strings/string_number_conversions.h"

#include <ctype.h>
#include <math.h>
#include <wctype.h>

#include <double-conversion/double-conversion.h>

#include <limits>
#include <type_traits>

#include "base/strings/string_util.h"

namespace base {

namespace {

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536"
    "37383940414243444546474849505152535455565758596061626364656667686970717273"
    "74757677787980818283848586878889909192939495969798990";

// Digits are produced from the least significant end, two at a time, into a
// buffer sized for the type, then the string is built once.
template <typename String, typename Int>
String IntToStringT(Int value) {
  using Char = typename String::value_type;
  using Unsigned = std::make_unsigned_t<Int>;
  // A sign and up to 20 digits.
  Char buffer[std::numeric_limits<Unsigned>::digits10 + 2];
  Char* const end = buffer + std::size(buffer);
  Char* p = end;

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
  if (negative)
    *--p = '-';
  return String(p, end);
}

// Created on first use and never destroyed; the converters are immutable, so
// every thread shares them.
const double_conversion::DoubleToStringConverter& DoubleToStringConverter() {
  static const double_conversion::DoubleToStringConverter converter(
      double_conversion::DoubleToStringConverter::EMIT_POSITIVE_EXPONENT_SIGN,
      /*infinity_symbol=*/nullptr, /*nan_symbol=*/nullptr,
      /*exponent_character=*/'e', /*decimal_in_shortest_low=*/-6,
      /*decimal_in_shortest_high=*/12,
      /*max_leading_padding_zeroes_in_precision_mode=*/0,
      /*max_trailing_padding_zeroes_in_precision_mode=*/0);
  return converter;
}

constexpr int kStringToDoubleFlags =
    double_conversion::StringToDoubleConverter::ALLOW_TRAILING_JUNK |
    double_conversion::StringToDoubleConverter::ALLOW_LEADING_SPACES;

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

// Writes at most 31 characters: the longest shortest form is 25.
template <typename String>
String DoubleToStringT(double value) {
  // Whole numbers below 10^12 print in decimal notation as their exact
  // digits: below 2^53 every integer is a double of its own, so no shorter
  // digit string reads back as the same value. JSON and metrics are full of
  // them, and integer formatting is several times faster than the shortest
  // search; the text is the same.
  if (value > -1e12 && value < 1e12 && value == static_cast<int64_t>(value) &&
      !(value == 0 && signbit(value))) {
    return IntToStringT<String>(static_cast<int64_t>(value));
  }
  char buffer[32];
  double_conversion::StringBuilder builder(buffer, sizeof(buffer));
  DoubleToStringConverter().ToShortest(value, &builder);
  return String(buffer, buffer + builder.position());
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
    *output =
        StringToDoubleConverter8().StringToDouble(input.data(), length,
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
    return !IsUnicodeWhitespace(
        static_cast<uint32_t>(static_cast<int>(first)));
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
  return HexDecode(input, [output](uint8_t b) {
    output->push_back(static_cast<char>(b));
  });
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
