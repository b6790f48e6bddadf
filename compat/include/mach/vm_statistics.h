// Virtual-memory statistics of the host (host_statistics, HOST_VM_INFO and
// host_statistics64, HOST_VM_INFO64), and the tags of anonymous mappings.
// Page counts are in pages of 4096 bytes.
#ifndef COMPAT_MACH_VM_STATISTICS_H_
#define COMPAT_MACH_VM_STATISTICS_H_

#include <stdint.h>

#include <mach/mach_types.h>

#define HOST_VM_INFO 2
#define HOST_VM_INFO64 4

struct vm_statistics {
  natural_t free_count;
  natural_t active_count;
  natural_t inactive_count;
  natural_t reserved[12];
};
typedef struct vm_statistics vm_statistics_data_t;
typedef struct vm_statistics* vm_statistics_t;
#define HOST_VM_INFO_COUNT \
  ((mach_msg_type_number_t)(sizeof(vm_statistics_data_t) / sizeof(integer_t)))

#pragma pack(push, 4)
struct vm_statistics64 {
  natural_t free_count;  // includes the speculative pages
  natural_t active_count;
  natural_t inactive_count;
  natural_t speculative_count;
  natural_t external_page_count;  // file-backed
  natural_t purgeable_count;
  uint64_t reserved[16];
};
#pragma pack(pop)
typedef struct vm_statistics64 vm_statistics64_data_t;
typedef struct vm_statistics64* vm_statistics64_t;
#define HOST_VM_INFO64_COUNT \
  ((mach_msg_type_number_t)(sizeof(vm_statistics64_data_t) / sizeof(integer_t)))

// An anonymous mapping carries an 8-bit tag in the top byte of mmap's
// descriptor argument. The kernel here ignores the descriptor of an
// anonymous mapping, so the tag is accepted and has no effect.
#define VM_MAKE_TAG(tag) ((int)((unsigned)(tag) << 24))

#endif  // COMPAT_MACH_VM_STATISTICS_H_
