// The segment a child adopts, as a parent that may be hostile left it: the
// input is the segment's first bytes, the rest of its 128 KiB zero. The
// child forces what it can read, lists what was active and builds its
// features from it; bad records end the adoption, never the process.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <utility>

#include "base/check.h"
#include "base/command_line.h"
#include "base/feature_list.h"
#include "base/memory/read_only_shared_memory_region.h"
#include "base/metrics/field_trial.h"

namespace {

// One region for every run: the fuzzer writes it, the child's view of it
// is read-only.
base::MappedReadOnlyRegion& Segment() {
  static base::MappedReadOnlyRegion* segment = new base::MappedReadOnlyRegion(
      base::ReadOnlySharedMemoryRegion::Create(base::kFieldTrialRegionSize));
  CHECK(segment->IsValid());
  return *segment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  base::MappedReadOnlyRegion& segment = Segment();
  if (size > base::kFieldTrialRegionSize)
    return 0;
  char* memory = static_cast<char*>(segment.mapping.memory());
  memset(memory, 0, base::kFieldTrialRegionSize);
  memcpy(memory, data, size);

  base::FieldTrialList list(nullptr);
  const bool adopted =
      base::FieldTrialList::CreateTrialsFromSharedMemoryMapping(
          segment.region.MapAt(0, base::kFieldTrialRegionSize));

  const base::CommandLine command_line(base::CommandLine::NO_PROGRAM);
  base::FieldTrial::ActiveGroups initially_active;
  base::FieldTrialList::GetInitiallyActiveFieldTrials(command_line,
                                                      &initially_active);
  if (adopted) {
    // Every trial the parent had active was forced and activated here.
    for (const base::FieldTrial::ActiveGroup& group : initially_active) {
      CHECK(base::FieldTrialList::IsTrialActive(group.trial_name));
      CHECK_EQ(base::FieldTrialList::FindFullName(group.trial_name),
               group.group_name);
    }
  }
  for (const auto& [name, trial] :
       base::FieldTrialList::CopyRegisteredTrials()) {
    base::FieldTrialParams params;
    (void)base::FieldTrialList::GetParamsFromSharedMemory(trial, &params);
  }

  base::FeatureList features;
  base::FieldTrialList::CreateFeaturesFromCommandLine(
      command_line, "enable-features", "disable-features", &features);
  std::string enabled;
  std::string disabled;
  features.GetFeatureOverrides(&enabled, &disabled);
  return 0;
}
