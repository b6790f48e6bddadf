#include "compat/internal/meminfo.h"

#include <stdio.h>
#include <string.h>

namespace compat::internal {

bool ReadMemInfo(MemInfo* info) {
  FILE* file = fopen("/proc/meminfo", "re");
  if (!file)
    return false;
  struct Field {
    const char* name;
    uint64_t* value;
    bool found;
  } fields[] = {
      {"MemFree:", &info->free_kb, false},
      {"Active:", &info->active_kb, false},
      {"Inactive:", &info->inactive_kb, false},
  };
  uint64_t active_file = 0;
  uint64_t inactive_file = 0;
  bool file_found[2] = {false, false};
  char line[256];
  while (fgets(line, sizeof(line), file)) {
    char name[64];
    unsigned long long value;
    if (sscanf(line, "%63s %llu", name, &value) != 2)
      continue;
    for (Field& field : fields) {
      if (strcmp(name, field.name) == 0) {
        *field.value = value;
        field.found = true;
      }
    }
    if (strcmp(name, "Active(file):") == 0) {
      active_file = value;
      file_found[0] = true;
    } else if (strcmp(name, "Inactive(file):") == 0) {
      inactive_file = value;
      file_found[1] = true;
    }
  }
  fclose(file);
  info->file_kb = active_file + inactive_file;
  for (const Field& field : fields) {
    if (!field.found)
      return false;
  }
  return file_found[0] && file_found[1];
}

}  // namespace compat::internal
