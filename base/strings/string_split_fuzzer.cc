// Splits arbitrary text into key/value pairs with delimiters the input
// chooses, and checks the pairs and the result against a reading of the
// rules written here: the text cut at the pair delimiter, pieces trimmed
// of ASCII whitespace and empty ones dropped, each piece cut at its first
// key/value delimiter with further copies of it skipped.
//
// Input: the key/value delimiter, the pair delimiter, then the text.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/check.h"
#include "base/strings/string_split.h"

namespace {

bool IsWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

std::string_view Trim(std::string_view piece) {
  while (!piece.empty() && IsWhitespace(piece.front()))
    piece.remove_prefix(1);
  while (!piece.empty() && IsWhitespace(piece.back()))
    piece.remove_suffix(1);
  return piece;
}

bool ReferenceSplit(std::string_view text,
                    char key_value_delimiter,
                    char pair_delimiter,
                    base::StringPairs* pairs) {
  bool success = true;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != pair_delimiter)
      continue;
    const std::string_view piece = Trim(text.substr(start, i - start));
    start = i + 1;
    if (piece.empty())
      continue;
    std::pair<std::string, std::string>& entry = pairs->emplace_back();
    const size_t delimiter = piece.find(key_value_delimiter);
    if (delimiter == std::string_view::npos) {
      success = false;
      continue;
    }
    entry.first = std::string(piece.substr(0, delimiter));
    size_t value = delimiter;
    while (value < piece.size() && piece[value] == key_value_delimiter)
      ++value;
    if (value == piece.size()) {
      success = false;
      continue;
    }
    entry.second = std::string(piece.substr(value));
  }
  return success;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2)
    return 0;
  const char key_value_delimiter = static_cast<char>(data[0]);
  const char pair_delimiter = static_cast<char>(data[1]);
  const std::string_view text(reinterpret_cast<const char*>(data) + 2,
                              size - 2);

  base::StringPairs expected;
  const bool expected_ok =
      ReferenceSplit(text, key_value_delimiter, pair_delimiter, &expected);
  // The output is cleared first.
  base::StringPairs pairs = {{"stale", "entry"}};
  const bool ok = base::SplitStringIntoKeyValuePairs(
      base::StringPiece(text.data(), text.size()), key_value_delimiter,
      pair_delimiter, &pairs);
  CHECK_EQ(expected_ok, ok);
  CHECK(expected == pairs);
  return 0;
}
