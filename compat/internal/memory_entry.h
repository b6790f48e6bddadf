// The kernel object behind a Mach memory entry: a memfd, which another
// process could map too, sized to whole pages and sealed against growing
// and shrinking so that no holder can cut a mapping short under another
// (a mapping past a file's end faults). A read-only entry holds a
// descriptor opened read-only on a memfd sealed against future writes, so
// neither it nor a reopen of it through /proc can be mapped for writing.
//
// A port of kind kMemoryEntry holds one; the object lives while a right to
// the entry or a mapping made from it does.
#ifndef COMPAT_INTERNAL_MEMORY_ENTRY_H_
#define COMPAT_INTERNAL_MEMORY_ENTRY_H_

#include <stdint.h>

#include <mach/kern_return.h>
#include <mach/vm_prot.h>

#include "compat/internal/descriptors.h"

namespace compat::internal {

struct MemoryObject {
  MemoryObject(int fd, uint64_t size, vm_prot_t max_protection)
      : fd(fd), size(size), max_protection(max_protection) {}
  MemoryObject(const MemoryObject&) = delete;
  MemoryObject& operator=(const MemoryObject&) = delete;
  ~MemoryObject() { RawClose(fd); }

  const int fd;
  // In bytes, whole pages.
  const uint64_t size;
  // What a mapping of the entry may ever allow.
  const vm_prot_t max_protection;
};

// munmap of the range, forgetting the memory-entry mappings it touches.
// KERN_INVALID_ARGUMENT when the kernel refuses the range.
kern_return_t UnmapRange(uintptr_t address, uint64_t size);

}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_MEMORY_ENTRY_H_
