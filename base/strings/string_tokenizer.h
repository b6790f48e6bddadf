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
// Options change what is yielded: RETURN_DELIMS yields each delimiter as a
// token of its own (token_is_delim() tells them apart), RETURN_EMPTY_TOKENS
// yields the empty tokens between delimiters and at either end: "a,,b"
// gives a, "", b, and "a," gives a, "".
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

  enum {
    // Each delimiter is a token of its own.
    RETURN_DELIMS = 1 << 0,
    // Empty tokens are not skipped.
    RETURN_EMPTY_TOKENS = 1 << 1,
  };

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

  // A combination of RETURN_DELIMS and RETURN_EMPTY_TOKENS.
  void set_options(int options) { options_ = options; }

  // Moves to the next token; false once the text is used up.
  bool GetNext() {
    // The plain mode skips every run of delimiters in one step.
    if (quotes_.empty() && options_ == 0)
      return QuickGetNext();
    return FullGetNext();
  }

  // Starts again from the beginning of the text.
  void Reset() {
    token_begin_ = token_end_ = next_ = 0;
    token_is_delim_ = at_delim_ = after_delim_ = false;
  }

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
  // Whether the current token is a delimiter (with RETURN_DELIMS).
  bool token_is_delim() const { return token_is_delim_; }

 private:
  bool QuickGetNext() {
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
    while (i < size && !IsDelimiter(text[i]))
      ++i;
    token_end_ = next_ = i;
    return true;
  }

  bool FullGetNext() {
    const size_t size = string_.size();
    while (true) {
      if (at_delim_) {
        // The previous token ended at the delimiter at next_.
        at_delim_ = false;
        after_delim_ = true;
        if (options_ & RETURN_DELIMS) {
          SetToken(next_, next_ + 1, /*is_delim=*/true);
          ++next_;
          return true;
        }
        ++next_;
        continue;
      }
      if (next_ == size) {
        // The empty token after a final delimiter.
        if ((options_ & RETURN_EMPTY_TOKENS) && after_delim_) {
          after_delim_ = false;
          SetToken(size, size, /*is_delim=*/false);
          return true;
        }
        token_begin_ = token_end_ = size;
        token_is_delim_ = false;
        return false;
      }
      const size_t begin = next_;
      next_ = ScanToken(begin);
      after_delim_ = false;
      at_delim_ = next_ < size;
      if (begin == next_ && !(options_ & RETURN_EMPTY_TOKENS))
        continue;
      SetToken(begin, next_, /*is_delim=*/false);
      return true;
    }
  }

  // The end of the token that starts at `i`: the next delimiter outside
  // quotes, or the end of the text.
  size_t ScanToken(size_t i) const {
    const CharType* const text = string_.data();
    const size_t size = string_.size();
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
    return i;
  }

  void SetToken(size_t begin, size_t end, bool is_delim) {
    token_begin_ = begin;
    token_end_ = end;
    token_is_delim_ = is_delim;
  }

  bool IsDelimiter(CharType c) const {
    return delimiters_.find(c) != Piece::npos;
  }
  bool IsQuote(CharType c) const { return quotes_.find(c) != Piece::npos; }

  Piece string_;
  Piece delimiters_;
  Piece quotes_;
  int options_ = 0;
  size_t next_ = 0;
  size_t token_begin_ = 0;
  size_t token_end_ = 0;
  bool token_is_delim_ = false;
  // Full mode: the last token stopped at a delimiter not yet consumed.
  bool at_delim_ = false;
  // Full mode: the last thing consumed was a delimiter.
  bool after_delim_ = false;
};

using StringTokenizer = StringTokenizerT<std::string>;
using String16Tokenizer = StringTokenizerT<string16>;

}  // namespace base

#endif  // BASE_STRINGS_STRING_TOKENIZER_H_
