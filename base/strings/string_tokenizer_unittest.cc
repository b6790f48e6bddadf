/*
 * Checks the tokenizer by collecting its tokens into lists and comparing them with table rows.
 * With no quotes and no options GetNext takes its quick path; setting either sends it through the
 * full scan, so the tables for plain text, quotes and options together exercise both. The last
 * test works on tokenizers directly to check offsets, behaviour at the end of the text, a restart
 * with Reset, and other string types.
 */
#include "base/strings/string_tokenizer.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/strings/string_piece.h"

namespace base {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The tokenizer holds views, so text, delimiters and quotes must last through the loop. A string
// made from a table's char pointer does, since it lives until the caller's full expression ends.
// The returned tokens are copies and may outlive them all. The default arguments select the quick
// path.
std::vector<std::string> Tokens(const std::string& text,
                                StringPiece delimiters,
                                StringPiece quotes = StringPiece(),
                                int options = 0) {
  StringTokenizer tokenizer(text, delimiters);
  tokenizer.set_quote_chars(quotes);
  tokenizer.set_options(options);
  std::vector<std::string> tokens;
  while (tokenizer.GetNext()) {
    // Delimiters are marked, to tell them from tokens made of the same
    // characters.
    tokens.push_back(tokenizer.token_is_delim() ? "<" + tokenizer.token() + ">"
                                                : tokenizer.token());
  }
  return tokens;
}

// In ",,a,,b," the leading run is skipped and the tokens are [2, 3) and [5, 6). The last comma is
// then skipped up to the end of the text, so GetNext returns false instead of yielding an empty
// token.
TEST(StringTokenizerTest, PlainModeYieldsMaximalRunsWithoutEmptyTokens) {
  struct {
    const char* text;
    std::vector<std::string> tokens;
  } kCases[] = {
      {"", {}},
      {",,,", {}},
      {"a", {"a"}},
      {"a,b", {"a", "b"}},
      {",,a,,b,", {"a", "b"}},
      {"base, toplevel", {"base", " toplevel"}},  // tokens are not trimmed
      {"a;b,c", {"a", "b", "c"}},  // with two delimiter characters below
      {"'a,b'", {"'a", "b'"}},     // no quotes set: quotes are plain
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // Both ',' and ';' cut in every row, whichever of them the text contains.
    EXPECT_THAT(Tokens(c.text, ",;"), ElementsAreArray(c.tokens));
  }
}

// In the text 'a\' b' c the backslash at offset 2 takes the quote at 3, so the section closes at 6
// and the token is [0, 7). An unclosed quote runs to the end of the text, and a final backslash
// with nothing to escape simply stays in the token.
TEST(StringTokenizerTest, QuotedSectionsHoldDelimitersAndEscapes) {
  struct {
    const char* text;
    std::vector<std::string> tokens;
  } kCases[] = {
      {"ab 'c d' e", {"ab", "'c d'", "e"}},
      {"x'a b'y z", {"x'a b'y", "z"}},    // a quote may open mid-token
      {"\"a 'b\" c", {"\"a 'b\"", "c"}},  // only the opening quote closes
      {"'a\\' b' c", {"'a\\' b'", "c"}},  // an escaped quote does not close
      {"'a\\\\' b", {"'a\\\\'", "b"}},    // an escaped backslash
      {"a\\ b", {"a\\", "b"}},            // outside quotes '\' is plain
      {"'open to end", {"'open to end"}},
      {"'ends in \\", {"'ends in \\"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(Tokens(c.text, " ", "'\""), ElementsAreArray(c.tokens));
  }
}

// With RETURN_EMPTY_TOKENS, "," yields an empty token before the comma and another at the end,
// because a delimiter was consumed last. The empty text has no such delimiter and yields nothing.
// With RETURN_DELIMS alone, the empty tokens around delimiters are dropped, so ",,a;" ends with
// the semicolon.
TEST(StringTokenizerTest, OptionsYieldDelimitersAndEmptyTokens) {
  constexpr int kDelims = StringTokenizer::RETURN_DELIMS;
  constexpr int kEmpty = StringTokenizer::RETURN_EMPTY_TOKENS;
  struct {
    const char* text;
    int options;
    const char* quotes;
    std::vector<std::string> tokens;
  } kCases[] = {
      {"a,b", kDelims, "", {"a", "<,>", "b"}},
      {",,a;", kDelims, "", {"<,>", "<,>", "a", "<;>"}},
      {"a,,b", kEmpty, "", {"a", "", "b"}},
      {",a,", kEmpty, "", {"", "a", ""}},
      {",", kEmpty, "", {"", ""}},
      {"", kEmpty, "", {}},
      {"a", kEmpty, "", {"a"}},
      {"a,,b", kDelims | kEmpty, "", {"a", "<,>", "", "<,>", "b"}},
      {",", kDelims | kEmpty, "", {"", "<,>", ""}},
      // Quotes still hold delimiters together.
      {"'a,b',,c", kDelims, "'", {"'a,b'", "<,>", "<,>", "c"}},
      {"'a,b',,c", kEmpty, "'", {"'a,b'", "", "c"}},
      {"x,'y", kEmpty, "'", {"x", "'y"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.text << " options " << c.options);
    EXPECT_THAT(Tokens(c.text, ",;", c.quotes, c.options),
                ElementsAreArray(c.tokens));
  }

  // Reset starts the full mode over too.
  const std::string text = "a,";
  // Passing a named string matters: the constructor taking an owning temporary is deleted.
  StringTokenizer tokenizer(text, ",");
  tokenizer.set_options(kDelims | kEmpty);
  // The first pass leaves the position at the end of the text, so without Reset the second would
  // collect nothing.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::string> tokens;
    while (tokenizer.GetNext())
      tokens.push_back(tokenizer.token());
    EXPECT_THAT(tokens, ElementsAre("a", ",", ""));
    tokenizer.Reset();
  }
}

TEST(StringTokenizerTest, PositionsResetAndOtherStringTypes) {
  const std::string text = " ab  c";
  StringTokenizer tokenizer(text, " ");
  ASSERT_TRUE(tokenizer.GetNext());
  // Offsets are half-open: in " ab  c" the token "ab" covers 1 and 2, and its end, 3, is the blank
  // after it.
  EXPECT_EQ(1u, tokenizer.token_begin());
  EXPECT_EQ(3u, tokenizer.token_end());
  EXPECT_EQ("ab", tokenizer.token_piece());
  ASSERT_TRUE(tokenizer.GetNext());
  EXPECT_EQ("c", tokenizer.token());
  EXPECT_FALSE(tokenizer.GetNext());
  // A call after the end must keep returning false, since the position stays at the text's size
  // until Reset.
  EXPECT_FALSE(tokenizer.GetNext());

  // A second pass over the same text.
  tokenizer.Reset();
  ASSERT_TRUE(tokenizer.GetNext());
  EXPECT_EQ("ab", tokenizer.token());

  const string16 text16 = u"x,y";
  String16Tokenizer tokenizer16(text16, u",");
  std::vector<string16> tokens16;
  while (tokenizer16.GetNext())
    tokens16.push_back(tokenizer16.token());
  EXPECT_THAT(tokens16, ElementsAre(u"x", u"y"));

  // A temporary is accepted here because StringPiece owns nothing: the tokenizer copies the view,
  // and the literal behind it lives on.
  StringTokenizerT<StringPiece> piece_tokenizer(StringPiece("p|q"), "|");
  ASSERT_TRUE(piece_tokenizer.GetNext());
  EXPECT_EQ("p", piece_tokenizer.token_piece());
}

}  // namespace
}  // namespace base
