// WritableSharedMemoryRegion: a shared-memory region its one holder maps
// for reading and writing. It cannot be duplicated; to share it, convert it
// once, into a read-only region (no holder can write any more, except
// through mappings made before) or an unsafe one (every holder may write):
//
//   WritableSharedMemoryRegion region = WritableSharedMemoryRegion::Create(n);
//   WritableSharedMemoryMapping mapping = region.Map();
//   Fill(mapping.memory());
//   ReadOnlySharedMemoryRegion shared =
//       WritableSharedMemoryRegion::ConvertToReadOnly(std::move(region));
#ifndef BASE_MEMORY_WRITABLE_SHARED_MEMORY_REGION_H_
#define BASE_MEMORY_WRITABLE_SHARED_MEMORY_REGION_H_

#include <stddef.h>
#include <stdint.h>

#include "base/memory/platform_shared_memory_region.h"
#include "base/memory/shared_memory_mapping.h"

namespace base {

class ReadOnlySharedMemoryRegion;
class UnsafeSharedMemoryRegion;

class WritableSharedMemoryRegion {
 public:
  // A new region of `size` bytes; invalid on failure.
  static WritableSharedMemoryRegion Create(size_t size);

  // Wraps a platform region, which must be writable when valid (fatal
  // otherwise).
  static WritableSharedMemoryRegion Deserialize(
      subtle::PlatformSharedMemoryRegion handle);
  // Hands the platform region out; this region is invalid afterwards.
  subtle::PlatformSharedMemoryRegion TakePlatformRegion();

  // The converted region; invalid when the conversion failed. `region` is
  // invalid afterwards either way.
  static ReadOnlySharedMemoryRegion ConvertToReadOnly(
      WritableSharedMemoryRegion region);
  static UnsafeSharedMemoryRegion ConvertToUnsafe(
      WritableSharedMemoryRegion region);

  WritableSharedMemoryRegion();
  WritableSharedMemoryRegion(WritableSharedMemoryRegion&&);
  WritableSharedMemoryRegion& operator=(WritableSharedMemoryRegion&&);
  WritableSharedMemoryRegion(const WritableSharedMemoryRegion&) = delete;
  WritableSharedMemoryRegion& operator=(const WritableSharedMemoryRegion&) =
      delete;
  ~WritableSharedMemoryRegion();

  // The whole region, or `size` bytes from `offset`, mapped read-write; an
  // invalid mapping on failure.
  WritableSharedMemoryMapping Map() const;
  WritableSharedMemoryMapping MapAt(int64_t offset, size_t size) const;

  bool IsValid() const { return handle_.IsValid(); }
  size_t GetSize() const { return handle_.GetSize(); }
  const UnguessableToken& GetGUID() const { return handle_.GetGUID(); }

 private:
  explicit WritableSharedMemoryRegion(
      subtle::PlatformSharedMemoryRegion handle);

  subtle::PlatformSharedMemoryRegion handle_;
};

}  // namespace base

#endif  // BASE_MEMORY_WRITABLE_SHARED_MEMORY_REGION_H_
