// Regions of the calling task's address space, from /proc/self/maps (bounds,
// access, sharing) and /proc/self/smaps (resident pages).

#include <mach/mach.h>
#include <mach/mach_vm.h>

#include <stdio.h>
#include <string.h>

#include "compat/internal/ipc.h"
#include "compat/internal/proc_text.h"

namespace {

using compat::internal::FindRegionIn;
using compat::internal::Region;

// Answers a region query by picking the proc file that suits the flavor, having it searched for
// the address, and translating the region found into the Mach struct asked for. Basic info needs
// only the maps file; top info needs resident sizes, so it reads smaps, which costs the kernel a
// walk over the pages. The file is opened anew for each query, so successive calls can see
// different layouts.
bool FindRegion(uint64_t address, bool resident, Region* found) {
  FILE* file = fopen(resident ? "/proc/self/smaps" : "/proc/self/maps", "re");
  if (!file)
    return false;
  const bool have = FindRegionIn(file, address, found);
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
  // infoCnt is the caller's capacity on entry and the count filled on return; it is checked before
  // anything is written.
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
    // The maps file lists no maximum access, so the current access is reported for both.
    basic.max_protection = region.protection;
    basic.shared = region.shared;
    basic.offset = region.offset;
    memcpy(info, &basic, sizeof(basic));
  } else {
    vm_region_top_info_data_t top;
    memset(&top, 0, sizeof(top));
    // Kilobytes become 4 KiB pages: 12 kB resident gives 3.
    top.private_pages_resident = static_cast<unsigned>(region.private_kb / 4);
    top.shared_pages_resident = static_cast<unsigned>(region.shared_kb / 4);
    // The order matters: a shared or file-backed region with nothing resident is reported as
    // empty, and a shared file mapping as shared, not copy-on-write.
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
