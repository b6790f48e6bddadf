// Mach virtual memory over mmap.

#include <mach/mach.h>

#include <sys/mman.h>

#include "compat/internal/ipc.h"
#include "compat/internal/memory_entry.h"

// Allocates and releases memory of the calling task alone, as private anonymous mappings, which
// the kernel hands out zero-filled.
extern "C" kern_return_t vm_allocate(vm_map_t target_task,
                                     vm_address_t* address,
                                     vm_size_t size,
                                     int flags) {
  if (!compat::internal::IsSelf(target_task))
    return KERN_INVALID_TASK;
  // An exact match: a fixed address (VM_FLAGS_FIXED is 0) or any extra flag is refused, so the
  // incoming *address is never read.
  if (flags != VM_FLAGS_ANYWHERE)
    return KERN_INVALID_ARGUMENT;
  // mmap rejects a zero length, so this case is answered before reaching it.
  if (size == 0) {
    *address = 0;
    return KERN_SUCCESS;
  }
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED)
    return KERN_NO_SPACE;
  *address = reinterpret_cast<vm_address_t>(p);
  return KERN_SUCCESS;
}

extern "C" kern_return_t vm_deallocate(vm_map_t target_task,
                                       vm_address_t address,
                                       vm_size_t size) {
  if (!compat::internal::IsSelf(target_task))
    return KERN_INVALID_TASK;
  return compat::internal::UnmapRange(address, size);
}
