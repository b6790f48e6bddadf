/*
 * Hands /proc/meminfo to ReadMemInfoFrom and closes it whatever that returns; false when it cannot
 * be opened.
 */
#include "compat/internal/meminfo.h"

#include <stdio.h>

#include "compat/internal/proc_text.h"

namespace compat::internal {

bool ReadMemInfo(MemInfo* info) {
  FILE* file = fopen("/proc/meminfo", "re");
  if (!file)
    return false;
  const bool read = ReadMemInfoFrom(file, info);
  fclose(file);
  return read;
}

}  // namespace compat::internal
