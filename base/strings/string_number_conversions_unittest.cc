/*
 * Checks the conversions between numbers and text, and between bytes and hexadecimal text, with
 * gtest. Most parser checks are tables of text, expected result and expected value, handed to one
 * shared checker that runs each row through two callables and looks at the stored value even when
 * the parse fails. The formatting tests for doubles go further than a table of literal texts: they
 * compare NumberToString with ShortestDoubleTextForTesting over hand-picked edges and over values
 * generated from fixed seeds, so a failing value turns up again on the next run. The limits
 * written out for long, unsigned long and size_t assume that these types are 64 bits wide.
 */
#include "base/strings/string_number_conversions.h"

#include <math.h>
#include <string.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/strings/shortest_double_text_for_testing.h"
#include "base/strings/utf_string_conversions.h"

namespace base {
namespace {

// One row of a parser table. The expected output counts for failing rows too, because the parsers
// promise a best guess: {"42x", false, 42} requires both the refusal and the 42.
template <typename T>
struct ParseCase {
  // Must be plain ASCII without an embedded NUL: the checker widens it with ASCIIToUTF16, and a
  // view made from a bare pointer ends at the first NUL. Inputs outside that have tests of their
  // own.
  const char* input;
  bool success;
  T output;
};

// Runs the 8-bit and 16-bit forms of a parser over a table of cases; the
// output starts from a marker so that a missing store shows.
template <typename T, typename Parse8, typename Parse16>
void CheckParses(const std::vector<ParseCase<T>>& cases,
                 Parse8 parse8,
                 Parse16 parse16) {
  for (const auto& c : cases) {
    // The quotes make leading and trailing whitespace, and the empty input, visible in a failure
    // message.
    SCOPED_TRACE(testing::Message() << "'" << c.input << "'");
    // The marker works only while no row expects 99, so keep that value out of the tables.
    T output = static_cast<T>(99);
    EXPECT_EQ(c.success, parse8(c.input, &output));
    EXPECT_EQ(c.output, output);
    // Set again because the 8-bit call has just stored the right answer, which would hide a 16-bit
    // form that stores nothing.
    output = static_cast<T>(99);
    EXPECT_EQ(c.success, parse16(ASCIIToUTF16(c.input), &output));
    EXPECT_EQ(c.output, output);
  }
}

// Expands to two lambdas with a comma between them, which fill the last two parameters of
// CheckParses. The lambdas are needed because the parser names are overloaded: a bare StringToInt
// could not be deduced as a template argument, while inside a lambda the argument types choose the
// overload.
#define PARSERS(f)                                    \
  [](StringPiece s, auto* out) { return f(s, out); }, \
      [](const string16& s, auto* out) { return f(s, out); }

// The reference for every double.
std::string Shortest(double value) {
  return ShortestDoubleTextForTesting(value);
}

TEST(NumberToStringTest, Integers) {
  EXPECT_EQ("0", NumberToString(0));
  EXPECT_EQ("-2147483648", NumberToString(std::numeric_limits<int>::min()));
  EXPECT_EQ("2147483647", NumberToString(std::numeric_limits<int>::max()));
  EXPECT_EQ("4294967295", NumberToString(std::numeric_limits<unsigned>::max()));
  // The minimum has no positive counterpart in its own type, so a formatter that simply negated
  // the value and printed the digits would overflow here.
  EXPECT_EQ("-9223372036854775808",
            NumberToString(std::numeric_limits<long>::min()));
  EXPECT_EQ("9223372036854775807",
            NumberToString(std::numeric_limits<long long>::max()));
  EXPECT_EQ("18446744073709551615",
            NumberToString(std::numeric_limits<unsigned long>::max()));
  EXPECT_EQ("18446744073709551615",
            NumberToString(std::numeric_limits<unsigned long long>::max()));
  // Values on both sides of each change in the number of digits, where a wrong digit count would
  // drop or add a character.
  for (int v : {1, 9, 10, 99, 100, 101, 999, 1000, -1, -10, -99, -100}) {
    EXPECT_EQ(std::to_string(v), NumberToString(v));
    EXPECT_EQ(ASCIIToUTF16(std::to_string(v)), NumberToString16(v));
  }
  EXPECT_EQ(u"-9223372036854775808",
            NumberToString16(std::numeric_limits<long long>::min()));
  EXPECT_EQ(u"18446744073709551615",
            NumberToString16(std::numeric_limits<unsigned long long>::max()));
  // The suffixes pick the overloads for unsigned, unsigned long and long, which the lines above do
  // not reach in their 16-bit form.
  EXPECT_EQ(u"7", NumberToString16(7u));
  EXPECT_EQ(u"7", NumberToString16(7ul));
  EXPECT_EQ(u"-7", NumberToString16(-7l));
}

TEST(NumberToStringTest, DoublesAreShortestWithDecimalExponentsMinus6To11) {
  // The rows sit close to the switches of notation: 999999999999 has decimal exponent 11 and stays
  // decimal, while 1e12 and 1099511627776 (2 to the 40th) have exponent 12 and turn exponential.
  // At the low end 0.000001 is still decimal and 1e-7 is not.
  struct {
    double value;
    const char* expected;
  } kCases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.5, "1.5"},
      {100, "100"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {-1.25e-7, "-1.25e-7"},
      {999999999999.0, "999999999999"},
      {-999999999999.0, "-999999999999"},
      {1e12, "1e+12"},
      {-1e12, "-1e+12"},
      {1e11, "100000000000"},
      {-5.0, "-5"},
      {123456789.0, "123456789"},
      {123456789.5, "123456789.5"},
      {1099511627776.0, "1.099511627776e+12"},
      {1.5e300, "1.5e+300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {-0.0000033333333333333333, "-0.0000033333333333333333"},
      {std::numeric_limits<double>::infinity(), ""},
      {-std::numeric_limits<double>::infinity(), ""},
      {std::numeric_limits<double>::quiet_NaN(), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.expected, NumberToString(c.value));
    EXPECT_EQ(ASCIIToUTF16(c.expected), NumberToString16(c.value));
  }
}

// Whole numbers take a faster road than the shortest-digit search; the text
// must be the one the search gives.
TEST(NumberToStringTest, WholeDoublesMatchTheShortestSearch) {
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                10.0,
                                1e6,
                                1e11,
                                -1e11,
                                1e12,
                                1e12 - 1,
                                1e12 + 1,
                                -1e12 + 1,
                                4503599627370496.0,
                                1e15};
  uint64_t state = 1;
  for (int i = 0; i < 2000; ++i) {
    // A linear congruential step that relies on unsigned wraparound, which is well defined. The
    // sequence is the same on every run.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The shift runs from 11 to 50, leaving at most 53 down to 14 significant bits. A double holds
    // 53, so the conversion is exact and the magnitudes spread from small numbers to the largest
    // whose neighbours are still whole numbers apart by 1.
    const double magnitude = static_cast<double>(state >> (11 + i % 40));
    values.push_back((i & 1) ? -magnitude : magnitude);
  }
  for (double value : values) {
    SCOPED_TRACE(value);
    EXPECT_EQ(Shortest(value), NumberToString(value));
  }
}

// Doubles with a short decimal form take another faster road; again the
// text must be the search's, digit for digit, for short decimals of every
// length and scale, the values around powers of ten, and doubles of no
// particular form.
TEST(NumberToStringTest, ShortDecimalsMatchTheShortestSearch) {
  // Chosen by hand: short decimals, sums and quotients that need 16 or 17 digits, and values next
  // to the switches of notation, such as 9.5e-7 just below 1e-6 and 999999999999.5 just below
  // 1e12.
  std::vector<double> values = {117.59,
                                -139.5,
                                0.00143,
                                0.1,
                                0.3,
                                0.1 + 0.2,
                                1.0 / 3,
                                2.0 / 3,
                                1e-6,
                                1.5e-6,
                                9.5e-7,
                                1e-7,
                                0.25,
                                123456789012.25,
                                999999999999.5,
                                99999999999.99998,
                                0.000001234567890123,
                                3.14159265358979,
                                1234.5678901234567,
                                5e-5};
  // Every entry is exact in a double, 1e22 being the largest power of ten that is. The divisions
  // below depend on this: an inexact divisor would add a rounding error of its own. The index must
  // stay within 0 to 22.
  static constexpr double kPowersOfTen[] = {
      1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  for (int exponent = -8; exponent <= 13; ++exponent) {
    double power =
        exponent >= 0 ? kPowersOfTen[exponent] : 1 / kPowersOfTen[-exponent];
    double below = power;
    double above = power;
    // Each step moves before it stores, so this adds the four nearest doubles on either side of
    // the power, plus the negated lower ones, and not the power itself.
    for (int step = 0; step < 4; ++step) {
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, 1e300);
      values.push_back(below);
      values.push_back(above);
      values.push_back(-below);
    }
  }
  // The standard fixes the output of this engine for a given seed, and the code below reduces it
  // with plain remainders instead of library distributions, whose results may differ between
  // implementations.
  std::mt19937_64 random(31);
  for (int i = 0; i < 200000; ++i) {
    if (i % 4 == 3) {
      // Any bit pattern between 1e-7 and 1e13.
      double value;
      do {
        const uint64_t bits = (random() >> 2) | (uint64_t{1} << 61);
        memcpy(&value, &bits, sizeof(value));
      } while (!(value >= 1e-7 && value < 1e13));
      values.push_back(value);
      continue;
    }
    // A decimal of 1 to 17 digits at a scale of 0 to 22 places, as a
    // reader would make it.
    const int digit_count = 1 + static_cast<int>(random() % 17);
    // The remainder gives at most 17 digits. The limit computed next is at most 10 to the 17th,
    // which fits in 64 bits, and cuts the number to digit_count digits or fewer: with digit_count
    // 3 the limit is 1000, and 4210759 becomes 759.
    uint64_t digits = random() % 100000000000000000u;
    uint64_t limit = 1;
    for (int d = 0; d < digit_count; ++d)
      limit *= 10;
    digits %= limit;
    const int places = static_cast<int>(random() % 23);
    // With 759 and 2 places this is 759 / 100, or 7.59. While the digits stay below 2 to the 53rd
    // both operands are exact, so the single rounding of the division gives the double nearest to
    // the decimal. Longer digit strings may round twice, which does no harm: both texts compared
    // are made from the resulting double, not from the digits.
    const double value = static_cast<double>(digits) / kPowersOfTen[places];
    values.push_back((random() & 1) ? -value : value);
  }
  for (double value : values) {
    // The hexadecimal form shows the exact double, which a decimal trace of default precision
    // would round.
    SCOPED_TRACE(testing::Message() << std::hexfloat << value);
    // ASSERT ends the test at the first mismatch, so one broken rule does not print thousands of
    // failures.
    ASSERT_EQ(Shortest(value), NumberToString(value));
  }
}

// Every other double takes the standard library's shortest digits, laid out
// here; the text must still be the search's: at the extremes of the range,
// where the interval around a power of two is lopsided, at the switches
// between decimal and exponential notation, and for any bit pattern.
TEST(NumberToStringTest, AnyDoubleMatchesTheShortestSearch) {
  // For a floating-point type min() is the smallest positive normal value, not the most negative
  // one; kMin - kDenormMin in the table is therefore the largest subnormal.
  constexpr double kMin = std::numeric_limits<double>::min();
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kDenormMin = std::numeric_limits<double>::denorm_min();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  std::vector<double> values = {
      0.0,
      -0.0,
      kDenormMin,
      -kDenormMin,
      2 * kDenormMin,
      3 * kDenormMin,
      kMin - kDenormMin,
      kMin,
      std::nextafter(kMin, 1.0),
      kMax,
      -kMax,
      std::nextafter(kMax, 0.0),
      kInfinity,
      -kInfinity,
      std::numeric_limits<double>::quiet_NaN(),
      -std::numeric_limits<double>::quiet_NaN(),
      1e21,
      1e22,
      1e23,
      9007199254740991.0,
      9007199254740992.0,
      9007199254740994.0,
      -9007199254740996.0,
      18014398509481984.0,
      5.764607523034235e39,
      1.152921504606847e40,
      2.305843009213694e40,
      1.9400994884341945e25,
      3.4458729235466744e30,
      2.989102097996e-312,
      4.940656458412465e-324,
      2.2250738585072009e-308,
      2.2250738585072014e-308,
      1.0e-6,
      9.999999999999999e-7,
      999999999999.9999,
      1e12,
  };
  // Powers of two, whose lower neighbour is half as far as the upper one,
  // and powers of ten, with their neighbours.
  auto add_with_neighbours = [&values](double value) {
    // Takes the next double towards zero and the next one away from it, so the value passed in
    // must be positive. For the smallest subnormal the lower neighbour is zero, which adds 0.0 and
    // -0.0.
    for (double v : {value, std::nextafter(value, 0.0),
                     std::nextafter(value, kInfinity)}) {
      values.push_back(v);
      values.push_back(-v);
    }
  };
  // From the smallest subnormal, 2 to the -1074th, to the largest power of two a double can hold;
  // ldexp is exact over this whole range.
  for (int exponent = -1074; exponent <= 1023; ++exponent)
    add_with_neighbours(std::ldexp(1.0, exponent));
  // The powers of ten within the range of a double: 1e-324 would read as zero and 1e309 as
  // infinity. strtod rounds each to the nearest double, whereas repeated multiplication would
  // gather errors.
  for (int exponent = -323; exponent <= 308; ++exponent)
    add_with_neighbours(
        std::strtod(("1e" + std::to_string(exponent)).c_str(), nullptr));
  for (double value : values) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << value);
    ASSERT_EQ(Shortest(value), NumberToString(value));
    ASSERT_EQ(ASCIIToUTF16(Shortest(value)), NumberToString16(value));
  }

  // Any bit pattern (so mostly exponential notation), patterns with a
  // decimal exponent of about -8 to 13 (decimal notation and its edges),
  // and subnormals.
  std::mt19937_64 random(1074);
  for (int i = 0; i < 3000000; ++i) {
    // For i % 3 == 0 the bits stay as drawn, so infinities and NaNs can occur; the expected text
    // is then empty.
    uint64_t bits = random();
    switch (i % 3) {
      case 1:
        // Keeps the sign and the 52 fraction bits and replaces the exponent field. The remainder
        // is 0 to 71, so the binary exponent runs from -27 to 44, for magnitudes from about 7.5e-9
        // to just under 3.6e13.
        bits = (bits & 0x800FFFFFFFFFFFFFull) |
               (uint64_t{1023 - 27 + (bits >> 52) % 72} << 52);
        break;
      case 2:
        // An exponent field of zero leaves a subnormal, or a zero when the fraction is also zero,
        // of either sign.
        bits &= 0x800FFFFFFFFFFFFFull;
        break;
    }
    double value;
    // Copying the bytes reads the bits as a double without breaking the aliasing rules, as a
    // pointer cast would.
    memcpy(&value, &bits, sizeof(value));
    const std::string expected = Shortest(value);
    const std::string printed = NumberToString(value);
    // Compared by hand so that a message is built only on a mismatch, not for each of the three
    // million values. FAIL also leaves the test at once.
    if (expected != printed) {
      FAIL() << std::hexfloat << value << ": expected " << expected
             << ", printed " << printed;
    }
  }
}

TEST(StringToIntTest, Int32) {
  // Overflow is judged by value and not by length: 21 characters of mostly leading zeros still
  // read as 12, while 99999999999999999999, too large even for 64 bits, gives the limit. Only one
  // sign is taken and a digit must follow it directly, so "+-1" and "- 1" store 0.
  CheckParses<int>(
      {
          {"0", true, 0},
          {"42", true, 42},
          {"+7", true, 7},
          {"-0", true, 0},
          {"2147483647", true, 2147483647},
          {"-2147483648", true, std::numeric_limits<int>::min()},
          {"2147483648", false, 2147483647},
          {"-2147483649", false, std::numeric_limits<int>::min()},
          {"99999999999999999999", false, 2147483647},
          {"000000000000000000012", true, 12},
          {" 42", false, 42},
          {"\t\n\v\f\r42", false, 42},
          {"42 ", false, 42},
          {"42x", false, 42},
          {"4x2", false, 4},
          {"x42", false, 0},
          {"-", false, 0},
          {"+", false, 0},
          {"", false, 0},
          {"   ", false, 0},
          {"- 1", false, 0},
          {"+-1", false, 0},
          {"--1", false, 0},
          {"0x10", false, 0},
          {"1e3", false, 1},
      },
      PARSERS(StringToInt));
  // A NUL inside the view is an ordinary non-digit.
  int output;
  // The length 4 is given because a view built from the pointer alone would end at the NUL. The
  // literal is in two pieces since a 3 directly after the \0 would become part of the octal
  // escape.
  EXPECT_FALSE(StringToInt(StringPiece("12\0"
                                       "3",
                                       4),
                           &output));
  EXPECT_EQ(12, output);
}

TEST(StringToIntTest, UnsignedAndSixtyFourBitLimits) {
  // An unsigned parser refuses the minus sign itself, so even "-0" fails, and what it stores is 0
  // rather than a wrapped value.
  CheckParses<unsigned>(
      {
          {"4294967295", true, 4294967295u},
          {"4294967296", false, 4294967295u},
          {"-1", false, 0},
          {"-0", false, 0},
          {"+5", true, 5},
      },
      PARSERS(StringToUint));
  // The limits are lopsided: 9223372036854775808 overflows as a positive number but is valid after
  // a minus sign. On overflow the sign decides which limit is stored.
  CheckParses<int64_t>(
      {
          {"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
          {"9223372036854775808", false, std::numeric_limits<int64_t>::max()},
          {"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
          {"-9223372036854775809", false, std::numeric_limits<int64_t>::min()},
          {"-92233720368547758070", false, std::numeric_limits<int64_t>::min()},
          {"-123", true, -123},
      },
      PARSERS(StringToInt64));
  CheckParses<uint64_t>(
      {
          {"18446744073709551615", true, std::numeric_limits<uint64_t>::max()},
          {"18446744073709551616", false, std::numeric_limits<uint64_t>::max()},
          {"-1", false, 0},
      },
      PARSERS(StringToUint64));
  CheckParses<size_t>(
      {
          {"18446744073709551615", true, std::numeric_limits<size_t>::max()},
          {"18446744073709551616", false, std::numeric_limits<size_t>::max()},
          {"-5", false, 0},
          {"12", true, 12},
      },
      PARSERS(StringToSizeT));
}

TEST(StringToIntTest, SixteenBitDigitsAreASCIIOnly) {
  // Written apart from the tables because their inputs must be ASCII.
  int output;
  // ARABIC-INDIC DIGIT ONE is not a digit here.
  EXPECT_FALSE(StringToInt(u"1\u0661", &output));
  EXPECT_EQ(1, output);
}

TEST(HexStringToIntTest, PrefixSignAndLimits) {
  // Without a sign 80000000 is 2147483648, one above the 32-bit maximum, so it fails and stores
  // 2147483647. The prefix is taken once and needs a digit after it: "0x0x1" reads the second 0
  // and stops at the x.
  CheckParses<int32_t>(
      {
          {"0x7fffffff", true, 2147483647},
          {"7FFFFFFF", true, 2147483647},
          {"80000000", false, 2147483647},
          {"-80000000", true, std::numeric_limits<int32_t>::min()},
          {"-0x80000000", true, std::numeric_limits<int32_t>::min()},
          {"-80000001", false, std::numeric_limits<int32_t>::min()},
          {"0X1f", true, 31},
          {"+0x1f", true, 31},
          {"0x", false, 0},
          {"-0x", false, 0},
          {"0x0x1", false, 0},
          {"0xg", false, 0},
          {"ag", false, 10},
          {" 1", false, 1},
          {"", false, 0},
      },
      [](StringPiece s, int32_t* out) { return HexStringToInt(s, out); },
      [](const string16& s, int32_t* out) {
        // The hexadecimal parsers take 8-bit text only, so the second callable narrows the string
        // again to fit CheckParses, and the same parser runs twice.
        return HexStringToInt(UTF16ToASCII(s), out);
      });
  CheckParses<uint32_t>(
      {
          {"ffffffff", true, 0xFFFFFFFFu},
          {"100000000", false, 0xFFFFFFFFu},
          {"-1", false, 0},
      },
      [](StringPiece s, uint32_t* out) { return HexStringToUInt(s, out); },
      [](const string16& s, uint32_t* out) {
        return HexStringToUInt(UTF16ToASCII(s), out);
      });
  CheckParses<int64_t>(
      {
          {"0x7fffffffffffffff", true, std::numeric_limits<int64_t>::max()},
          {"8000000000000000", false, std::numeric_limits<int64_t>::max()},
          {"-8000000000000000", true, std::numeric_limits<int64_t>::min()},
          {"-8000000000000001", false, std::numeric_limits<int64_t>::min()},
      },
      [](StringPiece s, int64_t* out) { return HexStringToInt64(s, out); },
      [](const string16& s, int64_t* out) {
        return HexStringToInt64(UTF16ToASCII(s), out);
      });
  CheckParses<uint64_t>(
      {
          {"0xffffffffffffffff", true, std::numeric_limits<uint64_t>::max()},
          {"10000000000000000", false, std::numeric_limits<uint64_t>::max()},
      },
      [](StringPiece s, uint64_t* out) { return HexStringToUInt64(s, out); },
      [](const string16& s, uint64_t* out) {
        return HexStringToUInt64(UTF16ToASCII(s), out);
      });
}

TEST(StringToDoubleTest, AcceptsExactlyANumber) {
  const double kInf = std::numeric_limits<double>::infinity();
  // Too small and too large are treated differently: 1e-400 rounds to 0 and succeeds, while 1e999
  // fails but still stores infinity with its sign. The comparison is exact, so a parser that is
  // off by the last bit fails.
  CheckParses<double>(
      {
          {"1.5", true, 1.5},
          {"-1.5", true, -1.5},
          {"+1.5", true, 1.5},
          {".5", true, 0.5},
          {"5.", true, 5},
          {"1e3", true, 1000},
          {"1E-3", true, 0.001},
          {"0.30000000000000004", true, 0.30000000000000004},
          {"4.9406564584124654e-324", true, 4.9406564584124654e-324},
          {"1e-400", true, 0},
          {" 1.5", false, 1.5},
          {"\n1.5", false, 1.5},
          {"1.5 ", false, 1.5},
          {"1.5x", false, 1.5},
          {"1e999", false, kInf},
          {"-1e999", false, -kInf},
          {"inf", false, 0},
          {"nan", false, 0},
          {"0x10", false, 0},
          {"- 1", false, 0},
          {"", false, 0},
          {"e5", false, 0},
      },
      PARSERS(StringToDouble));
}

TEST(StringToDoubleTest, UnicodeWhitespaceBeforeSixteenBitNumbers) {
  double output = 0;
  EXPECT_FALSE(
      StringToDouble(u"\u3000"
                     u"2.5",
                     &output));
  // The ideographic space makes the call return false, yet it is skipped as whitespace and the
  // number behind it is read.
  EXPECT_EQ(2.5, output);
  // Not whitespace to the number parser: its leading byte is junk.
  EXPECT_FALSE(
      StringToDouble("\xA0"
                     "2.5",
                     &output));
  // The output held 2.5 before this call, so the 0 proves that a parse finding no number still
  // stores. The literal is split because \x takes in every hexadecimal digit that follows, and the
  // 2 would join the escape.
  EXPECT_EQ(0, output);
}

TEST(HexEncodeTest, EncodeAndDecode) {
  const uint8_t kBytes[] = {0x01, 0xAB, 0x00, 0xFF};
  EXPECT_EQ("01AB00FF", HexEncode(kBytes, sizeof(kBytes)));
  EXPECT_EQ("01AB", HexEncode(span<const uint8_t>(kBytes, 2)));
  // A null pointer is fine together with size 0.
  EXPECT_EQ("", HexEncode(nullptr, 0));

  // An odd length is refused before anything is written, so "abc" appends nothing, while "00zz"
  // keeps the byte of its first pair. There is no prefix here: in "0x00" the x is a bad digit of
  // the first pair.
  struct {
    const char* input;
    bool success;
    std::vector<uint8_t> appended;
  } kCases[] = {
      {"01aBff", true, {0x01, 0xAB, 0xFF}},
      {"", false, {}},
      {"abc", false, {}},
      {"0g", false, {}},
      {"00zz", false, {0x00}},
      {"0x00", false, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    // Starts with one byte so that a decoder which replaced the contents instead of appending
    // would be caught.
    std::vector<uint8_t> bytes = {0x42};
    EXPECT_EQ(c.success, HexStringToBytes(c.input, &bytes));
    std::vector<uint8_t> expected = {0x42};
    expected.insert(expected.end(), c.appended.begin(), c.appended.end());
    EXPECT_EQ(expected, bytes);

    std::string text = "s";
    EXPECT_EQ(c.success, HexStringToString(c.input, &text));
    // Built from iterators because the bytes may include 0x00, which would end a C string early.
    EXPECT_EQ("s" + std::string(c.appended.begin(), c.appended.end()), text);
  }
}

TEST(HexEncodeTest, HexStringToSpanNeedsTheExactSize) {
  uint8_t out[2] = {7, 7};
  EXPECT_TRUE(HexStringToSpan("a0B1", out));
  EXPECT_EQ(0xA0, out[0]);
  EXPECT_EQ(0xB1, out[1]);
  EXPECT_FALSE(HexStringToSpan("a0", out));
  EXPECT_FALSE(HexStringToSpan("a0b1c2", out));
  // The sizes agree here, 0 being half of 0, but empty text is refused all the same.
  EXPECT_FALSE(HexStringToSpan("", span<uint8_t>()));
  // Both bytes go back to 7, since the successful call above overwrote them. The checks below can
  // then tell the first pair, decoded before the bad digit, from the second byte, which stays
  // untouched.
  out[0] = out[1] = 7;
  EXPECT_FALSE(HexStringToSpan("11zz", out));
  EXPECT_EQ(0x11, out[0]);
  EXPECT_EQ(7, out[1]);
}

}  // namespace
}  // namespace base
