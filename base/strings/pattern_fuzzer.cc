// Compares MatchPattern with a reference written straight from its rules, on
// 8-bit and on 16-bit text. The reference first cuts text and pattern into
// characters and then walks them with the plain algorithm: wildcard runs,
// each literal segment bound to the first start its allowance permits, the
// escape flag cleared at every attempt.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "base/check.h"
#include "base/strings/pattern.h"
#include "base/strings/string16.h"
#include "base/strings/utf8_decode_internal.h"

namespace {

using Characters = std::vector<uint32_t>;

Characters Decode(base::StringPiece text) {
  Characters result;
  size_t i = 0;
  while (i < text.size()) {
    result.push_back(base::internal::DecodeUTF8(
        reinterpret_cast<const uint8_t*>(text.data()), text.size(), &i));
  }
  return result;
}

Characters Decode(base::StringPiece16 text) {
  Characters result;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() &&
        text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      result.push_back(((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00) +
                       0x10000);
      ++i;
    } else {
      result.push_back(unit);
    }
  }
  return result;
}

bool ReferenceMatch(const Characters& text, const Characters& pattern) {
  size_t t = 0;
  size_t p = 0;
  while (true) {
    uint64_t allowance = 0;
    bool star = false;
    for (; p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?');
         ++p) {
      if (pattern[p] == '*')
        star = true;
      else
        ++allowance;
    }
    if (star)
      allowance = std::numeric_limits<uint32_t>::max();

    bool segment_matched = false;
    for (size_t start = t; !segment_matched; ++start, --allowance) {
      size_t tt = start;
      size_t pp = p;
      bool escape = false;
      bool attempt_failed = false;
      while (!segment_matched && !attempt_failed) {
        if (pp == pattern.size()) {
          if (tt == text.size())
            return true;
          attempt_failed = true;
          break;
        }
        const uint32_t c = pattern[pp];
        if (!escape && (c == '*' || c == '?')) {
          segment_matched = true;
          t = tt;
          p = pp;
          break;
        }
        if (!escape && c == '\\') {
          escape = true;
          ++pp;
          continue;
        }
        if (tt == text.size())
          return false;
        escape = false;
        if (c == base::internal::kUTF8DecodeError || c != text[tt])
          attempt_failed = true;
        ++pp;
        ++tt;
      }
      if (segment_matched)
        break;
      if (allowance == 0 || start == text.size())
        return false;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  // The first byte is the pattern's length; the rest after it is the text.
  const size_t pattern_length = std::min<size_t>(data[0], size - 1);
  const std::string pattern(reinterpret_cast<const char*>(data + 1),
                            pattern_length);
  const std::string text(
      reinterpret_cast<const char*>(data + 1) + pattern_length,
      size - 1 - pattern_length);

  CHECK_EQ(ReferenceMatch(Decode(text), Decode(pattern)),
           base::MatchPattern(text, pattern));

  // The same bytes as 16-bit units.
  auto to_units = [](const std::string& bytes) {
    base::string16 units(bytes.size() / 2, 0);
    memcpy(units.data(), bytes.data(), units.size() * 2);
    return units;
  };
  const base::string16 pattern16 = to_units(pattern);
  const base::string16 text16 = to_units(text);
  CHECK_EQ(ReferenceMatch(Decode(text16), Decode(pattern16)),
           base::MatchPattern(text16, pattern16));
  return 0;
}
