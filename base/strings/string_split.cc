/*
 * Cuts text into pieces, either at any one character of a set or at a whole delimiter string, and
 * builds key-value pairs on top of the second kind. The public functions only choose the character
 * width and the output type for two templates. Both templates find the next cut, take the piece
 * before it as a view and hand it to one shared step that trims, filters and stores it. Text is
 * copied only when the output type is a string.
 */
#include "base/strings/string_split.h"

#include "base/strings/string_util.h"

namespace base {

namespace {

// Membership in kWhitespaceASCII and kWhitespaceUTF16, without building a
// set table for every piece.
inline bool IsTrimmed(char c) {
  // The range '\t' to '\r' is the five codes 9 to 13. Bytes of 0x80 and above fall outside it
  // whether char is signed or not, so UTF-8 sequences are not cut.
  return c == ' ' || (c >= '\t' && c <= '\r');
}
inline bool IsTrimmed(char16 c) {
  return IsUnicodeWhitespace(c);
}

template <typename Char>
BasicStringPiece<Char> TrimPiece(BasicStringPiece<Char> piece) {
  const Char* begin = piece.data();
  const Char* end = begin + piece.size();
  // Both loops stop when the ends meet, so a piece of nothing but whitespace becomes empty without
  // reading outside it.
  while (begin != end && IsTrimmed(*begin))
    ++begin;
  while (end != begin && IsTrimmed(end[-1]))
    --end;
  return BasicStringPiece<Char>(begin, static_cast<size_t>(end - begin));
}

// Trimming comes before the emptiness test, so with TRIM_WHITESPACE a piece of only blanks counts
// as empty and is dropped unless SPLIT_WANT_ALL is given. Output needs a constructor from pointer
// and length: a string copies the text, a view refers to it.
template <typename Output, typename Char>
void AddPiece(BasicStringPiece<Char> piece,
              WhitespaceHandling whitespace,
              SplitResult result_type,
              std::vector<Output>* result) {
  if (whitespace == TRIM_WHITESPACE)
    piece = TrimPiece(piece);
  if (result_type == SPLIT_WANT_ALL || !piece.empty())
    result->emplace_back(piece.data(), piece.size());
}

// The first separator at or after pos, npos when there is none. The 8-bit
// set of two or more is turned into its byte table once per split rather
// than once per piece.
template <typename Char>
class SeparatorFinder {
 public:
  // Keeps a view of the separators, whose text must outlive the finder.
  explicit SeparatorFinder(BasicStringPiece<Char> separators)
      : separators_(separators) {}
  size_t Find(BasicStringPiece<Char> input, size_t pos) const {
    return input.find_first_of(separators_, pos);
  }

 private:
  BasicStringPiece<Char> separators_;
};

template <>
class SeparatorFinder<char> {
 public:
  explicit SeparatorFinder(StringPiece separators) : separators_(separators) {
    for (char c : separators)
      table_[static_cast<unsigned char>(c)] = true;
  }
  size_t Find(StringPiece input, size_t pos) const {
    // The table brings nothing for so small a set: the view's search returns npos at once for no
    // separators and uses a single-character search for one.
    if (separators_.size() <= 1)
      return input.find_first_of(separators_, pos);
    for (size_t i = pos; i < input.size(); ++i) {
      if (table_[static_cast<unsigned char>(input[i])])
        return i;
    }
    return StringPiece::npos;
  }

 private:
  StringPiece separators_;
  // The initializer clears every flag, and the constructor then sets only those of the separators.
  bool table_[256] = {};
};

// Yields one piece more than the number of separators found, before filtering. With an empty
// separator set the whole input is the single piece.
template <typename Output, typename Char>
std::vector<Output> SplitStringT(BasicStringPiece<Char> input,
                                 BasicStringPiece<Char> separators,
                                 WhitespaceHandling whitespace,
                                 SplitResult result_type) {
  constexpr size_t npos = BasicStringPiece<Char>::npos;
  std::vector<Output> result;
  // Empty input gives no pieces at all, even with SPLIT_WANT_ALL.
  if (input.empty())
    return result;
  const SeparatorFinder<Char> finder(separators);
  size_t start = 0;
  // For "a,b," the cuts are at 1 and 3, so start goes 0, 2, 4. The search from 4 finds nothing and
  // the rest is empty, which gives "a", "b" and "".
  while (start != npos) {
    const size_t end = finder.Find(input, start);
    BasicStringPiece<Char> piece;
    if (end == npos) {
      piece = input.substr(start);
      start = npos;
    } else {
      piece = input.substr(start, end - start);
      // May equal the input size after a trailing separator. That is still a valid start, and the
      // next round takes the empty last piece from it.
      start = end + 1;
    }
    AddPiece(piece, whitespace, result_type, &result);
  }
  return result;
}

template <typename Output, typename Char>
std::vector<Output> SplitStringUsingSubstrT(BasicStringPiece<Char> input,
                                            BasicStringPiece<Char> delimiter,
                                            WhitespaceHandling whitespace,
                                            SplitResult result_type) {
  constexpr size_t npos = BasicStringPiece<Char>::npos;
  std::vector<Output> result;
  // An empty delimiter would be found at begin every time and begin would never advance, so the
  // loop below would not end. The whole input is returned instead, neither trimmed nor filtered.
  if (delimiter.empty()) {
    result.emplace_back(input.data(), input.size());
    return result;
  }
  // With "a::b" and "::", end is 1, begin moves to 3 and the last piece is "b". After that piece
  // end is npos and the step wraps begin, but the condition then ends the loop before begin is
  // used. Empty input passes through once and gives one empty piece, unlike SplitStringT.
  for (size_t begin = 0, end = 0; end != npos; begin = end + delimiter.size()) {
    end = input.find(delimiter, begin);
    const BasicStringPiece<Char> piece =
        end == npos ? input.substr(begin) : input.substr(begin, end - begin);
    AddPiece(piece, whitespace, result_type, &result);
  }
  return result;
}

}  // namespace

std::vector<std::string> SplitString(StringPiece input,
                                     StringPiece separators,
                                     WhitespaceHandling whitespace,
                                     SplitResult result_type) {
  return SplitStringT<std::string>(input, separators, whitespace, result_type);
}

std::vector<string16> SplitString(StringPiece16 input,
                                  StringPiece16 separators,
                                  WhitespaceHandling whitespace,
                                  SplitResult result_type) {
  return SplitStringT<string16>(input, separators, whitespace, result_type);
}

// The pieces point into the input's text, so that text must outlive the returned vector. The
// separators are needed only during the call.
std::vector<StringPiece> SplitStringPiece(StringPiece input,
                                          StringPiece separators,
                                          WhitespaceHandling whitespace,
                                          SplitResult result_type) {
  return SplitStringT<StringPiece>(input, separators, whitespace, result_type);
}

std::vector<StringPiece16> SplitStringPiece(StringPiece16 input,
                                            StringPiece16 separators,
                                            WhitespaceHandling whitespace,
                                            SplitResult result_type) {
  return SplitStringT<StringPiece16>(input, separators, whitespace,
                                     result_type);
}

std::vector<std::string> SplitStringUsingSubstr(StringPiece input,
                                                StringPiece delimiter,
                                                WhitespaceHandling whitespace,
                                                SplitResult result_type) {
  return SplitStringUsingSubstrT<std::string>(input, delimiter, whitespace,
                                              result_type);
}

std::vector<string16> SplitStringUsingSubstr(StringPiece16 input,
                                             StringPiece16 delimiter,
                                             WhitespaceHandling whitespace,
                                             SplitResult result_type) {
  return SplitStringUsingSubstrT<string16>(input, delimiter, whitespace,
                                           result_type);
}

// As with SplitStringPiece, the results are valid only while the input's text is.
std::vector<StringPiece> SplitStringPieceUsingSubstr(
    StringPiece input,
    StringPiece delimiter,
    WhitespaceHandling whitespace,
    SplitResult result_type) {
  return SplitStringUsingSubstrT<StringPiece>(input, delimiter, whitespace,
                                              result_type);
}

std::vector<StringPiece16> SplitStringPieceUsingSubstr(
    StringPiece16 input,
    StringPiece16 delimiter,
    WhitespaceHandling whitespace,
    SplitResult result_type) {
  return SplitStringUsingSubstrT<StringPiece16>(input, delimiter, whitespace,
                                                result_type);
}

// Returns false if any pair is malformed, but still processes the rest. With '=' and ';',
// "a=1;b;c=" gives ("a", "1"), ("", "") and ("c", ""), and returns false. An empty key, as in
// "=v", does not count as malformed.
bool SplitStringIntoKeyValuePairs(StringPiece input,
                                  char key_value_delimiter,
                                  char key_value_pair_delimiter,
                                  StringPairs* key_value_pairs) {
  // Happens before the input is read, so input must not be a view of a string held in this vector.
  key_value_pairs->clear();
  // Trimming applies to the pair as a whole. Blanks around the inner delimiter stay: "a = 1" gives
  // the key "a " and the value " 1".
  const std::vector<StringPiece> pairs = SplitStringPieceUsingSubstr(
      input, StringPiece(&key_value_pair_delimiter, 1), TRIM_WHITESPACE,
      SPLIT_WANT_NONEMPTY);
  key_value_pairs->reserve(pairs.size());

  bool success = true;
  for (const StringPiece& pair : pairs) {
    // Every piece gets an entry, so that a caller sees the bad ones in
    // their place.
    key_value_pairs->emplace_back();
    const size_t end_key_pos = pair.find(key_value_delimiter);
    if (end_key_pos == StringPiece::npos) {
      success = false;
      continue;
    }
    key_value_pairs->back().first = pair.substr(0, end_key_pos).as_string();
    // Starts at the delimiter itself, so the search below skips a whole run of them: "k==v" gives
    // the value "v". If only delimiters remain, the key is kept and the value stays empty.
    const StringPiece remains = pair.substr(end_key_pos);
    const size_t begin_value_pos =
        remains.find_first_not_of(key_value_delimiter);
    if (begin_value_pos == StringPiece::npos) {
      success = false;
      continue;
    }
    key_value_pairs->back().second =
        remains.substr(begin_value_pos).as_string();
  }
  return success;
}

}  // namespace base
