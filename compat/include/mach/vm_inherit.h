// What a forked child gets of a range of its parent's memory.
#ifndef COMPAT_MACH_VM_INHERIT_H_
#define COMPAT_MACH_VM_INHERIT_H_

typedef unsigned int vm_inherit_t;

#define VM_INHERIT_SHARE ((vm_inherit_t)0)  // the same pages
#define VM_INHERIT_COPY ((vm_inherit_t)1)   // a copy (not modelled here)
#define VM_INHERIT_NONE ((vm_inherit_t)2)   // nothing: the range is absent

#endif  // COMPAT_MACH_VM_INHERIT_H_
