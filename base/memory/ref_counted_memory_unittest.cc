/*
 * Checks the forms of `RefCountedMemory` through their common interface, mostly by reading them
 * back with `Text`. Contents alone cannot tell a copy from a takeover, so addresses and the state
 * of the source are checked too. The shared-memory test writes through one mapping, reads through
 * another, and asks the tracker whether dropping the last reference unmapped it.
 */
#include "base/memory/ref_counted_memory.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "base/memory/read_only_shared_memory_region.h"
#include "base/memory/shared_memory_tracker.h"

namespace base {
namespace {

// The length is passed because the buffers need no terminator; a null front with size 0 gives an
// empty string.
std::string Text(const RefCountedMemory& memory) {
  return std::string(reinterpret_cast<const char*>(memory.front()),
                     memory.size());
}

TEST(RefCountedMemoryTest, EveryFormExposesItsBytes) {
  static const char kStatic[] = "static";
  const uint8_t kBytes[] = {'b', 'y', 't', 'e', 's'};
  std::vector<uint8_t> vector = {'v', 'e', 'c'};
  std::string text = "string";

  // Length 6 leaves out the terminator of the 7-byte `kStatic`; `kBytes` has none, so its `sizeof`
  // is 5.
  scoped_refptr<RefCountedMemory> forms[] = {
      MakeRefCounted<RefCountedStaticMemory>(kStatic, 6),
      MakeRefCounted<RefCountedBytes>(kBytes, sizeof(kBytes)),
      MakeRefCounted<RefCountedBytes>(vector),
      RefCountedString::TakeString(&text),
  };
  const char* kExpected[] = {"static", "bytes", "vec", "string"};
  for (size_t i = 0; i < std::size(forms); ++i) {
    SCOPED_TRACE(kExpected[i]);
    EXPECT_EQ(kExpected[i], Text(*forms[i]));
  }
  // The same address shows that the static bytes are borrowed, not copied.
  EXPECT_EQ(static_cast<const void*>(kStatic), forms[0]->front());
  // The vector was copied, not taken.
  EXPECT_EQ(3u, vector.size());
  EXPECT_TRUE(text.empty());
}

TEST(RefCountedMemoryTest, EmptyOwnedBuffersHaveANullFront) {
  scoped_refptr<RefCountedMemory> empties[] = {
      MakeRefCounted<RefCountedBytes>(),
      MakeRefCounted<RefCountedBytes>(size_t{0}),
      MakeRefCounted<RefCountedString>(),
  };
  for (const auto& empty : empties) {
    EXPECT_EQ(0u, empty->size());
    EXPECT_EQ(nullptr, empty->front());
  }
  scoped_refptr<RefCountedBytes> zeros = MakeRefCounted<RefCountedBytes>(3);
  EXPECT_EQ(std::vector<uint8_t>(3, 0), zeros->data());
}

TEST(RefCountedMemoryTest, EqualsComparesSizeAndBytes) {
  auto bytes = [](const char* s) -> scoped_refptr<RefCountedMemory> {
    std::string text = s;
    return RefCountedString::TakeString(&text);
  };
  static const char kAb[] = "ab";
  // In order: two empty buffers match without reaching memcmp; sizes 2 and 3 differ before any
  // byte is read; equal sizes differ in the third byte; a string and static memory match because
  // the form does not count; null never matches.
  struct {
    scoped_refptr<RefCountedMemory> a;
    scoped_refptr<RefCountedMemory> b;
    bool equal;
  } kCases[] = {
      {bytes(""), MakeRefCounted<RefCountedBytes>(), true},
      {bytes("ab"), bytes("abc"), false},
      {bytes("abc"), bytes("abd"), false},
      {bytes("ab"), MakeRefCounted<RefCountedStaticMemory>(kAb, 2), true},
      {bytes("ab"), nullptr, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Text(*c.a));
    EXPECT_EQ(c.equal, c.a->Equals(c.b));
  }
}

TEST(RefCountedMemoryTest, TakeVectorTakesTheStorageWithoutCopying) {
  std::vector<uint8_t> source = {1, 2, 3};
  // Read before the take, since `source` no longer has this storage afterwards.
  const uint8_t* storage = source.data();
  scoped_refptr<RefCountedBytes> taken = RefCountedBytes::TakeVector(&source);
  EXPECT_TRUE(source.empty());
  EXPECT_EQ(storage, taken->front());
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), taken->data());
}

TEST(RefCountedMemoryTest, SharedMemoryMappingSharesTheWholeRegion) {
  EXPECT_EQ(nullptr, RefCountedSharedMemoryMapping::CreateFromWholeRegion(
                         ReadOnlySharedMemoryRegion()));

  MappedReadOnlyRegion mapped = ReadOnlySharedMemoryRegion::Create(5);
  ASSERT_TRUE(mapped.IsValid());
  memcpy(mapped.mapping.memory(), "bytes", 5);
  scoped_refptr<RefCountedMemory> memory =
      RefCountedSharedMemoryMapping::CreateFromWholeRegion(mapped.region);
  ASSERT_NE(nullptr, memory);
  // Getting exactly five characters back also shows that the size is the 5 asked for, not one
  // rounded up to a page.
  EXPECT_EQ("bytes", Text(*memory));
  EXPECT_NE(mapped.mapping.memory(), memory->front());

  // The last reference unmaps.
  void* front = const_cast<uint8_t*>(memory->front());
  EXPECT_EQ(1u, SharedMemoryTracker::GetInstance()->GetUsageForTesting().count(
                    front));
  // This was the only reference. From here on `front` is just a key for the lookup and must not be
  // read through.
  memory = nullptr;
  EXPECT_EQ(0u, SharedMemoryTracker::GetInstance()->GetUsageForTesting().count(
                    front));
}

}  // namespace
}  // namespace base
