// Walking a task's address space region by region. Only the calling task's
// own port is accepted.
#ifndef COMPAT_MACH_MACH_VM_H_
#define COMPAT_MACH_MACH_VM_H_

#include <stdint.h>

#include <mach/mach_types.h>
#include <mach/vm_region.h>

typedef uint64_t mach_vm_address_t;
typedef uint64_t mach_vm_size_t;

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

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_MACH_MACH_VM_H_
