/*
 * Wraps a platform handle that must be in writable mode and lets it be mapped, taken out, or
 * converted to a read-only or unsafe region. A conversion empties the region it is given, changes
 * the handle in place and rewraps it through the target class's Deserialize.
 */
#include "base/memory/writable_shared_memory_region.h"

#include <utility>

#include "base/check.h"
#include "base/memory/read_only_shared_memory_region.h"
#include "base/memory/unsafe_shared_memory_region.h"

namespace base {

// static
WritableSharedMemoryRegion WritableSharedMemoryRegion::Create(size_t size) {
  return WritableSharedMemoryRegion(
      subtle::PlatformSharedMemoryRegion::CreateWritable(size));
}

// static
WritableSharedMemoryRegion WritableSharedMemoryRegion::Deserialize(
    subtle::PlatformSharedMemoryRegion handle) {
  return WritableSharedMemoryRegion(std::move(handle));
}

subtle::PlatformSharedMemoryRegion
WritableSharedMemoryRegion::TakePlatformRegion() {
  return std::move(handle_);
}

// static
ReadOnlySharedMemoryRegion WritableSharedMemoryRegion::ConvertToReadOnly(
    WritableSharedMemoryRegion region) {
  // The handle now belongs to this call, so if the conversion fails it is dropped on return and
  // the caller has no region left to retry with.
  subtle::PlatformSharedMemoryRegion handle = std::move(region.handle_);
  if (!handle.ConvertToReadOnly())
    return {};
  return ReadOnlySharedMemoryRegion::Deserialize(std::move(handle));
}

// static
UnsafeSharedMemoryRegion WritableSharedMemoryRegion::ConvertToUnsafe(
    WritableSharedMemoryRegion region) {
  subtle::PlatformSharedMemoryRegion handle = std::move(region.handle_);
  if (!handle.ConvertToUnsafe())
    return {};
  // Deserialize checks the mode again: a valid handle that is not kUnsafe by now is fatal.
  return UnsafeSharedMemoryRegion::Deserialize(std::move(handle));
}

WritableSharedMemoryRegion::WritableSharedMemoryRegion() = default;
WritableSharedMemoryRegion::WritableSharedMemoryRegion(
    WritableSharedMemoryRegion&&) = default;
WritableSharedMemoryRegion& WritableSharedMemoryRegion::operator=(
    WritableSharedMemoryRegion&&) = default;
WritableSharedMemoryRegion::~WritableSharedMemoryRegion() = default;

WritableSharedMemoryRegion::WritableSharedMemoryRegion(
    subtle::PlatformSharedMemoryRegion handle)
    : handle_(std::move(handle)) {
  // Only valid handles have a mode to check; an invalid one is accepted so that Create can report
  // failure through IsValid().
  if (handle_.IsValid()) {
    CHECK_EQ(handle_.GetMode(),
             subtle::PlatformSharedMemoryRegion::Mode::kWritable);
  }
}

WritableSharedMemoryMapping WritableSharedMemoryRegion::Map() const {
  // No validity test is needed here, because MapAt makes it before asking the handle to map.
  return MapAt(0, handle_.GetSize());
}

WritableSharedMemoryMapping WritableSharedMemoryRegion::MapAt(
    int64_t offset,
    size_t size) const {
  if (!IsValid())
    return {};
  void* memory = nullptr;
  size_t mapped_size = 0;
  if (!handle_.MapAt(offset, size, &memory, &mapped_size))
    return {};
  return WritableSharedMemoryMapping(memory, size, mapped_size,
                                     handle_.GetGUID());
}

}  // namespace base
