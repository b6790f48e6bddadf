// VlogInfo: the verbose-logging levels of the "v" and "vmodule" switches.
//
// "v" is the default level; "vmodule" lists pattern=level pairs separated
// by commas, tried in order, the first match giving a file its level:
//
//   --v=1 --vmodule=profile=2,*/net/*=3
//
// A pattern without '/' or '\' is matched against the module name (the file
// name without its directory, its extension and a trailing "-inl"); one with
// a separator against the whole file path. '*' matches any run of
// characters, '?' any one character, and '/' and '\' match each other.
//
// The default level is not kept here: it lives in the logging state's
// minimum severity, as its negation (level 2 is minimum severity -2).
#ifndef BASE_VLOG_H_
#define BASE_VLOG_H_

#include <atomic>
#include <string>
#include <vector>

#include "base/strings/string_piece.h"

namespace logging {

class VlogInfo {
 public:
  // Sets the minimum severity from `v_switch` when it is a number (a text
  // that is not leaves it alone), and reads the patterns of
  // `vmodule_switch`. `min_log_level` is not owned and must outlive this.
  VlogInfo(const std::string& v_switch,
           const std::string& vmodule_switch,
           std::atomic<int>* min_log_level);
  VlogInfo(const VlogInfo&) = delete;
  VlogInfo& operator=(const VlogInfo&) = delete;
  ~VlogInfo();

  // The level of the first pattern that matches `file`, else the default.
  int GetVlogLevel(base::StringPiece file) const;

 private:
  struct VmodulePattern {
    enum MatchTarget { MATCH_MODULE, MATCH_FILE };

    explicit VmodulePattern(const std::string& pattern);
    VmodulePattern();

    std::string pattern;
    int vlog_level = 0;
    MatchTarget match_target = MATCH_MODULE;
  };

  void SetMaxVlogLevel(int level);
  int GetMaxVlogLevel() const;

  std::vector<VmodulePattern> vmodule_levels_;
  std::atomic<int>* const min_log_level_;
};

// Whether the whole of `string` matches `vlog_pattern`: '*' matches any run
// of characters, none included, '?' exactly one character, a '/' or '\' in
// the pattern either separator, and every other character itself
// (case-sensitive). The cost is at most the product of the two lengths,
// whatever the number of '*'.
bool MatchVlogPattern(base::StringPiece string, base::StringPiece vlog_pattern);

}  // namespace logging

#endif  // BASE_VLOG_H_
