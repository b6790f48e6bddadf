// The descriptor behind a Mach memory entry, for tests that try what a
// holder of the entry could do with it (reopen it, map it for writing):
//
//   int fd =
//   compat::MemoryEntryDescriptorForTesting(region.GetPlatformHandle());
//
// -1 when `entry` names no send right to a memory entry. The descriptor
// stays the entry's own.
#ifndef COMPAT_COMPAT_MEMORY_ENTRY_H_
#define COMPAT_COMPAT_MEMORY_ENTRY_H_

#include <mach/mach_types.h>

namespace compat {

int MemoryEntryDescriptorForTesting(mach_port_t entry);

}  // namespace compat

#endif  // COMPAT_COMPAT_MEMORY_ENTRY_H_
