// UnsafeSharedMemoryRegion: a shared-memory region that every holder maps
// for reading and writing, and that may be duplicated. Nothing keeps its
// holders from writing at once: they must agree among themselves.
//
//   UnsafeSharedMemoryRegion region = UnsafeSharedMemoryRegion::Create(n);
//   UnsafeSharedMemoryRegion copy = region.Duplicate();
//   WritableSharedMemoryMapping a = region.Map(), b = copy.Map();
#ifndef BASE_MEMORY_UNSAFE_SHARED_MEMORY_REGION_H_
#define BASE_MEMORY_UNSAFE_SHARED_MEMORY_REGION_H_

#include <stddef.h>
#include <stdint.h>

#include "base/memory/platform_shared_memory_region.h"
#include "base/memory/shared_memory_mapping.h"

namespace base {

class UnsafeSharedMemoryRegion {
 public:
  // A new region of `size` bytes; invalid on failure.
  static UnsafeSharedMemoryRegion Create(size_t size);

  // Wraps a platform region, which must be unsafe when valid (fatal
  // otherwise).
  static UnsafeSharedMemoryRegion Deserialize(
      subtle::PlatformSharedMemoryRegion handle);
  // Hands the platform region out; this region is invalid afterwards.
  subtle::PlatformSharedMemoryRegion TakePlatformRegion();

  UnsafeSharedMemoryRegion();
  UnsafeSharedMemoryRegion(UnsafeSharedMemoryRegion&&);
  UnsafeSharedMemoryRegion& operator=(UnsafeSharedMemoryRegion&&);
  UnsafeSharedMemoryRegion(const UnsafeSharedMemoryRegion&) = delete;
  UnsafeSharedMemoryRegion& operator=(const UnsafeSharedMemoryRegion&) = delete;
  ~UnsafeSharedMemoryRegion();

  // A second region over the same pages; invalid when this one is.
  UnsafeSharedMemoryRegion Duplicate() const;

  // The whole region, or `size` bytes from `offset`, mapped read-write; an
  // invalid mapping on failure.
  WritableSharedMemoryMapping Map() const;
  WritableSharedMemoryMapping MapAt(int64_t offset, size_t size) const;

  bool IsValid() const { return handle_.IsValid(); }
  size_t GetSize() const { return handle_.GetSize(); }
  const UnguessableToken& GetGUID() const { return handle_.GetGUID(); }

 private:
  explicit UnsafeSharedMemoryRegion(subtle::PlatformSharedMemoryRegion handle);

  subtle::PlatformSharedMemoryRegion handle_;
};

}  // namespace base

#endif  // BASE_MEMORY_UNSAFE_SHARED_MEMORY_REGION_H_
