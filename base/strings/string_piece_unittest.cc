/*
 * Exercises views through their public members: construction, clamping, searching, comparison,
 * trimming, streaming and the fatal range checks. The 8-bit searches run from one table of cases,
 * while the 16-bit ones have their own test because an empty set gives them different answers. The
 * char16 helper functions that 16-bit views build on are tested directly as well.
 */
#include "base/strings/string_piece.h"

#include <sstream>

#include <gtest/gtest.h>

namespace base {
namespace {

// Serves both widths, since each view type defines npos as the same size_t value.
constexpr size_t npos = StringPiece::npos;

TEST(StringPieceTest, ConstructorsFollowTheirSource) {
  // The cast selects the pointer constructor, which must give length 0 for null instead of
  // measuring the text.
  StringPiece from_null(static_cast<const char*>(nullptr));
  EXPECT_EQ(nullptr, from_null.data());
  EXPECT_EQ(0u, from_null.size());

  std::string s = "abc";
  // Equal positions give a null pointer because the constructor does not dereference begin, which
  // might be an end position.
  StringPiece equal_positions(s.begin(), s.begin());
  EXPECT_EQ(nullptr, equal_positions.data());
  StringPiece range(s.begin() + 1, s.end());
  EXPECT_EQ("bc", range);

  StringPiece embedded("a\0b", 3);
  EXPECT_EQ(3u, embedded.size());
  EXPECT_EQ(3u, StringPiece(std::string("a\0b", 3)).size());
  EXPECT_EQ(2u, StringPiece16(u"ab").size());
}

TEST(StringPieceTest, SubstrClampsAndNeverFails) {
  StringPiece abcd("abcd");
  // The start is clamped to 4 and the length to 0. The data pointer must stay at the end of the
  // text and not become null.
  StringPiece past = abcd.substr(10, 5);
  EXPECT_TRUE(past.empty());
  EXPECT_EQ(abcd.data() + 4, past.data());
  EXPECT_EQ("bc", StringPiece("abc").substr(1, npos));
  EXPECT_EQ("b", StringPiece("abc").substr(1, 1));
}

TEST(StringPieceTest, SearchTable) {
  // Each row names the search to run. The ops "findc" and "rfindc" pass only the first character
  // of arg, to reach the single-character overloads.
  struct {
    const char* text;
    const char* op;
    const char* arg;
    size_t pos;
    size_t expected;
  } kCases[] = {
      {"abc", "find", "", 3, 3},
      {"abc", "find", "", 4, npos},
      {"abc", "findc", "a", 3, npos},
      {"abcbc", "find", "bc", 2, 3},
      {"abcbc", "rfind", "bc", npos, 3},
      {"abcbc", "rfind", "bc", 2, 1},
      {"abc", "rfind", "", 7, 3},
      {"abc", "rfind", "abcd", npos, npos},
      {"abc", "rfindc", "c", 1, npos},
      {"", "rfindc", "a", npos, npos},
      {"abc", "find_first_not_of", "", 2, 0},
      {"abc", "find_first_not_of", "ab", 0, 2},
      {"abc", "find_first_not_of", "a", 0, 1},
      {"abc", "find_last_not_of", "", npos, 2},
      {"abc", "find_last_not_of", "bc", npos, 0},
      {"abc", "find_last_of", "", 1, npos},
      {"abc", "find_last_of", "ab", npos, 1},
      {"abc", "find_last_of", "ca", 1, 0},
      {"a b\tc", "find_first_of", "\t\n ", 0, 1},
      {"abc", "find_first_of", "\t\n ", 0, npos},
      {"ab\xE9", "find_first_of", "x\xE9", 0, 2},
      {"ab\xE9", "find_first_not_of", "ab\x01", 0, 2},
      {"", "find_first_of", "a", 0, npos},
      {"abc", "find_first_of", "", 0, npos},
  };
  for (const auto& c : kCases) {
    // Names the failing row, as every row shares the one expectation below.
    SCOPED_TRACE(testing::Message()
                 << c.text << " " << c.op << " '" << c.arg << "' " << c.pos);
    StringPiece t(c.text);
    std::string op = c.op;
    size_t got;
    // The final branch takes any op not matched before it, so a misspelt name would run
    // find_last_not_of.
    if (op == "find")
      got = t.find(c.arg, c.pos);
    else if (op == "findc")
      got = t.find(c.arg[0], c.pos);
    else if (op == "rfind")
      got = t.rfind(c.arg, c.pos);
    else if (op == "rfindc")
      got = t.rfind(c.arg[0], c.pos);
    else if (op == "find_first_of")
      got = t.find_first_of(c.arg, c.pos);
    else if (op == "find_first_not_of")
      got = t.find_first_not_of(c.arg, c.pos);
    else if (op == "find_last_of")
      got = t.find_last_of(c.arg, c.pos);
    else
      got = t.find_last_not_of(c.arg, c.pos);
    EXPECT_EQ(c.expected, got);
  }
}

TEST(StringPieceTest, SixteenBitEmptySetSearchesDifferFromEightBit) {
  StringPiece16 abc(u"abc");
  // The 16-bit form honours pos for an empty set, whereas the table above expects 0 from the 8-bit
  // form for the same text and pos.
  EXPECT_EQ(2u, abc.find_first_not_of(StringPiece16(), 2));
  EXPECT_EQ(npos, abc.find_first_not_of(StringPiece16(), 3));
  EXPECT_EQ(2u, abc.find_last_not_of(StringPiece16(), npos));
  EXPECT_EQ(npos, abc.find_first_of(u"a", 7));
  EXPECT_EQ(1u, abc.find_first_of(u"cb"));
  EXPECT_EQ(1u, abc.find_last_of(u"ab"));
  EXPECT_EQ(0u, abc.find_last_not_of(u"bc"));
}

TEST(StringPieceTest, CompareIsUnsignedAndByLength) {
  EXPECT_LT(StringPiece("ab").compare("abc"), 0);
  EXPECT_GT(StringPiece("abd").compare("abc"), 0);
  EXPECT_EQ(0, StringPiece().compare(StringPiece("")));
  // As signed values 0xFF would be -1 and sort before 'a'; as unsigned it is 255 against 97.
  EXPECT_GT(StringPiece("\xFF").compare("a"), 0);
  EXPECT_EQ(1, StringPiece16(u"\xFFFF").compare(u"a"));
  EXPECT_EQ(-1, StringPiece16(u"a").compare(u"ab"));
  EXPECT_TRUE(StringPiece("abc") == std::string("abc"));
  EXPECT_TRUE(StringPiece("abc") < StringPiece("abd"));
}

TEST(StringPieceTest, PrefixSuffixAndRemoval) {
  StringPiece s("hello");
  EXPECT_TRUE(s.starts_with("he"));
  EXPECT_TRUE(s.ends_with("llo"));
  EXPECT_FALSE(s.starts_with("hello!"));
  EXPECT_TRUE(s.starts_with(""));
  // The two removals take "hello" to "ello" and then to "ell", and the checks below use that
  // shortened view.
  s.remove_prefix(1);
  s.remove_suffix(1);
  EXPECT_EQ("ell", s);
  EXPECT_EQ('e', s.front());
  EXPECT_EQ('l', s.back());
  // Zero-filled because copy() writes no terminator, which the string comparison below needs. From
  // position 1 of "ell" only two characters remain, so the requested 5 becomes 2.
  char buf[8] = {};
  EXPECT_EQ(2u, s.copy(buf, 5, 1));
  EXPECT_STREQ("ll", buf);
  EXPECT_EQ(0u, s.copy(buf, 5, 9));
}

TEST(StringPieceTest, StreamOutputHonoursWidthAndConvertsSixteenBit) {
  std::ostringstream o;
  // Two characters in a width of 5 leave three fill characters.
  o.width(5);
  o.fill('*');
  o << StringPiece("ab");
  EXPECT_EQ("***ab", o.str());

  std::ostringstream o16;
  // The last character is a surrogate pair in UTF-16 and must come out as one four-byte sequence,
  // not two separate conversions.
  o16 << StringPiece16(u"h\u00e9\U0001F600");
  EXPECT_EQ("h\xC3\xA9\xF0\x9F\x98\x80", o16.str());

  std::ostringstream lone;
  // 0xD800 is a high surrogate with no low one after it. It alone is replaced, by the bytes EF BF
  // BD, and the 'b' that follows must survive.
  const char16 bad[] = {u'a', 0xD800, u'b'};
  lone << StringPiece16(bad, 3);
  // The literal is split because 'b' is a hex digit and would otherwise be read as part of the
  // \xBD escape.
  EXPECT_EQ(
      "a\xEF\xBF\xBD"
      "b",
      lone.str());

  // string16 goes through the same conversion, in both argument orders.
  std::ostringstream owned;
  owned << string16(bad, 3);
  PrintTo(string16(u"\u00e9"), &owned);
  EXPECT_EQ(
      "a\xEF\xBF\xBD"
      "b\xC3\xA9",
      owned.str());
}

TEST(String16Test, TraitsFunctions) {
  const char16 a[] = {1, 0xFFFF, 3, 0};
  const char16 b[] = {1, 2, 3, 0};
  EXPECT_EQ(1, c16memcmp(a, b, 3));
  EXPECT_EQ(-1, c16memcmp(b, a, 3));
  EXPECT_EQ(0, c16memcmp(a, b, 1));
  EXPECT_EQ(3u, c16len(a));
  // The value 3 sits at index 2, so a count of 3 reaches it and a count of 2 stops just short.
  EXPECT_EQ(a + 2, c16memchr(a, 3, 3));
  EXPECT_EQ(nullptr, c16memchr(a, 3, 2));
  char16 buf[4] = {9, 9, 9, 9};
  c16memset(buf, 7, 2);
  EXPECT_EQ(7, buf[1]);
  EXPECT_EQ(9, buf[2]);
  // Source and destination overlap. The buffer holds 7, 7, 9, 9 and must become 7, 7, 7, 9.
  c16memmove(buf + 1, buf, 3);
  EXPECT_EQ(7, buf[2]);
  c16memcpy(buf, b, 3);
  EXPECT_EQ(2, buf[1]);
}

using StringPieceDeathTest = testing::Test;

// Each death statement runs in a child process, so the views here are unchanged from one
// expectation to the next. The indexes and counts used are the first ones out of range.
TEST(StringPieceDeathTest, OutOfRangeAccessEndsTheProcess) {
  StringPiece empty;
  StringPiece abc("abc");
  EXPECT_DEATH(empty.front(), "Check failed: 0UL != length_");
  EXPECT_DEATH(empty.back(), "Check failed: 0UL != length_");
  EXPECT_DEATH(abc[3], "Check failed: i < length_");
  EXPECT_DEATH(abc.remove_prefix(4), "Check failed: n <= length_");
  EXPECT_DEATH(abc.remove_suffix(4), "Check failed: n <= length_");
}

}  // namespace
}  // namespace base
