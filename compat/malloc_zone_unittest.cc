/*
 * Compares size_in_use before, during and after one 8 MiB and 64 small allocations, with each
 * reading also checked against size_allocated.
 */
#include <malloc/malloc.h>

#include <stdlib.h>

#include <gtest/gtest.h>

namespace {

size_t InUse() {
  malloc_statistics_t stats;
  malloc_zone_statistics(nullptr, &stats);
  EXPECT_LE(stats.size_in_use, stats.size_allocated);
  return stats.size_in_use;
}

TEST(MallocZoneTest, SizeInUseFollowsAllocations) {
  size_t before = InUse();
  // Large enough to be mapped on its own, small ones from the arenas.
  void* large = malloc(8 << 20);
  void* small[64];
  for (void*& p : small)
    p = malloc(1024);
  size_t during = InUse();
  free(large);
  for (void* p : small)
    free(p);
  size_t after = InUse();
  ASSERT_NE(nullptr, large);
  if (before == 0 && during == 0)
    GTEST_SKIP() << "the allocator in use keeps no statistics";
  EXPECT_GE(during, before + (8 << 20));
  // Not compared with `before`: glibc counts freed blocks kept in a thread's cache as in use.
  EXPECT_LT(after, during);
}

}  // namespace
