/*
 * Creates, wraps, duplicates and maps shared memory whose handles allow reading only. `Create`
 * maps a fresh region for writing while its handle still permits that, then turns the handle
 * read-only and returns the two together. `Create`, `Deserialize` and `Duplicate` all wrap their
 * platform handle through the private constructor, which enforces the mode. Failures come back as
 * invalid objects, while a valid handle of the wrong mode ends the process.
 */
#include "base/memory/read_only_shared_memory_region.h"

#include <utility>

#include "base/check.h"

namespace base {

// static
MappedReadOnlyRegion ReadOnlySharedMemoryRegion::Create(size_t size) {
  subtle::PlatformSharedMemoryRegion handle =
      subtle::PlatformSharedMemoryRegion::CreateWritable(size);
  if (!handle.IsValid())
    return {};

  void* memory_ptr = nullptr;
  size_t mapped_size = 0;
  // The writable mapping has to be made before the conversion below, since a read-only handle can
  // no longer give one.
  if (!handle.MapAt(0, handle.GetSize(), &memory_ptr, &mapped_size))
    return {};

  WritableSharedMemoryMapping mapping(memory_ptr, size, mapped_size,
                                      handle.GetGUID());
  // A failed conversion leaves `handle` invalid, which the test below
  // catches; the mapping is then unmapped with `mapping`.
  (void)handle.ConvertToReadOnly(memory_ptr);
  ReadOnlySharedMemoryRegion region(std::move(handle));
  if (!region.IsValid() || !mapping.IsValid())
    return {};
  return {std::move(region), std::move(mapping)};
}

// static
ReadOnlySharedMemoryRegion ReadOnlySharedMemoryRegion::Deserialize(
    subtle::PlatformSharedMemoryRegion handle) {
  return ReadOnlySharedMemoryRegion(std::move(handle));
}

subtle::PlatformSharedMemoryRegion
ReadOnlySharedMemoryRegion::TakePlatformRegion() {
  return std::move(handle_);
}

ReadOnlySharedMemoryRegion::ReadOnlySharedMemoryRegion() = default;
ReadOnlySharedMemoryRegion::ReadOnlySharedMemoryRegion(
    ReadOnlySharedMemoryRegion&&) = default;
ReadOnlySharedMemoryRegion& ReadOnlySharedMemoryRegion::operator=(
    ReadOnlySharedMemoryRegion&&) = default;
ReadOnlySharedMemoryRegion::~ReadOnlySharedMemoryRegion() = default;

ReadOnlySharedMemoryRegion::ReadOnlySharedMemoryRegion(
    subtle::PlatformSharedMemoryRegion handle)
    : handle_(std::move(handle)) {
  // An invalid handle skips the mode check, so a failed conversion or duplication yields an
  // invalid region instead of ending the process.
  if (handle_.IsValid()) {
    CHECK_EQ(handle_.GetMode(),
             subtle::PlatformSharedMemoryRegion::Mode::kReadOnly);
  }
}

ReadOnlySharedMemoryRegion ReadOnlySharedMemoryRegion::Duplicate() const {
  return ReadOnlySharedMemoryRegion(handle_.Duplicate());
}

ReadOnlySharedMemoryMapping ReadOnlySharedMemoryRegion::Map() const {
  // An invalid region needs no test here, because `MapAt` turns it away.
  return MapAt(0, handle_.GetSize());
}

ReadOnlySharedMemoryMapping ReadOnlySharedMemoryRegion::MapAt(
    int64_t offset,
    size_t size) const {
  if (!IsValid())
    return {};
  void* memory = nullptr;
  size_t mapped_size = 0;
  if (!handle_.MapAt(offset, size, &memory, &mapped_size))
    return {};
  // `size` is the length asked for; `mapped_size` may be larger, as the platform maps whole pages.
  return ReadOnlySharedMemoryMapping(memory, size, mapped_size,
                                     handle_.GetGUID());
}

}  // namespace base
