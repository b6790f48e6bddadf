// Allocating and releasing ranges of the task's virtual memory, and making
// memory entries.
#ifndef COMPAT_MACH_VM_MAP_H_
#define COMPAT_MACH_VM_MAP_H_

#include <mach/mach_types.h>
#include <mach/memory_object_types.h>
#include <mach/vm_prot.h>

#define VM_FLAGS_FIXED 0x0000
#define VM_FLAGS_ANYWHERE 0x0001

#ifdef __cplusplus
extern "C" {
#endif

// Zero-filled, readable and writable pages at an address of the system's
// choice (VM_FLAGS_ANYWHERE); `size` is rounded up to whole pages.
kern_return_t vm_allocate(vm_map_t target_task,
                          vm_address_t* address,
                          vm_size_t size,
                          int flags);

// Releases the pages overlapping [address, address + size), mappings of
// memory entries included.
kern_return_t vm_deallocate(vm_map_t target_task,
                            vm_address_t address,
                            vm_size_t size);

// Makes a memory entry and a send right to it in `*object_handle`. Two
// forms:
// - `permission` holds MAP_MEM_NAMED_CREATE: a new zero-filled entry of
//   `*size` bytes rounded up to whole pages (`*size` is set to that), which
//   allows the access in the low bits of `permission` (VM_PROT_READ, and
//   VM_PROT_WRITE to be mappable for writing). `offset` must be 0.
// - otherwise `permission` is VM_PROT_READ and `offset` the address of a
//   mapping (from mach_vm_map) of a whole entry: a read-only entry over the
//   same pages. From then on nobody can map the pages for writing again,
//   through any entry; mappings that are writable already stay so.
// `parent_entry` must be MACH_PORT_NULL.
kern_return_t mach_make_memory_entry_64(vm_map_t target_task,
                                        memory_object_size_t* size,
                                        memory_object_offset_t offset,
                                        vm_prot_t permission,
                                        mach_port_t* object_handle,
                                        mem_entry_name_port_t parent_entry);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_MACH_VM_MAP_H_
