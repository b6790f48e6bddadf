// PlatformSharedMemoryRegion: the platform-level owner of a block of memory
// that can be mapped into this process and handed to others: a send right
// to a named Mach memory entry, with the region's access mode, its size and
// its identity (a guid that every mapping of it carries).
//
// Most code uses the typed regions built on it (ReadOnlySharedMemoryRegion,
// WritableSharedMemoryRegion, UnsafeSharedMemoryRegion), which fix what may
// be done with a region. This type is for code that carries a region to or
// from another process: its four parts (the right, the mode, the size and
// the guid's two halves) are what travels.
//
//   auto region = subtle::PlatformSharedMemoryRegion::CreateWritable(4096);
//   void* memory;
//   size_t mapped_size;
//   if (region.MapAt(0, region.GetSize(), &memory, &mapped_size)) ...
#ifndef BASE_MEMORY_PLATFORM_SHARED_MEMORY_REGION_H_
#define BASE_MEMORY_PLATFORM_SHARED_MEMORY_REGION_H_

#include <mach/mach.h>
#include <stddef.h>
#include <stdint.h>

#include "base/mac/scoped_mach_port.h"
#include "base/unguessable_token.h"

namespace base {
namespace subtle {

class PlatformSharedMemoryRegion {
 public:
  // What a region allows: a read-only region maps read-only and may be
  // duplicated; a writable one maps read-write, may not be duplicated and
  // converts once to read-only or unsafe; an unsafe one maps read-write and
  // may be duplicated.
  enum class Mode : int32_t {
    kReadOnly = 0,
    kWritable = 1,
    kUnsafe = 2,
  };

  using ScopedPlatformHandle = mac::ScopedMachSendRight;

  // Regions of `size` bytes (1 to 2^31 - 1; the memory entry itself is
  // whole pages), zero-filled. Invalid for a size out of range or when the
  // kernel cannot make the entry (logged at ERROR).
  static PlatformSharedMemoryRegion CreateWritable(size_t size);
  static PlatformSharedMemoryRegion CreateUnsafe(size_t size);

  // Adopts a right received from elsewhere, claimed to be a region of
  // `mode` and `size`. Invalid for a null right or a size out of range, and
  // when the entry's protection does not match the mode (logged at ERROR);
  // the right is then released with `handle`.
  static PlatformSharedMemoryRegion Take(ScopedPlatformHandle handle,
                                         Mode mode,
                                         size_t size,
                                         const UnguessableToken& guid);

  // An invalid region: null right, kReadOnly, size 0, empty guid.
  PlatformSharedMemoryRegion();
  PlatformSharedMemoryRegion(PlatformSharedMemoryRegion&&);
  // Releases the right held so far.
  PlatformSharedMemoryRegion& operator=(PlatformSharedMemoryRegion&&);
  PlatformSharedMemoryRegion(const PlatformSharedMemoryRegion&) = delete;
  PlatformSharedMemoryRegion& operator=(const PlatformSharedMemoryRegion&) =
      delete;
  ~PlatformSharedMemoryRegion();

  // The entry's send right, still owned by the region.
  mach_port_t GetPlatformHandle() const { return handle_.get(); }
  bool IsValid() const { return handle_.is_valid(); }
  Mode GetMode() const { return mode_; }
  size_t GetSize() const { return size_; }
  const UnguessableToken& GetGUID() const { return guid_; }

  // A second region over the same entry (one more reference of the right),
  // with the same mode, size and guid; invalid when this one is or the
  // reference cannot be added. Duplicating a writable region is fatal.
  PlatformSharedMemoryRegion Duplicate() const;

  // Makes the region read-only: its right is replaced by one to a
  // read-only entry over the same pages, through which nobody can map them
  // for writing. `mapped_addr`, when given, is a mapping of the whole
  // region to make the entry from; otherwise a temporary one is made.
  // Mappings made before stay writable. False (the region is then invalid)
  // when the conversion fails, or for an invalid region; fatal for a region
  // that is not writable.
  [[nodiscard]] bool ConvertToReadOnly();
  [[nodiscard]] bool ConvertToReadOnly(void* mapped_addr);
  // Marks a writable region unsafe; false for an invalid region, fatal for
  // one that is not writable.
  [[nodiscard]] bool ConvertToUnsafe();

  // Maps `size` bytes from `offset` (read-only for a read-only region,
  // read-write otherwise), which must lie inside the region, counted
  // against the process's budget of mapped shared memory (refusals are
  // counted in "SharedMemory.MapBlockedForSecurity"). The caller owns the
  // mapping and gives back its reservation when unmapping it; the mapping
  // objects of shared_memory_mapping.h do both.
  [[nodiscard]] bool MapAt(int64_t offset,
                           size_t size,
                           void** memory,
                           size_t* mapped_size) const;

 private:
  PlatformSharedMemoryRegion(ScopedPlatformHandle handle,
                             Mode mode,
                             size_t size,
                             const UnguessableToken& guid);

  static PlatformSharedMemoryRegion Create(Mode mode, size_t size);

  // Whether the entry's protection matches `mode`: an entry is read-only
  // when a trial read-write mapping of it is refused with
  // KERN_INVALID_RIGHT. A mismatch and other failures are logged.
  static bool CheckPlatformHandlePermissionsCorrespondToMode(mach_port_t handle,
                                                             Mode mode,
                                                             size_t size);

  bool MapAtInternal(int64_t offset,
                     size_t size,
                     void** memory,
                     size_t* mapped_size) const;

  ScopedPlatformHandle handle_;
  Mode mode_ = Mode::kReadOnly;
  size_t size_ = 0;
  UnguessableToken guid_;
};

}  // namespace subtle
}  // namespace base

#endif  // BASE_MEMORY_PLATFORM_SHARED_MEMORY_REGION_H_
