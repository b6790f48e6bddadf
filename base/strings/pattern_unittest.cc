#include "base/strings/pattern.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/strings/utf_string_conversions.h"

namespace base {
namespace {

TEST(MatchPatternTest, WildcardsAndEscapes) {
  struct {
    const char* text;
    const char* pattern;
    bool match;
  } kCases[] = {
      {"", "", true},
      {"a", "", false},
      {"", "*", true},
      {"anything", "*", true},
      {"", "**?*", true},
      {"ab", "a?b", true},
      {"aXb", "a?b", true},
      {"aXYb", "a?b", false},
      {"a", "a?", true},
      {"ab", "a?", true},
      {"abc", "a?", false},
      {"abc", "??c", true},
      {"bc", "??c", true},
      {"c", "??c", true},
      {"xabc", "??c", false},
      {"hello.txt", "*.txt", true},
      {"hello.txt.bak", "*.txt", false},
      {"abcc", "*c", true},
      {"abc", "*b", false},
      {"abc", "a*", true},
      {"abc", "*b*", true},
      {"abc", "a*c", true},
      {"ac", "a*c", true},
      {"abc", "ABC", false},
      // A run with a '*' skips any number; a run of '?' up to its length.
      {"abcd", "a?*d", true},
      {"abcd", "a??d", true},
      {"abcde", "a??e", false},
      // Escapes.
      {"a*c", "a\\*c", true},
      {"abc", "a\\*c", false},
      {"a?c", "a\\?c", true},
      {"abc", "a\\?c", false},
      {"\\", "\\\\", true},
      {"a", "\\a", true},
      {"x*", "*\\*", true},
      {"x*y", "*\\*", false},
      // A trailing lone escape matches nothing.
      {"a", "a\\", true},
      {"a\\", "a\\", false},
      // A segment binds to its first match and is never revisited.
      {"aXbXc", "*X?c", false},
      {"aXbc", "*X?c", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "'" << c.text << "' '" << c.pattern << "'");
    EXPECT_EQ(c.match, MatchPattern(c.text, c.pattern));
    EXPECT_EQ(c.match,
              MatchPattern(UTF8ToUTF16(c.text), UTF8ToUTF16(c.pattern)));
  }
}

TEST(MatchPatternTest, CharactersNotBytes) {
  // U+00E9 is two bytes; '?' takes both.
  EXPECT_TRUE(
      MatchPattern("a\xC3\xA9"
                   "c",
                   "a?c"));
  EXPECT_FALSE(
      MatchPattern("a\xC3\xA9\xC3\xA9"
                   "c",
                   "a?c"));
  EXPECT_TRUE(MatchPattern("\xF0\x9F\x98\x80", "?"));
  EXPECT_TRUE(MatchPattern("x\xE2\x82\xAC", "*\xE2\x82\xAC"));
  // An ill-formed subpart in the text is one character.
  EXPECT_TRUE(
      MatchPattern("a\xFF"
                   "b",
                   "a?b"));
  EXPECT_TRUE(
      MatchPattern("a\xE2\x82"
                   "b",
                   "a?b"));
  // After a '*', starts are found past multi-byte and ill-formed characters.
  EXPECT_TRUE(
      MatchPattern("\xC3\xA9x\xFF"
                   "b",
                   "*b"));
  EXPECT_TRUE(
      MatchPattern("\xC3\xA9"
                   "ab\xE2\x82\xAC"
                   "ab",
                   "*ab"));
  EXPECT_FALSE(MatchPattern("b\xFF", "*b"));
  EXPECT_TRUE(MatchPattern("xx\xC3\xA9y", "*\xC3\xA9?"));
  // Ill-formed bytes in the pattern never match, not even themselves.
  EXPECT_FALSE(MatchPattern("a\xFF", "a\xFF"));
  EXPECT_FALSE(MatchPattern("\xFF", "*\xFF"));

  // 16-bit: '?' takes a whole surrogate pair; a lone surrogate is itself.
  const string16 pair = u"a\U0001F600c";
  EXPECT_TRUE(MatchPattern(pair, u"a?c"));
  const char16 lone[] = {u'a', 0xD800, u'c', 0};
  EXPECT_TRUE(MatchPattern(lone, lone));
  EXPECT_TRUE(MatchPattern(lone, u"a?c"));
  const char16 other_lone[] = {u'a', 0xDC00, u'c', 0};
  EXPECT_FALSE(MatchPattern(lone, other_lone));
  EXPECT_TRUE(MatchPattern(u"\U0001F600zc", u"*c"));
  EXPECT_FALSE(MatchPattern(u"\U0001F600", u"*\xD83D"));
}

// Full matching by dynamic programming, for patterns of literals and '*'
// only: there, binding each segment to its first match loses nothing, so
// the one-pass matcher must agree with it.
bool FullMatch(const std::string& text, const std::string& pattern) {
  std::vector<std::vector<bool>> m(pattern.size() + 1,
                                   std::vector<bool>(text.size() + 1, false));
  m[0][0] = true;
  for (size_t p = 1; p <= pattern.size(); ++p) {
    for (size_t t = 0; t <= text.size(); ++t) {
      if (pattern[p - 1] == '*')
        m[p][t] = m[p - 1][t] || (t > 0 && m[p][t - 1]);
      else
        m[p][t] = t > 0 && m[p - 1][t - 1] && pattern[p - 1] == text[t - 1];
    }
  }
  return m[pattern.size()][text.size()];
}

TEST(MatchPatternTest, StarPatternsAgreeWithFullMatching) {
  uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1103515245 + 12345;
    return (seed >> 16) & 0x7FFF;
  };
  for (int i = 0; i < 5000; ++i) {
    std::string text(next() % 9, 'a');
    for (char& c : text)
      c = "ab"[next() % 2];
    std::string pattern(next() % 7, 'a');
    for (char& c : pattern)
      c = "ab*"[next() % 3];
    SCOPED_TRACE(testing::Message() << "'" << text << "' '" << pattern << "'");
    ASSERT_EQ(FullMatch(text, pattern), MatchPattern(text, pattern));
  }
}

TEST(MatchPatternTest, ManyStarsOnALongTextIsOnePass) {
  // A backtracking matcher tries every way of placing the segments and
  // never finishes on this; binding each segment once makes it linear.
  const std::string text(200000, 'a');
  EXPECT_FALSE(MatchPattern(text, "*a*a*a*a*a*a*a*a*a*a*b"));
  EXPECT_TRUE(MatchPattern(text + "b", "*a*a*a*a*a*a*a*a*a*a*b"));
  EXPECT_FALSE(MatchPattern(UTF8ToUTF16(text), u"*a*a*a*a*a*a*b"));
}

}  // namespace
}  // namespace base
