/*
 * Implements text operations once as templates over the unit type, with thin 8-bit, 16-bit and
 * sometimes wide overloads after them that pick the instantiation. Case-insensitive work
 * lower-cases one unit at a time through a shared helper, so no temporary strings are built for
 * comparing. Replacing and removing both run through one routine that is given a matcher, and
 * removal is simply replacement with empty text. The calls keep no changing state between them:
 * results go to a new string, to the caller's output, or into a view that lives only as long as
 * the input's storage.
 */
#include "base/strings/string_util.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <type_traits>

#include "base/strings/utf8_decode_internal.h"
#include "base/strings/utf_string_conversion_utils.h"
#include "base/strings/utf_string_conversions.h"

namespace base {

namespace strings {

// Returns what vsnprintf returns: the length the full text would have, without the terminator, or
// a negative value on error. A result of at least size therefore means the text was cut off.
int snprintf(char* buffer, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // The leading :: reaches the C library's function in the global namespace. The argument list is
  // spent after this call, and va_end must run before the function returns.
  int result = ::vsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  return result;
}

}  // namespace strings

namespace {

// Adds the fixed distance of 32 between the two ASCII cases: 'A' (65) becomes 'a' (97). Units
// outside 'A'..'Z' come back unchanged, so the bytes of multi-byte UTF-8 characters pass through
// intact. The sum is computed as int, hence the cast back.
template <typename Char>
constexpr Char ToLowerASCIIChar(Char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c + ('a' - 'A')) : c;
}

template <typename Char>
constexpr Char ToUpperASCIIChar(Char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<Char>(c - ('a' - 'A')) : c;
}

// Map is a template argument rather than a runtime pointer, so each case mapping gets its own
// instantiation. The mapping is one unit to one unit, which is why the result's length always
// equals the input's.
template <typename Char, Char (*Map)(Char)>
std::basic_string<Char> MapASCII(BasicStringPiece<Char> str) {
  // One exact allocation, then an in-place pass the compiler can vectorise.
  std::basic_string<Char> result(str.data(), str.size());
  for (Char& c : result)
    c = Map(c);
  return result;
}

// Folding to lower case rather than upper matters for the order of the punctuation between 'Z' and
// 'a': '_' (0x5F) sorts before "A", which is compared as 'a' (0x61).
template <typename Char>
int DoCompareCaseInsensitiveASCII(BasicStringPiece<Char> a,
                                  BasicStringPiece<Char> b) {
  // Char's own signedness decides the order: signed bytes, unsigned units.
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const Char lower_a = ToLowerASCIIChar(a.data()[i]);
    const Char lower_b = ToLowerASCIIChar(b.data()[i]);
    if (lower_a < lower_b)
      return -1;
    if (lower_a > lower_b)
      return 1;
  }
  // The shared part is equal here, so length decides: "ab" against "ABC" gives -1, and two empty
  // texts give 0.
  if (a.size() == b.size())
    return 0;
  return a.size() < b.size() ? -1 : 1;
}

template <typename Char>
bool DoEqualsCaseInsensitiveASCII(BasicStringPiece<Char> a,
                                  BasicStringPiece<Char> b) {
  // Folding never changes a length, so texts of different sizes can't match. The check also keeps
  // the loop's index inside b.
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLowerASCIIChar(a.data()[i]) != ToLowerASCIIChar(b.data()[i]))
      return false;
  }
  return true;
}

// Only str is folded. An upper-case letter in lowercase_ascii can therefore never match: "abc"
// against the pattern "Abc" gives false.
template <typename Char>
bool DoLowerCaseEqualsASCII(BasicStringPiece<Char> str,
                            StringPiece lowercase_ascii) {
  if (str.size() != lowercase_ascii.size())
    return false;
  for (size_t i = 0; i < str.size(); ++i) {
    // Both sides are widened as unsigned values. Without the inner cast a byte such as 0xE9 in a
    // signed char would widen to 0xFFFFFFE9 and differ from the same byte on the right, which
    // widens to 0xE9.
    if (static_cast<uint32_t>(static_cast<std::make_unsigned_t<Char>>(
            ToLowerASCIIChar(str.data()[i]))) !=
        static_cast<unsigned char>(lowercase_ascii.data()[i]))
      return false;
  }
  return true;
}

template <typename Char>
bool DoStartsWith(BasicStringPiece<Char> str,
                  BasicStringPiece<Char> search,
                  CompareCase case_sensitivity) {
  // Must come before the substr call, so that source has exactly as many units as search and the
  // comparison covers the whole of it.
  if (search.size() > str.size())
    return false;
  BasicStringPiece<Char> source = str.substr(0, search.size());
  switch (case_sensitivity) {
    case CompareCase::SENSITIVE:
      return source == search;
    case CompareCase::INSENSITIVE_ASCII:
      return DoEqualsCaseInsensitiveASCII(source, search);
  }
  return false;
}

template <typename Char>
bool DoEndsWith(BasicStringPiece<Char> str,
                BasicStringPiece<Char> search,
                CompareCase case_sensitivity) {
  // Guards the subtraction below, which would wrap around for a search text longer than str. For
  // "file.TXT" and ".txt" the tail starts at 8 - 4 = 4 and is ".TXT".
  if (search.size() > str.size())
    return false;
  BasicStringPiece<Char> source =
      str.substr(str.size() - search.size(), search.size());
  switch (case_sensitivity) {
    case CompareCase::SENSITIVE:
      return source == search;
    case CompareCase::INSENSITIVE_ASCII:
      return DoEqualsCaseInsensitiveASCII(source, search);
  }
  return false;
}

// Finds the first and last units to keep, then copies that inclusive range. For "  ab " with
// spaces trimmed at both ends the positions are 2 and 3, two units are copied, and both ends are
// reported as trimmed.
template <typename Char>
TrimPositions TrimStringT(BasicStringPiece<Char> input,
                          BasicStringPiece<Char> trim_chars,
                          TrimPositions positions,
                          std::basic_string<Char>* output) {
  constexpr size_t npos = BasicStringPiece<Char>::npos;
  // Wraps to the largest value for an empty input; the empty check below returns before it is used
  // as a position.
  const size_t last_char = input.size() - 1;
  const size_t first_good_char =
      (positions & TRIM_LEADING) ? input.find_first_not_of(trim_chars) : 0;
  const size_t last_good_char = (positions & TRIM_TRAILING)
                                    ? input.find_last_not_of(trim_chars)
                                    : last_char;
  // A search gives npos when the input holds nothing but trim units. No end can then be told apart
  // from the other, so the requested positions are returned as they are.
  if (input.empty() || first_good_char == npos || last_good_char == npos) {
    output->clear();
    return input.empty() ? TRIM_NONE : positions;
  }
  output->assign(input.data() + first_good_char,
                 last_good_char - first_good_char + 1);
  // Reports what was really removed, not what was asked for: an end counts only when its kept
  // position differs from the input's own end. An end that wasn't requested keeps its original
  // position and so is never reported.
  return static_cast<TrimPositions>(
      (first_good_char == 0 ? TRIM_NONE : TRIM_LEADING) |
      (last_good_char == last_char ? TRIM_NONE : TRIM_TRAILING));
}

template <typename Char>
BasicStringPiece<Char> TrimStringPieceT(BasicStringPiece<Char> input,
                                        BasicStringPiece<Char> trim_chars,
                                        TrimPositions positions) {
  const size_t begin =
      (positions & TRIM_LEADING) ? input.find_first_not_of(trim_chars) : 0;
  // npos + 1 wraps to 0: an input made only of trim units gives an empty
  // view.
  const size_t end = (positions & TRIM_TRAILING)
                         ? input.find_last_not_of(trim_chars) + 1
                         : input.size();
  return input.substr(begin, end - begin);
}

inline bool IsWhitespace(char16 c) {
  return IsUnicodeWhitespace(c);
}
// Bytes are taken as signed values, so only the ASCII whitespace counts.
inline bool IsWhitespace(char c) {
  return IsUnicodeWhitespace(static_cast<uint32_t>(static_cast<int>(c)));
}

// Writes into a buffer as long as the input, which is enough because each input unit adds at most
// one output unit. With line-break trimming, "a \n b" becomes "ab"; without it, "a b".
template <typename Char>
std::basic_string<Char> CollapseWhitespaceT(
    BasicStringPiece<Char> text,
    bool trim_sequences_with_line_breaks) {
  std::basic_string<Char> result;
  result.resize(text.size());
  // Starting "in whitespace" and "already trimmed" drops leading whitespace.
  bool in_whitespace = true;
  bool already_trimmed = true;
  size_t chars_written = 0;
  for (Char c : text) {
    if (IsWhitespace(c)) {
      // Only the first whitespace unit of a run writes a space, whichever whitespace it was; the
      // later ones find in_whitespace already set.
      if (!in_whitespace) {
        in_whitespace = true;
        result[chars_written++] = ' ';
      }
      // Takes back the space this run has written. This has to follow the block above, since the
      // line break may itself be the unit that began the run. Setting already_trimmed keeps a
      // second line break in the same run, as in "\r\n", from removing a real character.
      if (trim_sequences_with_line_breaks && !already_trimmed &&
          (c == '\n' || c == '\r')) {
        already_trimmed = true;
        --chars_written;
      }
    } else {
      in_whitespace = false;
      already_trimmed = false;
      result[chars_written++] = c;
    }
  }
  // A run that reaches the end of the text has left one space behind, unless a line break already
  // removed it. For text that is empty or all whitespace already_trimmed is still true, so the
  // count stays at 0 instead of wrapping.
  if (in_whitespace && !already_trimmed)
    --chars_written;
  result.resize(chars_written);
  return result;
}

// Masks of the bits above the low seven, repeated over a 64-bit word.
template <size_t kUnitSize>
constexpr uint64_t NonASCIIWordMask() {
  if constexpr (kUnitSize == 1)
    return 0x8080808080808080ull;
  else if constexpr (kUnitSize == 2)
    return 0xFF80FF80FF80FF80ull;
  else
    return 0xFFFFFF80FFFFFF80ull;
}

// Collects the bits of many units with OR and tests them against the mask afterwards, since a high
// bit once set stays set. It goes unit by unit up to an 8-byte boundary, then in batches of 16
// words, then by single words, then through the remaining units.
template <typename Char>
bool DoIsStringASCII(const Char* characters, size_t length) {
  using Unit = std::make_unsigned_t<Char>;
  constexpr uint64_t kWordMask = NonASCIIWordMask<sizeof(Char)>();
  // The narrowing keeps the lowest unit of the pattern: 0x80 for one-byte units and 0xFF80 for
  // two-byte units.
  constexpr uint64_t kUnitMask = static_cast<Unit>(kWordMask);
  constexpr size_t kUnitsPerWord = sizeof(uint64_t) / sizeof(Char);
  constexpr size_t kWordsPerBatch = 16;
  constexpr size_t kUnitsPerBatch = kUnitsPerWord * kWordsPerBatch;

  const Char* end = characters + length;
  uint64_t unit_bits = 0;
  while (characters < end &&
         reinterpret_cast<uintptr_t>(characters) % sizeof(uint64_t) != 0) {
    // The cast to the unsigned type stops a negative char from spreading its sign bit over the
    // whole 64-bit accumulator.
    unit_bits |= static_cast<Unit>(*characters++);
  }
  if (unit_bits & kUnitMask)
    return false;

  // Words are read with memcpy so that a text whose units are not aligned
  // to their own size still reads correctly; for aligned data it is a plain
  // load.
  uint64_t word_bits = 0;
  // Testing once per batch bounds the extra work after a non-ASCII unit to 128 bytes. Comparing
  // the remaining length, rather than advancing the pointer first, avoids forming a pointer beyond
  // the end.
  while (static_cast<size_t>(end - characters) >= kUnitsPerBatch) {
    for (size_t i = 0; i < kWordsPerBatch; ++i) {
      uint64_t word;
      memcpy(&word, characters + i * kUnitsPerWord, sizeof(word));
      word_bits |= word;
    }
    if (word_bits & kWordMask)
      return false;
    characters += kUnitsPerBatch;
  }
  while (static_cast<size_t>(end - characters) >= kUnitsPerWord) {
    uint64_t word;
    memcpy(&word, characters, sizeof(word));
    word_bits |= word;
    characters += kUnitsPerWord;
  }
  while (characters < end)
    unit_bits |= static_cast<Unit>(*characters++);
  // word_bits and unit_bits need their own masks: unit_bits holds single units in its low bits,
  // while word_bits holds units in every position of the word. An empty text leaves both at 0 and
  // counts as ASCII.
  return !((word_bits & kWordMask) | (unit_bits & kUnitMask));
}

// The decoder yields a code point and the number of bytes to step over; the Validator chosen by
// the caller decides whether that code point is acceptable. An empty text is valid.
template <bool (*Validator)(uint32_t)>
bool DoIsStringUTF8(StringPiece str) {
  const uint8_t* src = reinterpret_cast<const uint8_t*>(str.data());
  const size_t length = str.size();
  size_t i = 0;
  while (i < length) {
    // Skip ASCII a word at a time: most text that is checked is mostly ASCII.
    while (length - i >= 8) {
      uint64_t word;
      memcpy(&word, src + i, sizeof(word));
      // One byte with its top bit set ends the word steps. The ASCII bytes before it are then
      // passed singly by the test below, and word steps are tried again from each new position.
      if (word & 0x8080808080808080ull)
        break;
      i += 8;
    }
    if (i == length)
      break;
    if (src[i] < 0x80) {
      ++i;
      continue;
    }
    const internal::UTF8Step step = internal::DecodeUTF8(src, length, i);
    if (!Validator(step.code_point))
      return false;
    i += step.length;
  }
  return true;
}

// Works for vectors and initializer lists alike, since it needs only std::empty, std::size and
// iteration. Empty elements still get their separators: {"a", "", "b"} joined with "," gives
// "a,,b".
template <typename String>
String JoinStringT(const auto& parts,
                   BasicStringPiece<typename String::value_type> separator) {
  String result;
  // Has to come before the size computation, where std::size(parts) - 1 would wrap for an empty
  // list.
  if (std::empty(parts))
    return result;
  size_t total_size = separator.size() * (std::size(parts) - 1);
  for (const auto& part : parts)
    total_size += part.size();
  result.reserve(total_size);
  bool first = true;
  for (const auto& part : parts) {
    if (!first)
      result.append(separator.data(), separator.size());
    first = false;
    result.append(part.data(), part.size());
  }
  return result;
}

// Copies and measures in one walk over src. For "hello" and a dst_size of 3 it writes 'h', 'e',
// 'l', replaces the 'l' by the terminator to leave "he", and returns 5. src must be terminated
// even when it doesn't fit, because it is read to its end.
template <typename Char>
size_t lcpyT(Char* dst, const Char* src, size_t dst_size) {
  for (size_t i = 0; i < dst_size; ++i) {
    if ((dst[i] = src[i]) == 0)
      return i;
  }
  // With a dst_size of 0 nothing is written, so dst isn't touched and the call only measures src.
  if (dst_size != 0)
    dst[dst_size - 1] = 0;
  // The count can resume at dst_size because the loop above found no terminator in the units
  // before it.
  size_t length = dst_size;
  while (src[length])
    ++length;
  return length;
}

enum class ReplaceType { REPLACE_ALL, REPLACE_FIRST };

// Matchers for DoReplaceMatchesAfterOffset: a match size and the first match
// at or after a position, npos when there is none.
template <typename Char>
struct SubstringMatcher {
  // Only a view is held, so the search text must outlive the matcher and stay unchanged while the
  // replacement runs.
  BasicStringPiece<Char> find_this;

  size_t MatchSize() const { return find_this.size(); }
  size_t Find(const std::basic_string<Char>& input, size_t pos) const {
    return BasicStringPiece<Char>(input).find(find_this, pos);
  }
};

// Treats the view as a set: a match is a single unit equal to any member, so the match size is 1
// however many members there are. An empty set matches nothing.
template <typename Char>
struct CharacterMatcher {
  BasicStringPiece<Char> find_any_of_these;

  size_t MatchSize() const { return 1; }
  size_t Find(const std::basic_string<Char>& input, size_t pos) const {
    return BasicStringPiece<Char>(input).find_first_of(find_any_of_these, pos);
  }
};

// The 8-bit set is turned into its byte table once, not once per match.
template <>
struct CharacterMatcher<char> {
  explicit CharacterMatcher(StringPiece set) : set_(set) {
    for (char c : set)
      table_[static_cast<unsigned char>(c)] = true;
  }

  size_t MatchSize() const { return 1; }
  size_t Find(const std::string& input, size_t pos) const {
    // A one-byte set needs no table and uses the string's own single-character search. The table
    // lookup below indexes by unsigned char, because a negative char would point before the table.
    if (set_.size() == 1)
      return input.find(set_[0], pos);
    for (size_t i = pos; i < input.size(); ++i) {
      if (table_[static_cast<unsigned char>(input[i])])
        return i;
    }
    return std::string::npos;
  }

 private:
  StringPiece set_;
  bool table_[256] = {};
};

// Replaces the matches at or after initial_offset in linear time: when the
// string grows, the matches are counted first so that the string is resized
// (or reallocated) once to its final length; then one pass moves each run
// of unmatched text to its final place. Returns whether anything matched.
template <typename Char, typename Matcher>
bool DoReplaceMatchesAfterOffset(std::basic_string<Char>* str,
                                 size_t initial_offset,
                                 const Matcher& matcher,
                                 BasicStringPiece<Char> replace_with,
                                 ReplaceType replace_type) {
  using Traits = std::char_traits<Char>;
  // A start offset beyond the text, an empty search text and a missing match all leave the string
  // as it was. Once past those checks there is at least one match, which the loops below rely on.
  constexpr size_t npos = std::basic_string<Char>::npos;

  const size_t find_length = matcher.MatchSize();
  if (!find_length)
    return false;
  size_t first_match = matcher.Find(*str, initial_offset);
  if (first_match == npos)
    return false;

  const size_t replace_length = replace_with.size();
  if (replace_type == ReplaceType::REPLACE_FIRST) {
    str->replace(first_match, find_length, replace_with.data(), replace_length);
    return true;
  }

  // Equal lengths need no movement, so each match is overwritten where it stands. The next search
  // starts after the replacement, so replacement text is never matched again.
  if (find_length == replace_length) {
    Char* buffer = str->data();
    for (size_t offset = first_match; offset != npos;
         offset = matcher.Find(*str, offset + replace_length)) {
      Traits::copy(buffer + offset, replace_with.data(), replace_length);
    }
    return true;
  }

  size_t str_length = str->size();
  // Stays 0 when the string shrinks. When it grows, this is the total extra length: "aXbXc" with
  // "X" replaced by "YY" has two matches of one extra unit each, giving 2 and a final length of 7.
  size_t expansion = 0;
  if (replace_length > find_length) {
    const size_t expansion_per_match = replace_length - find_length;
    size_t num_matches = 0;
    for (size_t match = first_match; match != npos;
         match = matcher.Find(*str, match + find_length)) {
      expansion += expansion_per_match;
      ++num_matches;
    }
    const size_t final_length = str_length + expansion;

    if (str->capacity() < final_length) {
      // Growing in place would reallocate anyway: build the result in a
      // fresh buffer of the final size from the old text instead.
      std::basic_string<Char> src;
      // The old text moves to src and str becomes empty. first_match is still valid because it is
      // a position, not a pointer, and the first append also carries over everything before the
      // search offset.
      str->swap(src);
      str->reserve(final_length);
      size_t pos = 0;
      for (size_t match = first_match;; match = matcher.Find(src, pos)) {
        str->append(src, pos, match - pos);
        str->append(replace_with.data(), replace_length);
        pos = match + find_length;
        // The counted matches are all there are; no final search.
        if (!--num_matches)
          break;
      }
      str->append(src, pos, str_length - pos);
      return true;
    }

    // Move the text after the first match to the end of the string, where
    // it will finally sit; the pass below then reads from there.
    const size_t shift_src = first_match + find_length;
    const size_t shift_dst = shift_src + expansion;
    str->resize(final_length);
    // The source and destination ranges may overlap, so this needs move rather than copy. In
    // "aXbXc" it takes "bXc" from position 2 to position 4. It must follow the resize, which makes
    // the room.
    Traits::move(str->data() + shift_dst, str->data() + shift_src,
                 str_length - shift_src);
    str_length = final_length;
  }

  // write_offset never passes read_offset, so every search reads text that
  // is still unchanged.
  Char* buffer = str->data();
  size_t write_offset = first_match;
  // Starts at the first match as seen in the shifted text, so that adding find_length lands on the
  // moved tail. In the "aXbXc" example it is 1 + 2 = 3, and the first step brings it to 4, where
  // "bXc" now starts.
  size_t read_offset = first_match + expansion;
  // Each turn writes one replacement and then moves the unmatched run up to the next match. When
  // growing, the gap between the two offsets shrinks by the extra length of each match and reaches
  // 0 at the end; when shrinking it widens, as in removing "--" from "a--b--", which leaves "ab".
  do {
    if (replace_length) {
      Traits::copy(buffer + write_offset, replace_with.data(), replace_length);
      write_offset += replace_length;
    }
    read_offset += find_length;
    // The min turns npos into the end of the text, so the last unmatched run is moved like the
    // others and the loop then stops.
    const size_t match = std::min(matcher.Find(*str, read_offset), str_length);
    const size_t length = match - read_offset;
    if (length) {
      Traits::move(buffer + write_offset, buffer + read_offset, length);
      write_offset += length;
      read_offset += length;
    }
  } while (read_offset < str_length);
  // Cuts off the leftover tail after shrinking. After growing, write_offset already equals the
  // final length and this changes nothing.
  str->resize(write_offset);
  return true;
}

template <typename Char>
bool ReplaceCharsT(BasicStringPiece<Char> input,
                   BasicStringPiece<Char> replace_chars,
                   BasicStringPiece<Char> replace_with,
                   std::basic_string<Char>* output) {
  // assign() copes with input viewing *output.
  output->assign(input.data(), input.size());
  return DoReplaceMatchesAfterOffset(output, 0,
                                     CharacterMatcher<Char>{replace_chars},
                                     replace_with, ReplaceType::REPLACE_ALL);
}

// Makes one left-to-right pass and never rescans inserted text, so a '$' inside a substitution is
// copied literally. Just one digit is read: "$10" expands the first element and then adds a '0'.
template <typename Char>
std::basic_string<Char> DoReplaceStringPlaceholders(
    BasicStringPiece<Char> format_string,
    const std::vector<std::basic_string<Char>>& subst,
    std::vector<size_t>* offsets) {
  struct ReplacementOffset {
    size_t parameter;
    size_t offset;
  };

  size_t substitutions_size = 0;
  for (const auto& s : subst)
    substitutions_size += s.size();
  std::basic_string<Char> formatted;
  // This is room for each element used once; a format that repeats a placeholder may need more,
  // and the string then grows by itself.
  formatted.reserve(format_string.size() + substitutions_size);

  std::vector<ReplacementOffset> r_offsets;
  const Char* const end = format_string.end();
  for (const Char* i = format_string.begin(); i != end; ++i) {
    if (*i != '$') {
      formatted.push_back(*i);
      continue;
    }
    // A lone '$' at the very end of the format produces nothing.
    if (i + 1 == end)
      break;
    ++i;
    if (*i == '$') {
      // A run of n dollar signs gives n - 1: the first was the escape.
      while (i != end && *i == '$') {
        formatted.push_back('$');
        ++i;
      }
      // The inner loop stops one past the run, and the outer loop will advance again, so this
      // steps back to keep the next unit from being skipped. "$$1" therefore gives a literal "$1".
      --i;
      continue;
    }
    if (*i < '1' || *i > '9')
      continue;
    const size_t index = static_cast<size_t>(*i - '1');
    if (offsets) {
      const ReplacementOffset r_offset{index, formatted.size()};
      // upper_bound places the new entry after those with the same number. Since output positions
      // only increase during the pass, repeated placeholders stay in position order. For "$2 $1"
      // with "a" and "b" the output is "b a" and the offsets come out as 2, 0.
      r_offsets.insert(
          std::upper_bound(
              r_offsets.begin(), r_offsets.end(), r_offset,
              [](const ReplacementOffset& a, const ReplacementOffset& b) {
                return a.parameter < b.parameter;
              }),
          r_offset);
    }
    // A placeholder without an element adds no text, but its position has already been recorded
    // above.
    if (index < subst.size())
      formatted.append(subst[index]);
  }
  if (offsets) {
    // Appends to the caller's vector without clearing it, so earlier entries are kept.
    for (const auto& r_offset : r_offsets)
      offsets->push_back(r_offset.offset);
  }
  return formatted;
}
}  // namespace

// CollapseWhitespace relies on this switch while the trimming functions use the arrays in the
// header. A code point added to one has to be added to the other, or the two groups will disagree
// on what whitespace is.
bool IsUnicodeWhitespace(uint32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2000:
    case 0x2001:
    case 0x2002:
    case 0x2003:
    case 0x2004:
    case 0x2005:
    case 0x2006:
    case 0x2007:
    case 0x2008:
    case 0x2009:
    case 0x200A:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return false;
  }
}

std::string ToLowerASCII(StringPiece str) {
  return MapASCII<char, ToLowerASCIIChar<char>>(str);
}

string16 ToLowerASCII(StringPiece16 str) {
  return MapASCII<char16, ToLowerASCIIChar<char16>>(str);
}

std::string ToUpperASCII(StringPiece str) {
  return MapASCII<char, ToUpperASCIIChar<char>>(str);
}

string16 ToUpperASCII(StringPiece16 str) {
  return MapASCII<char16, ToUpperASCIIChar<char16>>(str);
}

int CompareCaseInsensitiveASCII(StringPiece a, StringPiece b) {
  return DoCompareCaseInsensitiveASCII(a, b);
}

int CompareCaseInsensitiveASCII(StringPiece16 a, StringPiece16 b) {
  return DoCompareCaseInsensitiveASCII(a, b);
}

bool EqualsCaseInsensitiveASCII(StringPiece a, StringPiece b) {
  return DoEqualsCaseInsensitiveASCII(a, b);
}

bool EqualsCaseInsensitiveASCII(StringPiece16 a, StringPiece16 b) {
  return DoEqualsCaseInsensitiveASCII(a, b);
}

bool LowerCaseEqualsASCII(StringPiece str, StringPiece lowercase_ascii) {
  return DoLowerCaseEqualsASCII(str, lowercase_ascii);
}

bool LowerCaseEqualsASCII(StringPiece16 str, StringPiece lowercase_ascii) {
  return DoLowerCaseEqualsASCII(str, lowercase_ascii);
}

bool EqualsASCII(StringPiece16 str, StringPiece ascii) {
  if (str.size() != ascii.size())
    return false;
  for (size_t i = 0; i < str.size(); ++i) {
    // The byte is widened as unsigned, so 0xE9 equals the unit 0x00E9 and isn't sign-extended
    // first.
    if (str.data()[i] != static_cast<unsigned char>(ascii.data()[i]))
      return false;
  }
  return true;
}

bool StartsWith(StringPiece str,
                StringPiece search_for,
                CompareCase case_sensitivity) {
  return DoStartsWith(str, search_for, case_sensitivity);
}

bool StartsWith(StringPiece16 str,
                StringPiece16 search_for,
                CompareCase case_sensitivity) {
  return DoStartsWith(str, search_for, case_sensitivity);
}

bool EndsWith(StringPiece str,
              StringPiece search_for,
              CompareCase case_sensitivity) {
  return DoEndsWith(str, search_for, case_sensitivity);
}

bool EndsWith(StringPiece16 str,
              StringPiece16 search_for,
              CompareCase case_sensitivity) {
  return DoEndsWith(str, search_for, case_sensitivity);
}

// Output is written even when nothing was trimmed; it then holds a full copy of input and the
// result is false.
bool TrimString(StringPiece input,
                StringPiece trim_chars,
                std::string* output) {
  return TrimStringT(input, trim_chars, TRIM_ALL, output) != TRIM_NONE;
}

bool TrimString(StringPiece16 input,
                StringPiece16 trim_chars,
                string16* output) {
  return TrimStringT(input, trim_chars, TRIM_ALL, output) != TRIM_NONE;
}

StringPiece TrimString(StringPiece input,
                       StringPiece trim_chars,
                       TrimPositions positions) {
  return TrimStringPieceT(input, trim_chars, positions);
}

StringPiece16 TrimString(StringPiece16 input,
                         StringPiece16 trim_chars,
                         TrimPositions positions) {
  return TrimStringPieceT(input, trim_chars, positions);
}

TrimPositions TrimWhitespace(StringPiece16 input,
                             TrimPositions positions,
                             string16* output) {
  return TrimStringT(input, StringPiece16(kWhitespaceUTF16), positions, output);
}

StringPiece16 TrimWhitespace(StringPiece16 input, TrimPositions positions) {
  return TrimStringPieceT(input, StringPiece16(kWhitespaceUTF16), positions);
}

TrimPositions TrimWhitespaceASCII(StringPiece input,
                                  TrimPositions positions,
                                  std::string* output) {
  return TrimStringT(input, StringPiece(kWhitespaceASCII), positions, output);
}

StringPiece TrimWhitespaceASCII(StringPiece input, TrimPositions positions) {
  return TrimStringPieceT(input, StringPiece(kWhitespaceASCII), positions);
}

string16 CollapseWhitespace(StringPiece16 text,
                            bool trim_sequences_with_line_breaks) {
  return CollapseWhitespaceT(text, trim_sequences_with_line_breaks);
}

std::string CollapseWhitespaceASCII(StringPiece text,
                                    bool trim_sequences_with_line_breaks) {
  return CollapseWhitespaceT(text, trim_sequences_with_line_breaks);
}

// Looks for a counterexample instead of testing each unit in turn. With an empty characters set,
// only an empty input passes.
bool ContainsOnlyChars(StringPiece input, StringPiece characters) {
  return input.find_first_not_of(characters) == StringPiece::npos;
}

bool ContainsOnlyChars(StringPiece16 input, StringPiece16 characters) {
  return input.find_first_not_of(characters) == StringPiece16::npos;
}

bool IsStringASCII(StringPiece str) {
  return DoIsStringASCII(str.data(), str.size());
}

bool IsStringASCII(StringPiece16 str) {
  return DoIsStringASCII(str.data(), str.size());
}

bool IsStringASCII(std::wstring_view str) {
  return DoIsStringASCII(str.data(), str.size());
}

bool IsStringUTF8(StringPiece str) {
  return DoIsStringUTF8<IsValidCharacter>(str);
}

bool IsStringUTF8AllowingNoncharacters(StringPiece str) {
  return DoIsStringUTF8<IsValidCodepoint>(str);
}

void TruncateUTF8ToByteSize(const std::string& input,
                            size_t byte_size,
                            std::string* output) {
  if (byte_size > input.size()) {
    *output = input;
    return;
  }
  // Walk back from the last byte inside the budget to the start of the
  // last character that ends inside it.
  const uint8_t* src = reinterpret_cast<const uint8_t*>(input.data());
  for (size_t start = byte_size; start-- > 0;) {
    size_t next = start;
    // The decoder is given byte_size as the end of the text, not the real length, so a character
    // that crosses the budget can't be completed. With "a" followed by the two-byte U+00E9 and a
    // budget of 2, the try at position 1 fails, the one at 0 succeeds with next = 1, and the
    // output is "a".
    const uint32_t code_point = internal::DecodeUTF8(src, byte_size, &next);
    if (IsValidCharacter(code_point) && IsValidCodepoint(code_point)) {
      output->assign(input, 0, next);
      return;
    }
  }
  // Reached when the budget is 0 or when no valid character is found inside it.
  output->clear();
}

std::string JoinString(const std::vector<std::string>& parts,
                       StringPiece separator) {
  return JoinStringT<std::string>(parts, separator);
}

string16 JoinString(const std::vector<string16>& parts,
                    StringPiece16 separator) {
  return JoinStringT<string16>(parts, separator);
}

std::string JoinString(const std::vector<StringPiece>& parts,
                       StringPiece separator) {
  return JoinStringT<std::string>(parts, separator);
}

string16 JoinString(const std::vector<StringPiece16>& parts,
                    StringPiece16 separator) {
  return JoinStringT<string16>(parts, separator);
}

std::string JoinString(std::initializer_list<StringPiece> parts,
                       StringPiece separator) {
  return JoinStringT<std::string>(parts, separator);
}

string16 JoinString(std::initializer_list<StringPiece16> parts,
                    StringPiece16 separator) {
  return JoinStringT<string16>(parts, separator);
}

// The static is initialised on the first call, and the language makes that initialisation happen
// once even with several threads. The returned reference stays valid for the rest of the process.
const std::string& EmptyString() {
  // Never destroyed: the foundation registers no exit-time destructors.
  static const std::string* const empty = new std::string();
  return *empty;
}

const string16& EmptyString16() {
  static const string16* const empty = new string16();
  return *empty;
}

size_t strlcpy(char* dst, const char* src, size_t dst_size) {
  return lcpyT(dst, src, dst_size);
}

size_t wcslcpy(wchar_t* dst, const wchar_t* src, size_t dst_size) {
  return lcpyT(dst, src, dst_size);
}

// After each '%' it scans flags, width and modifiers until a conversion letter ends the
// specification. "%ls" and "%5d" pass, while "%s" and "%hs" fail because no 'l' was seen.
bool IsWprintfFormatPortable(const wchar_t* format) {
  for (const wchar_t* position = format; *position != L'\0'; ++position) {
    if (*position != L'%')
      continue;
    bool in_specification = true;
    bool modifier_l = false;
    while (in_specification) {
      // An unfinished specification at the end counts as portable.
      if (*++position == L'\0')
        return true;
      if (*position == L'l') {
        modifier_l = true;
      } else if (((*position == L's' || *position == L'c') && !modifier_l) ||
                 *position == L'S' || *position == L'C' || *position == L'F' ||
                 *position == L'D' || *position == L'O' || *position == L'U') {
        return false;
      }
      // Runs after the rejection test because 's' and 'c' are in this list too. position stays on
      // the conversion letter, and the outer loop steps past it, so the second '%' of "%%" isn't
      // taken for a new start.
      if (wcschr(L"diouxXeEfgGaAcspn%", *position))
        in_specification = false;
    }
  }
  return true;
}

string16 FormatBytesUnlocalized(int64_t bytes) {
  static const char* const kByteStringsUnlocalized[] = {" B",  " kB", " MB",
                                                        " GB", " TB", " PB"};
  double unit_amount = static_cast<double>(bytes);
  size_t dimension = 0;
  const double kKilo = 1024;
  // Stops at the last unit, so huge counts are still given in PB. Negative counts never enter the
  // loop and stay in bytes: -2048 gives "-2048 B".
  while (unit_amount >= kKilo &&
         dimension < std::size(kByteStringsUnlocalized) - 1) {
    // 1 / 1024 is a power of two, so the scaling adds no rounding error of its own.
    unit_amount *= 1 / kKilo;
    ++dimension;
  }
  char buf[64];
  // 1536 scales to 1.5 and prints "1.5 kB"; 102400 scales to exactly 100 and takes the other
  // branch as "100 kB". Plain byte counts have dimension 0 and so never show a decimal.
  if (bytes != 0 && dimension > 0 && unit_amount < 100) {
    strings::snprintf(buf, sizeof(buf), "%.1lf%s", unit_amount,
                      kByteStringsUnlocalized[dimension]);
  } else {
    strings::snprintf(buf, sizeof(buf), "%.0lf%s", unit_amount,
                      kByteStringsUnlocalized[dimension]);
  }
  return ASCIIToUTF16(buf);
}

bool ReplaceChars(StringPiece input,
                  StringPiece replace_chars,
                  StringPiece replace_with,
                  std::string* output) {
  return ReplaceCharsT(input, replace_chars, replace_with, output);
}

bool ReplaceChars(StringPiece16 input,
                  StringPiece16 replace_chars,
                  StringPiece16 replace_with,
                  string16* output) {
  return ReplaceCharsT(input, replace_chars, replace_with, output);
}

// An empty replacement for one-unit matches takes the shrinking path, which closes the gaps within
// output's own buffer: "a-b-c" without "-" becomes "abc". Returns whether anything was removed.
bool RemoveChars(StringPiece input,
                 StringPiece remove_chars,
                 std::string* output) {
  return ReplaceCharsT(input, remove_chars, StringPiece(), output);
}

bool RemoveChars(StringPiece16 input,
                 StringPiece16 remove_chars,
                 string16* output) {
  return ReplaceCharsT(input, remove_chars, StringPiece16(), output);
}

// The replacement routine's result is dropped, so a caller can't tell from this call whether a
// match was found.
void ReplaceFirstSubstringAfterOffset(std::string* str,
                                      size_t start_offset,
                                      StringPiece find_this,
                                      StringPiece replace_with) {
  DoReplaceMatchesAfterOffset(str, start_offset,
                              SubstringMatcher<char>{find_this}, replace_with,
                              ReplaceType::REPLACE_FIRST);
}

void ReplaceFirstSubstringAfterOffset(string16* str,
                                      size_t start_offset,
                                      StringPiece16 find_this,
                                      StringPiece16 replace_with) {
  DoReplaceMatchesAfterOffset(str, start_offset,
                              SubstringMatcher<char16>{find_this}, replace_with,
                              ReplaceType::REPLACE_FIRST);
}

void ReplaceSubstringsAfterOffset(std::string* str,
                                  size_t start_offset,
                                  StringPiece find_this,
                                  StringPiece replace_with) {
  DoReplaceMatchesAfterOffset(str, start_offset,
                              SubstringMatcher<char>{find_this}, replace_with,
                              ReplaceType::REPLACE_ALL);
}

void ReplaceSubstringsAfterOffset(string16* str,
                                  size_t start_offset,
                                  StringPiece16 find_this,
                                  StringPiece16 replace_with) {
  DoReplaceMatchesAfterOffset(str, start_offset,
                              SubstringMatcher<char16>{find_this}, replace_with,
                              ReplaceType::REPLACE_ALL);
}

std::string ReplaceStringPlaceholders(StringPiece format_string,
                                      const std::vector<std::string>& subst,
                                      std::vector<size_t>* offsets) {
  return DoReplaceStringPlaceholders(format_string, subst, offsets);
}

string16 ReplaceStringPlaceholders(StringPiece16 format_string,
                                   const std::vector<string16>& subst,
                                   std::vector<size_t>* offsets) {
  return DoReplaceStringPlaceholders(format_string, subst, offsets);
}

string16 ReplaceStringPlaceholders(StringPiece16 format_string,
                                   StringPiece16 a,
                                   size_t* offset) {
  std::vector<size_t> offsets;
  // Offsets are collected in a local vector even when offset is null. The first entry is the
  // earliest position of the lowest-numbered placeholder, which is the one stored if the format
  // holds several.
  string16 result = DoReplaceStringPlaceholders(
      format_string, std::vector<string16>{a.as_string()}, &offsets);
  if (offset && !offsets.empty())
    *offset = offsets[0];
  return result;
}

}  // namespace base
