/*
 * Tests the rate arithmetic on made-up samples with exact results, and the system queries on the
 * test process and the machine, often by bounds because the true values vary. The table tests
 * check the returned rate and also whether the stored sample was replaced, since the next rate
 * depends on it. The CPU test fixes the tick clock, so elapsed time is exact while CPU time stays
 * real. The death tests run their bodies in a child process, which keeps changed limits and a
 * deliberate crash away from the other tests.
 */
#include "base/process/process_metrics.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <limits>

#include <gtest/gtest.h>

#include "base/process/memory.h"
#include "base/system/sys_info.h"
#include "base/time/time_override.h"
#include "base/values.h"

namespace base {
namespace {

// Burns some processor time.
void Spin() {
  // Being volatile keeps the compiler from removing a loop whose result is never used.
  volatile uint64_t x = 0;
  for (int i = 0; i < 20000000; ++i)
    x = x + i;
}

TEST(ProcessMetricsTest, EventRates) {
  const TimeTicks kStart = TimeTicks() + TimeDelta::FromSeconds(100);
  // The 1.5 s case computes (150000000 + 750000) / 1500000, which integer division cuts from 100.5
  // to 100. In the last case 20 is below the stored 50, so the rate is 0 but the sample is still
  // replaced.
  struct {
    const char* name;
    uint64_t last_count;
    uint64_t count;
    TimeDelta elapsed;
    int expected;
    // Whether the call must replace the stored count and time with the new ones.
    bool stores;
  } kCases[] = {
      {"first sample", 0, 40, TimeDelta::FromSeconds(1), 0, true},
      {"150 over 1.5 s", 10, 160, TimeDelta::FromMilliseconds(1500), 100, true},
      {"rounds half up", 10, 11, TimeDelta::FromSeconds(2), 1, true},
      {"rounds down below half", 10, 11, TimeDelta::FromSeconds(3), 0, true},
      {"no time passed", 10, 20, TimeDelta(), 0, false},
      {"counter went back", 50, 20, TimeDelta::FromSeconds(1), 0, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    uint64_t last_count = c.last_count;
    TimeTicks last_time = kStart;
    TimeTicks now = kStart + c.elapsed;
    EXPECT_EQ(c.expected, internal::CalculateEventsPerSecond(
                              c.count, &last_count, now, &last_time));
    // When no time has passed, the old count and time must both survive, or the 10 new events
    // would be missing from the next rate.
    EXPECT_EQ(c.stores ? c.count : c.last_count, last_count);
    EXPECT_EQ(c.stores ? now : kStart, last_time);
  }
}

// The clock override takes a plain function, which cannot capture a local, so the time it returns
// lives in a global.
TimeTicks g_ticks;
TimeTicks FixedTicks() {
  return g_ticks;
}

TEST(ProcessMetricsTest, CpuUsageComparesWithThePreviousSample) {
  g_ticks = TimeTicks() + TimeDelta::FromSeconds(1000);
  ScopedTimeClockOverrides overrides(nullptr, &FixedTicks, nullptr);
  auto metrics = ProcessMetrics::CreateCurrentProcessMetrics();
  // Makes the CPU total nonzero before the first sample, because GetCPUUsage takes a stored total
  // of 0 for no sample at all.
  Spin();
  EXPECT_EQ(0.0, metrics->GetCPUUsage());  // first sample
  Spin();
  EXPECT_EQ(0.0, metrics->GetCPUUsage());  // no time has passed
  g_ticks += TimeDelta::FromSeconds(1);
  // The call before this one stored nothing, so this rate still includes the second Spin, measured
  // over exactly 1 s of fixed time.
  double usage = metrics->GetCPUUsage();
  EXPECT_GT(usage, 0.0);
  // Real CPU time is divided by a made-up second here, so the bound is loose: twice what all
  // processors could use in one second.
  EXPECT_LE(usage, 100.0 * SysInfo::NumberOfProcessors() * 2);
}

TEST(ProcessMetricsTest, CumulativeCpuOfTheCurrentProcessOnly) {
  auto metrics = ProcessMetrics::CreateCurrentProcessMetrics();
  TimeDelta before = metrics->GetCumulativeCPUUsage();
  Spin();
  EXPECT_GT(metrics->GetCumulativeCPUUsage(), before);

  // Another process's task port needs a provider.
  auto other = ProcessMetrics::CreateProcessMetrics(getppid(), nullptr);
  // With no provider and a handle other than its own, TaskForPid returns MACH_PORT_NULL and the
  // total stays zero.
  EXPECT_EQ(TimeDelta(), other->GetCumulativeCPUUsage());
}

TEST(ProcessMetricsTest, FirstRatesAreZero) {
  auto metrics = ProcessMetrics::CreateCurrentProcessMetrics();
  EXPECT_EQ(0, metrics->GetIdleWakeupsPerSecond());
  EXPECT_EQ(0, metrics->GetPackageIdleWakeupsPerSecond());
  Spin();
  EXPECT_EQ(0, metrics->GetEnergyImpact());
  Spin();
  // Zero is allowed, since the first total may itself have been 0, in which case this call only
  // stores a sample.
  EXPECT_GE(metrics->GetEnergyImpact(), 0);
}

TEST(ProcessMetricsTest, EnergyImpactRates) {
  // Mach time is in nanoseconds here (a timebase of 1/1).
  constexpr uint64_t kStart = 100000000000;
  // An impact of 1.009 after 1 has a scaled rate of about 0.9 and truncates to 0. In the last case
  // 1000 ns is one microsecond, the shortest span that counts, and the rate of about 1e17
  // saturates.
  struct {
    const char* name;
    double last_impact;
    double impact;
    uint64_t elapsed;
    int expected;
    bool stores;
  } kCases[] = {
      {"first sample", 0, 4, 1000000000, 0, true},
      {"1.5 over 1.5 s", 1, 2.5, 1500000000, 100, true},
      {"truncates", 1, 1.009, 1000000000, 0, true},
      {"no time passed", 1, 2, 0, 0, false},
      // Less than one microsecond is no time at the rate's resolution: it
      // divided by zero and gave INT_MIN.
      {"under a microsecond", 1, 2, 999, 0, false},
      {"an unchanged impact under a microsecond", 1, 1, 500, 0, false},
      {"a rate beyond an int", 1, 1e9, 1000, std::numeric_limits<int>::max(),
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    double last_impact = c.last_impact;
    uint64_t last_time = kStart;
    const uint64_t now = kStart + c.elapsed;
    EXPECT_EQ(c.expected, internal::CalculateEnergyImpactPerSecond(
                              c.impact, &last_impact, now, &last_time));
    // Comparing doubles exactly is fine here, because the stored impact is copied and not
    // computed.
    EXPECT_EQ(c.stores ? c.impact : c.last_impact, last_impact);
    EXPECT_EQ(c.stores ? now : kStart, last_time);
  }
}

TEST(ProcessMetricsTest, OpenDescriptorsAndTheirLimit) {
  auto metrics = ProcessMetrics::CreateCurrentProcessMetrics();
  // The exact counts below hold only while nothing else in the test process opens or closes a
  // descriptor.
  int before = metrics->GetOpenFdCount();
  ASSERT_GT(before, 0);
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(before + 1, metrics->GetOpenFdCount());
  close(fd);
  EXPECT_EQ(before, metrics->GetOpenFdCount());

  struct rlimit limit;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
  // This and the next comparison expect a soft limit that fits an int, where GetMaxFds returns it
  // uncapped.
  EXPECT_EQ(static_cast<int>(limit.rlim_cur), metrics->GetOpenFdSoftLimit());
  EXPECT_EQ(static_cast<size_t>(limit.rlim_cur), GetMaxFds());
  EXPECT_EQ(262144u, GetHandleLimit());
}

TEST(ProcessMetricsDeathTest, RaisingTheDescriptorLimitNeverLowersIt) {
  // Exit code 1 means that a smaller request changed the soft limit, and 2 that a larger one ended
  // at the wrong value.
  auto check = [] {
    struct rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    rlim_t soft = limit.rlim_cur;
    IncreaseFdLimitTo(static_cast<unsigned>(soft / 2));
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur != soft)
      _exit(1);
    // Up, but never past the hard limit.
    IncreaseFdLimitTo(static_cast<unsigned>(soft + 16));
    getrlimit(RLIMIT_NOFILE, &limit);
    rlim_t expected = soft + 16;
    // With a soft limit of 256, a hard limit of 260 makes the expected value 260, and an unlimited
    // one leaves it at 272.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < expected)
      expected = limit.rlim_max;
    _exit(limit.rlim_cur == expected ? 0 : 2);
  };
  EXPECT_EXIT(check(), testing::ExitedWithCode(0), "");
}

TEST(ProcessMetricsTest, HeapUsage) {
  auto metrics = ProcessMetrics::CreateCurrentProcessMetrics();
  void* block = malloc(4 << 20);
  size_t usage = metrics->GetMallocUsage();
  // Freed before the checks, so that a failing or skipping one does not leak the block; free
  // accepts null. The usage was read while the block was still allocated.
  free(block);
  ASSERT_NE(nullptr, block);
  if (usage == 0)
    GTEST_SKIP() << "the allocator in use keeps no statistics";
  EXPECT_GE(usage, size_t{4} << 20);
}

TEST(ProcessMetricsTest, PageSizeAndTimeValues) {
  EXPECT_EQ(static_cast<size_t>(sysconf(_SC_PAGESIZE)), GetPageSize());
  // 2 s are 2000000 microseconds, and the 500 are added to them.
  struct timeval tv = {2, 500};
  EXPECT_EQ(2000500, TimeValToMicroseconds(tv));
}

TEST(SystemMetricsTest, MemoryOfTheMachine) {
  SystemMemoryInfoKB info;
  ASSERT_TRUE(GetSystemMemoryInfo(&info));
  EXPECT_GT(info.total, 0);
  EXPECT_GT(info.free, 0);
  EXPECT_LE(info.free, info.total);
  EXPECT_LE(info.file_backed, info.total);
  EXPECT_EQ(0, info.available);

  // This reading and the one inside Sample() are taken at different moments, so each is compared
  // with 0 and not with the other.
  size_t committed = GetSystemCommitCharge();
  EXPECT_GT(committed, 0u);
  std::unique_ptr<DictionaryValue> value = SystemMetrics::Sample().ToValue();
  ASSERT_EQ(1u, value->DictSize());
  for (const auto& [key, member] : value->DictItems()) {
    EXPECT_EQ("committed_memory", key);
    EXPECT_GT(member.GetInt(), 0);
  }
}

TEST(SystemMetricsTest, RegionsOfTheOwnAddressSpace) {
  const size_t kPage = GetPageSize();
  // A page mapped read-only has a known protection for the query to report.
  void* page =
      mmap(nullptr, kPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(MAP_FAILED, page);
  mach_vm_address_t address = reinterpret_cast<mach_vm_address_t>(page);
  mach_vm_size_t size = 0;
  vm_region_basic_info_data_64_t basic;
  ASSERT_EQ(MachVMRegionResult_Success,
            GetBasicInfo(mach_task_self(), &address, &size, &basic));
  // The region that holds the page may start below it, so the address can move down but not up.
  EXPECT_LE(address, reinterpret_cast<mach_vm_address_t>(page));
  EXPECT_EQ(VM_PROT_READ, basic.protection);

  vm_region_top_info_data_t top;
  // The first query may have moved the address, so it is set back to the page.
  address = reinterpret_cast<mach_vm_address_t>(page);
  EXPECT_EQ(MachVMRegionResult_Success,
            GetTopInfo(mach_task_self(), &address, &size, &top));
  munmap(page, kPage);

  // Nothing is mapped this close to the top of the 64-bit range, so the lookup finds no region at
  // or above it.
  address = ~mach_vm_address_t{0} - kPage;
  EXPECT_EQ(MachVMRegionResult_Finished,
            GetBasicInfo(mach_task_self(), &address, &size, &basic));
  address = 0;
  // A null port names no task, so the call fails with a code other than the one for the end of the
  // address space.
  EXPECT_EQ(MachVMRegionResult_Error,
            GetTopInfo(MACH_PORT_NULL, &address, &size, &top));
}

TEST(ProcessMemoryDeathTest, OutOfMemoryNamesTheSize) {
  // The expected text is a regular expression matched against the child's stderr, so its dot
  // matches any character.
  EXPECT_DEATH(TerminateBecauseOutOfMemory(1234), "Out of memory. size=1234");
}

}  // namespace
}  // namespace base
