// The task's address space in 64-bit terms: walking it region by region,
// and mapping memory entries into it. Only the calling task's own port is
// accepted.
#ifndef COMPAT_MACH_MACH_VM_H_
#define COMPAT_MACH_MACH_VM_H_

#include <stdint.h>

#include <mach/mach_types.h>
#include <mach/memory_object_types.h>
#include <mach/vm_inherit.h>
#include <mach/vm_map.h>
#include <mach/vm_prot.h>
#include <mach/vm_region.h>

typedef uint64_t mach_vm_address_t;
typedef uint64_t mach_vm_size_t;
typedef uint64_t mach_vm_offset_t;

#ifdef __cplusplus
extern "C" {
#endif

// The region that contains `*address`, or else the first one above it:
// sets `*address` and `*size` to its bounds and fills `info` for the
// flavour. KERN_INVALID_ADDRESS when no region lies at or above the
// address. `*object_name` receives MACH_PORT_NULL: the kernel here names no
// memory objects.
kern_return_t mach_vm_region(vm_map_t target_task,
                             mach_vm_address_t* address,
                             mach_vm_size_t* size,
                             vm_region_flavor_t flavor,
                             vm_region_info_t info,
                             mach_msg_type_number_t* infoCnt,
                             mach_port_t* object_name);

// Maps `size` bytes (rounded up to whole pages) of the memory entry
// `object` from `offset` (a multiple of the page size) at an address of the
// system's choice, written to `*address`. `flags` must be
// VM_FLAGS_ANYWHERE, `mask` 0 and `copy` false. The mapping allows
// `cur_protection` now and never more than `max_protection`; asking for
// more than the entry allows is KERN_INVALID_RIGHT, and a range that ends
// beyond the entry is KERN_INVALID_ARGUMENT. `inheritance` is
// VM_INHERIT_SHARE (a forked child shares the pages) or VM_INHERIT_NONE
// (the range is absent in a forked child).
kern_return_t mach_vm_map(vm_map_t target_task,
                          mach_vm_address_t* address,
                          mach_vm_size_t size,
                          mach_vm_offset_t mask,
                          int flags,
                          mem_entry_name_port_t object,
                          memory_object_offset_t offset,
                          boolean_t copy,
                          vm_prot_t cur_protection,
                          vm_prot_t max_protection,
                          vm_inherit_t inheritance);

// Releases the pages overlapping [address, address + size), as
// vm_deallocate does.
kern_return_t mach_vm_deallocate(vm_map_t target_task,
                                 mach_vm_address_t address,
                                 mach_vm_size_t size);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_MACH_MACH_VM_H_
