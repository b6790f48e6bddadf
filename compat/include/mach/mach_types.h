// The scalar and port-name types of the Mach interfaces.
#ifndef COMPAT_MACH_MACH_TYPES_H_
#define COMPAT_MACH_MACH_TYPES_H_

#include <stddef.h>
#include <stdint.h>

#include <mach/boolean.h>
#include <mach/kern_return.h>

typedef unsigned int natural_t;
typedef int integer_t;

// A port name: a task-local 32-bit number naming a set of rights.
typedef natural_t mach_port_name_t;
typedef mach_port_name_t mach_port_t;

typedef mach_port_t ipc_space_t;
typedef mach_port_t task_t;
typedef mach_port_t thread_t;
typedef mach_port_t thread_act_t;

typedef natural_t mach_msg_type_number_t;

typedef uintptr_t vm_offset_t;
typedef uintptr_t vm_address_t;
typedef uintptr_t vm_size_t;
typedef mach_port_t vm_map_t;

#endif  // COMPAT_MACH_MACH_TYPES_H_
