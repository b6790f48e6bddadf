// ScopedFD: the move-only owner of one file descriptor, -1 when empty.
//
//   base::ScopedFD fd(open(path, O_RDONLY | O_CLOEXEC));
//   if (!fd.is_valid())
//     return false;
//   read(fd.get(), buffer, size);   // Closed when `fd` goes away.
//
// It is the one owning-handle template, ScopedGeneric, over an int, so a
// call that writes a descriptor can write it straight into an owner:
//
//   base::ScopedFD fd;
//   *base::ScopedFD::Receiver(fd).get() = dup(other);
//
// Releasing closes the descriptor through ScopedFDCloseTraits::Free; a
// descriptor the system does not know (EBADF) is a fatal error, since owning
// a stale descriptor means another owner may close a reused one.
#ifndef BASE_FILES_SCOPED_FILE_H_
#define BASE_FILES_SCOPED_FILE_H_

#include "base/scoped_generic.h"

namespace base {

namespace internal {

struct ScopedFDCloseTraits {
  static int InvalidValue() { return -1; }
  // Closes `fd` through the system's close entry point; EINTR counts as
  // closed, EBADF ends the process.
  static void Free(int fd);
};

}  // namespace internal

using ScopedFD = ScopedGeneric<int, internal::ScopedFDCloseTraits>;

}  // namespace base

#endif  // BASE_FILES_SCOPED_FILE_H_
