// Parses arbitrary text as integers and doubles and checks each answer
// against std::from_chars, which reads the same syntax except for the
// leading '+' and the whitespace that the parsers here refuse but read past.
// The first eight bytes taken as a double, and the text read as one, must
// print as double-conversion's shortest search prints them (the printer has
// faster roads for common forms) and read back as the same double. The
// hexadecimal parsers are checked against a model of their rules, the bytes
// parsers against a decoding of their own, and every decimal parser's 16-bit
// form against its 8-bit form on ASCII text.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/check.h"
#include "base/strings/shortest_double_text_for_testing.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"

namespace {

// The text std::from_chars should see: one leading '+' dropped, unless it
// is followed by a '-' (which from_chars would then take as a sign).
std::string_view Reference(std::string_view text) {
  if (text.size() >= 2 && text[0] == '+' && text[1] != '-')
    text.remove_prefix(1);
  return text;
}

bool StartsWithSpace(std::string_view text) {
  return !text.empty() &&
         (text[0] == ' ' || (text[0] >= '\t' && text[0] <= '\r'));
}

template <typename Int, typename Parse>
void CheckInteger(std::string_view text, Parse parse) {
  Int ours = 0;
  const bool ok = parse(base::StringPiece(text.data(), text.size()), &ours);
  const std::string_view ref = Reference(text);
  Int theirs = 0;
  const auto [end, error] =
      std::from_chars(ref.data(), ref.data() + ref.size(), theirs);
  const bool whole = end == ref.data() + ref.size();
  if (ok) {
    CHECK(error == std::errc());
    CHECK(whole);
    CHECK(ours == theirs);
  } else if (error == std::errc() && whole && !StartsWithSpace(text)) {
    CHECK(false) << "refused a number std::from_chars reads whole";
  }
  if (error == std::errc::result_out_of_range && whole &&
      !StartsWithSpace(text)) {
    CHECK(!ok);
    CHECK(ours == std::numeric_limits<Int>::max() ||
          ours == std::numeric_limits<Int>::min());
  }
}

template <typename Int>
struct Parsed {
  bool ok;
  Int value;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The hexadecimal rules: leading whitespace is read past but fails the
// parse; a sign ('-' refused for unsigned types); "0x" skipped when more
// than two characters follow the sign; then digits, the value of those read
// so far kept at the first non-digit, the type's limit on overflow.
template <typename Int>
Parsed<Int> ReferenceHex(std::string_view text) {
  size_t i = 0;
  bool valid = true;
  while (i < text.size() && StartsWithSpace(text.substr(i))) {
    valid = false;
    ++i;
  }
  if (i == text.size())
    return {false, 0};
  bool negative = false;
  if (text[i] == '-') {
    if (!std::numeric_limits<Int>::is_signed)
      return {false, 0};
    negative = true;
    ++i;
  } else if (text[i] == '+') {
    ++i;
  }
  if (i == text.size())
    return {false, 0};
  if (text.size() - i > 2 && text[i] == '0' &&
      (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    i += 2;
  }
  __int128 value = 0;
  for (size_t first = i; i < text.size(); ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0)
      return {false, i == first ? Int{0} : static_cast<Int>(value)};
    value = value * 16 + (negative ? -digit : digit);
    if (value > std::numeric_limits<Int>::max())
      return {false, std::numeric_limits<Int>::max()};
    if (value < std::numeric_limits<Int>::min())
      return {false, std::numeric_limits<Int>::min()};
  }
  return {valid, static_cast<Int>(value)};
}

template <typename Int, typename Parse>
void CheckHex(std::string_view text, Parse parse) {
  Int ours = 0;
  const bool ok = parse(base::StringPiece(text.data(), text.size()), &ours);
  const Parsed<Int> expected = ReferenceHex<Int>(text);
  CHECK_EQ(expected.ok, ok);
  CHECK(expected.value == ours);
}

// Hex pairs to bytes: false for an empty or odd text; a bad digit stops
// with the bytes of the earlier pairs appended.
void CheckHexBytes(std::string_view text) {
  std::vector<uint8_t> expected = {0xEE};  // Appended to, not cleared.
  bool expected_ok = !text.empty() && text.size() % 2 == 0;
  if (expected_ok) {
    for (size_t i = 0; i < text.size(); i += 2) {
      const int high = HexDigit(text[i]);
      const int low = HexDigit(text[i + 1]);
      if (high < 0 || low < 0) {
        expected_ok = false;
        break;
      }
      expected.push_back(static_cast<uint8_t>(high * 16 + low));
    }
  }
  const base::StringPiece piece(text.data(), text.size());
  std::vector<uint8_t> bytes = {0xEE};
  CHECK_EQ(expected_ok, base::HexStringToBytes(piece, &bytes));
  CHECK(expected == bytes);
  std::string string = "\xEE";
  CHECK_EQ(expected_ok, base::HexStringToString(piece, &string));
  CHECK(std::string(expected.begin(), expected.end()) == string);
  // The span must be exactly half the text.
  std::vector<uint8_t> span(text.size() / 2, 0);
  const bool span_ok = base::HexStringToSpan(piece, span);
  CHECK_EQ(expected_ok, span_ok);
  if (span_ok)
    CHECK(std::equal(span.begin(), span.end(), expected.begin() + 1));
  std::vector<uint8_t> wrong(text.size() / 2 + 1, 0);
  CHECK(!base::HexStringToSpan(piece, wrong));
}

// The 16-bit form of a parser reads ASCII text as the 8-bit form does.
template <typename Out, typename Parse8, typename Parse16>
void CheckSixteenBit(std::string_view text, Parse8 parse8, Parse16 parse16) {
  Out narrow{};
  Out wide{};
  const base::string16 text16 =
      base::ASCIIToUTF16(base::StringPiece(text.data(), text.size()));
  const bool narrow_ok =
      parse8(base::StringPiece(text.data(), text.size()), &narrow);
  const bool wide_ok = parse16(base::StringPiece16(text16), &wide);
  CHECK_EQ(narrow_ok, wide_ok);
  CHECK(memcmp(&narrow, &wide, sizeof(Out)) == 0);
}

// NumberToString(value) is the text of the shortest search with the
// converter's settings, and reads back as the value.
void CheckPrinted(double value) {
  const std::string expected = base::ShortestDoubleTextForTesting(value);
  const std::string printed = base::NumberToString(value);
  CHECK_EQ(expected, printed);
  if (std::isfinite(value)) {
    double back = 0;
    CHECK(base::StringToDouble(printed, &back)) << printed;
    CHECK(memcmp(&back, &value, sizeof(value)) == 0) << printed;
  } else {
    CHECK(printed.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.empty())
    return 0;

  if (size >= sizeof(double)) {
    double value;
    memcpy(&value, data, sizeof(value));
    CheckPrinted(value);
  }

  CheckInteger<int>(text, [](base::StringPiece s, int* out) {
    return base::StringToInt(s, out);
  });
  CheckInteger<int64_t>(text, [](base::StringPiece s, int64_t* out) {
    return base::StringToInt64(s, out);
  });
  CheckInteger<uint64_t>(text, [](base::StringPiece s, uint64_t* out) {
    return base::StringToUint64(s, out);
  });
  CheckInteger<unsigned>(text, [](base::StringPiece s, unsigned* out) {
    return base::StringToUint(s, out);
  });
  CheckInteger<size_t>(text, [](base::StringPiece s, size_t* out) {
    return base::StringToSizeT(s, out);
  });

  CheckHex<int32_t>(text, [](base::StringPiece s, int32_t* out) {
    return base::HexStringToInt(s, out);
  });
  CheckHex<uint32_t>(text, [](base::StringPiece s, uint32_t* out) {
    return base::HexStringToUInt(s, out);
  });
  CheckHex<int64_t>(text, [](base::StringPiece s, int64_t* out) {
    return base::HexStringToInt64(s, out);
  });
  CheckHex<uint64_t>(text, [](base::StringPiece s, uint64_t* out) {
    return base::HexStringToUInt64(s, out);
  });
  CheckHexBytes(text);

  bool all_ascii = true;
  for (char c : text)
    all_ascii &= static_cast<unsigned char>(c) < 0x80;
  if (all_ascii) {
#define RX_CHECK_SIXTEEN_BIT(Out, Function)                             \
  CheckSixteenBit<Out>(                                                 \
      text, [](base::StringPiece s, Out* o) { return Function(s, o); }, \
      [](base::StringPiece16 s, Out* o) { return Function(s, o); })
    RX_CHECK_SIXTEEN_BIT(int, base::StringToInt);
    RX_CHECK_SIXTEEN_BIT(unsigned, base::StringToUint);
    RX_CHECK_SIXTEEN_BIT(int64_t, base::StringToInt64);
    RX_CHECK_SIXTEEN_BIT(uint64_t, base::StringToUint64);
    RX_CHECK_SIXTEEN_BIT(size_t, base::StringToSizeT);
    RX_CHECK_SIXTEEN_BIT(double, base::StringToDouble);
#undef RX_CHECK_SIXTEEN_BIT
  }
  // Any 16-bit units at all: the parsers only read them.
  if (size >= 2) {
    base::string16 units(size / 2, 0);
    memcpy(units.data(), data, units.size() * 2);
    int int_value;
    uint64_t uint64_value;
    double double_value;
    (void)base::StringToInt(base::StringPiece16(units), &int_value);
    (void)base::StringToUint64(base::StringPiece16(units), &uint64_value);
    (void)base::StringToDouble(base::StringPiece16(units), &double_value);
  }

  double ours = 0;
  const bool ok =
      base::StringToDouble(base::StringPiece(text.data(), text.size()), &ours);
  const std::string_view ref = Reference(text);
  double theirs = 0;
  const auto [end, error] = std::from_chars(ref.data(), ref.data() + ref.size(),
                                            theirs, std::chars_format::general);
  const bool whole = end == ref.data() + ref.size();
  CheckPrinted(ours);
  if (ok) {
    // What is accepted here is a plain decimal number that from_chars reads
    // whole, to the same value (or underflows where it gives zero).
    CHECK(whole);
    if (error == std::errc())
      CHECK(ours == theirs);
    else
      CHECK(ours == 0 || std::abs(ours) < std::numeric_limits<double>::min());
  } else if (error == std::errc() && whole && !StartsWithSpace(text) &&
             theirs == theirs &&
             std::abs(theirs) != std::numeric_limits<double>::infinity()) {
    CHECK(false) << "refused a number std::from_chars reads whole";
  }
  return 0;
}
