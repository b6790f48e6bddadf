#include "base/strings/pattern.h"

#include <stdint.h>

#include <limits>

#include "base/strings/utf8_decode_internal.h"

namespace base {

namespace {

// Reads one character at *i and moves past it.
inline uint32_t NextCharacter(StringPiece text, size_t* i) {
  return internal::DecodeUTF8(reinterpret_cast<const uint8_t*>(text.data()),
                              text.size(), i);
}

inline uint32_t NextCharacter(StringPiece16 text, size_t* i) {
  const uint32_t unit = text[*i];
  ++*i;
  if (unit >= 0xD800 && unit <= 0xDBFF && *i < text.size()) {
    const uint32_t trail = text[*i];
    if (trail >= 0xDC00 && trail <= 0xDFFF) {
      ++*i;
      return ((unit - 0xD800) << 10) + (trail - 0xDC00) + 0x10000;
    }
  }
  return unit;
}

enum class Attempt {
  // The segment matched up to the next wildcard.
  SEGMENT_MATCHED,
  // The segment was the last and matched up to the end of the text.
  WHOLE_MATCH,
  // The segment does not match at this start.
  FAILED,
  // The text ran out inside the segment: no later start can do better.
  TEXT_EXHAUSTED,
};

// Compares the literal segment at pattern[*p] with the text at *t. On
// SEGMENT_MATCHED, *t and *p are left after the compared part.
template <typename Char>
Attempt MatchSegment(BasicStringPiece<Char> text,
                     BasicStringPiece<Char> pattern,
                     size_t* t,
                     size_t* p) {
  const Char* const text_units = text.data();
  const Char* const pattern_units = pattern.data();
  bool escape = false;
  while (true) {
    if (*p == pattern.size())
      return *t == text.size() ? Attempt::WHOLE_MATCH : Attempt::FAILED;
    const Char c = pattern_units[*p];
    if (!escape && (c == '*' || c == '?'))
      return Attempt::SEGMENT_MATCHED;
    if (!escape && c == '\\') {
      escape = true;
      ++*p;
      continue;
    }
    if (*t == text.size())
      return Attempt::TEXT_EXHAUSTED;
    escape = false;
    // ASCII is a character of its own in both encodings.
    const Char text_unit = text_units[*t];
    if (static_cast<uint32_t>(c) < 0x80 &&
        static_cast<uint32_t>(text_unit) < 0x80) {
      if (c != text_unit)
        return Attempt::FAILED;
      ++*p;
      ++*t;
      continue;
    }
    const uint32_t pattern_char = NextCharacter(pattern, p);
    if (pattern_char == internal::kUTF8DecodeError ||
        pattern_char != NextCharacter(text, t)) {
      return Attempt::FAILED;
    }
  }
}

// With a '*' before it, a segment that starts with a plain ASCII character
// can only match where the text holds that character; every start in
// between fails on its first character. An ASCII unit is always a character
// of its own, never part of a longer sequence, so jumping to it lands on a
// start the step-by-step search would also have reached.
template <typename Char>
size_t NextCandidateStart(BasicStringPiece<Char> text,
                          BasicStringPiece<Char> pattern,
                          size_t p,
                          size_t start) {
  const Char first = pattern.data()[p];
  if (static_cast<uint32_t>(first) >= 0x80 || first == '\\')
    return start;
  const size_t found = text.find(first, start);
  return found == BasicStringPiece<Char>::npos ? text.size() : found;
}

template <typename Char>
bool MatchPatternT(BasicStringPiece<Char> text,
                   BasicStringPiece<Char> pattern) {
  const Char* const pattern_units = pattern.data();
  size_t t = 0;
  size_t p = 0;
  while (true) {
    // A run of wildcards acts as one: with a '*' it skips any number of
    // characters (counted in 64 bits, so that even the longest text is
    // covered), else up to one per '?'.
    size_t allowance = 0;
    bool star = false;
    for (; p < pattern.size() &&
           (pattern_units[p] == '*' || pattern_units[p] == '?');
         ++p) {
      if (pattern_units[p] == '*')
        star = true;
      else
        ++allowance;
    }
    if (star) {
      // Nothing after the '*': it takes whatever is left.
      if (p == pattern.size())
        return true;
      allowance = std::numeric_limits<size_t>::max();
    }

    // Bind the segment to its first start within the allowance.
    size_t start = t;
    while (true) {
      if (star)
        start = NextCandidateStart(text, pattern, p, start);
      size_t segment_t = start;
      size_t segment_p = p;
      const Attempt attempt =
          MatchSegment(text, pattern, &segment_t, &segment_p);
      if (attempt == Attempt::SEGMENT_MATCHED) {
        t = segment_t;
        p = segment_p;
        break;
      }
      if (attempt == Attempt::WHOLE_MATCH)
        return true;
      if (attempt == Attempt::TEXT_EXHAUSTED || allowance == 0 ||
          start == text.size()) {
        return false;
      }
      NextCharacter(text, &start);
      --allowance;
    }
  }
}

}  // namespace

bool MatchPattern(StringPiece string, StringPiece pattern) {
  return MatchPatternT(string, pattern);
}

bool MatchPattern(StringPiece16 string, StringPiece16 pattern) {
  return MatchPatternT(string, pattern);
}

}  // namespace base
