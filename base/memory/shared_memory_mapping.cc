/*
 * Ties one mapped address range to one object, from the constructor that receives the range to
 * Unmap, which both the destructor and move assignment run. A non-null memory_ is what marks
 * ownership, so a move nulls it in the source and need not touch the tracker, whose key, the
 * address, stays the same.
 */
#include "base/memory/shared_memory_mapping.h"

#include <mach/mach.h>
#include <mach/mach_vm.h>

#include <utility>

#include "base/memory/shared_memory_mapping_reservation.h"
#include "base/memory/shared_memory_tracker.h"

namespace base {

SharedMemoryMapping::SharedMemoryMapping() = default;

SharedMemoryMapping::SharedMemoryMapping(SharedMemoryMapping&& other) noexcept
    : memory_(std::exchange(other.memory_, nullptr)),
      size_(other.size_),
      mapped_size_(other.mapped_size_),
      guid_(other.guid_) {}

SharedMemoryMapping& SharedMemoryMapping::operator=(
    SharedMemoryMapping&& other) noexcept {
  // Without this test, self-assignment would unmap the range and leave the object holding null.
  if (this == &other)
    return *this;
  Unmap();
  memory_ = std::exchange(other.memory_, nullptr);
  size_ = other.size_;
  mapped_size_ = other.mapped_size_;
  guid_ = other.guid_;
  return *this;
}

SharedMemoryMapping::~SharedMemoryMapping() {
  Unmap();
}

SharedMemoryMapping::SharedMemoryMapping(void* memory,
                                         size_t size,
                                         size_t mapped_size,
                                         const UnguessableToken& guid)
    : memory_(memory), size_(size), mapped_size_(mapped_size), guid_(guid) {
  if (memory_)
    SharedMemoryTracker::GetInstance()->IncrementMemoryUsage(*this);
}

void SharedMemoryMapping::Unmap() {
  if (!memory_)
    return;
  ReleaseMappingReservation(size_);
  // The entry has to go before the range does: once deallocated, the address could be mapped again
  // by another thread, and this erase would then remove that mapping's entry.
  SharedMemoryTracker::GetInstance()->DecrementMemoryUsage(*this);
  // Nothing can be done about a failure here; the range is forgotten.
  (void)mach_vm_deallocate(mach_task_self(),
                           reinterpret_cast<mach_vm_address_t>(memory_),
                           mapped_size_);
  memory_ = nullptr;
}

}  // namespace base
