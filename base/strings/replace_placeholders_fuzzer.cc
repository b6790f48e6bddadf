// Expands an arbitrary format with arbitrary substitutions through
// ReplaceStringPlaceholders and checks the text and the offsets against an
// expansion written here from the rules ($1..$9, runs of dollar signs,
// other dollar pairs dropped, offsets by placeholder then position, the
// caller's list appended to). The 16-bit forms must give the same.
//
// Input: the format, then substitutions, all separated by NULs.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/check.h"
#include "base/strings/string16.h"
#include "base/strings/string_util.h"

namespace {

std::string Reference(std::string_view format,
                      const std::vector<std::string>& subst,
                      std::vector<size_t>* offsets) {
  std::string result;
  // (placeholder index, output position) in order of appearance.
  std::vector<std::pair<int, size_t>> records;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '$') {
      result += c;
      continue;
    }
    if (i + 1 == format.size())
      break;  // A lone final '$' is dropped.
    const char next = format[i + 1];
    if (next == '$') {
      // A run of m dollar signs gives m - 1.
      size_t end = i + 1;
      while (end < format.size() && format[end] == '$')
        ++end;
      result.append(end - i - 1, '$');
      i = end - 1;
    } else if (next >= '1' && next <= '9') {
      const int index = next - '1';
      records.push_back({index, result.size()});
      if (static_cast<size_t>(index) < subst.size())
        result += subst[index];
      ++i;
    } else {
      ++i;  // Both dropped.
    }
  }
  std::stable_sort(
      records.begin(), records.end(),
      [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& record : records)
    offsets->push_back(record.second);
  return result;
}

base::string16 Widen(std::string_view text) {
  return base::string16(text.begin(), text.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096)
    return 0;
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      parts.emplace_back();
    else
      parts.back() += static_cast<char>(data[i]);
  }
  const std::string format = parts[0];
  const std::vector<std::string> subst(parts.begin() + 1, parts.end());

  // The caller's offsets are appended to, not cleared.
  std::vector<size_t> expected_offsets = {99};
  const std::string expected = Reference(format, subst, &expected_offsets);
  std::vector<size_t> offsets = {99};
  CHECK_EQ(expected, base::ReplaceStringPlaceholders(format, subst, &offsets));
  CHECK(expected_offsets == offsets);
  CHECK_EQ(expected, base::ReplaceStringPlaceholders(format, subst, nullptr));

  std::vector<base::string16> subst16;
  for (const std::string& s : subst)
    subst16.push_back(Widen(s));
  std::vector<size_t> offsets16 = {99};
  CHECK(Widen(expected) ==
        base::ReplaceStringPlaceholders(Widen(format), subst16, &offsets16));
  CHECK(expected_offsets == offsets16);

  // The one-substitution form, given a format with exactly one placeholder.
  if (!subst.empty() && expected_offsets.size() == 2) {
    size_t offset = 7;
    std::vector<size_t> one_offsets = {99};
    const std::string one = Reference(format, {subst[0]}, &one_offsets);
    CHECK(Widen(one) == base::ReplaceStringPlaceholders(
                            Widen(format), Widen(subst[0]), &offset));
    CHECK_EQ(one_offsets[1], offset);
  }
  return 0;
}
