/*
 * Checks that CopyPersistentRecord hands out a private copy of a record, and gives null for a
 * block that cannot hold what its record announces. WriteFeatureRecord plays the writing process:
 * it fills a block in a local segment and passes back a pointer into that segment. The tests then
 * change the segment through this pointer, before or after a copy is taken, and look at what the
 * copy says. A copy lives in the vector given to the call, so keeping two copies alive takes two
 * vectors.
 */
#include "base/metrics/internal/persistent_record_copy.h"

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/feature_list.h"
#include "base/metrics/persistent_memory_allocator.h"
#include "base/pickle.h"

namespace base::internal {
namespace {

using Reference = PersistentMemoryAllocator::Reference;

// A record whose header is wider than a small block.
struct WideRecord {
  static constexpr uint32_t kPersistentTypeId = 0x51DE0001;
  uint32_t words[5];
  uint32_t payload_size;
  bool FitsIn(size_t block_size) const {
    // The header is 24 bytes. The sum is made in 64 bits, so a payload size near 2^32 cannot wrap
    // to a small number and seem to fit.
    return uint64_t{sizeof(WideRecord)} + payload_size <= block_size;
  }
};

// A feature record for `name` written as a parent writes it; its data in
// the segment through `data`.
Reference WriteFeatureRecord(PersistentMemoryAllocator* allocator,
                             const std::string& name,
                             FeatureEntry** data) {
  Pickle pickle;
  pickle.WriteString(name);
  const size_t size = sizeof(FeatureEntry) + pickle.size();
  const Reference ref =
      allocator->Allocate(size, FeatureEntry::kPersistentTypeId);
  auto* entry = static_cast<FeatureEntry*>(
      allocator->GetBlockData(ref, FeatureEntry::kPersistentTypeId, size));
  // A failed allocation ends here too. `data` is then left as it was, so callers check the
  // returned reference before using the pointer.
  if (!entry)
    return 0;
  entry->override_state = FeatureList::OVERRIDE_ENABLE_FEATURE;
  entry->pickle_size = static_cast<uint32_t>(pickle.size());
  memcpy(entry + 1, pickle.data(), pickle.size());
  // Made iterable last, so that whoever iterates the segment does not meet a half-written record.
  allocator->MakeIterable(ref);
  *data = entry;
  return ref;
}

std::string FeatureName(const FeatureEntry& entry) {
  StringPiece feature;
  StringPiece trial;
  // The fallback text makes a failed parse show up as a wrong name in the comparison.
  if (!entry.GetFeatureAndTrialName(&feature, &trial))
    return "unreadable";
  return std::string(feature);
}

// The writer changing a record after the reader took it: what the reader
// checked is what it goes on reading, however the segment changes, and
// the changed record is judged afresh on the next copy.
TEST(PersistentRecordCopyTest, TheCopyIsReadNotTheSegment) {
  LocalPersistentMemoryAllocator segment(4096, 0, "");
  FeatureEntry* in_segment = nullptr;
  const Reference ref = WriteFeatureRecord(&segment, "Name", &in_segment);
  ASSERT_NE(ref, 0u);
  const size_t block_size = segment.GetAllocSize(ref);

  std::vector<uint64_t> buffer;
  const FeatureEntry* copy =
      CopyPersistentRecord<FeatureEntry>(&segment, ref, &buffer);
  ASSERT_TRUE(copy);
  const char* begin = static_cast<const char*>(segment.data());
  const char* at = reinterpret_cast<const char*>(copy);
  // The copy must lie wholly outside the segment's memory; equal contents alone would not show
  // that.
  EXPECT_TRUE(at < begin || at >= begin + segment.size());
  EXPECT_EQ(memcmp(copy, in_segment, block_size), 0);

  // Past the block, and another name where the old one was.
  in_segment->pickle_size = 0x10000;
  // The characters follow the pickle's 4-byte payload size and the 4-byte string length, hence the
  // offset of 8.
  memcpy(reinterpret_cast<char*>(in_segment + 1) + 8, "Xxxx", 4);
  EXPECT_TRUE(copy->FitsIn(block_size));
  EXPECT_EQ(FeatureName(*copy), "Name");

  // A second vector, because refilling `buffer` would end the life of `copy`, which is compared
  // again below.
  std::vector<uint64_t> later;
  EXPECT_FALSE(CopyPersistentRecord<FeatureEntry>(&segment, ref, &later));
  // The first copy still holds the true size, so it can repair the segment. The new name stays,
  // which shows that the second copy is taken afresh.
  in_segment->pickle_size = copy->pickle_size;
  const FeatureEntry* again =
      CopyPersistentRecord<FeatureEntry>(&segment, ref, &later);
  ASSERT_TRUE(again);
  EXPECT_EQ(FeatureName(*again), "Xxxx");
  EXPECT_EQ(FeatureName(*copy), "Name");
}

TEST(PersistentRecordCopyTest, ABlockThatCannotHoldItsRecordIsRefused) {
  const struct {
    const char* name;
    // Applied to the record's data and the block header before it.
    void (*damage)(FeatureEntry* entry, uint32_t* block_header);
  } kCases[] = {
      {"pickle beyond the block",
       [](FeatureEntry* entry, uint32_t*) { entry->pickle_size += 8; }},
      {"pickle size near 2^32",
       [](FeatureEntry* entry, uint32_t*) { entry->pickle_size = 0xFFFFFFF8; }},
      {"block beyond the segment",
       [](FeatureEntry*, uint32_t* header) { header[0] = 0x100000; }},
      {"block shorter than the record's header",
       [](FeatureEntry*, uint32_t* header) { header[0] = 16 + 4; }},
      {"another type", [](FeatureEntry*, uint32_t* header) { header[2] = 7; }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new segment for each case keeps one case's damage out of the next.
    LocalPersistentMemoryAllocator segment(4096, 0, "");
    FeatureEntry* entry = nullptr;
    const Reference ref = WriteFeatureRecord(&segment, "Name", &entry);
    ASSERT_NE(ref, 0u);
    // The block header is the 16 bytes, or four words, before the data. The cases use word 0 as
    // the block's size including these 16 bytes, so 16 + 4 leaves 4 bytes of data, and word 2 as
    // its type.
    c.damage(entry, reinterpret_cast<uint32_t*>(entry) - 4);
    std::vector<uint64_t> buffer;
    EXPECT_FALSE(CopyPersistentRecord<FeatureEntry>(&segment, ref, &buffer));
  }

  LocalPersistentMemoryAllocator segment(4096, 0, "");
  std::vector<uint64_t> buffer;
  EXPECT_FALSE(CopyPersistentRecord<FeatureEntry>(&segment, 0, &buffer));
  // The type matches but 8 bytes cannot hold the 24-byte header, so the size test refuses the
  // block before FitsIn could read `payload_size` past its end.
  const Reference small = segment.Allocate(8, WideRecord::kPersistentTypeId);
  ASSERT_NE(small, 0u);
  EXPECT_FALSE(CopyPersistentRecord<WideRecord>(&segment, small, &buffer));
  // The smallest block that passes: 24 bytes of header and a payload size of zero.
  const Reference wide =
      segment.Allocate(sizeof(WideRecord), WideRecord::kPersistentTypeId);
  ASSERT_NE(wide, 0u);
  EXPECT_TRUE(CopyPersistentRecord<WideRecord>(&segment, wide, &buffer));
}

}  // namespace
}  // namespace base::internal
