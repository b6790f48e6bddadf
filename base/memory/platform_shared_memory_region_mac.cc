/*
 * Implements regions as Mach memory entries: makes and adopts them, changes their mode and maps
 * them. The mode is bookkeeping in this process, while the entry's protection is what the kernel
 * enforces; Take therefore compares the two, and ConvertToReadOnly replaces the entry instead of
 * only setting the mode. Kernel failures come back as an invalid region or false, while breaking a
 * mode rule ends the process.
 */
#include "base/memory/platform_shared_memory_region.h"

#include <mach/mach_vm.h>

#include "base/check.h"
#include "base/logging.h"
#include "base/mac/mach_logging.h"
#include "base/mac/scoped_mach_vm.h"
#include "base/process/process_metrics.h"

namespace base {
namespace subtle {

namespace {

constexpr size_t kMaxRegionSize = size_t{1} << 31;

bool IsRegionSizeAcceptable(size_t size) {
  return size != 0 && size < kMaxRegionSize;
}

vm_size_t RoundToPages(size_t size) {
  // Relies on the page size being a power of two. With 4096-byte pages the mask is 4095: 1 becomes
  // 4096, 4096 stays as it is and 4097 becomes 8192.
  vm_size_t mask = static_cast<vm_size_t>(GetPageSize()) - 1;
  return (size + mask) & ~mask;
}

}  // namespace

// static
PlatformSharedMemoryRegion PlatformSharedMemoryRegion::Create(Mode mode,
                                                              size_t size) {
  if (!IsRegionSizeAcceptable(size))
    return {};
  CHECK_NE(mode, Mode::kReadOnly) << "Creating a region in read-only mode will "
                                     "lead to this region being non-modifiable";

  // The call takes the size by pointer and may write back a rounded one, so it gets a copy and the
  // region keeps the size asked for.
  memory_object_size_t vm_size = size;
  ScopedPlatformHandle named_right;
  kern_return_t kr = mach_make_memory_entry_64(
      mach_task_self(), &vm_size, 0,
      MAP_MEM_NAMED_CREATE | VM_PROT_READ | VM_PROT_WRITE,
      ScopedPlatformHandle::Receiver(named_right).get(), MACH_PORT_NULL);
  // Every caller handles an invalid region; running out of entries is no
  // reason to end the process.
  if (kr != KERN_SUCCESS) {
    MACH_LOG(ERROR, kr) << "mach_make_memory_entry_64";
    return {};
  }
  return PlatformSharedMemoryRegion(std::move(named_right), mode, size,
                                    UnguessableToken::Create());
}

// static
PlatformSharedMemoryRegion PlatformSharedMemoryRegion::Take(
    ScopedPlatformHandle handle,
    Mode mode,
    size_t size,
    const UnguessableToken& guid) {
  // The null check must precede the trial mapping: mach_vm_map with a null port maps fresh
  // anonymous memory, which would pass for a writable entry.
  if (!handle.is_valid() || !IsRegionSizeAcceptable(size))
    return {};
  if (!CheckPlatformHandlePermissionsCorrespondToMode(handle.get(), mode,
                                                      size)) {
    return {};
  }
  return PlatformSharedMemoryRegion(std::move(handle), mode, size, guid);
}

// static
bool PlatformSharedMemoryRegion::CheckPlatformHandlePermissionsCorrespondToMode(
    mach_port_t handle,
    Mode mode,
    size_t size) {
  // Asks for read-write access as both current and maximum protection. KERN_INVALID_RIGHT means
  // that the entry withholds write access; other errors say nothing about protection and fail the
  // check.
  mach_vm_address_t temp_addr = 0;
  kern_return_t kr =
      mach_vm_map(mach_task_self(), &temp_addr, size, 0, VM_FLAGS_ANYWHERE,
                  handle, 0, FALSE, VM_PROT_READ | VM_PROT_WRITE,
                  VM_PROT_READ | VM_PROT_WRITE, VM_INHERIT_NONE);
  if (kr == KERN_SUCCESS) {
    kern_return_t kr_deallocate =
        mach_vm_deallocate(mach_task_self(), temp_addr, size);
    // The protection is known by now, so a failed unmapping is logged without changing the answer.
    MACH_LOG_IF(ERROR, kr_deallocate != KERN_SUCCESS, kr_deallocate)
        << "mach_vm_deallocate";
  } else if (kr != KERN_INVALID_RIGHT) {
    MACH_LOG(ERROR, kr) << "mach_vm_map";
    return false;
  }

  const bool is_read_only = kr == KERN_INVALID_RIGHT;
  // kWritable and kUnsafe both expect a read-write entry, so the check cannot tell one from the
  // other.
  const bool expected_read_only = mode == Mode::kReadOnly;
  if (is_read_only != expected_read_only) {
    LOG(ERROR) << "VM region has a wrong protection mask: it is"
               << (is_read_only ? " " : " not ") << "read-only but it should"
               << (expected_read_only ? " " : " not ") << "be";
    return false;
  }
  return true;
}

PlatformSharedMemoryRegion PlatformSharedMemoryRegion::Duplicate() const {
  if (!IsValid())
    return {};
  CHECK_NE(mode_, Mode::kWritable)
      << "Duplicating a writable shared memory region is prohibited";

  // Adds a reference under the same port name. The new handle adopts it, so each region releases
  // one reference of its own.
  kern_return_t kr = mach_port_mod_refs(mach_task_self(), handle_.get(),
                                        MACH_PORT_RIGHT_SEND, 1);
  if (kr != KERN_SUCCESS)
    return {};
  return PlatformSharedMemoryRegion(ScopedPlatformHandle(handle_.get()), mode_,
                                    size_, guid_);
}

bool PlatformSharedMemoryRegion::ConvertToReadOnly() {
  return ConvertToReadOnly(nullptr);
}

bool PlatformSharedMemoryRegion::ConvertToReadOnly(void* mapped_addr) {
  if (!IsValid())
    return false;
  CHECK_EQ(mode_, Mode::kWritable)
      << "Only writable shared memory region can be converted to read-only";

  // The writable right is released whatever the outcome: a region that
  // failed to convert is invalid.
  ScopedPlatformHandle handle_copy(handle_.release());

  // Holds the temporary mapping, if one is made, until the function returns, because the new entry
  // is made from its address.
  mac::ScopedMachVM scoped_memory;
  if (!mapped_addr) {
    mach_vm_address_t temp_addr = 0;
    kern_return_t kr =
        mach_vm_map(mach_task_self(), &temp_addr, size_, 0, VM_FLAGS_ANYWHERE,
                    handle_copy.get(), 0, FALSE, VM_PROT_READ, VM_PROT_READ,
                    VM_INHERIT_NONE);
    if (kr != KERN_SUCCESS)
      return false;
    scoped_memory.Reset(static_cast<vm_address_t>(temp_addr),
                        RoundToPages(size_));
    mapped_addr = reinterpret_cast<void*>(temp_addr);
  }

  // Without MAP_MEM_NAMED_CREATE the entry covers the pages already mapped at `mapped_addr`
  // instead of new ones, and VM_PROT_READ is all it grants.
  memory_object_size_t allocation_size = size_;
  ScopedPlatformHandle named_right;
  kern_return_t kr = mach_make_memory_entry_64(
      mach_task_self(), &allocation_size,
      reinterpret_cast<memory_object_offset_t>(mapped_addr), VM_PROT_READ,
      ScopedPlatformHandle::Receiver(named_right).get(), MACH_PORT_NULL);
  if (kr != KERN_SUCCESS)
    return false;

  // Reached only on success. After a failure handle_ stays null, which makes the region invalid
  // although mode_ and size_ keep their old values.
  handle_ = std::move(named_right);
  mode_ = Mode::kReadOnly;
  return true;
}

bool PlatformSharedMemoryRegion::ConvertToUnsafe() {
  if (!IsValid())
    return false;
  CHECK_EQ(mode_, Mode::kWritable)
      << "Only writable shared memory region can be converted to unsafe";
  // The entry is already read-write, so only the mode changes.
  mode_ = Mode::kUnsafe;
  return true;
}

bool PlatformSharedMemoryRegion::MapAtInternal(int64_t offset,
                                               size_t size,
                                               void** memory,
                                               size_t* mapped_size) const {
  // Passed as current and maximum protection alike, so a read-only mapping cannot be raised to
  // writable later.
  const vm_prot_t protection =
      mode_ == Mode::kReadOnly ? VM_PROT_READ : VM_PROT_READ | VM_PROT_WRITE;
  mach_vm_address_t address = 0;
  kern_return_t kr =
      mach_vm_map(mach_task_self(), &address, size, 0, VM_FLAGS_ANYWHERE,
                  handle_.get(), static_cast<memory_object_offset_t>(offset),
                  FALSE, protection, protection, VM_INHERIT_NONE);
  if (kr != KERN_SUCCESS)
    return false;
  *memory = reinterpret_cast<void*>(address);
  *mapped_size = size;
  return true;
}

}  // namespace subtle
}  // namespace base
