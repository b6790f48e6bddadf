// Forces the trials of an arbitrary trials text, then checks that the text
// the list writes back forces the same trials, groups and activations in a
// fresh list, and that the active groups read from it are the list's own.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "base/check.h"
#include "base/logging.h"
#include "base/metrics/field_trial.h"

namespace {

// The refused trial's warning would otherwise fill the fuzzer's output.
bool SwallowNonFatal(int severity,
                     const char* file,
                     int line,
                     size_t message_start,
                     const std::string& str) {
  return severity < logging::LOG_FATAL;
}

bool SameGroups(const base::FieldTrial::ActiveGroups& a,
                const base::FieldTrial::ActiveGroups& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].trial_name != b[i].trial_name ||
        a[i].group_name != b[i].group_name) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  logging::SetLogMessageHandler(&SwallowNonFatal);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string states;
  base::FieldTrial::ActiveGroups active;
  {
    base::FieldTrialList list(nullptr);
    const bool created =
        base::FieldTrialList::CreateTrialsFromString(text, {"Ignored"});
    std::vector<base::FieldTrialStringEntry> entries;
    // A text that does not parse forces nothing.
    if (!base::ParseFieldTrialsString(text, &entries)) {
      CHECK(!created);
      CHECK_EQ(base::FieldTrialList::GetFieldTrialCount(), 0u);
    }
    CHECK(!base::FieldTrialList::TrialExists("Ignored"));
    base::FieldTrialList::AllStatesToString(&states, true);
    base::FieldTrialList::GetActiveFieldTrialGroups(&active);
  }

  base::FieldTrialList list(nullptr);
  CHECK(base::FieldTrialList::CreateTrialsFromString(states, {}));
  std::string states_again;
  base::FieldTrialList::AllStatesToString(&states_again, true);
  CHECK_EQ(states, states_again);

  base::FieldTrial::ActiveGroups active_again;
  base::FieldTrialList::GetActiveFieldTrialGroups(&active_again);
  CHECK(SameGroups(active, active_again));
  base::FieldTrial::ActiveGroups from_text;
  base::FieldTrialList::GetActiveFieldTrialGroupsFromString(states, &from_text);
  CHECK(SameGroups(active, from_text));
  return 0;
}
