// The typed regions: what each allows, and that two independent mappings
// of one region see the same pages.

#include <mach/mach_vm.h>
#include <string.h>

#include <gtest/gtest.h>

#include "base/memory/read_only_shared_memory_region.h"
#include "base/memory/unsafe_shared_memory_region.h"
#include "base/memory/writable_shared_memory_region.h"
#include "base/process/process_metrics.h"

namespace base {
namespace {

using subtle::PlatformSharedMemoryRegion;

// Creation returns a pair: a region that can only be mapped for reading, and the one writable
// mapping through which its creator fills it. The test writes through the second and reads through
// mappings of the first.
TEST(SharedMemoryRegionTest, ReadOnlyRegionComesWithItsCreatorsMapping) {
  MappedReadOnlyRegion mapped = ReadOnlySharedMemoryRegion::Create(100);
  ASSERT_TRUE(mapped.IsValid());
  EXPECT_EQ(100u, mapped.region.GetSize());
  EXPECT_EQ(100u, mapped.mapping.size());
  EXPECT_EQ(mapped.region.GetGUID(), mapped.mapping.guid());
  strcpy(mapped.mapping.GetMemoryAs<char>(), "first");

  // A duplicate, mapped again, reads what the creator keeps writing.
  ReadOnlySharedMemoryRegion copy = mapped.region.Duplicate();
  // The reader is a separate mapping made after the first write, so seeing both "first" and the
  // later "second" shows that the pages are shared and not copied at mapping time.
  ReadOnlySharedMemoryMapping reader = copy.Map();
  ASSERT_TRUE(reader.IsValid());
  EXPECT_EQ(copy.GetGUID(), reader.guid());
  EXPECT_STREQ("first", reader.GetMemoryAs<char>());
  strcpy(mapped.mapping.GetMemoryAs<char>(), "second");
  EXPECT_STREQ("second", reader.GetMemoryAs<char>());

  // Maps only the first 10 bytes. The 7 bytes of "second" with its terminator fit, while char[11]
  // is one byte larger than the mapping and so yields null.
  ReadOnlySharedMemoryMapping tail = copy.MapAt(0, 10);
  ASSERT_TRUE(tail.IsValid());
  EXPECT_EQ(10u, tail.size());
  EXPECT_STREQ("second", tail.GetMemoryAs<char>());
  EXPECT_EQ(nullptr, tail.GetMemoryAs<char[11]>());

  // A region of size zero is not created, and the mapping half of the result is invalid along with
  // the region.
  EXPECT_FALSE(ReadOnlySharedMemoryRegion::Create(0).IsValid());
  EXPECT_FALSE(ReadOnlySharedMemoryRegion::Create(0).mapping.IsValid());
}

// Goes beneath the typed classes and offers the handle straight to the kernel with write access,
// so the refusal comes from the rights of the handle and not from a C++ check.
TEST(SharedMemoryRegionTest, ReadOnlyRegionCannotBeMappedForWriting) {
  MappedReadOnlyRegion mapped = ReadOnlySharedMemoryRegion::Create(64);
  // Taking the platform region out leaves the typed region invalid, so the handle is reached
  // through platform from here on.
  PlatformSharedMemoryRegion platform = mapped.region.TakePlatformRegion();
  EXPECT_FALSE(mapped.region.IsValid());
  ASSERT_EQ(PlatformSharedMemoryRegion::Mode::kReadOnly, platform.GetMode());
  mach_vm_address_t address = 0;
  EXPECT_EQ(KERN_INVALID_RIGHT,
            mach_vm_map(mach_task_self(), &address, 64, 0, VM_FLAGS_ANYWHERE,
                        platform.GetPlatformHandle(), 0, FALSE,
                        VM_PROT_READ | VM_PROT_WRITE,
                        VM_PROT_READ | VM_PROT_WRITE, VM_INHERIT_NONE));
}

TEST(SharedMemoryRegionDeathTest, WritingThroughAReadOnlyMappingFaults) {
  MappedReadOnlyRegion mapped = ReadOnlySharedMemoryRegion::Create(64);
  ReadOnlySharedMemoryMapping reader = mapped.region.Map();
  ASSERT_TRUE(reader.IsValid());
  // The cast removes only the C++ const; the protection of the pages is unchanged, and that is
  // what the store runs into.
  char* forged = const_cast<char*>(reader.GetMemoryAs<char>());
  // The statement runs in a child process, so the fault ends the child and the test carries on.
  // The volatile access keeps the compiler from dropping a store whose result is never read.
  EXPECT_DEATH(
      {
        *reinterpret_cast<volatile char*>(forged) = 1;
        fprintf(stderr, "the write went through\n");
      },
      "");
  // The parent still reads the zero the region started with, so no store reached the shared page.
  EXPECT_EQ(0, *reader.GetMemoryAs<char>());
}

// Converting consumes the writable region but keeps its guid and contents. writer is mapped before
// the conversion and stays mapped across it, which is how the text it wrote can be compared
// afterwards.
TEST(SharedMemoryRegionTest, WritableRegionConvertsOnce) {
  WritableSharedMemoryRegion region = WritableSharedMemoryRegion::Create(32);
  ASSERT_TRUE(region.IsValid());
  WritableSharedMemoryMapping writer = region.Map();
  ASSERT_TRUE(writer.IsValid());
  strcpy(writer.GetMemoryAs<char>(), "kept");
  // Copied now, because region is invalid once it has been moved into the conversion.
  const UnguessableToken guid = region.GetGUID();

  ReadOnlySharedMemoryRegion read_only =
      WritableSharedMemoryRegion::ConvertToReadOnly(std::move(region));
  EXPECT_FALSE(region.IsValid());
  ASSERT_TRUE(read_only.IsValid());
  EXPECT_EQ(guid, read_only.GetGUID());
  ReadOnlySharedMemoryMapping reader = read_only.Map();
  EXPECT_STREQ("kept", reader.GetMemoryAs<char>());

  // A second region is needed, since the first was used up by its conversion.
  WritableSharedMemoryRegion other = WritableSharedMemoryRegion::Create(32);
  UnsafeSharedMemoryRegion unsafe =
      WritableSharedMemoryRegion::ConvertToUnsafe(std::move(other));
  EXPECT_FALSE(other.IsValid());
  EXPECT_TRUE(unsafe.IsValid());

  // Converting an invalid region gives an invalid region instead of stopping the process.
  EXPECT_FALSE(WritableSharedMemoryRegion::ConvertToReadOnly(
                   WritableSharedMemoryRegion())
                   .IsValid());
  EXPECT_FALSE(
      WritableSharedMemoryRegion::ConvertToUnsafe(WritableSharedMemoryRegion())
          .IsValid());
}

TEST(SharedMemoryRegionTest, UnsafeRegionIsSharedByItsDuplicates) {
  UnsafeSharedMemoryRegion region = UnsafeSharedMemoryRegion::Create(4096);
  UnsafeSharedMemoryRegion copy = region.Duplicate();
  ASSERT_TRUE(copy.IsValid());
  WritableSharedMemoryMapping a = region.Map();
  // The range itself would fit, as 2048 + 2048 = 4096, so it is the offset alone that makes this
  // mapping fail.
  WritableSharedMemoryMapping b = copy.MapAt(2048, 2048);
  ASSERT_TRUE(a.IsValid());
  ASSERT_FALSE(b.IsValid());  // not at a page boundary
  b = copy.MapAt(0, 4096);
  ASSERT_TRUE(b.IsValid());
  // Dropping the first region does not disturb a or b: a mapping does not depend on the region
  // object it was made from.
  region = UnsafeSharedMemoryRegion();
  // The two writes use different ints, one through each mapping, and each is read back through the
  // other, so sharing is shown in both directions.
  a.GetMemoryAs<int>()[1] = 7;
  b.GetMemoryAs<int>()[2] = 8;
  EXPECT_EQ(7, b.GetMemoryAs<int>()[1]);
  EXPECT_EQ(8, a.GetMemoryAs<int>()[2]);
}

TEST(SharedMemoryRegionTest, InvalidRegionsMapNothing) {
  EXPECT_FALSE(ReadOnlySharedMemoryRegion().Map().IsValid());
  EXPECT_FALSE(WritableSharedMemoryRegion().Map().IsValid());
  EXPECT_FALSE(UnsafeSharedMemoryRegion().MapAt(0, 1).IsValid());
  // Offset 16 is already the end of a 16-byte region, so even one byte more, 17 in all, is out of
  // range.
  EXPECT_FALSE(UnsafeSharedMemoryRegion::Create(16).MapAt(16, 1).IsValid());
  EXPECT_FALSE(ReadOnlySharedMemoryRegion().Duplicate().IsValid());
  // Deserialising an invalid platform region is allowed, whatever the type.
  EXPECT_FALSE(ReadOnlySharedMemoryRegion::Deserialize({}).IsValid());
  EXPECT_FALSE(WritableSharedMemoryRegion::Deserialize({}).IsValid());
  EXPECT_FALSE(UnsafeSharedMemoryRegion::Deserialize({}).IsValid());
}

// Each type accepts a valid platform region only in its own mode and stops the process on another.
// The patterns are regular expressions, hence the escaped parentheses, and they name the failed
// condition so that a death from some other cause does not pass.
TEST(SharedMemoryRegionDeathTest, TypedRegionsCheckTheMode) {
  EXPECT_DEATH(ReadOnlySharedMemoryRegion::Deserialize(
                   PlatformSharedMemoryRegion::CreateWritable(16)),
               "handle_.GetMode\\(\\) == "
               "subtle::PlatformSharedMemoryRegion::Mode::kReadOnly");
  EXPECT_DEATH(WritableSharedMemoryRegion::Deserialize(
                   PlatformSharedMemoryRegion::CreateUnsafe(16)),
               "handle_.GetMode\\(\\) == "
               "subtle::PlatformSharedMemoryRegion::Mode::kWritable");
  EXPECT_DEATH(UnsafeSharedMemoryRegion::Deserialize(
                   PlatformSharedMemoryRegion::CreateWritable(16)),
               "handle_.GetMode\\(\\) == "
               "subtle::PlatformSharedMemoryRegion::Mode::kUnsafe");
}

}  // namespace
}  // namespace base
