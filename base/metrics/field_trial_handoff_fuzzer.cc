// The hand-off text as a child reads it from a parent that may be hostile:
// any text, with the parent's right under the key standing ready. A text
// is refused or names a region that reads back as itself; a named region
// is then adopted as the child would, which may fail, never crash.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/check.h"
#include "base/mac/scoped_mach_port.h"
#include "base/memory/read_only_shared_memory_region.h"
#include "base/metrics/field_trial.h"

namespace {

// The parent's segment, with two trials in it.
const base::ReadOnlySharedMemoryRegion& ParentRegion() {
  static const base::ReadOnlySharedMemoryRegion* region = [] {
    base::FieldTrialList list(nullptr);
    base::FieldTrialList::CreateFieldTrial("Study", "Group")->group();
    base::FieldTrialList::CreateFieldTrial("Other", "Arm");
    base::FieldTrialList::InstantiateFieldTrialAllocatorIfNeeded();
    return new base::ReadOnlySharedMemoryRegion(
        base::FieldTrialList::DuplicateFieldTrialSharedMemoryForTesting());
  }();
  return *region;
}

int g_takes = 0;

base::mac::ScopedMachSendRight TakeParentRight(uint32_t key) {
  ++g_takes;
  CHECK_EQ(key, base::kFieldTrialPortKey);
  base::ReadOnlySharedMemoryRegion copy = ParentRegion().Duplicate();
  base::subtle::PlatformSharedMemoryRegion platform = copy.TakePlatformRegion();
  return base::mac::RetainMachSendRight(platform.GetPlatformHandle());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const base::ReadOnlySharedMemoryRegion& parent = ParentRegion();
  g_takes = 0;
  base::ReadOnlySharedMemoryRegion region =
      base::internal::DeserializeSharedMemoryRegionMetadata(text,
                                                            &TakeParentRight);
  CHECK_LE(g_takes, 1);
  if (!region.IsValid())
    return 0;
  CHECK_EQ(g_takes, 1);
  CHECK(!region.GetGUID().is_empty());
  // What was read writes back as an equivalent text.
  const std::string again = base::SerializeSharedMemoryRegionMetadata(region);
  g_takes = 0;
  base::ReadOnlySharedMemoryRegion reread =
      base::internal::DeserializeSharedMemoryRegionMetadata(again,
                                                            &TakeParentRight);
  CHECK(reread.IsValid());
  CHECK(reread.GetGUID() == region.GetGUID());
  CHECK_EQ(reread.GetSize(), region.GetSize());

  base::FieldTrialList list(nullptr);
  const bool adopted =
      base::FieldTrialList::CreateTrialsFromSharedMemoryRegion(region);
  // The claimed size decides: the memory is the parent's whole segment.
  if (region.GetSize() >= base::kFieldTrialRegionSize &&
      region.GetSize() <= parent.GetSize()) {
    CHECK(adopted);
    CHECK(base::FieldTrialList::IsTrialActive("Study"));
    CHECK_EQ(base::FieldTrialList::FindFullName("Other"), "Arm");
  } else if (region.GetSize() < base::kFieldTrialRegionSize) {
    CHECK(!adopted);
  }
  return 0;
}
