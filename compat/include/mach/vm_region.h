// What mach_vm_region reports of a region of a task's address space.
#ifndef COMPAT_MACH_VM_REGION_H_
#define COMPAT_MACH_VM_REGION_H_

#include <stdint.h>

#include <mach/mach_types.h>
#include <mach/vm_prot.h>

typedef int vm_region_flavor_t;
typedef int* vm_region_info_t;

// The region's access and whether it is shared with other mappings.
#define VM_REGION_BASIC_INFO_64 9
#pragma pack(push, 4)
struct vm_region_basic_info_64 {
  vm_prot_t protection;
  vm_prot_t max_protection;
  unsigned int inheritance;
  boolean_t shared;
  boolean_t reserved;
  uint64_t offset;  // into the mapped object
  int behavior;
  unsigned short user_wired_count;
};
#pragma pack(pop)
typedef struct vm_region_basic_info_64 vm_region_basic_info_data_64_t;
typedef struct vm_region_basic_info_64* vm_region_basic_info_64_t;
#define VM_REGION_BASIC_INFO_COUNT_64                                \
  ((mach_msg_type_number_t)(sizeof(vm_region_basic_info_data_64_t) / \
                            sizeof(int)))

// How the region's pages are shared, and how many of them are resident.
#define VM_REGION_TOP_INFO 12
#define SM_COW 1
#define SM_PRIVATE 2
#define SM_EMPTY 3
#define SM_SHARED 4
struct vm_region_top_info {
  unsigned int obj_id;
  unsigned int ref_count;
  unsigned int private_pages_resident;
  unsigned int shared_pages_resident;
  unsigned char share_mode;
};
typedef struct vm_region_top_info vm_region_top_info_data_t;
typedef struct vm_region_top_info* vm_region_top_info_t;
#define VM_REGION_TOP_INFO_COUNT \
  ((mach_msg_type_number_t)(sizeof(vm_region_top_info_data_t) / sizeof(int)))

#endif  // COMPAT_MACH_VM_REGION_H_
