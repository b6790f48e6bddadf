// Allocating and releasing ranges of the task's virtual memory.
#ifndef COMPAT_MACH_VM_MAP_H_
#define COMPAT_MACH_VM_MAP_H_

#include <mach/mach_types.h>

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

// Releases the pages overlapping [address, address + size).
kern_return_t vm_deallocate(vm_map_t target_task,
                            vm_address_t address,
                            vm_size_t size);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_MACH_VM_MAP_H_
