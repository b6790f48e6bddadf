// Tokenizes arbitrary text with delimiters, quotes and options the input
// chooses, and checks the tokens against a tokenizer written here from the
// rules: a token runs to the next delimiter outside quotes, a quote opens a
// section its own character closes, and inside one a backslash takes the
// next character. With both options the tokens and delimiters tile the
// text; each option only adds to what the plain mode yields; the plain mode
// (its quick road) agrees with the full one; the 16-bit tokenizer gives the
// same bounds.
//
// Input: an options byte (delimiter count, quote count), the delimiters,
// the quotes, then the text.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/check.h"
#include "base/strings/string16.h"
#include "base/strings/string_tokenizer.h"

namespace {

struct Token {
  size_t begin;
  size_t end;
  bool is_delim;
  bool operator==(const Token&) const = default;
};

template <typename Tokenizer>
std::vector<Token> Run(Tokenizer* tokenizer) {
  std::vector<Token> tokens;
  while (tokenizer->GetNext()) {
    tokens.push_back({tokenizer->token_begin(), tokenizer->token_end(),
                      tokenizer->token_is_delim()});
  }
  // Used up: it stays so.
  CHECK(!tokenizer->GetNext());
  return tokens;
}

// Every token, empty ones and delimiters included; an empty text has none.
std::vector<Token> Reference(std::string_view text,
                             std::string_view delimiters,
                             std::string_view quotes) {
  std::vector<Token> tokens;
  if (text.empty())
    return tokens;
  size_t begin = 0;
  size_t i = 0;
  char open = 0;
  bool in_quote = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (in_quote) {
      if (c == '\\') {
        if (i + 1 < text.size())
          ++i;
      } else if (c == open) {
        in_quote = false;
      }
    } else if (delimiters.find(c) != std::string_view::npos) {
      tokens.push_back({begin, i, false});
      tokens.push_back({i, i + 1, true});
      begin = i + 1;
    } else if (quotes.find(c) != std::string_view::npos) {
      open = c;
      in_quote = true;
    }
  }
  tokens.push_back({begin, text.size(), false});
  return tokens;
}

std::vector<Token> Without(const std::vector<Token>& tokens,
                           bool drop_delims,
                           bool drop_empty) {
  std::vector<Token> kept;
  for (const Token& token : tokens) {
    if (drop_delims && token.is_delim)
      continue;
    if (drop_empty && !token.is_delim && token.begin == token.end)
      continue;
    kept.push_back(token);
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096)
    return 0;
  const size_t delimiter_count = data[0] & 3;
  const size_t quote_count = (data[0] >> 2) & 3;
  if (size < 1 + delimiter_count + quote_count)
    return 0;
  const char* const bytes = reinterpret_cast<const char*>(data);
  const std::string delimiters(bytes + 1, delimiter_count);
  const std::string quotes(bytes + 1 + delimiter_count, quote_count);
  const std::string text(bytes + 1 + delimiter_count + quote_count,
                         size - 1 - delimiter_count - quote_count);

  const std::vector<Token> all = Reference(text, delimiters, quotes);
  const int kBoth = base::StringTokenizer::RETURN_DELIMS |
                    base::StringTokenizer::RETURN_EMPTY_TOKENS;
  for (int options : {0, 1, 2, 3}) {
    base::StringTokenizer tokenizer(text, delimiters);
    tokenizer.set_quote_chars(quotes);
    tokenizer.set_options(options);
    const std::vector<Token> tokens = Run(&tokenizer);
    const std::vector<Token> expected =
        Without(all, !(options & base::StringTokenizer::RETURN_DELIMS),
                !(options & base::StringTokenizer::RETURN_EMPTY_TOKENS));
    CHECK(tokens == expected) << "options " << options;
    // Reset starts over.
    tokenizer.Reset();
    CHECK(Run(&tokenizer) == tokens);
  }

  // With both options the tokens tile the text.
  size_t at = 0;
  for (const Token& token : all) {
    CHECK_EQ(at, token.begin);
    at = token.end;
  }
  CHECK_EQ(text.size(), at);

  // Without quotes the plain mode takes its quick road; the full mode with
  // empty tokens, once they are dropped, must agree with it.
  base::StringTokenizer quick(text, delimiters);
  base::StringTokenizer full(text, delimiters);
  full.set_options(base::StringTokenizer::RETURN_EMPTY_TOKENS);
  CHECK(Run(&quick) == Without(Run(&full), true, true));

  // The 16-bit tokenizer over the same units (each byte widened alike, so
  // delimiters and quotes stay what they were) gives the same bounds.
  const base::string16 text16(text.begin(), text.end());
  const base::string16 delimiters16(delimiters.begin(), delimiters.end());
  const base::string16 quotes16(quotes.begin(), quotes.end());
  base::String16Tokenizer tokenizer16(text16, delimiters16);
  tokenizer16.set_quote_chars(quotes16);
  tokenizer16.set_options(kBoth);
  CHECK(Run(&tokenizer16) == all);
  return 0;
}
