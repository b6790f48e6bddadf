/*
 * Runs the page allocator against real mappings of the test process and checks placement, access,
 * decommit, the reservation and the random bases. IsMapped asks the kernel about single pages,
 * which shows whether freed or trimmed ranges are really gone. The reservation and the random
 * generator belong to the whole process, so state can pass from one test to the next; the fixture
 * drops the reservation after each test. Accesses and calls that must end the process run inside
 * EXPECT_DEATH, in a child process, so the parent's mappings survive them.
 */
#include "base/allocator/partition_allocator/page_allocator.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include <vector>

#include <gtest/gtest.h>

#include "base/allocator/partition_allocator/address_space_randomization.h"
#include "base/allocator/partition_allocator/page_allocator_internal.h"

namespace base {
namespace {

constexpr size_t kPage = kPageAllocationGranularity;
constexpr uint8_t kTag = 1;

// Only the success of mincore counts. The residency byte is ignored, because a mapped page need
// not be in memory.
bool IsMapped(void* address) {
  unsigned char resident;
  return mincore(address, kPage, &resident) == 0;
}

uintptr_t Address(void* p) {
  return reinterpret_cast<uintptr_t>(p);
}

class PageAllocatorTest : public testing::Test {
 protected:
  // A test that stops early may still hold a reservation, and OneReservationAtATime expects to
  // start without one. Releasing when none is held does nothing.
  ~PageAllocatorTest() override { ReleaseReservation(); }
};

TEST_F(PageAllocatorTest, AccessFlags) {
  // The accessibility is an int so that the table can hold 7, which has no enumerator and must
  // reach the final PROT_NONE. The largest enumerator, 4, needs three bits, so 7 is still a value
  // the enum can represent.
  struct {
    int accessibility;
    int flags;
  } kCases[] = {
      {PageInaccessible, PROT_NONE},
      {PageRead, PROT_READ},
      {PageReadWrite, PROT_READ | PROT_WRITE},
      {PageReadExecute, PROT_READ | PROT_EXEC},
      {PageReadWriteExecute, PROT_READ | PROT_WRITE | PROT_EXEC},
      {7, PROT_NONE},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.accessibility);
    EXPECT_EQ(
        c.flags,
        internal::GetAccessFlags(
            static_cast<PageAccessibilityConfiguration>(c.accessibility)));
  }
}

TEST_F(PageAllocatorTest, AlignedAllocationsAreAlignedAndUsable) {
  // With the smallest alignment any mapping fits at the first try; the larger ones depend on the
  // rounded hint or on trimming.
  const size_t kAlignments[] = {kPage, 64 * 1024, 2 * 1024 * 1024};
  for (size_t align : kAlignments) {
    SCOPED_TRACE(align);
    // Shorter than the larger alignments, as the length need only be a multiple of the page size.
    const size_t length = 3 * kPage;
    auto* p = static_cast<unsigned char*>(
        AllocPages(nullptr, length, align, PageReadWrite, kTag));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0u, Address(p) % align);
    // Writing the whole length faults if any of the three pages is missing or read-only.
    memset(p, 0x5A, length);
    FreePages(p, length);
    EXPECT_FALSE(IsMapped(p));
  }
}

// An alignment wider than the window random bases come from rounds them all
// down to nothing, so the exact-size attempts land unaligned and the
// over-allocation is trimmed to the aligned part.
TEST_F(PageAllocatorTest, OverAllocationIsTrimmedToTheAlignedRange) {
  // 2^40 is 1 TiB, while random bases stay below 320 GiB, so each hint becomes null. The fallback
  // then maps 2^40 + 4 KiB to keep 8 KiB.
  const size_t kAlign = size_t{1} << 40;
  const size_t length = 2 * kPage;
  void* p = AllocPages(nullptr, length, kAlign, PageInaccessible, kTag);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(0u, Address(p) % kAlign);
  EXPECT_TRUE(IsMapped(p));
  EXPECT_TRUE(IsMapped(static_cast<char*>(p) + kPage));
  // The slack after the kept range went back (the slack before it may be
  // empty when the mapping happened to start aligned).
  EXPECT_FALSE(IsMapped(static_cast<char*>(p) + length));
  FreePages(p, length);
}

TEST_F(PageAllocatorTest, AllocationAtAFreeHintUsesIt) {
  // Mapping and freeing a page finds an address that is known to be free for the second call.
  void* probe = AllocPages(nullptr, kPage, kPage, PageInaccessible, kTag);
  ASSERT_NE(nullptr, probe);
  FreePages(probe, kPage);
  void* p = AllocPages(probe, kPage, kPage, PageReadWrite, kTag);
  // Alignment alone would not prove this, since AllocPages also accepts an aligned range
  // elsewhere.
  EXPECT_EQ(probe, p);
  FreePages(p, kPage);
}

using PageAllocatorDeathTest = PageAllocatorTest;

TEST_F(PageAllocatorDeathTest, AccessChanges) {
  // Volatile keeps the compiler from dropping or merging the reads and writes that are meant to
  // fault.
  auto* p = static_cast<volatile char*>(
      AllocPages(nullptr, kPage, kPage, PageReadWrite, kTag));
  ASSERT_NE(nullptr, p);
  p[0] = 1;
  SetSystemPagesAccess(const_cast<char*>(p), kPage, PageRead);
  // Changing the access must not disturb the contents. The write in the next check happens in the
  // child, so the parent's byte stays 1.
  EXPECT_EQ(1, p[0]);
  EXPECT_DEATH(p[0] = 2, "");
  SetSystemPagesAccess(const_cast<char*>(p), kPage, PageInaccessible);
  EXPECT_DEATH((void)p[0], "");
  EXPECT_TRUE(
      TrySetSystemPagesAccess(const_cast<char*>(p), kPage, PageReadWrite));
  p[0] = 3;
  EXPECT_EQ(3, p[0]);
  FreePages(const_cast<char*>(p), kPage);

  // Pages that are no longer mapped cannot change access.
  EXPECT_FALSE(
      TrySetSystemPagesAccess(const_cast<char*>(p), kPage, PageReadWrite));
}

TEST_F(PageAllocatorTest, DecommitKeepsTheMappingAndItsAccess) {
  const size_t length = 4 * kPage;
  auto* p = static_cast<unsigned char*>(
      AllocPages(nullptr, length, kPage, PageReadWrite, kTag));
  ASSERT_NE(nullptr, p);
  // A nonzero pattern, so that kept contents and zeroed contents can be told apart after the
  // decommit.
  memset(p, 0xA5, length);
  DecommitSystemPages(p, length);
  // The contents may be gone; the pages are still there and writable.
  EXPECT_TRUE(p[0] == 0xA5 || p[0] == 0);
  EXPECT_TRUE(RecommitSystemPages(p, length));
  memset(p, 0x11, length);
  EXPECT_EQ(0x11, p[length - 1]);
  // No recommit follows this time: the write below shows that the page is usable without one.
  DiscardSystemPages(p, kPage);
  p[0] = 0x22;
  EXPECT_EQ(0x22, p[0]);
  FreePages(p, length);
}

TEST_F(PageAllocatorTest, RecommitSucceedsOnPagesNeverDecommitted) {
  void* p = AllocPages(nullptr, kPage, kPage, PageReadWrite, kTag);
  ASSERT_NE(nullptr, p);
  // The advice may be refused for such pages; RecommitSystemPagesInternal ignores the result and
  // returns true.
  EXPECT_TRUE(RecommitSystemPages(p, kPage));
  FreePages(p, kPage);
}

TEST_F(PageAllocatorTest, OneReservationAtATime) {
  EXPECT_FALSE(HasReservationForTesting());
  EXPECT_TRUE(ReserveAddressSpace(16 * kPage));
  EXPECT_TRUE(HasReservationForTesting());
  // The refused call leaves the first reservation in place, so the release that follows still
  // succeeds once.
  EXPECT_FALSE(ReserveAddressSpace(16 * kPage));
  EXPECT_TRUE(ReleaseReservation());
  EXPECT_FALSE(ReleaseReservation());
  EXPECT_FALSE(ReleaseAddressSpaceReservation());
  EXPECT_FALSE(HasReservationForTesting());
}

TEST_F(PageAllocatorTest, FailedAllocationGivesUpTheReservation) {
  // Without a reservation to begin with, the later check that none is held would prove nothing.
  ASSERT_TRUE(ReserveAddressSpace(16 * kPage));
  // More address space than the process can have.
  const size_t kImpossible = size_t{1} << 62;
  // The first mapping fails, the reservation is released, the second mapping fails too, and
  // AllocPages returns null without trying other hints. The error checked below comes from that
  // second attempt.
  EXPECT_EQ(nullptr,
            AllocPages(nullptr, kImpossible, kPage, PageReadWrite, kTag));
  EXPECT_FALSE(HasReservationForTesting());
  EXPECT_EQ(ENOMEM, GetAllocPageErrorCode());
}

TEST_F(PageAllocatorTest, SeededPageBasesRepeatAndStayInTheWindow) {
  std::vector<uintptr_t> first;
  std::vector<uintptr_t> second;
  // The low half, 0x89ABCDEF, fills a and b, and the high half, 0x01234567, fills c and d. Each
  // base takes two draws, so any other draw between here and the last base would shift the
  // sequence.
  SetMmapSeedForTesting(0x123456789ABCDEFull);
  for (int i = 0; i < 100; ++i)
    first.push_back(Address(GetRandomPageBase()));
  SetMmapSeedForTesting(0x123456789ABCDEFull);
  for (int i = 0; i < 100; ++i)
    second.push_back(Address(GetRandomPageBase()));
  EXPECT_EQ(first, second);
  for (uintptr_t base : first) {
    EXPECT_EQ(0u, base % kPage);
    // The masked value runs from 0 to 0x3ffffff000 and 0x1000000000 is added, so the highest base
    // is 0x4ffffff000, one page below 320 GiB.
    EXPECT_GE(base, uintptr_t{64} << 30);
    EXPECT_LT(base, uintptr_t{320} << 30);
  }
  // Not one value over and over.
  EXPECT_NE(first[0], first[1]);
}

TEST_F(PageAllocatorDeathTest, BadUnmapOrProtectionIsFatal) {
  // An address that is not page-aligned cannot be unmapped or protected.
  void* p = AllocPages(nullptr, kPage, kPage, PageReadWrite, kTag);
  ASSERT_NE(nullptr, p);
  char* misaligned = static_cast<char*>(p) + 1;
  // The patterns are pieces of the failed conditions in the system layer, so a crash for some
  // other reason does not pass.
  EXPECT_DEATH(FreePages(misaligned, kPage), "!munmap");
  EXPECT_DEATH(SetSystemPagesAccess(misaligned, kPage, PageRead),
               "0 == mprotect");
  // The deaths happened in child processes, so the page is still mapped here.
  FreePages(p, kPage);
}

}  // namespace
}  // namespace base
