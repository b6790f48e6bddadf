// ReadOnlySharedMemoryRegion: a shared-memory region that every holder,
// in any process, can only map for reading; it may be duplicated freely.
// One is made together with a writable mapping that only its creator holds:
//
//   MappedReadOnlyRegion mapped = ReadOnlySharedMemoryRegion::Create(size);
//   if (!mapped.IsValid())
//     return false;
//   Fill(mapped.mapping.memory());
//   Send(std::move(mapped.region));   // readers get a read-only region
#ifndef BASE_MEMORY_READ_ONLY_SHARED_MEMORY_REGION_H_
#define BASE_MEMORY_READ_ONLY_SHARED_MEMORY_REGION_H_

#include <stddef.h>
#include <stdint.h>

#include "base/memory/platform_shared_memory_region.h"
#include "base/memory/shared_memory_mapping.h"

namespace base {

struct MappedReadOnlyRegion;

class ReadOnlySharedMemoryRegion {
 public:
  // A new region of `size` bytes with the writable mapping of it; both
  // invalid on failure.
  static MappedReadOnlyRegion Create(size_t size);

  // Wraps a platform region, which must be read-only when valid (fatal
  // otherwise).
  static ReadOnlySharedMemoryRegion Deserialize(
      subtle::PlatformSharedMemoryRegion handle);
  // Hands the platform region out; this region is invalid afterwards.
  subtle::PlatformSharedMemoryRegion TakePlatformRegion();

  ReadOnlySharedMemoryRegion();
  ReadOnlySharedMemoryRegion(ReadOnlySharedMemoryRegion&&);
  ReadOnlySharedMemoryRegion& operator=(ReadOnlySharedMemoryRegion&&);
  ReadOnlySharedMemoryRegion(const ReadOnlySharedMemoryRegion&) = delete;
  ReadOnlySharedMemoryRegion& operator=(const ReadOnlySharedMemoryRegion&) =
      delete;
  ~ReadOnlySharedMemoryRegion();

  // A second region over the same pages; invalid when this one is.
  ReadOnlySharedMemoryRegion Duplicate() const;

  // The whole region, or `size` bytes from `offset`, mapped read-only; an
  // invalid mapping on failure.
  ReadOnlySharedMemoryMapping Map() const;
  ReadOnlySharedMemoryMapping MapAt(int64_t offset, size_t size) const;

  bool IsValid() const { return handle_.IsValid(); }
  size_t GetSize() const { return handle_.GetSize(); }
  const UnguessableToken& GetGUID() const { return handle_.GetGUID(); }

 private:
  explicit ReadOnlySharedMemoryRegion(
      subtle::PlatformSharedMemoryRegion handle);

  subtle::PlatformSharedMemoryRegion handle_;
};

// A read-only region and the writable mapping of it made with it.
struct MappedReadOnlyRegion {
  ReadOnlySharedMemoryRegion region;
  WritableSharedMemoryMapping mapping;

  bool IsValid() const { return region.IsValid() && mapping.IsValid(); }
};

}  // namespace base

#endif  // BASE_MEMORY_READ_ONLY_SHARED_MEMORY_REGION_H_
