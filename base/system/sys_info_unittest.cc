/*
 * Checks SysInfo against fixed uname names, against the system's own calls and against the root
 * volume. The data-limit cases run in child processes through EXPECT_EXIT, because they change a
 * process-wide limit and need a value that has not been cached yet.
 */
#include "base/system/sys_info.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/files/file_path.h"
#include "base/system/sys_info_internal.h"

namespace base {
namespace {

TEST(SysInfoTest, ArchitectureNames) {
  struct {
    const char* system;
    const char* machine;
    const char* expected;
  } kCases[] = {
      {"Darwin", "i386", "x86"},      {"Darwin", "i686", "x86"},
      {"Linux", "i486", "x86"},       {"Linux", "i586", "x86"},
      {"FreeBSD", "amd64", "x86_64"}, {"Darwin", "x86_64", "x86_64"},
      {"Darwin", "arm64", "arm64"},   {"AIX", "00F84C0C4C00", "ppc64"},
      {"AIX", "amd64", "x86_64"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.machine);
    EXPECT_EQ(c.expected, internal::ArchitectureFromUname(c.system, c.machine));
  }
  // The real machine's name is unknown here, so the test only asks that uname succeeded and gave
  // one.
  EXPECT_FALSE(SysInfo::OperatingSystemArchitecture().empty());
}

TEST(SysInfoTest, ProcessorsAndPages) {
  EXPECT_GE(SysInfo::NumberOfProcessors(), 1);
  EXPECT_EQ(SysInfo::NumberOfProcessors(), SysInfo::NumberOfProcessors());
  EXPECT_EQ(static_cast<size_t>(getpagesize()),
            SysInfo::VMAllocationGranularity());
}

TEST(SysInfoTest, DiskSpaceOfAVolumeAndOfAMissingPath) {
  const FilePath kRoot("/");
  int64_t free_space = SysInfo::AmountOfFreeDiskSpace(kRoot);
  int64_t total = SysInfo::AmountOfTotalDiskSpace(kRoot);
  EXPECT_GE(free_space, 0);
  EXPECT_GT(total, 0);
  // Free space counts only the blocks open to unprivileged users, so it cannot exceed the total.
  EXPECT_LE(free_space, total);

  const FilePath kMissing("/nonexistent-dir/for-sure/here");
  EXPECT_EQ(-1, SysInfo::AmountOfFreeDiskSpace(kMissing));
  EXPECT_EQ(-1, SysInfo::AmountOfTotalDiskSpace(kMissing));
}

// The limit is read once per process, so each case runs in a fresh one.
TEST(SysInfoDeathTest, VirtualMemoryIsTheDataLimitOrZeroWhenUnlimited) {
  // Runs in the child and reports by exit code: 0 for a match, 1 for a mismatch, 2 when the limit
  // could not be set.
  auto expect_limit = [](rlim_t soft, int64_t expected) {
    struct rlimit limit;
    getrlimit(RLIMIT_DATA, &limit);
    // setrlimit refuses a soft limit above the hard one. With a hard limit of 1 << 30, both the
    // soft limit and the expected value drop from 1 << 60 to 1 << 30.
    if (limit.rlim_max != RLIM_INFINITY && soft != RLIM_INFINITY &&
        soft > limit.rlim_max) {
      soft = limit.rlim_max;
      expected = static_cast<int64_t>(soft);
    }
    limit.rlim_cur = soft;
    if (setrlimit(RLIMIT_DATA, &limit) != 0)
      _exit(2);
    _exit(SysInfo::AmountOfVirtualMemory() == expected ? 0 : 1);
  };
  // Far above anything the process maps, so that lowering the limit to it
  // breaks nothing.
  constexpr rlim_t kLimit = rlim_t{1} << 60;
  EXPECT_EXIT(expect_limit(kLimit, static_cast<int64_t>(kLimit)),
              testing::ExitedWithCode(0), "");

  struct rlimit limit;
  getrlimit(RLIMIT_DATA, &limit);
  // Under a finite hard limit the soft one cannot be raised to unlimited, so the zero case is
  // skipped there.
  if (limit.rlim_max == RLIM_INFINITY) {
    EXPECT_EXIT(expect_limit(RLIM_INFINITY, 0), testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace base
