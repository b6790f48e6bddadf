// Reads arbitrary "v" and "vmodule" switch texts and asks for the levels of
// arbitrary file names; checks MatchVlogPattern against a matcher written
// here (a table over both texts, not the recursive search) and each level
// against the rules read off the split pairs.
//
// Input: the "v" text, a NUL, the "vmodule" text, a NUL, then file names
// separated by NULs.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "base/check.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/vlog.h"

namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// Whether the whole text matches the pattern: '*' any run, '?' any one
// character, a separator either separator, everything else itself.
bool ReferenceMatch(std::string_view text, std::string_view pattern) {
  // matches[j]: the text read so far matches the first j pattern bytes.
  std::vector<char> matches(pattern.size() + 1, 0);
  matches[0] = 1;
  for (size_t j = 1; j <= pattern.size() && pattern[j - 1] == '*'; ++j)
    matches[j] = 1;
  for (char c : text) {
    std::vector<char> next(pattern.size() + 1, 0);
    for (size_t j = 1; j <= pattern.size(); ++j) {
      const char p = pattern[j - 1];
      if (p == '*') {
        next[j] = next[j - 1] || matches[j];
      } else if (p == '?' || p == c || (IsSeparator(p) && IsSeparator(c))) {
        next[j] = matches[j - 1];
      }
    }
    matches.swap(next);
  }
  return matches[pattern.size()];
}

std::string_view ModuleOf(std::string_view file) {
  const size_t separator = file.find_last_of("/\\");
  if (separator != std::string_view::npos)
    file.remove_prefix(separator + 1);
  const size_t dot = file.rfind('.');
  if (dot != std::string_view::npos)
    file = file.substr(0, dot);
  if (file.size() > 3 && file.substr(file.size() - 4) == "-inl")
    file.remove_suffix(4);
  return file;
}

std::vector<std::string_view> SplitAtNul(std::string_view input) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '\0') {
      parts.push_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The recursive search costs up to the product of the lengths per '*':
  // longer texts only slow the run down.
  if (size > 4096)
    return 0;
  const std::vector<std::string_view> parts =
      SplitAtNul(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string v_switch(parts[0]);
  const std::string vmodule_switch(parts.size() > 1 ? parts[1]
                                                    : std::string_view());

  constexpr int kStartingSeverity = 7;
  std::atomic<int> min_log_level{kStartingSeverity};
  const logging::VlogInfo vlog_info(v_switch, vmodule_switch, &min_log_level);

  // A numeric "v" sets the minimum severity to its negation, computed in
  // 64 bits and never above FATAL; any other text leaves it alone. The
  // default level is the negated minimum severity.
  int v_level = 0;
  const bool v_is_number =
      !v_switch.empty() && base::StringToInt(v_switch, &v_level);
  const int64_t expected_severity =
      v_is_number ? std::min<int64_t>(-static_cast<int64_t>(v_level), 3)
                  : kStartingSeverity;
  CHECK_EQ(expected_severity, min_log_level.load());
  const int default_level = -min_log_level.load();

  base::StringPairs pairs;
  (void)base::SplitStringIntoKeyValuePairs(vmodule_switch, '=', ',', &pairs);

  for (size_t f = 2; f < parts.size(); ++f) {
    const std::string_view file = parts[f];
    const std::string_view module = ModuleOf(file);
    int expected = default_level;
    for (const auto& [pattern, value] : pairs) {
      const bool whole_path = pattern.find_first_of("/\\") != std::string::npos;
      const bool matched = ReferenceMatch(whole_path ? file : module, pattern);
      CHECK_EQ(matched,
               logging::MatchVlogPattern(
                   whole_path ? base::StringPiece(file.data(), file.size())
                              : base::StringPiece(module.data(), module.size()),
                   pattern));
      if (matched) {
        // A value that is no number keeps what the conversion left.
        int level = 0;
        (void)base::StringToInt(value, &level);
        expected = level;
        break;
      }
    }
    CHECK_EQ(expected, vlog_info.GetVlogLevel(
                           base::StringPiece(file.data(), file.size())));
  }
  return 0;
}
