// SysInfo: facts about the machine and the process's limits.
//
//   int cpus = base::SysInfo::NumberOfProcessors();
//   int64_t free = base::SysInfo::AmountOfFreeDiskSpace(path);   // -1: failed
#ifndef BASE_SYSTEM_SYS_INFO_H_
#define BASE_SYSTEM_SYS_INFO_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace base {

class FilePath;

class SysInfo {
 public:
  // The configured processor count, computed once; at least 1.
  static int NumberOfProcessors();

  // The soft limit of the process's data segment in bytes, computed once;
  // 0 when it is unlimited or cannot be read.
  static int64_t AmountOfVirtualMemory();

  // Bytes of the volume holding `path` that are free for this process, and
  // its total size; -1 when the volume cannot be queried. May block.
  static int64_t AmountOfFreeDiskSpace(const FilePath& path);
  static int64_t AmountOfTotalDiskSpace(const FilePath& path);

  // The machine architecture: "x86" for the 32-bit x86 family, "x86_64"
  // for amd64, otherwise the name the kernel reports; empty on failure.
  static std::string OperatingSystemArchitecture();

  // The granularity of virtual-memory allocations: the page size.
  static size_t VMAllocationGranularity();
};

}  // namespace base

#endif  // BASE_SYSTEM_SYS_INFO_H_
