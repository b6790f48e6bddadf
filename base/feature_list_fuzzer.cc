// Reads an enable list and a disable list (the input split at its first NUL
// byte) into a feature list, writes the overrides back, reads those into a
// second list and writes again: both writes must give the same texts, and
// both lists must answer every written feature alike. The same holds for
// the command-line form. Two trials are registered, so that "<" finds one.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>

#include "base/check.h"
#include "base/feature_list.h"
#include "base/metrics/field_trial.h"

namespace {

std::pair<std::string, std::string> Written(const base::FeatureList& list,
                                            bool command_line) {
  std::string enable;
  std::string disable;
  if (command_line)
    list.GetCommandLineFeatureOverrides(&enable, &disable);
  else
    list.GetFeatureOverrides(&enable, &disable);
  return {enable, disable};
}

void CheckSameAnswers(const base::FeatureList& a,
                      const base::FeatureList& b,
                      const std::string& text) {
  for (base::StringPiece element : base::SplitFeatureListString(text)) {
    std::string name(element.substr(0, element.find('<')));
    if (!name.empty() && name[0] == '*')
      name.erase(0, 1);
    // A query names its feature by a C string.
    if (name.find('\0') != std::string::npos)
      continue;
    for (base::FeatureState state : {base::FeatureState::ENABLED_BY_DEFAULT,
                                     base::FeatureState::DISABLED_BY_DEFAULT}) {
      const base::Feature feature{name.c_str(), state};
      CHECK_EQ(a.IsFeatureEnabled(feature), b.IsFeatureEnabled(feature));
      CHECK_EQ(a.GetOverrideTrial(feature), b.GetOverrideTrial(feature));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string enable = input.substr(0, split);
  const std::string disable =
      split == std::string::npos ? std::string() : input.substr(split + 1);

  base::FieldTrialList trials(nullptr);
  base::FieldTrialList::CreateFieldTrial("T", "G");
  base::FieldTrialList::CreateFieldTrial("Study", "Group");

  for (bool command_line : {false, true}) {
    base::FeatureList first;
    first.InitializeFromCommandLine(enable, disable);
    const auto written = Written(first, command_line);

    base::FeatureList second;
    second.InitializeFromCommandLine(written.first, written.second);
    CHECK(Written(second, command_line) == written);
    CheckSameAnswers(first, second, written.first);
    CheckSameAnswers(first, second, written.second);
    // The command-line form holds no trial or default override, so the full
    // form of what it recreates is itself.
    if (command_line)
      CHECK(Written(second, false) == written);
  }
  return 0;
}
