/*
 * Checks what the tracker writes into a ProcessMemoryDump, first through the static function for a
 * single mapping and then through OnMemoryDump for everything mapped. Both tests map one region
 * twice, because the rule at stake is one dump per region, not per mapping. The tracker is shared
 * by the whole process, so dumps are looked up by region name.
 */
#include "base/memory/shared_memory_tracker.h"

#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "base/memory/shared_memory_mapping.h"
#include "base/memory/unsafe_shared_memory_region.h"
#include "base/trace_event/memory_allocator_dump.h"
#include "base/trace_event/memory_dump_manager.h"
#include "base/trace_event/process_memory_dump.h"

namespace base {
namespace {

using trace_event::MemoryAllocatorDump;
using trace_event::MemoryAllocatorDumpGuid;
using trace_event::MemoryDumpArgs;
using trace_event::MemoryDumpLevelOfDetail;
using trace_event::ProcessMemoryDump;

constexpr MemoryDumpArgs kDetailedArgs = {MemoryDumpLevelOfDetail::DETAILED, 0,
                                          1};

// Both the name and the type must match, because value_uint64 is read only from an entry of that
// type. A missing scalar records a failure and returns 0, so the calling test can go on to its
// other checks.
uint64_t Scalar(const MemoryAllocatorDump* dump, const std::string& name) {
  for (const MemoryAllocatorDump::Entry& entry : dump->entries()) {
    if (entry.name == name &&
        entry.entry_type == MemoryAllocatorDump::Entry::kUint64)
      return entry.value_uint64;
  }
  ADD_FAILURE() << "no scalar " << name << " in " << dump->absolute_name();
  return 0;
}

TEST(SharedMemoryTrackerTest, RegionDumpIsOwnedByItsGlobalDump) {
  const size_t kSize = 8 * 4096;
  UnsafeSharedMemoryRegion region = UnsafeSharedMemoryRegion::Create(kSize);
  WritableSharedMemoryMapping mapping = region.Map();
  WritableSharedMemoryMapping second = region.Duplicate().Map();
  ASSERT_TRUE(mapping.IsValid());
  // Writes to every page so that all 8 * 4096 = 32768 bytes are resident. The size checks below
  // expect the full amount, which untouched pages might not give.
  memset(mapping.memory(), 1, kSize);

  ProcessMemoryDump pmd(kDetailedArgs);
  const MemoryAllocatorDump* local =
      SharedMemoryTracker::GetOrCreateSharedMemoryDump(mapping, &pmd);
  ASSERT_TRUE(local);
  const std::string name =
      SharedMemoryTracker::GetDumpNameForTracing(region.GetGUID());
  EXPECT_EQ(name, local->absolute_name());
  // The guid that the dump carries and the one derived from its name must agree, since edges refer
  // to dumps by guid.
  EXPECT_EQ(pmd.GetDumpId(name), local->guid());
  EXPECT_EQ(kSize, Scalar(local, "size"));
  EXPECT_EQ(mapping.mapped_size(), Scalar(local, "virtual_size"));

  const MemoryAllocatorDumpGuid global_guid =
      SharedMemoryTracker::GetGlobalDumpIdForTracing(region.GetGUID());
  // The global guid is that of the plain name, which is what lets it be worked out from the
  // region's guid alone.
  EXPECT_EQ(MemoryAllocatorDumpGuid(name), global_guid);
  const MemoryAllocatorDump* global =
      pmd.GetSharedGlobalAllocatorDump(global_guid);
  ASSERT_TRUE(global);
  EXPECT_EQ(kSize, Scalar(global, "size"));

  // Edges are keyed by their source, so the local dump's guid finds the one edge leading from it
  // to the global dump.
  ASSERT_EQ(1u, pmd.allocator_dumps_edges().count(local->guid()));
  EXPECT_EQ((ProcessMemoryDump::MemoryAllocatorDumpEdge{local->guid(),
                                                        global_guid, 0, true}),
            pmd.allocator_dumps_edges().at(local->guid()));

  // Another mapping of the region finds the same dump and adds nothing.
  EXPECT_EQ(local,
            SharedMemoryTracker::GetOrCreateSharedMemoryDump(second, &pmd));
  // The two dumps are the local and the global one.
  EXPECT_EQ(2u, pmd.allocator_dumps().size());
  EXPECT_EQ(1u, pmd.allocator_dumps_edges().size());
}

TEST(SharedMemoryTrackerTest, IsTheProviderOfEveryMappedRegion) {
  SharedMemoryTracker* tracker = SharedMemoryTracker::GetInstance();
  EXPECT_TRUE(trace_event::MemoryDumpManager::GetInstance()
                  ->IsDumpProviderRegisteredForTesting(tracker));

  // The regions differ in size, so that the last check can tell which of them a dump describes.
  UnsafeSharedMemoryRegion first = UnsafeSharedMemoryRegion::Create(4096);
  UnsafeSharedMemoryRegion second = UnsafeSharedMemoryRegion::Create(3 * 4096);
  WritableSharedMemoryMapping a = first.Map();
  WritableSharedMemoryMapping b = first.Duplicate().Map();
  WritableSharedMemoryMapping c = second.Map();
  ASSERT_TRUE(a.IsValid() && b.IsValid() && c.IsValid());

  ProcessMemoryDump pmd(kDetailedArgs);
  // Calls the provider directly, so the result is ready on return and does not depend on a
  // scheduled dump.
  EXPECT_TRUE(tracker->OnMemoryDump(kDetailedArgs, &pmd));
  // Finding each region by name keeps the test valid when other mappings are alive in the process
  // and appear in the same dump.
  for (const UnsafeSharedMemoryRegion* region : {&first, &second}) {
    const MemoryAllocatorDump* local = pmd.GetAllocatorDump(
        SharedMemoryTracker::GetDumpNameForTracing(region->GetGUID()));
    ASSERT_TRUE(local);
    EXPECT_TRUE(pmd.GetSharedGlobalAllocatorDump(
        SharedMemoryTracker::GetGlobalDumpIdForTracing(region->GetGUID())));
  }
  // Expects 3 * 4096 = 12288 bytes. Nothing was written to these pages, so the mapped size is
  // checked here and not the resident one, which could be smaller.
  EXPECT_EQ(
      3 * 4096u,
      Scalar(pmd.GetAllocatorDump(
                 SharedMemoryTracker::GetDumpNameForTracing(second.GetGUID())),
             "virtual_size"));
}

}  // namespace
}  // namespace base
