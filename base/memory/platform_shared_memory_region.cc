/*
 * Holds the parts of a region that need no kernel call of their own: creation by mode, moves, and
 * the checks around a mapping. MapAt validates the range, then reserves budget, and only then lets
 * MapAtInternal map. A moved-from region ends up like a default-constructed one.
 */
#include "base/memory/platform_shared_memory_region.h"

#include <utility>

#include "base/memory/shared_memory_mapping_reservation.h"
#include "base/metrics/histogram_functions.h"

namespace base {
namespace subtle {

// static
PlatformSharedMemoryRegion PlatformSharedMemoryRegion::CreateWritable(
    size_t size) {
  return Create(Mode::kWritable, size);
}

// static
PlatformSharedMemoryRegion PlatformSharedMemoryRegion::CreateUnsafe(
    size_t size) {
  return Create(Mode::kUnsafe, size);
}

PlatformSharedMemoryRegion::PlatformSharedMemoryRegion() = default;
PlatformSharedMemoryRegion::PlatformSharedMemoryRegion(
    PlatformSharedMemoryRegion&& other)
    : handle_(std::move(other.handle_)),
      mode_(std::exchange(other.mode_, Mode::kReadOnly)),
      size_(std::exchange(other.size_, 0)),
      guid_(std::exchange(other.guid_, UnguessableToken())) {}
PlatformSharedMemoryRegion& PlatformSharedMemoryRegion::operator=(
    PlatformSharedMemoryRegion&& other) {
  handle_ = std::move(other.handle_);
  mode_ = std::exchange(other.mode_, Mode::kReadOnly);
  size_ = std::exchange(other.size_, 0);
  guid_ = std::exchange(other.guid_, UnguessableToken());
  return *this;
}
PlatformSharedMemoryRegion::~PlatformSharedMemoryRegion() = default;

PlatformSharedMemoryRegion::PlatformSharedMemoryRegion(
    ScopedPlatformHandle handle,
    Mode mode,
    size_t size,
    const UnguessableToken& guid)
    : handle_(std::move(handle)), mode_(mode), size_(size), guid_(guid) {}

bool PlatformSharedMemoryRegion::MapAt(int64_t offset,
                                       size_t size,
                                       void** memory,
                                       size_t* mapped_size) const {
  if (!IsValid() || size == 0)
    return false;
  // The end must be computable and inside the region.
  uint64_t end;
  // The sign is tested first because the cast would turn -1 into 2^64 - 1. The overflow test
  // catches sums that wrap: offset 4096 with size SIZE_MAX would give 4095 and pass as inside the
  // region.
  if (offset < 0 ||
      __builtin_add_overflow(static_cast<uint64_t>(offset), size, &end) ||
      end > size_) {
    return false;
  }

  const bool blocked = !AcquireMappingReservation(size);
  // Recorded for both outcomes; ranges rejected above are not counted.
  ZidHistogramBoolean("SharedMemory.MapBlockedForSecurity", blocked);
  if (blocked)
    return false;
  if (!MapAtInternal(offset, size, memory, mapped_size)) {
    // Nothing was mapped, so no later unmapping would give this budget back.
    ReleaseMappingReservation(size);
    return false;
  }
  return true;
}

}  // namespace subtle
}  // namespace base
