// Readers of /proc texts (internal/proc_text.h).

#include "compat/internal/proc_text.h"

#include <string.h>

namespace compat::internal {
namespace {

// Parses the unsigned decimal at `p`, advancing it past the digits.
unsigned long long ParseDecimal(const char*& p) {
  // Without digits the result is 0 and p does not move; a value past 64 bits wraps. The
  // terminating NUL is not a digit, so the loop stops there.
  unsigned long long value = 0;
  while (*p >= '0' && *p <= '9')
    value = value * 10 + static_cast<unsigned>(*p++ - '0');
  return value;
}

}  // namespace

// The key matches only at the start of a line, so "Pid:" does not hit "PPid:". A key with no
// digits after it yields 0; -1 means that no line begins with the key.
long long StatusField(const char* status, const char* key) {
  size_t key_length = strlen(key);
  for (const char* line = status; *line;) {
    if (strncmp(line, key, key_length) == 0) {
      const char* p = line + key_length;
      // A newline is not skipped, so an empty field does not take its value from the next line.
      while (*p == ' ' || *p == '\t')
        ++p;
      return static_cast<long long>(ParseDecimal(p));
    }
    const char* next = strchr(line, '\n');
    if (!next)
      break;
    line = next + 1;
  }
  return -1;
}

bool ParseStatFields(const char* stat,
                     unsigned long long* ppid,
                     unsigned long long* start_ticks) {
  // The name in parentheses may itself hold blanks and ")", as in "7 (a) b) S 1", so counting
  // starts after the last one.
  const char* p = strrchr(stat, ')');
  if (!p)
    return false;
  ++p;
  // Fields counted from 1 (the pid); p sits before field 3 (the state).
  for (int field = 3; field <= 22; ++field) {
    while (*p == ' ')
      ++p;
    if (*p == '\0')
      return false;
    const char* value = p;
    // The parent is stored before the later fields are known to exist, so a false return can leave
    // *ppid changed.
    if (field == 4)
      *ppid = ParseDecimal(value);
    else if (field == 22)
      *start_ticks = ParseDecimal(value);
    while (*p && *p != ' ')
      ++p;
  }
  return true;
}

bool ReadMemInfoFrom(FILE* file, MemInfo* info) {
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
      // Whole names are compared, so "Active:" does not take the value of "Active(file):". If a
      // name repeats, its last line wins.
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
  // Stored before the checks below, so a false return can leave info partly filled.
  info->file_kb = active_file + inactive_file;
  for (const Field& field : fields) {
    if (!field.found)
      return false;
  }
  return file_found[0] && file_found[1];
}

bool ParseMapsLine(const char* line, Region* region) {
  unsigned long long start, end, offset, inode;
  // Zeroed: a field shorter than its four letters must not leave the
  // letters after it to whatever the stack held.
  char perms[8] = {};
  char device[32];
  if (sscanf(line, "%llx-%llx %7s %llx %31s %llu", &start, &end, perms, &offset,
             device, &inode) != 6) {
    return false;
  }
  region->start = start;
  region->end = end;
  region->offset = offset;
  region->protection = (perms[0] == 'r' ? VM_PROT_READ : 0) |
                       (perms[1] == 'w' ? VM_PROT_WRITE : 0) |
                       (perms[2] == 'x' ? VM_PROT_EXECUTE : 0);
  region->shared = perms[3] == 's';
  // Inode 0 marks a mapping with no file behind it.
  region->file_backed = inode != 0;
  return true;
}

bool FindRegionIn(FILE* file, uint64_t address, Region* found) {
  char line[4096];
  bool have = false;
  while (fgets(line, sizeof(line), file)) {
    Region region;
    if (ParseMapsLine(line, &region)) {
      if (have)
        break;  // the next region begins: the found one is complete
      // Regions come in ascending order, so the first one ending above the address either holds it
      // or is the next one up. With regions 1000-2000 and 5000-6000, address 3000 finds the
      // second; callers that need containment must compare the start.
      if (region.end > address) {
        *found = region;
        have = true;
      }
      continue;
    }
    if (!have)
      continue;
    char name[64];
    unsigned long long kb;
    if (sscanf(line, "%63s %llu", name, &kb) != 2)
      continue;
    if (strcmp(name, "Private_Clean:") == 0 ||
        strcmp(name, "Private_Dirty:") == 0) {
      // Clean and dirty pages come on separate lines, so the two are added up.
      found->private_kb += kb;
    } else if (strcmp(name, "Shared_Clean:") == 0 ||
               strcmp(name, "Shared_Dirty:") == 0) {
      found->shared_kb += kb;
    }
  }
  return have;
}

}  // namespace compat::internal
