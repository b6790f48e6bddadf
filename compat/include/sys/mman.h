// Memory mapping: the platform's, plus the flags of the macOS kernel that
// the page allocator passes.
#ifndef COMPAT_SYS_MMAN_H_
#define COMPAT_SYS_MMAN_H_

#include_next <sys/mman.h>

// Mappings for generated code need no flag here: the kernel lets any
// mapping be writable and executable.
#ifndef MAP_JIT
#define MAP_JIT 0
#endif

// Decommit: the pages' contents may go and their memory leaves the
// process's footprint, while the mapping stays. The kernel's lazy free is
// that (a write before the kernel reclaims a page keeps it).
#ifndef MADV_FREE_REUSABLE
#define MADV_FREE_REUSABLE MADV_FREE
#endif

// Recommit: marks reusable pages as in use again, which is only accounting;
// the neutral advice accepts any range and changes nothing for anonymous
// pages.
#ifndef MADV_FREE_REUSE
#define MADV_FREE_REUSE MADV_NORMAL
#endif

#ifdef __cplusplus
// macOS's page-residency query fills a vector of char; the kernel here
// takes unsigned char. The status bytes mean the same (bit 0: resident).
inline int mincore(const void* addr, size_t length, char* vec) {
  return mincore(const_cast<void*>(addr), length,
                 reinterpret_cast<unsigned char*>(vec));
}
#endif

#endif  // COMPAT_SYS_MMAN_H_
