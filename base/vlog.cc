#include "base/vlog.h"

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"

namespace logging {

namespace {

// The file name without its directory, its extension and a trailing
// "-inl": ".../thread_pool/task-inl.h" gives "task".
base::StringPiece GetModule(base::StringPiece file) {
  base::StringPiece module = file;
  const size_t last_separator = module.find_last_of("\\/");
  if (last_separator != base::StringPiece::npos)
    module.remove_prefix(last_separator + 1);
  module = module.substr(0, module.rfind('.'));
  if (module.ends_with("-inl"))
    module.remove_suffix(4);
  return module;
}

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

bool CharacterMatches(char pattern_char, char text_char) {
  if (IsSeparator(pattern_char))
    return IsSeparator(text_char);
  return pattern_char == '?' || pattern_char == text_char;
}

}  // namespace

VlogInfo::VmodulePattern::VmodulePattern(const std::string& pattern)
    : pattern(pattern),
      match_target(pattern.find_first_of("\\/") != std::string::npos
                       ? MATCH_FILE
                       : MATCH_MODULE) {}

VlogInfo::VmodulePattern::VmodulePattern() = default;

VlogInfo::VlogInfo(const std::string& v_switch,
                   const std::string& vmodule_switch,
                   std::atomic<int>* min_log_level)
    : min_log_level_(min_log_level) {
  int vlog_level = 0;
  if (!v_switch.empty() && base::StringToInt(v_switch, &vlog_level))
    SetMaxVlogLevel(vlog_level);

  // Every pair is used, also when the split reports a malformed one: an
  // entry without "=" or without a number still takes its place in the
  // order, with the level the conversion leaves.
  base::StringPairs kv_pairs;
  base::SplitStringIntoKeyValuePairs(vmodule_switch, '=', ',', &kv_pairs);
  for (const auto& [key, value] : kv_pairs) {
    VmodulePattern pattern(key);
    int level = 0;
    // A value that is not a number is not refused: the entry keeps the
    // level the conversion leaves.
    (void)base::StringToInt(value, &level);
    pattern.vlog_level = level;
    vmodule_levels_.push_back(std::move(pattern));
  }
}

VlogInfo::~VlogInfo() = default;

int VlogInfo::GetVlogLevel(base::StringPiece file) const {
  if (vmodule_levels_.empty())
    return GetMaxVlogLevel();

  const base::StringPiece module = GetModule(file);
  for (const VmodulePattern& pattern : vmodule_levels_) {
    const base::StringPiece target =
        pattern.match_target == VmodulePattern::MATCH_FILE ? file : module;
    if (MatchVlogPattern(target, pattern.pattern))
      return pattern.vlog_level;
  }
  return GetMaxVlogLevel();
}

void VlogInfo::SetMaxVlogLevel(int level) {
  // Computed in 64 bits, since the negation of the smallest int overflows,
  // and capped like SetMinLogLevel: a negative "v" must not silence FATAL
  // messages, which end the process.
  const int64_t min_level =
      std::min<int64_t>(-static_cast<int64_t>(level), LOG_FATAL);
  min_log_level_->store(static_cast<int>(min_level), std::memory_order_relaxed);
}

int VlogInfo::GetMaxVlogLevel() const {
  const int64_t max_level =
      -static_cast<int64_t>(min_log_level_->load(std::memory_order_relaxed));
  return static_cast<int>(
      std::min<int64_t>(max_level, std::numeric_limits<int>::max()));
}

bool MatchVlogPattern(base::StringPiece string,
                      base::StringPiece vlog_pattern) {
  // A glob whose wildcards are '*' and single-character tests only: when a
  // match after a '*' fails, retrying from the latest '*' with one more
  // character given to it finds every match that retrying from an earlier
  // '*' could, so only that one restart point is kept. This gives the same
  // answers as trying every split of the text at every '*', without the
  // exponential cost of patterns such as "*a*a*a*a*b".
  const char* const text = string.data();
  const char* const pattern = vlog_pattern.data();
  const size_t text_size = string.size();
  const size_t pattern_size = vlog_pattern.size();
  size_t t = 0;
  size_t p = 0;
  bool have_star = false;
  size_t star_p = 0;  // The pattern position just after the latest '*'.
  size_t star_t = 0;  // Where the text after that '*' is being tried from.
  while (t < text_size) {
    if (p < pattern_size && pattern[p] == '*') {
      have_star = true;
      star_p = ++p;
      star_t = t;
    } else if (p < pattern_size && CharacterMatches(pattern[p], text[t])) {
      ++p;
      ++t;
    } else if (have_star) {
      p = star_p;
      t = ++star_t;
    } else {
      return false;
    }
  }
  while (p < pattern_size && pattern[p] == '*')
    ++p;
  return p == pattern_size;
}

}  // namespace logging
