// The types of memory entries: named objects of memory, held through send
// rights, that a task maps with mach_vm_map.
#ifndef COMPAT_MACH_MEMORY_OBJECT_TYPES_H_
#define COMPAT_MACH_MEMORY_OBJECT_TYPES_H_

#include <stdint.h>

#include <mach/mach_types.h>

typedef unsigned long long memory_object_size_t;
typedef unsigned long long memory_object_offset_t;
typedef mach_port_t mem_entry_name_port_t;

// With mach_make_memory_entry_64: create a new zero-filled entry of the
// size asked for instead of naming memory already mapped.
#define MAP_MEM_NAMED_CREATE 0x020000

#endif  // COMPAT_MACH_MEMORY_OBJECT_TYPES_H_
