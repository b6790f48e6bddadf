// The fields of /proc/meminfo that the host statistics report.
#ifndef COMPAT_INTERNAL_MEMINFO_H_
#define COMPAT_INTERNAL_MEMINFO_H_

#include <stdint.h>

namespace compat::internal {

struct MemInfo {
  uint64_t free_kb = 0;
  uint64_t active_kb = 0;
  uint64_t inactive_kb = 0;
  uint64_t file_kb = 0;  // page cache: active and inactive file pages
};

// False when the file cannot be read or lacks a field.
bool ReadMemInfo(MemInfo* info);

}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_MEMINFO_H_
