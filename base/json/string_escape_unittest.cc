#include "base/json/string_escape.h"

#include <stdint.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "base/strings/string16.h"
#include "base/strings/stringprintf.h"
#include "base/strings/utf_string_conversion_utils.h"

namespace base {
namespace {

TEST(StringEscapeTest, EscapesWhatJSONAndEmbeddingsNeed) {
  struct {
    const char* input;
    const char* expected;
  } kCases[] = {
      {"plain text / slash", "plain text / slash"},
      {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {"quote\" backslash\\", "quote\\\" backslash\\\\"},
      {"</script>", "\\u003C/script>"},
      // Other control characters: four upper-case hexadecimal digits.
      {"\x01\x0B\x1F", "\\u0001\\u000B\\u001F"},
      // DEL and everything non-ASCII stay raw UTF-8.
      {"\x7F", "\x7F"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // The two JavaScript line separators.
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       "a\\u2028b\\u2029"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    std::string out = "prefix:";
    EXPECT_TRUE(EscapeJSONString(c.input, false, &out));
    EXPECT_EQ(std::string("prefix:") + c.expected, out);
    EXPECT_EQ(std::string("\"") + c.expected + "\"", QuoteJSONString(c.input));

    // The 16-bit form gives the same text.
    string16 wide;
    for (const char* p = c.input; *p; ++p)
      wide.push_back(static_cast<unsigned char>(*p));
    if (std::string(c.input).find_first_of("\x80\xFF") == std::string::npos) {
      std::string out16;
      EXPECT_TRUE(EscapeJSONString(wide, true, &out16));
      EXPECT_EQ(std::string("\"") + c.expected + "\"", out16);
    }
  }
}

TEST(StringEscapeTest, KeepsANulInsideTheView) {
  std::string out;
  EXPECT_TRUE(EscapeJSONString(StringPiece("a\0b", 3), true, &out));
  EXPECT_EQ("\"a\\u0000b\"", out);
}

TEST(StringEscapeTest, ReplacesInvalidUTF8AndReportsIt) {
  const std::string kFFFD = "\xEF\xBF\xBD";
  // One U+FFFD per maximal ill-formed subpart, as the UTF-8 decoder steps.
  struct {
    std::string input;
    std::string expected;
  } kCases[] = {
      {"\xFF", kFFFD},
      {"a\xFF"
       "b",
       "a" + kFFFD + "b"},
      // An encoded surrogate is not a scalar value: each byte is refused.
      {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
      // A sequence cut short by the end is one subpart.
      {"x\xE2\x82", "x" + kFFFD},
      // An overlong form of "/".
      {"\xC0\xAF", kFFFD + kFFFD},
      // Beyond U+10FFFF.
      {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
      // The escapes still apply around a replacement.
      {"\"\xFF<", "\\\"" + kFFFD + "\\u003C"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    std::string out;
    EXPECT_FALSE(EscapeJSONString(c.input, false, &out));
    EXPECT_EQ(c.expected, out);
  }
}

TEST(StringEscapeTest, ReplacesLoneSurrogatesInUTF16) {
  const char16 lone_trail[] = {'a', 0xDC00, 'b'};
  const char16 lone_lead_at_end[] = {'a', 0xD800};
  const char16 pair[] = {0xD83D, 0xDE00};

  std::string out;
  EXPECT_FALSE(EscapeJSONString(StringPiece16(lone_trail, 3), false, &out));
  EXPECT_EQ(
      "a\xEF\xBF\xBD"
      "b",
      out);
  out.clear();
  EXPECT_FALSE(
      EscapeJSONString(StringPiece16(lone_lead_at_end, 2), false, &out));
  EXPECT_EQ("a\xEF\xBF\xBD", out);
  out.clear();
  EXPECT_TRUE(EscapeJSONString(StringPiece16(pair, 2), false, &out));
  EXPECT_EQ("\xF0\x9F\x98\x80", out);
  EXPECT_EQ("\"\\u2028\"", QuoteJSONString(StringPiece16(u"\u2028")));
}

// Long texts are escaped in pieces, a word at a time: every kind of
// character must come out the same wherever it falls, at the ends of words
// and pieces and of the text. The reference escapes one code point at a
// time from the public parts.
TEST(StringEscapeTest, LongTextsEscapeAsCharacterByCharacter) {
  auto reference = [](const std::string& text, bool* replaced) {
    std::string out;
    *replaced = false;
    for (size_t i = 0; i < text.size(); ++i) {
      uint32_t code_point;
      if (!ReadUnicodeCharacter(text.data(), text.size(), &i, &code_point)) {
        code_point = 0xFFFD;
        *replaced = true;
      }
      if (AppendJSONEscape(code_point, &out))
        continue;
      if (code_point < 0x20) {
        out += StringPrintf("\\u%04X", code_point);
        continue;
      }
      WriteUnicodeCharacter(code_point, &out);
    }
    return out;
  };
  const std::string kPieces[] = {
      "a",        "\"",           "\\",           "<",
      "\n",       "\x01",         "\x7F",         "caf\xC3\xA9",
      "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
      "\xFF",     "\xED\xA0\x80", "\xE2\x82",     "plain words"};
  std::mt19937 random(5);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const size_t length = random() % 5000;
    while (text.size() < length)
      text += kPieces[random() % std::size(kPieces)];
    SCOPED_TRACE(testing::Message() << "round " << round);
    bool replaced;
    const std::string expected = reference(text, &replaced);
    std::string out = "x";
    EXPECT_EQ(!replaced, EscapeJSONString(text, false, &out));
    EXPECT_EQ("x" + expected, out);
    EXPECT_EQ("\"" + expected + "\"", QuoteJSONString(text));
  }
}

TEST(StringEscapeTest, RawBytesAreEscapedOneByOne) {
  EXPECT_EQ("\"a\\u00E9\\u007F\\u0000\\n\\u003C\\\"\"",
            EscapeRawBytesForJSON(StringPiece("a\xE9\x7F\0\n<\"", 7), true));
  // No UTF-8 decoding: the two bytes of U+00E9 are escaped separately.
  EXPECT_EQ("\\u00C3\\u00A9", EscapeRawBytesForJSON("\xC3\xA9", false));
}

TEST(StringEscapeTest, AppendJSONEscapeKnowsOnlyTheFixedEscapes) {
  std::string out;
  EXPECT_TRUE(AppendJSONEscape(0x2029, &out));
  EXPECT_EQ("\\u2029", out);
  EXPECT_FALSE(AppendJSONEscape(0x01, &out));
  EXPECT_FALSE(AppendJSONEscape('a', &out));
  EXPECT_EQ("\\u2029", out);
}

}  // namespace
}  // namespace base
