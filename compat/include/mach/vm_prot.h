// Access rights of a range of virtual memory.
#ifndef COMPAT_MACH_VM_PROT_H_
#define COMPAT_MACH_VM_PROT_H_

typedef int vm_prot_t;

#define VM_PROT_NONE 0x0
#define VM_PROT_READ 0x1
#define VM_PROT_WRITE 0x2
#define VM_PROT_EXECUTE 0x4
#define VM_PROT_DEFAULT (VM_PROT_READ | VM_PROT_WRITE)
#define VM_PROT_ALL (VM_PROT_READ | VM_PROT_WRITE | VM_PROT_EXECUTE)

#endif  // COMPAT_MACH_VM_PROT_H_
