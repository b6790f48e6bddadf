#include "base/mac/scoped_mach_vm.h"

#include <algorithm>

#include "base/mac/mach_logging.h"

namespace base::mac {

void ScopedMachVM::Reset(vm_address_t address, vm_size_t size) {
  if (size_ != 0) {
    // The head of the old range below the new one.
    if (address_ < address) {
      vm_size_t head = std::min(size_, address - address_);
      kern_return_t kr = vm_deallocate(mach_task_self(), address_, head);
      MACH_LOG_IF(ERROR, kr != KERN_SUCCESS, kr) << "vm_deallocate";
    }
    // The tail of the old range above the new one.
    if (address_ + size_ > address + size) {
      vm_address_t tail = std::max(address_, address + size);
      kern_return_t kr =
          vm_deallocate(mach_task_self(), tail, address_ + size_ - tail);
      MACH_LOG_IF(ERROR, kr != KERN_SUCCESS, kr) << "vm_deallocate";
    }
  }
  address_ = address;
  size_ = size;
}

}  // namespace base::mac
