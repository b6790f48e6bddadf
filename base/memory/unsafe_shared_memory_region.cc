/*
 * Wraps a platform shared-memory handle whose mode must be unsafe; creating, deserialising and
 * duplicating all pass through the private constructor that checks this. Mapping asks the handle
 * for an address and returns a mapping object that carries the region's GUID.
 */
#include "base/memory/unsafe_shared_memory_region.h"

#include <utility>

#include "base/check.h"

namespace base {

// static
UnsafeSharedMemoryRegion UnsafeSharedMemoryRegion::Create(size_t size) {
  return UnsafeSharedMemoryRegion(
      subtle::PlatformSharedMemoryRegion::CreateUnsafe(size));
}

// static
UnsafeSharedMemoryRegion UnsafeSharedMemoryRegion::Deserialize(
    subtle::PlatformSharedMemoryRegion handle) {
  return UnsafeSharedMemoryRegion(std::move(handle));
}

subtle::PlatformSharedMemoryRegion
UnsafeSharedMemoryRegion::TakePlatformRegion() {
  return std::move(handle_);
}

UnsafeSharedMemoryRegion UnsafeSharedMemoryRegion::Duplicate() const {
  return UnsafeSharedMemoryRegion(handle_.Duplicate());
}

UnsafeSharedMemoryRegion::UnsafeSharedMemoryRegion() = default;
UnsafeSharedMemoryRegion::UnsafeSharedMemoryRegion(UnsafeSharedMemoryRegion&&) =
    default;
UnsafeSharedMemoryRegion& UnsafeSharedMemoryRegion::operator=(
    UnsafeSharedMemoryRegion&&) = default;
UnsafeSharedMemoryRegion::~UnsafeSharedMemoryRegion() = default;

UnsafeSharedMemoryRegion::UnsafeSharedMemoryRegion(
    subtle::PlatformSharedMemoryRegion handle)
    : handle_(std::move(handle)) {
  // An invalid handle skips the mode check, so a failed creation gives an invalid region instead
  // of a crash.
  if (handle_.IsValid()) {
    CHECK_EQ(handle_.GetMode(),
             subtle::PlatformSharedMemoryRegion::Mode::kUnsafe);
  }
}

WritableSharedMemoryMapping UnsafeSharedMemoryRegion::Map() const {
  return MapAt(0, handle_.GetSize());
}

WritableSharedMemoryMapping UnsafeSharedMemoryRegion::MapAt(int64_t offset,
                                                            size_t size) const {
  // Map() relies on this test too: it passes on GetSize() without asking whether the region is
  // valid.
  if (!IsValid())
    return {};
  void* memory = nullptr;
  size_t mapped_size = 0;
  // The out-parameters are used only after success; on failure they are discarded and the caller
  // gets an invalid mapping.
  if (!handle_.MapAt(offset, size, &memory, &mapped_size))
    return {};
  return WritableSharedMemoryMapping(memory, size, mapped_size,
                                     handle_.GetGUID());
}

}  // namespace base
