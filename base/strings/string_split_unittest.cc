/*
 * Runs tables of inputs through the splitting functions and compares whole result lists, so the
 * order, number and emptiness of pieces all count. In the two tables for separator characters and
 * delimiter text, a row goes through the owned and view forms in 8 bits and is then widened for
 * 16-bit calls, which lets one expected list serve both widths. Separate tests cover what
 * comparing contents cannot show, such as pieces pointing into the input. The key/value table
 * checks the returned flag and the pairs together, because a false result still leaves entries
 * behind.
 */
#include "base/strings/string_split.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"

namespace base {
namespace {

using Pieces = std::vector<std::string>;

// Keeps order and empty pieces, so a widened list matches a 16-bit result one to one. The pieces
// must be ASCII, as ASCIIToUTF16 expects.
std::vector<string16> Widen(const Pieces& pieces) {
  std::vector<string16> result;
  for (const auto& piece : pieces)
    result.push_back(ASCIIToUTF16(piece));
  return result;
}

// The filter runs after trimming: "a, ,b" loses its middle piece under TRIM_WHITESPACE with
// SPLIT_WANT_NONEMPTY, but keeps it as "" under SPLIT_WANT_ALL. The \xA0 row stays whole because
// 8-bit trimming knows ASCII whitespace alone, and the \xE9\xFF row checks that bytes above 0x7F
// work as separators.
TEST(SplitStringTest, AtSeparatorCharacters) {
  struct {
    const char* input;
    const char* separators;
    WhitespaceHandling whitespace;
    SplitResult result_type;
    Pieces expected;
  } kCases[] = {
      {"a,b,,c", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"a", "b", "", "c"}},
      {"a,b,,c", ",", KEEP_WHITESPACE, SPLIT_WANT_NONEMPTY, {"a", "b", "c"}},
      {"a,", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"a", ""}},
      {",", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"", ""}},
      {",", ",", KEEP_WHITESPACE, SPLIT_WANT_NONEMPTY, {}},
      {"", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL, {}},
      {"", ",", TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY, {}},
      {" a , b ", ",", TRIM_WHITESPACE, SPLIT_WANT_ALL, {"a", "b"}},
      {" a , b ", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL, {" a ", " b "}},
      {"a, ,b", ",", TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY, {"a", "b"}},
      {"a, ,b", ",", TRIM_WHITESPACE, SPLIT_WANT_ALL, {"a", "", "b"}},
      {"a,b;c", ",;", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"a", "b", "c"}},
      {"a,b;c", "", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"a,b;c"}},
      {"\xA0"
       "a\xA0",
       ",",
       TRIM_WHITESPACE,
       SPLIT_WANT_ALL,
       {"\xA0"
        "a\xA0"}},
      {"x\xE9y\xFFz",
       "\xE9\xFF",
       KEEP_WHITESPACE,
       SPLIT_WANT_ALL,
       {"x", "y", "z"}},
  };
  for (const auto& c : kCases) {
    // The quotes make blanks and empty strings visible. The two enums print as adjacent digits: 10
    // means TRIM_WHITESPACE with SPLIT_WANT_ALL.
    SCOPED_TRACE(testing::Message() << "'" << c.input << "' '" << c.separators
                                    << "' " << c.whitespace << c.result_type);
    EXPECT_EQ(c.expected,
              SplitString(c.input, c.separators, c.whitespace, c.result_type));
    const std::vector<StringPiece> pieces =
        SplitStringPiece(c.input, c.separators, c.whitespace, c.result_type);
    EXPECT_EQ(c.expected, Pieces(pieces.begin(), pieces.end()));
    // Rows with high bytes cannot go through ASCIIToUTF16. Testing the input is enough, since the
    // one row with non-ASCII separators has a non-ASCII input too.
    if (IsStringASCII(c.input)) {
      EXPECT_EQ(Widen(c.expected),
                SplitString(ASCIIToUTF16(c.input), ASCIIToUTF16(c.separators),
                            c.whitespace, c.result_type));
    }
  }
}

// Compares addresses, since equal text would not reveal a copy. In "ab,cd" the comma is at offset
// 2, so the second piece starts at offset 3.
TEST(SplitStringTest, PiecesViewTheInput) {
  const std::string input = "ab,cd";
  std::vector<StringPiece> pieces =
      SplitStringPiece(input, ",", KEEP_WHITESPACE, SPLIT_WANT_ALL);
  ASSERT_EQ(2u, pieces.size());
  EXPECT_EQ(input.data(), pieces[0].data());
  EXPECT_EQ(input.data() + 3, pieces[1].data());
}

TEST(SplitStringTest, SixteenBitTrimsUnicodeWhitespace) {
  // The ideographic space, no-break space and line separator are all trimmed here, unlike \xA0 in
  // the 8-bit table. The extra parentheses keep the comma inside the braces from splitting the
  // macro's arguments.
  EXPECT_EQ((std::vector<string16>{u"a", u"b"}),
            SplitString(u"\u3000a\u00A0,\u2028b", u",", TRIM_WHITESPACE,
                        SPLIT_WANT_ALL));
  // The input is a literal with static storage, so the views can still be read after the call.
  std::vector<StringPiece16> pieces =
      SplitStringPiece(u"a\u00E9b", u"\u00E9", KEEP_WHITESPACE, SPLIT_WANT_ALL);
  ASSERT_EQ(2u, pieces.size());
  EXPECT_EQ(u"b", pieces[1]);
}

// In "a---b" the match at offset 1 takes two characters and the search resumes at 3, leaving "-b".
// An empty delimiter bypasses both trimming and filtering: " a b " keeps its blanks, and "" stays
// one piece even under SPLIT_WANT_NONEMPTY.
TEST(SplitStringTest, AtADelimiterText) {
  struct {
    const char* input;
    const char* delimiter;
    WhitespaceHandling whitespace;
    SplitResult result_type;
    Pieces expected;
  } kCases[] = {
      {"a--b----c", "--", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"a", "b", "", "c"}},
      {"a--b----c",
       "--",
       KEEP_WHITESPACE,
       SPLIT_WANT_NONEMPTY,
       {"a", "b", "c"}},
      {"", "--", KEEP_WHITESPACE, SPLIT_WANT_ALL, {""}},
      {"", "--", KEEP_WHITESPACE, SPLIT_WANT_NONEMPTY, {}},
      {" a b ", "", TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY, {" a b "}},
      {"", "", KEEP_WHITESPACE, SPLIT_WANT_NONEMPTY, {""}},
      // Occurrences do not overlap.
      {"a---b", "--", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"a", "-b"}},
      {"--a--", "--", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"", "a", ""}},
      {" a :: b ", "::", TRIM_WHITESPACE, SPLIT_WANT_ALL, {"a", "b"}},
      {"abc", "abcd", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"abc"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "'" << c.input << "' '" << c.delimiter
                                    << "' " << c.whitespace << c.result_type);
    EXPECT_EQ(c.expected, SplitStringUsingSubstr(c.input, c.delimiter,
                                                 c.whitespace, c.result_type));
    const std::vector<StringPiece> pieces = SplitStringPieceUsingSubstr(
        c.input, c.delimiter, c.whitespace, c.result_type);
    EXPECT_EQ(c.expected, Pieces(pieces.begin(), pieces.end()));
    EXPECT_EQ(
        Widen(c.expected),
        SplitStringUsingSubstr(ASCIIToUTF16(c.input), ASCIIToUTF16(c.delimiter),
                               c.whitespace, c.result_type));
    // The widened input is a temporary that dies at the end of this statement, leaving the views
    // dangling. Their number may still be compared, but their characters must not be read.
    const std::vector<StringPiece16> pieces16 = SplitStringPieceUsingSubstr(
        ASCIIToUTF16(c.input), ASCIIToUTF16(c.delimiter), c.whitespace,
        c.result_type);
    EXPECT_EQ(c.expected.size(), pieces16.size());
  }
}

// "size=10,bad,mode=" returns false yet gives three entries, so positions still match the pieces.
// Trimming applies to the whole pair, which is why "size = 10" keeps the blanks around '='. An
// empty key, as in "=v", is no failure.
TEST(SplitStringTest, KeyValuePairs) {
  struct {
    const char* input;
    bool success;
    StringPairs expected;
  } kCases[] = {
      {"size=10,mode=fast", true, {{"size", "10"}, {"mode", "fast"}}},
      {"a==b", true, {{"a", "b"}}},
      {"a=b=c", true, {{"a", "b=c"}}},
      {"size=10,bad,mode=", false, {{"size", "10"}, {"", ""}, {"mode", ""}}},
      {"size = 10", true, {{"size ", " 10"}}},
      {" a=1 , , b=2 ", true, {{"a", "1"}, {"b", "2"}}},
      {"=v", true, {{"", "v"}}},
      {"", true, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    // Starts with an entry that must be gone afterwards, even for the empty input, which expects
    // an empty list.
    StringPairs pairs = {{"stale", "entry"}};
    EXPECT_EQ(c.success,
              SplitStringIntoKeyValuePairs(c.input, '=', ',', &pairs));
    EXPECT_EQ(c.expected, pairs);
  }
}

}  // namespace
}  // namespace base
