// Treats the input as a field-trial record written by another process: the
// two header words, then the pickle. A record whose block cannot hold the
// pickle it announces is refused as its readers refuse it; any other is
// read, and what reads back must survive being written and read again.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/check.h"
#include "base/metrics/field_trial.h"
#include "base/pickle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(base::FieldTrialEntry))
    return 0;
  // Records sit at 8-byte boundaries in their segment.
  std::vector<uint64_t> block((size + 7) / 8);
  memcpy(block.data(), data, size);
  const auto* entry =
      reinterpret_cast<const base::FieldTrialEntry*>(block.data());
  if (!entry->FitsIn(size))
    return 0;

  base::StringPiece trial_name;
  base::StringPiece group_name;
  const bool names = entry->GetTrialAndGroupName(&trial_name, &group_name);
  base::FieldTrialParams params;
  const bool read = entry->GetParams(&params);
  if (!names) {
    CHECK(!read);
    return 0;
  }
  if (!read)
    return 0;

  base::Pickle pickle;
  pickle.WriteString(trial_name);
  pickle.WriteString(group_name);
  for (const auto& [key, value] : params) {
    pickle.WriteString(key);
    pickle.WriteString(value);
  }
  std::vector<uint64_t> rewritten((8 + pickle.size() + 7) / 8);
  const uint32_t header[2] = {0, static_cast<uint32_t>(pickle.size())};
  memcpy(rewritten.data(), header, sizeof(header));
  memcpy(reinterpret_cast<char*>(rewritten.data()) + 8, pickle.data(),
         pickle.size());
  const auto* again =
      reinterpret_cast<const base::FieldTrialEntry*>(rewritten.data());
  base::StringPiece trial_again;
  base::StringPiece group_again;
  CHECK(again->GetTrialAndGroupName(&trial_again, &group_again));
  CHECK(trial_again == trial_name);
  CHECK(group_again == group_name);
  base::FieldTrialParams params_again;
  CHECK(again->GetParams(&params_again));
  CHECK(params_again == params);
  return 0;
}
