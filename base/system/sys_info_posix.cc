/*
 * Answers questions about the machine and the process through POSIX calls and turns their failures
 * into fallback values. The processor count and the data limit are kept in function-local statics,
 * so a change after the first call goes unseen, while disk space is queried anew each time.
 */
#include "base/system/sys_info.h"

#include <errno.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "base/files/file_path.h"
#include "base/files/internal/eintr.h"
#include "base/location.h"
#include "base/strings/string_piece.h"
#include "base/system/sys_info_internal.h"
#include "base/threading/scoped_blocking_call.h"

namespace base {

namespace {

// sysconf reports failure as -1, which the lower bound turns into 1.
int ComputeNumberOfProcessors() {
  long count = sysconf(_SC_NPROCESSORS_CONF);
  return count < 1 ? 1 : static_cast<int>(count);
}

int64_t ComputeVirtualMemoryLimit() {
  struct rlimit limit;
  // Unlimited is caught before the cast, after which RLIM_INFINITY would pass for a real or a
  // negative number.
  if (getrlimit(RLIMIT_DATA, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return 0;
  return static_cast<int64_t>(limit.rlim_cur);
}

// `stats` is filled in only when this returns true.
bool GetDiskSpaceInfo(const FilePath& path, struct statvfs* stats) {
  return internal::RetryOnEintr(
             [&] { return statvfs(path.value().c_str(), stats); }) == 0;
}

}  // namespace

int SysInfo::NumberOfProcessors() {
  // Function-local statics of trivial type: initialised once, race-free, and
  // nothing to destroy at exit.
  static const int count = ComputeNumberOfProcessors();
  return count;
}

int64_t SysInfo::AmountOfVirtualMemory() {
  static const int64_t limit = ComputeVirtualMemoryLimit();
  return limit;
}

namespace internal {

std::string ArchitectureFromUname(StringPiece system_name,
                                  StringPiece machine) {
  if (machine == "i386" || machine == "i486" || machine == "i586" ||
      machine == "i686") {
    return "x86";
  }
  if (machine == "amd64")
    return "x86_64";
  // AIX puts a machine ID such as "00F84C0C4C00" in the machine field, so the system name decides,
  // but only after the x86 names have been tried.
  if (system_name == "AIX")
    return "ppc64";
  return std::string(machine);
}

}  // namespace internal

int64_t SysInfo::AmountOfFreeDiskSpace(const FilePath& path) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  struct statvfs stats;
  if (!GetDiskSpaceInfo(path, &stats))
    return -1;
  // Block counts are in units of f_frsize. Both factors are widened first: 2,000,000 blocks of
  // 4096 bytes make 8,192,000,000, too much for 32 bits.
  return static_cast<int64_t>(stats.f_bavail) *
         static_cast<int64_t>(stats.f_frsize);
}

int64_t SysInfo::AmountOfTotalDiskSpace(const FilePath& path) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  struct statvfs stats;
  if (!GetDiskSpaceInfo(path, &stats))
    return -1;
  return static_cast<int64_t>(stats.f_blocks) *
         static_cast<int64_t>(stats.f_frsize);
}

std::string SysInfo::OperatingSystemArchitecture() {
  struct utsname info;
  if (uname(&info) < 0)
    return std::string();
  return internal::ArchitectureFromUname(info.sysname, info.machine);
}

size_t SysInfo::VMAllocationGranularity() {
  return static_cast<size_t>(getpagesize());
}

}  // namespace base
