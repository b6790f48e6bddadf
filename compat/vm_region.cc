// Regions of the calling task's address space, from /proc/self/maps (bounds,
// access, sharing) and /proc/self/smaps (resident pages).

#include <mach/mach.h>
#include <mach/mach_vm.h>

#include <stdio.h>
#include <string.h>

#include "compat/internal/ipc.h"

namespace {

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

// Parses one "start-end perms offset dev inode [path]" line.
bool ParseMapsLine(const char* line, Region* region) {
  unsigned long long start, end, offset, inode;
  char perms[8];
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
  region->file_backed = inode != 0;
  return true;
}

// The region containing `address` or the first one above it. With
// `resident`, also counts its resident pages from smaps.
bool FindRegion(uint64_t address, bool resident, Region* found) {
  FILE* file = fopen(resident ? "/proc/self/smaps" : "/proc/self/maps", "re");
  if (!file)
    return false;
  char line[4096];
  bool have = false;
  while (fgets(line, sizeof(line), file)) {
    Region region;
    if (ParseMapsLine(line, &region)) {
      if (have)
        break;  // the next region begins: the found one is complete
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
      found->private_kb += kb;
    } else if (strcmp(name, "Shared_Clean:") == 0 ||
               strcmp(name, "Shared_Dirty:") == 0) {
      found->shared_kb += kb;
    }
  }
  fclose(file);
  return have;
}

}  // namespace

extern "C" kern_return_t mach_vm_region(vm_map_t target_task,
                                        mach_vm_address_t* address,
                                        mach_vm_size_t* size,
                                        vm_region_flavor_t flavor,
                                        vm_region_info_t info,
                                        mach_msg_type_number_t* infoCnt,
                                        mach_port_t* object_name) {
  if (!compat::internal::IsSelf(target_task))
    return KERN_INVALID_ARGUMENT;
  mach_msg_type_number_t needed;
  if (flavor == VM_REGION_BASIC_INFO_64)
    needed = VM_REGION_BASIC_INFO_COUNT_64;
  else if (flavor == VM_REGION_TOP_INFO)
    needed = VM_REGION_TOP_INFO_COUNT;
  else
    return KERN_INVALID_ARGUMENT;
  if (*infoCnt < needed)
    return KERN_INVALID_ARGUMENT;

  Region region;
  if (!FindRegion(*address, flavor == VM_REGION_TOP_INFO, &region))
    return KERN_INVALID_ADDRESS;
  *address = region.start;
  *size = region.end - region.start;
  if (object_name)
    *object_name = MACH_PORT_NULL;

  if (flavor == VM_REGION_BASIC_INFO_64) {
    vm_region_basic_info_data_64_t basic;
    memset(&basic, 0, sizeof(basic));
    basic.protection = region.protection;
    basic.max_protection = region.protection;
    basic.shared = region.shared;
    basic.offset = region.offset;
    memcpy(info, &basic, sizeof(basic));
  } else {
    vm_region_top_info_data_t top;
    memset(&top, 0, sizeof(top));
    top.private_pages_resident = static_cast<unsigned>(region.private_kb / 4);
    top.shared_pages_resident = static_cast<unsigned>(region.shared_kb / 4);
    if (region.private_kb + region.shared_kb == 0)
      top.share_mode = SM_EMPTY;
    else if (region.shared)
      top.share_mode = SM_SHARED;
    else if (region.file_backed)
      top.share_mode = SM_COW;
    else
      top.share_mode = SM_PRIVATE;
    top.ref_count = 1;
    memcpy(info, &top, sizeof(top));
  }
  *infoCnt = needed;
  return KERN_SUCCESS;
}
