/*
 * Checks the reader from outside, mostly by feeding it literal text and comparing either the error
 * code, line and column or the value written back by JSONWriter. Two tables carry the bulk of the
 * cases, one mainly for errors and one for accepted input. Doubles are held against
 * StringToDouble, and random trees from TreeGenerator go out through the writer and must read back
 * equal. The random tests use fixed seeds, so a failure repeats.
 */
#include "base/json/json_reader.h"

#include <stddef.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/json/json_writer.h"
#include "base/strings/string_number_conversions.h"
#include "base/values.h"

namespace base {
namespace {

// The limit of 200 is given to the writer so that the deepest lists the reader accepts, 199
// levels, can still be written. A write that fails is recorded by EXPECT_TRUE, and the helper
// still returns whatever text there is.
std::string Compact(const Value& value) {
  std::string json;
  EXPECT_TRUE(JSONWriter::Write(value, &json, 200));
  return json;
}

// `levels` nested lists: "[[...]]".
std::string NestedLists(int levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// Columns count bytes from 1: after the three bytes of a byte-order mark and a blank, the x stands
// in column 5. An error found at the end of the input can lie one past the last byte, as with
// 1e400, which has five characters and is reported in column 6.
TEST(JSONReaderTest, ReportsTheFirstErrorWithItsLineAndColumn) {
  struct {
    std::string input;
    int options;
    int code;
    int line;
    int column;
  } kCases[] = {
      // Nothing, or nothing but blanks and comments, where a value belongs.
      {"", 0, JSONReader::JSON_UNEXPECTED_TOKEN, 1, 1},
      {" ", 0, JSONReader::JSON_UNEXPECTED_TOKEN, 1, 2},
      {"1 /* open", 0, JSONReader::JSON_NO_ERROR, 0, 0},
      {"/* open", 0, JSONReader::JSON_UNEXPECTED_TOKEN, 1, 8},
      {"/", 0, JSONReader::JSON_UNEXPECTED_TOKEN, 1, 1},
      {".5", 0, JSONReader::JSON_UNEXPECTED_TOKEN, 1, 1},
      {"[,1]", 0, JSONReader::JSON_UNEXPECTED_TOKEN, 1, 2},
      {"[1,,2]", 0, JSONReader::JSON_UNEXPECTED_TOKEN, 1, 4},
      // Trailing commas.
      {"[1,]", 0, JSONReader::JSON_TRAILING_COMMA, 1, 4},
      {"{\"a\":1,}", 0, JSONReader::JSON_TRAILING_COMMA, 1, 8},
      {"[1,]", JSON_ALLOW_TRAILING_COMMAS, JSONReader::JSON_NO_ERROR, 0, 0},
      {"[1,,]", JSON_ALLOW_TRAILING_COMMAS, JSONReader::JSON_UNEXPECTED_TOKEN,
       1, 4},
      // Numbers.
      {"01", 0, JSONReader::JSON_SYNTAX_ERROR, 1, 3},
      {"-01", 0, JSONReader::JSON_SYNTAX_ERROR, 1, 4},
      {"-", 0, JSONReader::JSON_SYNTAX_ERROR, 1, 2},
      {"1.", 0, JSONReader::JSON_SYNTAX_ERROR, 1, 3},
      {"1e", 0, JSONReader::JSON_SYNTAX_ERROR, 1, 3},
      {"1e+", 0, JSONReader::JSON_SYNTAX_ERROR, 1, 4},
      {"[1 2]", 0, JSONReader::JSON_SYNTAX_ERROR, 1, 4},
      {"1 2", 0, JSONReader::JSON_SYNTAX_ERROR, 1, 3},
      {"1x", 0, JSONReader::JSON_SYNTAX_ERROR, 1, 2},
      {"1e400", 0, JSONReader::JSON_UNREPRESENTABLE_NUMBER, 1, 6},
      {"[-1e400]", 0, JSONReader::JSON_UNREPRESENTABLE_NUMBER, 1, 8},
      // Literals: the follower is the container's or the document's affair.
      {"tru", 0, JSONReader::JSON_SYNTAX_ERROR, 1, 1},
      {"[nul]", 0, JSONReader::JSON_SYNTAX_ERROR, 1, 2},
      {"truex", 0, JSONReader::JSON_UNEXPECTED_DATA_AFTER_ROOT, 1, 5},
      {"[truex]", 0, JSONReader::JSON_SYNTAX_ERROR, 1, 6},
      {"[1]]", 0, JSONReader::JSON_UNEXPECTED_DATA_AFTER_ROOT, 1, 4},
      // Dictionaries.
      {"{,}", 0, JSONReader::JSON_UNQUOTED_DICTIONARY_KEY, 1, 2},
      {"{a:1}", 0, JSONReader::JSON_UNQUOTED_DICTIONARY_KEY, 1, 2},
      {"{\"a\" 1}", 0, JSONReader::JSON_SYNTAX_ERROR, 1, 6},
      {"{\"a\":1 \"b\":2}", 0, JSONReader::JSON_SYNTAX_ERROR, 1, 8},
      {"{\"a\":}", 0, JSONReader::JSON_UNEXPECTED_TOKEN, 1, 6},
      // Strings.
      {"\"abc", 0, JSONReader::JSON_SYNTAX_ERROR, 1, 4},
      {"\"\\q\"", 0, JSONReader::JSON_INVALID_ESCAPE, 1, 3},
      {"\"\\", 0, JSONReader::JSON_INVALID_ESCAPE, 1, 1},
      {"\"\\x4\"", 0, JSONReader::JSON_INVALID_ESCAPE, 1, 3},
      {"\"\\x4", 0, JSONReader::JSON_INVALID_ESCAPE, 1, 1},
      {"\"\\u12\"", 0, JSONReader::JSON_INVALID_ESCAPE, 1, 3},
      {"\"\\u12G4\"", 0, JSONReader::JSON_INVALID_ESCAPE, 1, 7},
      {"\"\\uDE00\"", 0, JSONReader::JSON_INVALID_ESCAPE, 1, 7},
      {"\"\\uDE00\"", JSON_REPLACE_INVALID_CHARACTERS,
       JSONReader::JSON_INVALID_ESCAPE, 1, 7},
      {"\"\\uD83Dx\"", 0, JSONReader::JSON_INVALID_ESCAPE, 1, 7},
      {"\"\\uD83D\\u0041\"", 0, JSONReader::JSON_INVALID_ESCAPE, 1, 13},
      {"\"\xFF\"", 0, JSONReader::JSON_UNSUPPORTED_ENCODING, 1, 2},
      {"[\"ok\", \"a\xE2\x82\"]", 0, JSONReader::JSON_UNSUPPORTED_ENCODING, 1,
       11},
      {"\"\xED\xA0\x80\"", 0, JSONReader::JSON_UNSUPPORTED_ENCODING, 1, 2},
      // Lines: CR, LF and CR LF each end one line, also inside strings; the
      // breaks inside a block comment do not count.
      {"[1\n,]", 0, JSONReader::JSON_TRAILING_COMMA, 2, 2},
      {"[1,\r\n2,\r\n]", 0, JSONReader::JSON_TRAILING_COMMA, 3, 1},
      {"[1,\r2,\r]", 0, JSONReader::JSON_TRAILING_COMMA, 3, 1},
      {"\"a\r\nb\" x", 0, JSONReader::JSON_UNEXPECTED_DATA_AFTER_ROOT, 2, 4},
      {"/*\n\n*/ x", 0, JSONReader::JSON_UNEXPECTED_TOKEN, 1, 8},
      {"// c\n x", 0, JSONReader::JSON_UNEXPECTED_TOKEN, 2, 2},
      {"\n\n  [1 x]", 0, JSONReader::JSON_SYNTAX_ERROR, 3, 6},
      // A byte-order mark still counts in the columns of the first line.
      {"\xEF\xBB\xBF x", 0, JSONReader::JSON_UNEXPECTED_TOKEN, 1, 5},
      // Nesting: the root container is the first level.
      {NestedLists(200), 0, JSONReader::JSON_TOO_MUCH_NESTING, 1, 200},
      {"{\"a\":" + NestedLists(199) + "}", 0, JSONReader::JSON_TOO_MUCH_NESTING,
       1, 204},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    JSONReader::ValueWithError result =
        JSONReader::ReadAndReturnValueWithError(c.input, c.options);
    EXPECT_EQ(c.code, result.error_code);
    EXPECT_EQ(c.line, result.error_line);
    EXPECT_EQ(c.column, result.error_column);
    // The value and the code must agree: no missing value without an error code, and no error code
    // beside a value.
    EXPECT_EQ(c.code == JSONReader::JSON_NO_ERROR, result.value.has_value());
    if (c.code != JSONReader::JSON_NO_ERROR) {
      EXPECT_EQ("Line: " + std::to_string(c.line) +
                    ", column: " + std::to_string(c.column) + ", " +
                    JSONReader::ErrorCodeToString(c.code),
                result.error_message);
    } else {
      EXPECT_EQ("", result.error_message);
    }
  }
}

// Comparing the compact text also checks types, because the writer gives a DOUBLE a fraction: 1e2
// comes back as 100.0, while an INTEGER 100 would have none. Dictionaries come out in key order,
// so b before a in the input is expected as a before b. The input 1e-400 is too small for a double
// and becomes 0.0, whereas 1e400 is an error in the table above.
TEST(JSONReaderTest, ReadsWhatItAccepts) {
  struct {
    std::string input;
    int options;
    std::string expected;  // The value written back compactly.
  } kCases[] = {
      {"{\"b\":1,\"a\":[true,false,null]}", 0,
       R"({"a":[true,false,null],"b":1})"},
      // Of repeated keys the last one wins.
      {"{\"a\":1,\"b\":0,\"a\":2}", 0, R"({"a":2,"b":0})"},
      {"  [ 1 , 2 ]  ", 0, "[1,2]"},
      {"1 // note", 0, "1"},
      {"/* c */ 1", 0, "1"},
      {"1 /* open", 0, "1"},
      {"[1/**/,/*\n*/2]", 0, "[1,2]"},
      {"\xEF\xBB\xBF[1]", 0, "[1]"},
      // Numbers: 32-bit integers stay INTEGER, the rest become DOUBLE.
      {"-0", 0, "0"},
      {"2147483647", 0, "2147483647"},
      {"-2147483648", 0, "-2147483648"},
      {"2147483648", 0, "2147483648.0"},
      {"1.0", 0, "1.0"},
      {"1e2", 0, "100.0"},
      {"1E+2", 0, "100.0"},
      {"1.5e-3", 0, "0.0015"},
      {"1e-400", 0, "0.0"},
      {"-0.0", 0, "-0.0"},
      // Escapes, including the two beyond JSON.
      {R"("\"\\\/\b\f\n\r\t\v")", 0, R"("\"\\/\b\f\n\r\t\u000B")"},
      {R"("\xE9\x41")", 0,
       "\"\xC3\xA9"
       "A\""},
      {R"("\u00e9\u00E9")", 0, "\"\xC3\xA9\xC3\xA9\""},
      {R"("\uD83D\uDE00")", 0, "\"\xF0\x9F\x98\x80\""},
      {R"("\uFEFF")", 0, "\"\xEF\xBB\xBF\""},
      {R"("a\u0000b")", 0, R"("a\u0000b")"},
      // Raw control characters, tabs and line breaks are accepted.
      {"\"a\tb\x01\nc\"", 0, R"("a\tb\u0001\nc")"},
      {"\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", 0,
       "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      // Replacement of invalid characters.
      {"\"a\xFF"
       "b\"",
       JSON_REPLACE_INVALID_CHARACTERS,
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\"a\xE2\x82\"", JSON_REPLACE_INVALID_CHARACTERS, "\"a\xEF\xBF\xBD\""},
      {"\"\\uD83Dx\"", JSON_REPLACE_INVALID_CHARACTERS, "\"\xEF\xBF\xBDx\""},
      {"\"\\uD83D\\u0041\"", JSON_REPLACE_INVALID_CHARACTERS,
       "\"\xEF\xBF\xBD\""},
      {"{\"a\":[1,],}", JSON_ALLOW_TRAILING_COMMAS, R"({"a":[1]})"},
      {NestedLists(199), 0, NestedLists(199)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    std::optional<Value> value = JSONReader::ReadToOptional(c.input, c.options);
    // ASSERT leaves the whole test at the first failure, which skips the remaining cases but keeps
    // the next line from dereferencing an empty optional.
    ASSERT_TRUE(value);
    EXPECT_EQ(c.expected, Compact(*value));
  }
}

TEST(JSONReaderTest, NumbersKeepTheirType) {
  EXPECT_TRUE(JSONReader::ReadToOptional("7")->is_int());
  EXPECT_TRUE(JSONReader::ReadToOptional("7.0")->is_double());
  EXPECT_TRUE(JSONReader::ReadToOptional("-0")->is_int());
  // -0.0 compares equal to 0.0, so only the sign bit can show that the minus survived. The integer
  // form -0 has no such sign to keep.
  EXPECT_TRUE(std::signbit(JSONReader::ReadToOptional("-0.0")->GetDouble()));
  EXPECT_EQ(0.1, JSONReader::ReadToOptional("0.1")->GetDouble());
}

TEST(JSONReaderTest, DoublesReadAsTheNumberConversionReadsThem) {
  // Short decimals, exact powers of ten at the edge of the exact range,
  // halfway cases and long significands, then random ones of every shape.
  std::vector<std::string> numbers = {"0.1",
                                      "117.59",
                                      "-139.5",
                                      "1e22",
                                      "1e23",
                                      "9007199254740993.0",
                                      "9007199254740992e-22",
                                      "123456789012345678e-10",
                                      "2.2250738585072014e-308",
                                      "4.9e-324",
                                      "0.30000000000000004",
                                      "1.7976931348623157e308",
                                      "8.98846567431158e307",
                                      "5e-324",
                                      "1.00000000000000011102230246251565404",
                                      "-0.0000001",
                                      "12345678.9e-3"};
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    const std::string digits = std::to_string(random() % 100000000000000000ULL);
    const std::string fraction = std::to_string(random() % 10000000);
    // Exponents run from -30 to 29, so with at most 17 leading digits the values stay far inside
    // the range of a double and none is refused as unrepresentable.
    const int exponent = static_cast<int>(random() % 60) - 30;
    // Cuts the digits to a prefix of at least one. With digits 48213 and a random remainder of 2,
    // the prefix is 482, and fraction 75 with exponent -4 gives 482.75e-4. A prefix of a number
    // from to_string has no leading zero unless it is 0 itself, which matters because 01 is a
    // syntax error. The point makes the value a DOUBLE every time.
    numbers.push_back(digits.substr(0, 1 + random() % digits.size()) + "." +
                      fraction + "e" + std::to_string(exponent));
  }
  for (const std::string& number : numbers) {
    SCOPED_TRACE(number);
    double expected;
    ASSERT_TRUE(StringToDouble(number, &expected));
    std::optional<Value> value = JSONReader::ReadToOptional(number);
    ASSERT_TRUE(value);
    ASSERT_TRUE(value->is_double());
    // EXPECT_EQ on doubles is exact, so a result off by the last bit fails.
    EXPECT_EQ(expected, value->GetDouble());
  }
}

TEST(JSONReaderTest, LargeDictionariesKeepTheLastOfRepeatedKeys) {
  // More members than the small-dictionary sort handles, in descending
  // order, each key twice.
  std::string json = "{";
  for (int round = 0; round < 2; ++round) {
    // Round 0 gives k7 the value 7 and round 1 gives it 107, so the value tells which of the two
    // was kept.
    for (int i = 40; i > 0; --i) {
      json += "\"k" + std::to_string(i) +
              "\":" + std::to_string(round * 100 + i) + ",";
    }
  }
  json.back() = '}';
  std::optional<Value> value = JSONReader::ReadToOptional(json);
  ASSERT_TRUE(value);
  ASSERT_EQ(40u, value->DictSize());
  std::string previous;
  for (auto item : value->DictItems()) {
    // Keys come in string order, k1, k10, k11 and so on to k9, not by number. Strictly less also
    // rules out a repeated key; the empty start is below every key here.
    EXPECT_LT(previous, item.first);
    previous = item.first;
    EXPECT_EQ(100 + std::stoi(item.first.substr(1)), item.second.GetInt());
  }
}

// A container at level n is accepted only if n is below max_depth: with 3, two nested lists pass
// and the third is refused, and with 1 not even an empty list passes.
TEST(JSONReaderTest, MaximumDepthIsTheCallers) {
  EXPECT_TRUE(JSONReader::ReadToOptional("[[1]]", 0, 3));
  EXPECT_FALSE(JSONReader::ReadToOptional("[[[1]]]", 0, 3));
  EXPECT_TRUE(JSONReader::ReadToOptional("1", 0, 1));  // Scalars never nest.
  EXPECT_FALSE(JSONReader::ReadToOptional("[]", 0, 1));
}

TEST(JSONReaderTest, OutParametersAreWrittenOnlyOnFailure) {
  int code = -1, line = -1, column = -1;
  std::string message = "unchanged";
  std::unique_ptr<Value> value =
      JSONReader::ReadAndReturnError("[1]", 0, &code, &message, &line, &column);
  ASSERT_TRUE(value);
  EXPECT_EQ(-1, code);
  EXPECT_EQ("unchanged", message);

  value = JSONReader::ReadAndReturnError("[1,]", 0, &code, &message, &line,
                                         &column);
  EXPECT_FALSE(value);
  EXPECT_EQ(JSONReader::JSON_TRAILING_COMMA, code);
  EXPECT_EQ("Line: 1, column: 4, Trailing comma not allowed.", message);
  EXPECT_EQ(1, line);
  EXPECT_EQ(4, column);
  // Null pointers, and the line and column pointers left at their null defaults, are skipped on
  // failure.
  EXPECT_FALSE(JSONReader::ReadAndReturnError("[", 0, nullptr, nullptr));

  EXPECT_TRUE(JSONReader::Read("{}"));
  EXPECT_FALSE(JSONReader::Read("{"));
}

// The options given to the constructor hold for each call: one trailing comma passes, but in [1,,]
// the second comma stands where a value belongs.
TEST(JSONReaderTest, InstanceFormsKeepTheLastError) {
  JSONReader reader(JSON_ALLOW_TRAILING_COMMAS);
  EXPECT_TRUE(reader.ReadToValue("[1,]"));
  EXPECT_EQ("", reader.GetErrorMessage());
  EXPECT_FALSE(reader.ReadToValueDeprecated("[1,,]"));
  EXPECT_EQ("Line: 1, column: 4, Unexpected token.", reader.GetErrorMessage());
  // Each call starts afresh.
  EXPECT_TRUE(reader.ReadToValueDeprecated("2"));
  EXPECT_EQ("", reader.GetErrorMessage());
}

TEST(JSONReaderTest, ErrorCodesHaveTheirTexts) {
  EXPECT_EQ("", JSONReader::ErrorCodeToString(JSONReader::JSON_NO_ERROR));
  // The codes are written as numbers because callers see them, so renumbering these entries of the
  // enum breaks the test. 10 is the last code and 11 equals JSON_PARSE_ERROR_COUNT, the first
  // value out of range.
  EXPECT_EQ("Invalid escape sequence.", JSONReader::ErrorCodeToString(1));
  EXPECT_EQ("Unsupported encoding. JSON must be UTF-8.",
            JSONReader::ErrorCodeToString(7));
  EXPECT_EQ("Number cannot be represented.", JSONReader::ErrorCodeToString(10));
  EXPECT_EQ("", JSONReader::ErrorCodeToString(11));
  EXPECT_EQ("", JSONReader::ErrorCodeToString(-1));
}

// A random tree of every type the writer can write, nested at most
// `depth` levels below the root.
class TreeGenerator {
 public:
  // Each draw advances the one engine, so in a given build the seed alone decides the tree, and
  // the seed traced by the test is enough to repeat a failure.
  explicit TreeGenerator(uint32_t seed) : random_(seed) {}

  Value Generate(int depth) {
    // At depth 0 only cases 0 to 5 can come up, none of which recurses; this is what ends the
    // recursion. With depth left, 6 is a dictionary and 7 falls to the default, a list.
    switch (Pick(depth > 0 ? 8 : 6)) {
      case 0:
        return Value();
      case 1:
        return Value(Pick(2) == 1);
      case 2:
        return Value(static_cast<int>(random_()));
      // ldexp scales a 32-bit integer by a power of two from -100 to 99, so the result stays below
      // 2^131 and is finite. Infinity and NaN have no form in JSON and would spoil the round trip.
      case 3: {
        // Integral doubles too: they must come back as doubles.
        const double d = Pick(4) == 0
                             ? static_cast<double>(static_cast<int>(random_()))
                             : std::ldexp(static_cast<double>(random_()),
                                          static_cast<int>(Pick(200)) - 100);
        return Value(Pick(2) ? d : -d);
      }
      case 4:
      case 5:
        return Value(Text());
      case 6: {
        Value dict(Value::Type::DICTIONARY);
        for (size_t n = Pick(5); n > 0; --n)
          dict.SetKey(Text(), Generate(depth - 1));
        return dict;
      }
      default: {
        Value list(Value::Type::LIST);
        for (size_t n = Pick(5); n > 0; --n)
          list.Append(Generate(depth - 1));
        return list;
      }
    }
  }

 private:
  // n must not be 0. The result lies in 0 to n - 1; the slight bias of the remainder does not
  // matter for test data.
  size_t Pick(size_t n) { return random_() % n; }

  // Valid UTF-8 with everything the writer escapes and some that it does
  // not: controls, quotes, "<", DEL, the line separators, astral letters.
  std::string Text() {
    static const uint32_t kSpecial[] = {0,      0x1F,   '"',    '\\',
                                        '/',    '<',    0x7F,   0xE9,
                                        0x2028, 0x2029, 0xFFFD, 0x1F600};
    std::string text;
    for (size_t n = Pick(8); n > 0; --n) {
      uint32_t c;
      switch (Pick(3)) {
        case 0:
          c = kSpecial[Pick(std::size(kSpecial))];
          break;
        case 1:
          c = 'a' + static_cast<uint32_t>(Pick(26));
          break;
        default:
          // 0xD800 to 0xDFFF are surrogates, which have no valid UTF-8 form, and the reader would
          // refuse them; draws in that range are repeated.
          do {
            c = static_cast<uint32_t>(Pick(0x110000));
          } while (c >= 0xD800 && c <= 0xDFFF);
      }
      AppendUTF8(c, &text);
    }
    return text;
  }

  // c must be at most 0x10FFFF and no surrogate, which Text() ensures. The leading byte carries
  // the length and the highest bits, and each following byte six more bits: 0xE9 becomes 0xC3
  // 0xA9, and 0x1F600 becomes 0xF0 0x9F 0x98 0x80. Zero is written as one byte, so a text can hold
  // a NUL in its middle.
  static void AppendUTF8(uint32_t c, std::string* out) {
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (c >> 6)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (c >> 12)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (c >> 18)));
      out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }

  std::mt19937 random_;
};

TEST(JSONReaderTest, ReadsBackWhatTheWriterWrites) {
  for (uint32_t seed = 0; seed < 300; ++seed) {
    SCOPED_TRACE(seed);
    TreeGenerator generator(seed);
    // Six levels of containers at most, far below the limit of 200.
    const Value tree = generator.Generate(6);
    for (int options :
         {0, static_cast<int>(JSONWriter::OPTIONS_PRETTY_PRINT)}) {
      std::string json;
      ASSERT_TRUE(JSONWriter::WriteWithOptions(tree, options, &json, 200));
      std::optional<Value> read = JSONReader::ReadToOptional(json);
      ASSERT_TRUE(read) << json;
      EXPECT_EQ(tree, *read) << json;
    }
  }
}

}  // namespace
}  // namespace base
