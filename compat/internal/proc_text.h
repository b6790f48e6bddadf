// Readers of the texts /proc hands out, apart from the files they come
// from, so that each can be given any text (the fuzz target does).
//
//   unsigned long long ppid, start_ticks;
//   if (ParseStatFields(stat_text, &ppid, &start_ticks)) ...
//
// The status and stat readers run on fixed buffers without allocating: the
// crash handler asks whether a debugger is attached.
#ifndef COMPAT_INTERNAL_PROC_TEXT_H_
#define COMPAT_INTERNAL_PROC_TEXT_H_

#include <stdint.h>
#include <stdio.h>

#include <mach/vm_prot.h>

#include "compat/internal/meminfo.h"

namespace compat::internal {

// The number of the "<key> <n>" line of a /proc/<pid>/status text (blanks
// and tabs between), or -1 when no line starts with `key`.
long long StatusField(const char* status, const char* key);

// The parent's id (field 4) and the start time in clock ticks (field 22)
// of a /proc/<pid>/stat text. The command name (field 2) is in parentheses
// and may hold blanks and parentheses itself: fields are counted after the
// last ')'. False when there is none or the text ends before field 22.
bool ParseStatFields(const char* stat,
                     unsigned long long* ppid,
                     unsigned long long* start_ticks);

// The fields of /proc/meminfo, read from `file`. False when one is missing.
bool ReadMemInfoFrom(FILE* file, MemInfo* info);

// One region of a /proc/self/maps text, with its resident pages when read
// from /proc/self/smaps.
struct Region {
  uint64_t start = 0;
  uint64_t end = 0;
  vm_prot_t protection = VM_PROT_NONE;
  bool shared = false;
  uint64_t offset = 0;
  bool file_backed = false;
  uint64_t private_kb = 0;  // resident private pages
  uint64_t shared_kb = 0;   // resident shared pages
};

// Reads one "start-end perms offset dev inode [path]" line.
bool ParseMapsLine(const char* line, Region* region);

// The region of a maps or smaps text read from `file` that contains
// `address`, or the first one above it; an smaps text also gives its
// resident pages.
bool FindRegionIn(FILE* file, uint64_t address, Region* found);

}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_PROC_TEXT_H_
