// Mach memory entries over memfd, and the mappings made of them.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <mach/mach.h>
#include <mach/mach_vm.h>

#include <map>
#include <memory>

#include "compat/internal/eintr.h"
#include "compat/internal/ipc.h"
#include "compat/internal/memory_entry.h"
#include "compat/internal/mutex.h"
#include "compat/memory_entry.h"

using compat::internal::Entry;
using compat::internal::g_ipc_lock;
using compat::internal::IsSelf;
using compat::internal::MemoryObject;
using compat::internal::Mutex;
using compat::internal::MutexLock;
using compat::internal::Port;
using compat::internal::RawClose;
using compat::internal::RetryOnEintr;
using compat::internal::Space;

namespace {

// A mapping made by mach_vm_map, remembered so that a read-only entry can
// be made from its address. Mappings are entered and removed with the
// mmap or munmap that makes or ends them, under one lock, so an address
// the kernel hands out again is never mistaken for an earlier mapping.
struct Mapping {
  uint64_t size;  // whole pages
  std::shared_ptr<MemoryObject> object;
  uint64_t offset;  // into the object
};

constinit Mutex g_vm_lock;

std::map<uintptr_t, Mapping>& Mappings() COMPAT_REQUIRES(g_vm_lock) {
  // Never destroyed: threads may unmap while the process exits.
  static auto* mappings = new std::map<uintptr_t, Mapping>();
  return *mappings;
}

uint64_t PageSize() {
  static const uint64_t page_size = static_cast<uint64_t>(getpagesize());
  return page_size;
}

// `size` rounded up to whole pages; false when that overflows.
bool RoundToPages(uint64_t size, uint64_t* rounded) {
  uint64_t mask = PageSize() - 1;
  if (size > UINT64_MAX - mask)
    return false;
  *rounded = (size + mask) & ~mask;
  return true;
}

// A new descriptor of the object that allows reading only; -1 with errno
// on failure. Opening through /proc gives a new open file of the same
// memfd, whatever the access of the descriptor it names.
int OpenReadOnly(const MemoryObject& object) {
  char path[40];
  snprintf(path, sizeof(path), "/proc/self/fd/%d", object.fd);
  return RetryOnEintr([&] { return open(path, O_RDONLY | O_CLOEXEC); });
}

kern_return_t ErrnoToKernReturn(int error) {
  switch (error) {
    case EPERM:
    case EACCES:
      return KERN_PROTECTION_FAILURE;
    case ENOMEM:
    case ENOSPC:
    case EFBIG:
      return KERN_NO_SPACE;
    case EMFILE:
    case ENFILE:
      return KERN_RESOURCE_SHORTAGE;
    default:
      return KERN_FAILURE;
  }
}

std::shared_ptr<MemoryObject> NewNamedObject(uint64_t size,
                                             vm_prot_t protection,
                                             kern_return_t* kr) {
  int fd = memfd_create("mach memory entry", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd == -1) {
    *kr = ErrnoToKernReturn(errno);
    return nullptr;
  }
  // Sealed at once against size changes: every mapping of the entry stays
  // backed by pages whatever a holder of it does.
  if (ftruncate(fd, static_cast<off_t>(size)) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK) != 0) {
    *kr = ErrnoToKernReturn(errno);
    RawClose(fd);
    return nullptr;
  }
  return std::make_shared<MemoryObject>(fd, size, protection);
}

// The read-only entry over the whole object mapped at `address`.
std::shared_ptr<MemoryObject> NewReadOnlyObject(uintptr_t address,
                                                uint64_t size,
                                                kern_return_t* kr) {
  std::shared_ptr<MemoryObject> source;
  {
    MutexLock lock(g_vm_lock);
    auto it = Mappings().find(address);
    if (it == Mappings().end()) {
      *kr = KERN_INVALID_ADDRESS;  // anonymous memory: not modelled
      return nullptr;
    }
    const Mapping& mapping = it->second;
    uint64_t rounded;
    if (mapping.offset != 0 || mapping.size != mapping.object->size ||
        !RoundToPages(size, &rounded) || rounded != mapping.object->size) {
      *kr = KERN_INVALID_ARGUMENT;  // a part of an entry: not modelled
      return nullptr;
    }
    source = mapping.object;
  }
  // The seal is the memfd's, so it holds for every descriptor of it, a
  // read-write reopen through /proc included; mappings that are writable
  // already keep writing.
  if ((source->max_protection & VM_PROT_WRITE) &&
      fcntl(source->fd, F_ADD_SEALS, F_SEAL_FUTURE_WRITE) != 0) {
    *kr = ErrnoToKernReturn(errno);
    return nullptr;
  }
  int fd = OpenReadOnly(*source);
  if (fd == -1) {
    *kr = ErrnoToKernReturn(errno);
    return nullptr;
  }
  return std::make_shared<MemoryObject>(fd, source->size,
                                        source->max_protection & VM_PROT_READ);
}

int ToMmapProtection(vm_prot_t protection) {
  int prot = PROT_NONE;
  if (protection & VM_PROT_READ)
    prot |= PROT_READ;
  if (protection & VM_PROT_WRITE)
    prot |= PROT_WRITE;
  if (protection & VM_PROT_EXECUTE)
    prot |= PROT_EXEC;
  return prot;
}

}  // namespace

namespace compat::internal {

kern_return_t UnmapRange(uintptr_t address, uint64_t size) {
  if (size == 0)
    return KERN_SUCCESS;
  MutexLock lock(g_vm_lock);
  if (munmap(reinterpret_cast<void*>(address), size) != 0)
    return KERN_INVALID_ARGUMENT;
  // A mapping that lost any part is no longer a whole entry: forget it.
  uint64_t end = address + size;
  auto& mappings = Mappings();
  auto it = mappings.upper_bound(address);
  if (it != mappings.begin())
    --it;
  while (it != mappings.end() && it->first < end) {
    if (it->first + it->second.size > address)
      it = mappings.erase(it);
    else
      ++it;
  }
  return KERN_SUCCESS;
}

}  // namespace compat::internal

namespace compat {

int MemoryEntryDescriptorForTesting(mach_port_t entry) {
  MutexLock lock(g_ipc_lock);
  Entry* e = Space::Get().Find(entry);
  if (!e || !e->send || !e->port || e->port->kind != Port::Kind::kMemoryEntry)
    return -1;
  return e->port->memory->fd;
}

}  // namespace compat

extern "C" {

kern_return_t mach_make_memory_entry_64(vm_map_t target_task,
                                        memory_object_size_t* size,
                                        memory_object_offset_t offset,
                                        vm_prot_t permission,
                                        mach_port_t* object_handle,
                                        mem_entry_name_port_t parent_entry) {
  if (!IsSelf(target_task))
    return KERN_INVALID_TASK;
  if (!size || !object_handle || parent_entry != MACH_PORT_NULL)
    return KERN_INVALID_ARGUMENT;

  kern_return_t kr = KERN_SUCCESS;
  std::shared_ptr<MemoryObject> object;
  if (permission & MAP_MEM_NAMED_CREATE) {
    vm_prot_t protection = permission & ~MAP_MEM_NAMED_CREATE;
    uint64_t rounded;
    if (offset != 0 || (protection & ~VM_PROT_ALL) || *size == 0 ||
        !RoundToPages(*size, &rounded) || rounded > INT64_MAX) {
      return KERN_INVALID_ARGUMENT;
    }
    object = NewNamedObject(rounded, protection, &kr);
  } else {
    if (permission != VM_PROT_READ)
      return KERN_INVALID_ARGUMENT;
    object = NewReadOnlyObject(static_cast<uintptr_t>(offset), *size, &kr);
  }
  if (!object)
    return kr;

  *size = object->size;
  MutexLock lock(g_ipc_lock);
  Entry entry;
  entry.port = std::make_shared<Port>(Port::Kind::kMemoryEntry);
  entry.port->memory = std::move(object);
  entry.send = 1;
  *object_handle = Space::Get().Insert(std::move(entry));
  return KERN_SUCCESS;
}

kern_return_t mach_vm_map(vm_map_t target_task,
                          mach_vm_address_t* address,
                          mach_vm_size_t size,
                          mach_vm_offset_t mask,
                          int flags,
                          mem_entry_name_port_t object,
                          memory_object_offset_t offset,
                          boolean_t copy,
                          vm_prot_t cur_protection,
                          vm_prot_t max_protection,
                          vm_inherit_t inheritance) {
  if (!IsSelf(target_task))
    return KERN_INVALID_TASK;
  if (!address || flags != VM_FLAGS_ANYWHERE || mask != 0 || copy)
    return KERN_INVALID_ARGUMENT;
  if (inheritance != VM_INHERIT_SHARE && inheritance != VM_INHERIT_NONE)
    return KERN_INVALID_ARGUMENT;
  if ((cur_protection & ~max_protection) || (max_protection & ~VM_PROT_ALL))
    return KERN_INVALID_ARGUMENT;

  std::shared_ptr<MemoryObject> memory;
  {
    MutexLock lock(g_ipc_lock);
    Entry* entry = Space::Get().Find(object);
    if (!entry)
      return KERN_INVALID_NAME;
    if (!entry->send || !entry->port ||
        entry->port->kind != Port::Kind::kMemoryEntry) {
      return KERN_INVALID_RIGHT;
    }
    memory = entry->port->memory;
  }
  if (max_protection & ~memory->max_protection)
    return KERN_INVALID_RIGHT;

  uint64_t rounded;
  if (size == 0 || offset % PageSize() != 0 || !RoundToPages(size, &rounded) ||
      offset > memory->size || rounded > memory->size - offset) {
    return KERN_INVALID_ARGUMENT;
  }

  // A mapping made through a writable descriptor could be made writable
  // later with mprotect; one made through a read-only descriptor cannot,
  // which is what a maximum protection without write means.
  int fd = memory->fd;
  int read_only_fd = -1;
  if (!(max_protection & VM_PROT_WRITE) &&
      (memory->max_protection & VM_PROT_WRITE)) {
    read_only_fd = OpenReadOnly(*memory);
    if (read_only_fd == -1)
      return ErrnoToKernReturn(errno);
    fd = read_only_fd;
  }

  kern_return_t kr = KERN_SUCCESS;
  {
    MutexLock lock(g_vm_lock);
    void* p = mmap(nullptr, rounded, ToMmapProtection(cur_protection),
                   MAP_SHARED, fd, static_cast<off_t>(offset));
    if (p == MAP_FAILED) {
      kr = ErrnoToKernReturn(errno);
    } else if (inheritance == VM_INHERIT_NONE &&
               madvise(p, rounded, MADV_DONTFORK) != 0) {
      kr = ErrnoToKernReturn(errno);
      munmap(p, rounded);
    } else {
      uintptr_t start = reinterpret_cast<uintptr_t>(p);
      Mappings()[start] = Mapping{rounded, memory, offset};
      *address = start;
    }
  }
  if (read_only_fd != -1)
    RawClose(read_only_fd);
  return kr;
}

kern_return_t mach_vm_deallocate(vm_map_t target_task,
                                 mach_vm_address_t address,
                                 mach_vm_size_t size) {
  if (!IsSelf(target_task))
    return KERN_INVALID_TASK;
  return compat::internal::UnmapRange(static_cast<uintptr_t>(address), size);
}

}  // extern "C"
