// StringTokenizer: steps through the tokens of a text, a token being a
// maximal run of characters other than the delimiters. Runs of delimiters,
// and delimiters at either end, produce no empty tokens.
//
//   base::StringTokenizer t(category_group, ",");
//   while (t.GetNext())
//     Use(t.token_piece());
//
// With quote characters set, a quote opens a section that the same quote
// character closes; inside it delimiters do not cut and a backslash takes
// the next character whatever it is. Quotes and backslashes stay in the
// token: "ab 'c d' e" with the delimiter ' ' and the quote '\'' gives ab,
// 'c d' and e.
//
// The tokenizer keeps views of the text, the delimiters and the quotes,
// which must outlive it; it never allocates. StringTokenizerT works over any
// string or string view type (std::string, string16, StringPiece, ...).
#ifndef BASE_STRINGS_STRING_TOKENIZER_H_
#define BASE_STRINGS_STRING_TOKENIZER_H_

#include <stddef.h>

#include <string>
#include <type_traits>

#include "base/strings/string16.h"
#include "base/strings/string_piece.h"

namespace base {

template <typename Str>
class StringTokenizerT {
 public:
  using CharType = typename Str::value_type;
  using Piece = BasicStringPiece<CharType>;

  // `delimiters` is usually a literal: the tokenizer keeps a view of it.
  StringTokenizerT(const Str& string, Piece delimiters)
      : string_(string), delimiters_(delimiters) {}

  // The tokenizer keeps a view of the text: an owning temporary would be
  // gone before the first GetNext.
  StringTokenizerT(Str&& string, Piece delimiters) requires
      std::is_same_v<Str, std::basic_string<CharType>>
  = delete;

  StringTokenizerT(const StringTokenizerT&) = delete;
  StringTokenizerT& operator=(const StringTokenizerT&) = delete;

  // The characters that open and close quoted sections. The tokenizer
  // keeps a view of them too.
  void set_quote_chars(Piece quotes) { quotes_ = quotes; }

  // Moves to the next token; false once the text is used up.
  bool GetNext() {
    const CharType* const text = string_.data();
    const size_t size = string_.size();
    size_t i = next_;
    while (i < size && IsDelimiter(text[i]))
      ++i;
    if (i == size) {
      token_begin_ = token_end_ = next_ = size;
      return false;
    }
    token_begin_ = i;

    CharType open_quote = 0;
    bool in_quote = false;
    for (; i < size; ++i) {
      const CharType c = text[i];
      if (in_quote) {
        if (c == '\\') {
          // The escaped character belongs to the token, whatever it is.
          if (i + 1 < size)
            ++i;
        } else if (c == open_quote) {
          in_quote = false;
        }
      } else if (IsDelimiter(c)) {
        break;
      } else if (IsQuote(c)) {
        open_quote = c;
        in_quote = true;
      }
    }
    token_end_ = next_ = i;
    return true;
  }

  // Starts again from the beginning of the text.
  void Reset() { token_begin_ = token_end_ = next_ = 0; }

  // The current token, valid after GetNext returned true.
  Piece token_piece() const {
    return Piece(string_.data() + token_begin_, token_end_ - token_begin_);
  }
  std::basic_string<CharType> token() const {
    return std::basic_string<CharType>(string_.data() + token_begin_,
                                       token_end_ - token_begin_);
  }
  // The current token's bounds as offsets into the text.
  size_t token_begin() const { return token_begin_; }
  size_t token_end() const { return token_end_; }

 private:
  bool IsDelimiter(CharType c) const {
    return delimiters_.find(c) != Piece::npos;
  }
  bool IsQuote(CharType c) const { return quotes_.find(c) != Piece::npos; }

  Piece string_;
  Piece delimiters_;
  Piece quotes_;
  size_t next_ = 0;
  size_t token_begin_ = 0;
  size_t token_end_ = 0;
};

using StringTokenizer = StringTokenizerT<std::string>;
using String16Tokenizer = StringTokenizerT<string16>;

}  // namespace base

#endif  // BASE_STRINGS_STRING_TOKENIZER_H_
