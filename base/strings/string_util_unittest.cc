/*
 * Pins down the string helpers by feeding them small inputs and comparing the exact results, often
 * for 8-bit and 16-bit text side by side. Many tests walk a local table of rows and push a trace
 * message first, so a failure names the row that caused it. The tests share no state, but within
 * one test an output variable is often reused, and some checks depend on what the previous call
 * left there. The replacement code is also compared with a slow reference routine on pseudo-random
 * text, which reaches combinations that the hand-written rows do not.
 */
#include "base/strings/string_util.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/strings/utf_string_conversions.h"

namespace base {
namespace {

TEST(StringUtilTest, WhitespaceSets) {
  // The views measure up to the terminator, so these counts leave it out.
  EXPECT_EQ(6u, StringPiece(kWhitespaceASCII).size());
  EXPECT_EQ(25u, StringPiece16(kWhitespaceUTF16).size());
  EXPECT_EQ(25u, std::wstring_view(kWhitespaceWide).size());
  // The bound repeats the sizes checked above and must change with them, since a failed EXPECT
  // does not stop the loop from indexing the arrays.
  for (size_t i = 0; i < 25; ++i) {
    // Both sides are widened to one unsigned type because the two character types are distinct and
    // may differ in width.
    EXPECT_EQ(static_cast<uint32_t>(kWhitespaceUTF16[i]),
              static_cast<uint32_t>(kWhitespaceWide[i]));
    EXPECT_TRUE(IsUnicodeWhitespace(kWhitespaceWide[i]));
  }
  // Near misses: 0x1F and 0x21 surround the space at 0x20, and 0x3001 follows the ideographic
  // space. 0x180E, 0x200B and 0xFEFF are invisible but lack the Unicode White_Space property. Zero
  // makes sure that a terminator is not taken for a member of the set.
  for (uint32_t c : {0u, 0x1Fu, 0x21u, 0x180Eu, 0x200Bu, 0xFEFFu, 0x3001u})
    EXPECT_FALSE(IsUnicodeWhitespace(c)) << c;
}

TEST(StringUtilTest, CaseMappingTouchesOnlyASCIILetters) {
  // '@' and '[' sit directly outside A-Z, and '`' and '{' directly outside a-z, so a range that is
  // off by one shows up here. The two high bytes are one UTF-8 letter and must pass through
  // unchanged.
  EXPECT_EQ("abc@[`{xyz\xC3\x89", ToLowerASCII("AbC@[`{XYZ\xC3\x89"));
  EXPECT_EQ("ABC@[`{XYZ\xC3\xA9", ToUpperASCII("abc@[`{xyz\xC3\xA9"));
  EXPECT_EQ(u"abc\u00C9", ToLowerASCII(u"ABC\u00C9"));
  EXPECT_EQ(u"ABC\u00E9", ToUpperASCII(u"abc\u00E9"));
  // The explicit length keeps the embedded NUL in the text; a plain literal would end at it.
  EXPECT_EQ(std::string("a\0b", 3), ToLowerASCII(StringPiece("A\0B", 3)));
}

TEST(StringUtilTest, CaseInsensitiveComparison) {
  struct {
    const char* a;
    const char* b;
    // The exact result, not just its sign. The row "[" against "a" fixes the direction of folding:
    // '[' is 0x5B, below 'a' at 0x61 but above 'A' at 0x41, so folding to upper case would turn -1
    // into 1. When one text is a prefix of the other, the shorter one sorts first.
    int expected;
  } kCases[] = {
      {"ABC", "abd", -1},
      {"ab", "abc", -1},
      {"abc", "ab", 1},
      {"HeLLo", "hello", 0},
      {"", "", 0},
      {"[", "a", -1},
      // Bytes compare as signed values in 8-bit text.
      {"\xC3", "a", -1},
      {"a", "\xC3", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    EXPECT_EQ(c.expected, CompareCaseInsensitiveASCII(c.a, c.b));
    // Equality has to agree with a comparison result of zero, or lookups and sorting would
    // disagree about duplicates.
    EXPECT_EQ(c.expected == 0, EqualsCaseInsensitiveASCII(c.a, c.b));
  }
  // Units compare as unsigned values in 16-bit text.
  EXPECT_EQ(1, CompareCaseInsensitiveASCII(u"\u00C3", u"a"));
  EXPECT_EQ(-1, CompareCaseInsensitiveASCII(u"ABC", u"abd"));
  EXPECT_TRUE(EqualsCaseInsensitiveASCII(u"HeLLo", u"hello"));
  EXPECT_FALSE(EqualsCaseInsensitiveASCII(u"hello", u"hell"));
}

TEST(StringUtilTest, ASCIIEqualities) {
  // Only the first argument is folded, so the second has to be lower case already. It stays 8-bit
  // even when the first is 16-bit.
  EXPECT_TRUE(LowerCaseEqualsASCII("GzIp", "gzip"));
  EXPECT_TRUE(LowerCaseEqualsASCII(u"GzIp", "gzip"));
  // The literal is not lowered.
  EXPECT_FALSE(LowerCaseEqualsASCII("gzip", "GZIP"));
  EXPECT_FALSE(LowerCaseEqualsASCII("gzi", "gzip"));
  EXPECT_TRUE(EqualsASCII(u"abc", "abc"));
  EXPECT_FALSE(EqualsASCII(u"abC", "abc"));
  EXPECT_FALSE(EqualsASCII(u"ab", "abc"));
}

TEST(StringUtilTest, StartsWithAndEndsWith) {
  const auto kSensitive = CompareCase::SENSITIVE;
  const auto kInsensitive = CompareCase::INSENSITIVE_ASCII;
  // A mode outside the two named above. Even identical texts are expected not to match under it,
  // so an unknown mode yields false rather than falling back to a comparison.
  const auto kOther = static_cast<CompareCase>(2);
  EXPECT_TRUE(StartsWith("Hello", "hELLo", kInsensitive));
  EXPECT_FALSE(StartsWith("Hello", "hELLo", kSensitive));
  EXPECT_FALSE(StartsWith("Hello", "Hello", kOther));
  EXPECT_TRUE(StartsWith("Hello", "He", kSensitive));
  // An affix longer than the text is a plain mismatch, while an empty affix matches even an empty
  // text.
  EXPECT_FALSE(StartsWith("He", "Hello", kInsensitive));
  EXPECT_TRUE(StartsWith("", "", kSensitive));
  EXPECT_TRUE(EndsWith("Hello", "LLO", kInsensitive));
  EXPECT_FALSE(EndsWith("Hello", "LLO", kSensitive));
  EXPECT_FALSE(EndsWith("lo", "Hello", kSensitive));
  EXPECT_FALSE(EndsWith("Hello", "lo", kOther));
  EXPECT_TRUE(EndsWith("Hello", "", kSensitive));
  EXPECT_TRUE(StartsWith(u"Hello", u"HE", kInsensitive));
  EXPECT_TRUE(EndsWith(u"Hello", u"llo", kSensitive));
  EXPECT_FALSE(EndsWith(u"Hello", u"llo", kOther));
}

TEST(StringUtilTest, TrimWhitespaceASCIIReportsTrimmedEnds) {
  struct {
    const char* input;
    TrimPositions positions;
    const char* output;
    // Which ends actually lost characters, as opposed to the ends requested in positions. Blank
    // text trimmed with TRIM_ALL reports both ends although it is a single run, whereas empty text
    // reports TRIM_NONE because nothing was removed.
    TrimPositions result;
  } kCases[] = {
      {"  ab\t", TRIM_ALL, "ab", TRIM_ALL},
      {"  ab\t", TRIM_LEADING, "ab\t", TRIM_LEADING},
      {"  ab\t", TRIM_TRAILING, "  ab", TRIM_TRAILING},
      {"  ab\t", TRIM_NONE, "  ab\t", TRIM_NONE},
      {"ab ", TRIM_ALL, "ab", TRIM_TRAILING},
      {"ab", TRIM_ALL, "ab", TRIM_NONE},
      {"   ", TRIM_ALL, "", TRIM_ALL},
      {"   ", TRIM_LEADING, "", TRIM_LEADING},
      {"", TRIM_ALL, "", TRIM_NONE},
      {"\x0B\x0C\r\na b\r\n", TRIM_ALL, "a b", TRIM_ALL},
      // 0xA0 is not ASCII whitespace.
      {"\xA0"
       "a\xA0",
       TRIM_ALL,
       "\xA0"
       "a\xA0",
       TRIM_NONE},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "'" << c.input << "' " << c.positions);
    // The old content proves that the output is overwritten even when nothing is trimmed.
    std::string output = "stale";
    EXPECT_EQ(c.result, TrimWhitespaceASCII(c.input, c.positions, &output));
    EXPECT_EQ(c.output, output);
    EXPECT_EQ(c.output, TrimWhitespaceASCII(c.input, c.positions));

    // The row with 0xA0 is left out of the 16-bit check: it is not ASCII, and U+00A0 does count as
    // whitespace in 16-bit text, so the expected result would differ.
    if (IsStringASCII(c.input)) {
      string16 output16;
      EXPECT_EQ(c.result,
                TrimWhitespace(ASCIIToUTF16(c.input), c.positions, &output16));
      EXPECT_EQ(ASCIIToUTF16(c.output), output16);
    }
  }
}

TEST(StringUtilTest, TrimWhitespaceUTF16TrimsUnicodeSpaces) {
  string16 output;
  EXPECT_EQ(TRIM_ALL,
            TrimWhitespace(u"\u3000\u00A0a b\u2029\u0085", TRIM_ALL, &output));
  EXPECT_EQ(u"a b", output);
  // The text needs a name because the view returned below points into it and must not outlive it.
  const string16 text = u"\u3000ab\u00A0";
  StringPiece16 view = TrimWhitespace(text, TRIM_TRAILING);
  EXPECT_EQ(u"\u3000ab", view);
  // Equal pointers show that this overload narrows the view instead of copying. The start stays
  // put because only the trailing end was requested.
  EXPECT_EQ(text.data(), view.data());
  EXPECT_TRUE(TrimWhitespace(u"\u3000\u3000", TRIM_ALL).empty());
}

TEST(StringUtilTest, TrimStringWithAnySet) {
  std::string output;
  // The second argument is a set, not a sequence: "xx" goes from the front and "xyx" from the
  // back. The result tells whether anything was removed.
  EXPECT_TRUE(TrimString("xxabxyx", "xy", &output));
  EXPECT_EQ("ab", output);
  EXPECT_FALSE(TrimString("ab", "xy", &output));
  EXPECT_EQ("ab", output);
  EXPECT_TRUE(TrimString("xx", "x", &output));
  EXPECT_EQ("", output);
  EXPECT_FALSE(TrimString("", "x", &output));
  // An empty set trims nothing. The output was last seen empty, so finding "ab" in it shows that
  // the text is written even when the result is false.
  EXPECT_FALSE(TrimString("ab", "", &output));
  EXPECT_EQ("ab", output);
  EXPECT_EQ("abx", TrimString("xxabx", "x", TRIM_LEADING));
  // Trimming from just one end can still consume the whole text and has to stop at its other end.
  EXPECT_EQ("", TrimString("xxx", "x", TRIM_TRAILING));
  EXPECT_EQ("", TrimString("xxx", "x", TRIM_LEADING));

  string16 output16;
  EXPECT_TRUE(TrimString(u"\u00E9a\u00E9", u"\u00E9", &output16));
  EXPECT_EQ(u"a", output16);
  EXPECT_EQ(u"a\u00E9", TrimString(u"\u00E9a\u00E9", u"\u00E9", TRIM_LEADING));
}

TEST(StringUtilTest, CollapseWhitespace) {
  struct {
    const char* input;
    // When true, a whitespace run that holds a CR or LF vanishes together with its other blanks,
    // so "a \n b" becomes "ab". When false, the same run shrinks to one space. Runs at either end
    // are dropped in both modes.
    bool trim_line_breaks;
    const char* output;
  } kCases[] = {
      {"  a\t\tb\nc ", false, "a b c"},
      {"  a\t\tb\nc ", true, "a bc"},
      {" \t\r\n ", false, ""},
      {" \t\r\n ", true, ""},
      {"", false, ""},
      {"abc", true, "abc"},
      {"a \n b", true, "ab"},
      {"a\r\n\r\nb c", true, "ab c"},
      // A leading run that holds a line break is dropped like any other.
      {"\n a", true, "a"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "'" << c.input << "' " << c.trim_line_breaks);
    EXPECT_EQ(c.output, CollapseWhitespaceASCII(c.input, c.trim_line_breaks));
    EXPECT_EQ(ASCIIToUTF16(c.output),
              CollapseWhitespace(ASCIIToUTF16(c.input), c.trim_line_breaks));
  }
  // The em space and the no-break space form one run, which becomes a single ASCII space; the wide
  // spaces at both ends disappear.
  EXPECT_EQ(u"a b", CollapseWhitespace(u"\u3000a\u2003\u00A0b\u205F", false));
  // Bytes above 0x7F never count as whitespace in 8-bit text.
  EXPECT_EQ(
      "\xA0"
      "a",
      CollapseWhitespaceASCII("\xA0"
                              "a",
                              false));
}

TEST(StringUtilTest, ContainsOnlyCharsAndHexDigits) {
  // Empty text passes for any set, even an empty one, because no character breaks the rule.
  EXPECT_TRUE(ContainsOnlyChars("", ""));
  EXPECT_TRUE(ContainsOnlyChars("", "ab"));
  EXPECT_FALSE(ContainsOnlyChars("a", ""));
  EXPECT_TRUE(ContainsOnlyChars("abba", "ab"));
  EXPECT_FALSE(ContainsOnlyChars("abca", "ab"));
  EXPECT_TRUE(ContainsOnlyChars("\xE9\xE9", "\xE9"));
  EXPECT_TRUE(ContainsOnlyChars(u"\u3000 ", kWhitespaceUTF16));
  EXPECT_FALSE(ContainsOnlyChars(u"\u3000x", kWhitespaceUTF16));

  const struct {
    char16 c;
    // Characters that are not hex digits give 0, the same as '0', so a caller that must tell them
    // apart has to validate first. 0x660 is a digit in Unicode but not a hex digit here.
    int value;
  } kDigits[] = {{'0', 0},  {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10},
                 {'F', 15}, {'g', 0}, {'G', 0},  {0x660, 0}};
  for (const auto& d : kDigits)
    EXPECT_EQ(d.value, HexDigitToInt(d.c)) << static_cast<int>(d.c);
  EXPECT_EQ(12, HexDigitToInt('c'));
}

TEST(StringUtilTest, JoinString) {
  EXPECT_EQ("", JoinString(std::vector<std::string>(), ", "));
  EXPECT_EQ("a", JoinString(std::vector<std::string>{"a"}, ", "));
  // An empty piece still gets its separators, so the number of separators depends on the number of
  // pieces and not on their content.
  EXPECT_EQ("a, , c", JoinString(std::vector<std::string>{"a", "", "c"}, ", "));
  EXPECT_EQ("abc", JoinString({"a", "b", "c"}, ""));
  std::vector<StringPiece> pieces = {"x", "y"};
  EXPECT_EQ("x/y", JoinString(pieces, "/"));
  EXPECT_EQ(u"a\u00E9b",
            JoinString(std::vector<string16>{u"a", u"b"}, u"\u00E9"));
  EXPECT_EQ(u"a-b", JoinString({u"a", u"b"}, u"-"));
  std::vector<StringPiece16> pieces16 = {u"p", u"q"};
  EXPECT_EQ(u"pq", JoinString(pieces16, StringPiece16()));
}

TEST(StringUtilTest, WriteIntoAndEmptyStrings) {
  std::string s;
  // The length counts the terminator: asking for 6 gives a string of size 5, and the copy below
  // puts its own NUL on the terminator's place.
  char* p = WriteInto(&s, 6);
  EXPECT_EQ(5u, s.size());
  memcpy(p, "hello", 6);
  EXPECT_EQ("hello", s);
  string16 s16;
  // A length of 1 is the smallest one accepted and leaves room for the terminator alone.
  WriteInto(&s16, 1);
  EXPECT_TRUE(s16.empty());
  EXPECT_TRUE(EmptyString().empty());
  EXPECT_TRUE(EmptyString16().empty());
  // Repeated calls yield the same object, so a returned reference stays usable after the call.
  EXPECT_EQ(&EmptyString(), &EmptyString());
}

TEST(StringUtilTest, LcpyTruncatesAndReportsTheSourceLength) {
  char dst[8];
  // The filler makes bytes that the copy must not touch recognisable.
  memset(dst, 'z', sizeof(dst));
  // Size 3 holds two characters and the terminator. The return value is the full source length, so
  // a result not below the size signals truncation: 5 >= 3 here, but 5 < 6 in the next call.
  EXPECT_EQ(5u, strlcpy(dst, "hello", 3));
  EXPECT_STREQ("he", dst);
  EXPECT_EQ('z', dst[3]);
  EXPECT_EQ(5u, strlcpy(dst, "hello", 6));
  EXPECT_STREQ("hello", dst);
  EXPECT_EQ(5u, strlcpy(dst, "hello", 5));
  EXPECT_STREQ("hell", dst);
  memset(dst, 'z', sizeof(dst));
  // With size 0 not even a terminator is written, so the buffer must not be read as a string
  // afterwards.
  EXPECT_EQ(5u, strlcpy(dst, "hello", 0));
  EXPECT_EQ('z', dst[0]);
  EXPECT_EQ(0u, strlcpy(dst, "", 8));
  EXPECT_EQ('\0', dst[0]);

  wchar_t wdst[4];
  // The size counts wide characters, not bytes; sizeof(wdst) would overstate the room.
  EXPECT_EQ(5u, wcslcpy(wdst, L"hello", 4));
  EXPECT_EQ(std::wstring(L"hel"), wdst);
}

TEST(StringUtilTest, IsWprintfFormatPortable) {
  struct {
    const wchar_t* format;
    // Plain %s and %c mean different widths in wide formats on different platforms, so they need
    // an 'l' to be portable. The upper-case conversions in the table are rejected too. A format
    // that ends in the middle of a specification is accepted, as "%" and "%l" show.
    bool portable;
  } kCases[] = {
      {L"", true},
      {L"plain", true},
      {L"%ls", true},
      {L"%d", true},
      {L"%lc", true},
      {L"%5.2f %%", true},
      {L"%l", true},
      {L"%", true},
      {L"100%% %-3ls", true},
      {L"%s", false},
      {L"%c", false},
      {L"%S", false},
      {L"%C", false},
      {L"%5.2F", false},
      {L"%D", false},
      {L"%O", false},
      {L"%U", false},
      {L"%d %s", false},
      // Each specification starts afresh: the 'l' of one does not carry.
      {L"%ld %s", false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.portable, IsWprintfFormatPortable(c.format)) << c.format;
}

TEST(StringUtilTest, FormatBytesUnlocalized) {
  struct {
    int64_t bytes;
    // Below 1024 the count is printed whole. Scaled values get one decimal under 100 and none from
    // there on, as with 99.0 kB and 100 kB. The unit is chosen before rounding, so 1048575 prints
    // as 1024 kB and not 1.0 MB. PB is the largest unit: 2^60 / 2^50 gives 1024 PB.
    const char* expected;
  } kCases[] = {
      {0, "0 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1.0 kB"},
      {1536, "1.5 kB"},
      {99 * 1024, "99.0 kB"},
      {102400, "100 kB"},
      {1048575, "1024 kB"},
      {1048576, "1.0 MB"},
      {int64_t{1} << 40, "1.0 TB"},
      {int64_t{1} << 60, "1024 PB"},
      {INT64_MAX, "8192 PB"},
      {-5, "-5 B"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(ASCIIToUTF16(c.expected), FormatBytesUnlocalized(c.bytes))
        << c.bytes;
}

TEST(StringUtilTest, Snprintf) {
  char buf[4];
  // The result is the untruncated length, 5, while the buffer keeps three digits and the
  // terminator.
  EXPECT_EQ(5, strings::snprintf(buf, sizeof(buf), "%d", 12345));
  EXPECT_STREQ("123", buf);
}

// The obvious quadratic algorithm, to check the linear one against.
std::string NaiveReplaceAll(std::string str,
                            size_t offset,
                            const std::string& find_this,
                            const std::string& replace_with) {
  // An empty search text would match at each position and the loop below would never end.
  if (find_this.empty())
    return str;
  // The search resumes behind the inserted text, so a replacement that contains the search text is
  // not replaced again. For "aaaa" from offset 1, "aa" to "b" gives "aba", and the search goes on
  // at 2 and finds nothing. An offset past the end yields npos at once.
  for (size_t pos = str.find(find_this, offset); pos != std::string::npos;
       pos = str.find(find_this, pos + replace_with.size())) {
    str.replace(pos, find_this.size(), replace_with);
  }
  return str;
}

TEST(ReplaceTest, ReplaceCharsAndRemoveChars) {
  std::string output;
  EXPECT_TRUE(ReplaceChars("a+b/c", "+/", "-", &output));
  EXPECT_EQ("a-b-c", output);
  // False means that no character matched, yet the output still receives a copy of the input in
  // place of its earlier content.
  EXPECT_FALSE(ReplaceChars("abc", "+/", "-", &output));
  EXPECT_EQ("abc", output);
  EXPECT_TRUE(ReplaceChars("a+b", "+", "<plus>", &output));
  EXPECT_EQ("a<plus>b", output);
  EXPECT_FALSE(ReplaceChars("a+b", "", "-", &output));
  EXPECT_EQ("a+b", output);
  EXPECT_TRUE(RemoveChars("a,b,,c", ",", &output));
  EXPECT_EQ("abc", output);
  EXPECT_TRUE(ReplaceChars("\xE9x\xE9", "\xE9", "e", &output));
  EXPECT_EQ("exe", output);

  // The input may be the output itself, as when a string is made URL-safe
  // in place.
  std::string in_place = "ab+/cd+";
  EXPECT_TRUE(ReplaceChars(in_place, "+", "-", &in_place));
  EXPECT_TRUE(ReplaceChars(in_place, "/", "_", &in_place));
  EXPECT_EQ("ab-_cd-", in_place);

  string16 output16;
  EXPECT_TRUE(ReplaceChars(u"a\u00E9b", u"\u00E9", u"\u00E8\u00E8", &output16));
  EXPECT_EQ(u"a\u00E8\u00E8b", output16);
  EXPECT_TRUE(RemoveChars(u"a,b", u",", &output16));
  EXPECT_EQ(u"ab", output16);
}

TEST(ReplaceTest, ReplaceSubstringsAfterOffset) {
  struct {
    const char* str;
    // A match has to start at or after this position: in "abcabc" with offset 4 the second "abc"
    // starts at 3 and stays. An offset beyond the end changes nothing.
    size_t offset;
    const char* find_this;
    const char* replace_with;
    const char* expected;
  } kCases[] = {
      {"aaaa", 0, "aa", "b", "bb"},
      {"aaaa", 1, "aa", "b", "aba"},
      {"abab", 0, "b", "xyz", "axyzaxyz"},
      {"abab", 0, "ab", "", ""},
      {"abcabc", 4, "abc", "x", "abcabc"},
      {"abc", 0, "", "x", "abc"},
      {"abc", 10, "a", "x", "abc"},
      {"aXbXc", 0, "X", "Y", "aYbYc"},
      {"hello", 0, "hello", "", ""},
      {"one two one", 0, "one", "three", "three two three"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.str << " " << c.offset << " "
                                    << c.find_this << " " << c.replace_with);
    std::string str = c.str;
    ReplaceSubstringsAfterOffset(&str, c.offset, c.find_this, c.replace_with);
    EXPECT_EQ(c.expected, str);

    // The same with spare capacity, which takes the in-place growth path.
    std::string roomy;
    // Reserving comes before the assignment, which then fits into the capacity already there.
    roomy.reserve(256);
    roomy = c.str;
    ReplaceSubstringsAfterOffset(&roomy, c.offset, c.find_this, c.replace_with);
    EXPECT_EQ(c.expected, roomy);

    string16 str16 = ASCIIToUTF16(c.str);
    ReplaceSubstringsAfterOffset(&str16, c.offset, ASCIIToUTF16(c.find_this),
                                 ASCIIToUTF16(c.replace_with));
    EXPECT_EQ(ASCIIToUTF16(c.expected), str16);
  }
}

TEST(ReplaceTest, LinearReplacementAgreesWithTheNaiveOne) {
  // Texts over a two-letter alphabet make overlapping and adjacent matches
  // common; every length relation between search text and replacement and
  // both growth paths are covered.
  uint32_t seed = 12345;
  // The fixed seed makes a failing round repeatable. Unsigned arithmetic wraps without undefined
  // behaviour, and the upper bits are returned because the low bits of such a generator repeat
  // after short periods.
  auto next = [&seed] {
    seed = seed * 1103515245 + 12345;
    return (seed >> 16) & 0x7FFF;
  };
  auto random_text = [&](size_t max_length) {
    std::string text(next() % (max_length + 1), 'a');
    for (char& c : text)
      c = (next() & 1) ? 'a' : 'b';
    return text;
  };
  for (int i = 0; i < 3000; ++i) {
    const std::string str = random_text(40);
    // Lengths start at 0, so empty search texts and empty replacements occur as well.
    const std::string find_this = random_text(3);
    const std::string replace_with = random_text(5);
    // The range runs from 0 to one past the end of the text, which covers both edges.
    const size_t offset = next() % (str.size() + 2);
    SCOPED_TRACE(testing::Message() << str << " " << offset << " " << find_this
                                    << " " << replace_with);
    const std::string expected =
        NaiveReplaceAll(str, offset, find_this, replace_with);
    std::string tight = str;
    tight.shrink_to_fit();
    ReplaceSubstringsAfterOffset(&tight, offset, find_this, replace_with);
    ASSERT_EQ(expected, tight);
    std::string roomy;
    // The longest result has 40 * 5 = 200 characters, when each character is replaced by five, so
    // growth never outruns this capacity.
    roomy.reserve(400);
    roomy = str;
    ReplaceSubstringsAfterOffset(&roomy, offset, find_this, replace_with);
    ASSERT_EQ(expected, roomy);
  }
}

TEST(ReplaceTest, ReplaceFirstSubstringAfterOffset) {
  std::string str = "abcabc";
  // Offset 1 skips the match at 0, so the one at 3 is replaced.
  ReplaceFirstSubstringAfterOffset(&str, 1, "abc", "x");
  EXPECT_EQ("abcx", str);
  str = "abcabc";
  ReplaceFirstSubstringAfterOffset(&str, 0, "abc", "xyzw");
  EXPECT_EQ("xyzwabc", str);
  ReplaceFirstSubstringAfterOffset(&str, 0, "", "!");
  EXPECT_EQ("xyzwabc", str);
  // The remaining "abc" starts at 4, just before the offset, and is left alone.
  ReplaceFirstSubstringAfterOffset(&str, 5, "abc", "!");
  EXPECT_EQ("xyzwabc", str);
  string16 str16 = u"aa";
  ReplaceFirstSubstringAfterOffset(&str16, 0, u"a", u"b");
  EXPECT_EQ(u"ba", str16);
}

TEST(ReplaceTest, ReplaceStringPlaceholders) {
  struct {
    const char* format;
    std::vector<std::string> subst;
    // A placeholder is '$' and a single digit, so "$10" is the first substitution followed by '0'.
    // A run of dollar signs loses one and starts no placeholder: "$$$$1" gives "$$$1". An index
    // without a substitution, "$0", "$x" and a final '$' leave nothing behind.
    const char* expected;
  } kCases[] = {
      {"$1 and $2 costs $$5", {"A", "B"}, "A and B costs $5"},
      {"$3", {"A", "B"}, ""},
      {"$x", {"A"}, ""},
      {"a$", {"A"}, "a"},
      {"$$$$1", {"A"}, "$$$1"},
      {"$10", {"A"}, "A0"},
      {"$0", {"A"}, ""},
      {"$9$1", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, "91"},
      {"no placeholders", {}, "no placeholders"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(c.expected,
              ReplaceStringPlaceholders(c.format, c.subst, nullptr));
    std::vector<string16> subst16;
    for (const auto& s : c.subst)
      subst16.push_back(ASCIIToUTF16(s));
    EXPECT_EQ(
        ASCIIToUTF16(c.expected),
        ReplaceStringPlaceholders(ASCIIToUTF16(c.format), subst16, nullptr));
  }
}

TEST(ReplaceTest, PlaceholderOffsetsAreOrderedByIndexThenPosition) {
  std::vector<size_t> offsets = {99};
  // Offsets refer to the result, not to the format: "$1" stands at 3 in the format, but its text
  // starts at 4.
  EXPECT_EQ("yyy-xx-yyy",
            ReplaceStringPlaceholders("$2-$1-$2", {"xx", "yyy"}, &offsets));
  // Appended to what was there: index 0 first, then both records of index 1.
  EXPECT_EQ((std::vector<size_t>{99, 4, 0, 7}), offsets);

  // Placeholders without a substitution still record where they were.
  offsets.clear();
  EXPECT_EQ("a-", ReplaceStringPlaceholders("a$5-$1", {""}, &offsets));
  // The missing fifth substitution sits at 1, right after 'a', and the empty first one at 2. The
  // lower index is still listed first.
  EXPECT_EQ((std::vector<size_t>{2, 1}), offsets);

  size_t offset = 123;
  EXPECT_EQ(u"Hello, World!",
            ReplaceStringPlaceholders(u"Hello, $1!", u"World", &offset));
  EXPECT_EQ(7u, offset);
  offset = 123;
  EXPECT_EQ(u"none", ReplaceStringPlaceholders(u"none", u"x", &offset));
  // The single-substitution form leaves the offset untouched when the format has no placeholder,
  // so a caller can preset a value to detect that.
  EXPECT_EQ(123u, offset);
  EXPECT_EQ(u"x", ReplaceStringPlaceholders(u"$1", u"x", nullptr));
}

TEST(StringUtilDeathTest, WriteIntoNeedsRoomForTheTerminator) {
  std::string s;
  // Zero leaves no room for the terminator, and the check has to end the process; the statement
  // runs in a child process, whose error output is matched against this text.
  EXPECT_DEATH(WriteInto(&s, 0), "Check failed: length_with_null >= 1");
}

}  // namespace
}  // namespace base
