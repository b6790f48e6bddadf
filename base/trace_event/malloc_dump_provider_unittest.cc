/*
 * Checks the malloc provider against the live heap, and the memory estimator against strings of
 * known length. The provider tests share one process-wide instance, so a test that turns metrics
 * off has to turn them on again. Each reading goes into a fresh ProcessMemoryDump, which keeps the
 * readings before, during and after an allocation apart.
 */
#include "base/trace_event/malloc_dump_provider.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "base/strings/string16.h"
#include "base/trace_event/memory_allocator_dump.h"
#include "base/trace_event/memory_usage_estimator.h"
#include "base/trace_event/process_memory_dump.h"

namespace base {
namespace trace_event {
namespace {

constexpr MemoryDumpArgs kArgs = {MemoryDumpLevelOfDetail::BACKGROUND, 0, 1};

// A missing dump or entry records a failure without stopping the test, and the 0 returned then
// goes into the caller's comparison.
uint64_t Scalar(const ProcessMemoryDump& pmd,
                const std::string& dump_name,
                const std::string& name) {
  const MemoryAllocatorDump* dump = pmd.GetAllocatorDump(dump_name);
  if (!dump) {
    ADD_FAILURE() << "no dump " << dump_name;
    return 0;
  }
  for (const MemoryAllocatorDump::Entry& entry : dump->entries()) {
    if (entry.name == name)
      return entry.value_uint64;
  }
  ADD_FAILURE() << "no entry " << name << " in " << dump_name;
  return 0;
}

TEST(MallocDumpProviderTest, ReportsTheHeapTotalsAndFollowsAllocations) {
  MallocDumpProvider* provider = MallocDumpProvider::GetInstance();
  ProcessMemoryDump before(kArgs);
  ASSERT_TRUE(provider->OnMemoryDump(kArgs, &before));
  ASSERT_TRUE(before.GetAllocatorDump("malloc"));
  const MemoryAllocatorDump& outer = *before.GetAllocatorDump("malloc");
  ASSERT_EQ(2u, outer.entries().size());
  EXPECT_EQ("virtual_size", outer.entries()[0].name);
  EXPECT_EQ("size", outer.entries()[1].name);
  EXPECT_EQ("bytes", outer.entries()[1].units);
  EXPECT_EQ(Scalar(before, "malloc", "size"),
            Scalar(before, "malloc/allocated_objects", "size"));
  const uint64_t in_use_before = Scalar(before, "malloc", "size");
  // With a zero baseline the growth checks below would say nothing about the provider.
  if (in_use_before == 0)
    GTEST_SKIP() << "the allocator in use keeps no statistics";

  constexpr size_t k64MiB = 64 * 1024 * 1024;
  // The volatile pointer keeps the compiler from dropping the malloc and free pair, which would
  // leave the heap totals unchanged.
  void* volatile block = malloc(k64MiB);
  ASSERT_TRUE(block);
  memset(block, 1, k64MiB);
  ProcessMemoryDump during(kArgs);
  ASSERT_TRUE(provider->OnMemoryDump(kArgs, &during));
  // A lower bound, since other code may allocate too: from 10 MiB in use, this reading must be at
  // least 74 MiB.
  EXPECT_GE(Scalar(during, "malloc", "size"), in_use_before + k64MiB);
  EXPECT_GE(Scalar(during, "malloc", "virtual_size"),
            Scalar(during, "malloc", "size"));
  free(block);

  ProcessMemoryDump after(kArgs);
  ASSERT_TRUE(provider->OnMemoryDump(kArgs, &after));
  // Strictly below the peak bound rather than equal to the baseline, which leaves room for small
  // allocations made meanwhile.
  EXPECT_LT(Scalar(after, "malloc", "size"), in_use_before + k64MiB);
}

TEST(MallocDumpProviderTest, DisabledMetricsAddNothingAndStillSucceed) {
  MallocDumpProvider* provider = MallocDumpProvider::GetInstance();
  provider->DisableMetrics();
  ProcessMemoryDump off(kArgs);
  EXPECT_TRUE(provider->OnMemoryDump(kArgs, &off));
  EXPECT_TRUE(off.allocator_dumps().empty());

  // Also restores the shared provider for tests that run later in this process.
  provider->EnableMetrics();
  ProcessMemoryDump on(kArgs);
  EXPECT_TRUE(provider->OnMemoryDump(kArgs, &on));
  EXPECT_TRUE(on.GetAllocatorDump("malloc"));
}

TEST(MemoryUsageEstimatorTest, StringsCountTheirHeapBlockOnly) {
  // Five characters fit in the string object's own buffer, so there is no heap block to count.
  EXPECT_EQ(0u, EstimateMemoryUsage(std::string("short")));
  const std::string long_text(100, 'x');
  // 100 characters plus the terminator.
  EXPECT_LE(101u, EstimateMemoryUsage(long_text));
  EXPECT_EQ(long_text.capacity() + 1, EstimateMemoryUsage(long_text));
  const string16 long_text16(100, 'x');
  // Each char16 unit takes two bytes, so a capacity of 100 would give (100 + 1) * 2 = 202.
  EXPECT_EQ((long_text16.capacity() + 1) * 2, EstimateMemoryUsage(long_text16));
}

}  // namespace
}  // namespace trace_event
}  // namespace base
