// Mappings, the mapping budget and the tracker.

#include "base/memory/shared_memory_mapping.h"

#include <sys/mman.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "base/memory/shared_memory_mapping_reservation.h"
#include "base/memory/shared_memory_tracker.h"
#include "base/memory/unsafe_shared_memory_region.h"
#include "base/process/process_metrics.h"

namespace base {
namespace {

// The map holds at most one entry per address, so the count converts to a plain yes or no.
bool IsTracked(const SharedMemoryMapping& mapping) {
  return SharedMemoryTracker::GetInstance()->GetUsageForTesting().count(
      mapping.raw_memory_ptr());
}

bool IsMapped(void* address) {
  unsigned char resident;
  return mincore(address, 1, &resident) == 0;
}

// Totals are compared with a starting value, since the counter belongs to the whole process and
// need not be zero here.
TEST(MappingReservationTest, CountsWholePages) {
  const uint64_t page = GetPageSize();
  const uint64_t before = GetMappingReservationForTesting();
  ASSERT_TRUE(AcquireMappingReservation(1));
  EXPECT_EQ(before + page, GetMappingReservationForTesting());
  // One byte past a page costs two pages: with 4096-byte pages, 4097 rounds to 8192, which makes
  // three with the page already held.
  ASSERT_TRUE(AcquireMappingReservation(page + 1));
  EXPECT_EQ(before + 3 * page, GetMappingReservationForTesting());
  ReleaseMappingReservation(page + 1);
  ReleaseMappingReservation(1);
  EXPECT_EQ(before, GetMappingReservationForTesting());

  // Rounding SIZE_MAX up overflows 64 bits, so the request is refused before the counter is read.
  EXPECT_FALSE(AcquireMappingReservation(SIZE_MAX));
  EXPECT_EQ(before, GetMappingReservationForTesting());
}

TEST(MappingReservationTest, GrantsUpToTheLastWholePageOfTheBudget) {
  const uint64_t page = GetPageSize();
  // The limit is not a multiple of the page size, so the highest reachable total lies below it:
  // with 4096-byte pages, 0x7ffffffff is cut to 0x7fffff000.
  const uint64_t largest = kMaxMappingReservation / page * page;
  // What is already reserved is subtracted, so that the grant lands exactly on largest.
  const uint64_t rest = largest - GetMappingReservationForTesting();
  ASSERT_TRUE(AcquireMappingReservation(rest));
  EXPECT_EQ(largest, GetMappingReservationForTesting());
  // A single byte counts as a whole page. With 4096-byte pages the total would be 0x800000000, one
  // more than the limit, and the counter must stay as it was.
  EXPECT_FALSE(AcquireMappingReservation(1));
  EXPECT_EQ(largest, GetMappingReservationForTesting());
  ReleaseMappingReservation(rest);
  // The same request succeeds once there is room again, so an earlier refusal leaves nothing
  // behind.
  EXPECT_TRUE(AcquireMappingReservation(1));
  ReleaseMappingReservation(1);
}

TEST(SharedMemoryMappingTest, MappingHoldsReservationAndTrackerEntryForLife) {
  UnsafeSharedMemoryRegion region = UnsafeSharedMemoryRegion::Create(10);
  const uint64_t before = GetMappingReservationForTesting();
  // Declared outside the inner scope so that the range can still be looked up after its owner is
  // gone. It is not dereferenced there.
  void* address;
  {
    WritableSharedMemoryMapping mapping = region.Map();
    ASSERT_TRUE(mapping.IsValid());
    address = mapping.memory();
    // Both sizes stay at the 10 bytes asked for; only the reservation is rounded up to a page.
    EXPECT_EQ(10u, mapping.size());
    EXPECT_EQ(10u, mapping.mapped_size());
    EXPECT_EQ(before + GetPageSize(), GetMappingReservationForTesting());
    auto usage = SharedMemoryTracker::GetInstance()->GetUsageForTesting();
    ASSERT_EQ(1u, usage.count(address));
    EXPECT_EQ(10u, usage[address].mapped_size);
    EXPECT_EQ(region.GetGUID(), usage[address].mapped_id);
  }
  EXPECT_EQ(before, GetMappingReservationForTesting());
  EXPECT_EQ(0u, SharedMemoryTracker::GetInstance()->GetUsageForTesting().count(
                    address));
  EXPECT_FALSE(IsMapped(address));
}

TEST(SharedMemoryMappingTest, MovingKeepsOneOwner) {
  UnsafeSharedMemoryRegion region = UnsafeSharedMemoryRegion::Create(10);
  const uint64_t before = GetMappingReservationForTesting();
  WritableSharedMemoryMapping first = region.Map();
  void* address = first.memory();

  // The move constructor hands over the address itself, so the tracker entry made for first now
  // serves second without being rewritten.
  WritableSharedMemoryMapping second(std::move(first));
  EXPECT_FALSE(first.IsValid());
  EXPECT_EQ(address, second.memory());
  EXPECT_TRUE(IsTracked(second));
  first = WritableSharedMemoryMapping();  // the moved-from unmaps nothing
  EXPECT_TRUE(IsMapped(address));
  EXPECT_TRUE(IsTracked(second));

  // Assignment unmaps what the target held before.
  WritableSharedMemoryMapping third = region.Map();
  void* third_address = third.memory();
  // Two mappings are live at this point, holding two pages of the budget. The assignment gives
  // back the one third held, and the page that began with first remains.
  third = std::move(second);
  EXPECT_EQ(address, third.memory());
  EXPECT_FALSE(IsMapped(third_address));
  EXPECT_EQ(before + GetPageSize(), GetMappingReservationForTesting());

  // Assigning an empty mapping releases the range before the variable goes out of scope.
  third = WritableSharedMemoryMapping();
  EXPECT_FALSE(IsMapped(address));
  EXPECT_EQ(before, GetMappingReservationForTesting());
}

// Each live mapping is an entry; two mappings of one region share the
// region's guid, and so its dump name.
TEST(SharedMemoryTrackerTest, MappingsOfOneRegionShareOneDumpName) {
  UnsafeSharedMemoryRegion region = UnsafeSharedMemoryRegion::Create(10);
  UnsafeSharedMemoryRegion other = UnsafeSharedMemoryRegion::Create(10);
  WritableSharedMemoryMapping a = region.Map();
  // A duplicate region keeps the guid, so a and b are two entries at two addresses that carry the
  // same mapped_id.
  WritableSharedMemoryMapping b = region.Duplicate().Map();
  WritableSharedMemoryMapping c = other.Map();
  auto usage = SharedMemoryTracker::GetInstance()->GetUsageForTesting();
  std::set<std::string> names;
  for (const auto* mapping : {&a, &b, &c}) {
    ASSERT_EQ(1u, usage.count(mapping->memory()));
    names.insert(SharedMemoryTracker::GetDumpNameForTracing(
        usage[mapping->memory()].mapped_id));
  }
  // Three mappings give two names: one shared by a and b, and one for c.
  EXPECT_EQ(2u, names.size());
  EXPECT_EQ(1u, names.count(SharedMemoryTracker::GetDumpNameForTracing(
                    region.GetGUID())));

  // Each 64-bit half is padded to 16 digits, high half first: 0xff gives 00000000000000FF and 0xa
  // gives 000000000000000A.
  EXPECT_EQ("shared_memory/00000000000000FF000000000000000A",
            SharedMemoryTracker::GetDumpNameForTracing(
                UnguessableToken::Deserialize(0xff, 0xa)));
}

}  // namespace
}  // namespace base
