// Treats the input as the override records another process put in a
// hand-off segment: each record is a 16-bit little-endian length and that
// many bytes of block data (header words, then the pickle), stored in
// order. The records are read into a feature list, written back into a
// fresh segment, read and written again: both writes must hold the same
// records, byte for byte, and both lists must answer every written feature
// alike. Two trials are registered, so that some records find theirs.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/check.h"
#include "base/feature_list.h"
#include "base/metrics/field_trial.h"
#include "base/metrics/persistent_memory_allocator.h"

namespace {

using base::PersistentMemoryAllocator;

constexpr size_t kSegmentSize = 1 << 20;

// The data of every override record, in queue order.
std::vector<std::string> RecordBytes(const PersistentMemoryAllocator& segment) {
  std::vector<std::string> records;
  PersistentMemoryAllocator::Iterator iter(&segment);
  while (PersistentMemoryAllocator::Reference ref =
             iter.GetNextOfType(base::FeatureEntry::kPersistentTypeId)) {
    const size_t size = segment.GetAllocSize(ref);
    const auto* data = static_cast<const char*>(
        segment.GetBlockData(ref, base::FeatureEntry::kPersistentTypeId, size));
    CHECK(data);
    records.emplace_back(data, size);
  }
  return records;
}

void CheckSameAnswers(const base::FeatureList& a,
                      const base::FeatureList& b,
                      const PersistentMemoryAllocator& written) {
  PersistentMemoryAllocator::Iterator iter(&written);
  while (PersistentMemoryAllocator::Reference ref =
             iter.GetNextOfType(base::FeatureEntry::kPersistentTypeId)) {
    const auto* entry = static_cast<const base::FeatureEntry*>(
        written.GetBlockData(ref, base::FeatureEntry::kPersistentTypeId,
                             sizeof(base::FeatureEntry)));
    CHECK(entry);
    CHECK(entry->FitsIn(written.GetAllocSize(ref)));
    CHECK_LE(entry->override_state,
             uint32_t{base::FeatureList::OVERRIDE_ENABLE_FEATURE});
    base::StringPiece feature_name;
    base::StringPiece trial_name;
    CHECK(entry->GetFeatureAndTrialName(&feature_name, &trial_name));
    const std::string name(feature_name);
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
  base::LocalPersistentMemoryAllocator segment(kSegmentSize, 0, "");
  while (size >= 2) {
    const size_t length = std::min<size_t>(data[0] | data[1] << 8, size - 2);
    data += 2;
    size -= 2;
    const PersistentMemoryAllocator::Reference ref = segment.Allocate(
        std::max<size_t>(length, 1), base::FeatureEntry::kPersistentTypeId);
    void* block = segment.GetBlockData(
        ref, base::FeatureEntry::kPersistentTypeId, length);
    if (!block)
      break;
    memcpy(block, data, length);
    segment.MakeIterable(ref);
    data += length;
    size -= length;
  }

  base::FieldTrialList trials(nullptr);
  base::FieldTrialList::CreateFieldTrial("T", "G");
  base::FieldTrialList::CreateFieldTrial("Study", "Group");

  base::FeatureList first;
  first.InitializeFromSharedMemory(&segment);
  base::LocalPersistentMemoryAllocator written(kSegmentSize, 0, "");
  first.AddFeaturesToAllocator(&written);

  base::FeatureList second;
  second.InitializeFromSharedMemory(&written);
  base::LocalPersistentMemoryAllocator rewritten(kSegmentSize, 0, "");
  second.AddFeaturesToAllocator(&rewritten);

  CHECK(RecordBytes(written) == RecordBytes(rewritten));
  CheckSameAnswers(first, second, written);
  return 0;
}
