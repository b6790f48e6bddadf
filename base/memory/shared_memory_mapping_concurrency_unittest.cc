// Mappings made and unmapped on several threads at once keep the budget
// and the tracker exact.

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/memory/shared_memory_mapping.h"
#include "base/memory/shared_memory_mapping_reservation.h"
#include "base/memory/shared_memory_tracker.h"
#include "base/memory/unsafe_shared_memory_region.h"

namespace base {
namespace {

// Four threads make 800 mappings of one region in all, so their reservation and tracker updates
// interleave. Each thread writes only its own int slot, so the shared bytes need no lock.
TEST(SharedMemoryMappingConcurrencyTest, ThreadsMapAndUnmapOneRegion) {
  UnsafeSharedMemoryRegion region = UnsafeSharedMemoryRegion::Create(64);
  ASSERT_TRUE(region.IsValid());
  const uint64_t reserved = GetMappingReservationForTesting();
  const size_t tracked =
      SharedMemoryTracker::GetInstance()->GetUsageForTesting().size();

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&region, t] {
      for (int i = 0; i < 200; ++i) {
        WritableSharedMemoryMapping mapping = region.Map();
        ASSERT_TRUE(mapping.IsValid());
        mapping.GetMemoryAs<int>()[t] = i;
        // moved is destroyed first and unmaps the range; mapping is null by then, so its
        // destructor does nothing and the range is given back once.
        WritableSharedMemoryMapping moved = std::move(mapping);
      }
    });
  }
  for (auto& thread : threads)
    thread.join();

  EXPECT_EQ(reserved, GetMappingReservationForTesting());
  EXPECT_EQ(tracked,
            SharedMemoryTracker::GetInstance()->GetUsageForTesting().size());
  // A fresh mapping still shows each thread's last write, i = 199, because the contents stay with
  // the region and not with the mappings that wrote them.
  WritableSharedMemoryMapping mapping = region.Map();
  for (int t = 0; t < 4; ++t)
    EXPECT_EQ(199, mapping.GetMemoryAs<int>()[t]);
}

}  // namespace
}  // namespace base
