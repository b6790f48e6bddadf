// ScopedMachVM: the owner of a range of the task's virtual memory (from
// vm_allocate or a Mach mapping), deallocated when the owner goes away.
//
//   vm_address_t address;
//   vm_allocate(mach_task_self(), &address, size, VM_FLAGS_ANYWHERE);
//   base::mac::ScopedMachVM memory(address, size);
//
// A size of 0 means nothing is owned.
#ifndef BASE_MAC_SCOPED_MACH_VM_H_
#define BASE_MAC_SCOPED_MACH_VM_H_

#include <mach/mach.h>

namespace base::mac {

class ScopedMachVM {
 public:
  explicit ScopedMachVM(vm_address_t address = 0, vm_size_t size = 0)
      : address_(address), size_(size) {}
  ScopedMachVM(const ScopedMachVM&) = delete;
  ScopedMachVM& operator=(const ScopedMachVM&) = delete;
  ~ScopedMachVM() { Reset(0, 0); }

  // Takes [address, address + size), deallocating the parts of the range
  // held so far that lie outside it: a range overlapping the old one keeps
  // the overlap mapped.
  void Reset(vm_address_t address = 0, vm_size_t size = 0);

  vm_address_t address() const { return address_; }
  vm_size_t size() const { return size_; }

 private:
  vm_address_t address_;
  vm_size_t size_;
};

}  // namespace base::mac

#endif  // BASE_MAC_SCOPED_MACH_VM_H_
