#include "compat/internal/descriptors.h"

// macOS's close that is not a thread-cancellation point. Here the close
// system call; a kqueue's bookkeeping, or the registrations kqueues hold
// for the descriptor, are dropped first. A descriptor that is neither a
// kqueue nor watched by one costs two bit tests: no lock, no call, so it
// may still be closed from a signal handler.
extern "C" int close$NOCANCEL(int fd) {
  if (compat::internal::MayBeKqueue(fd)) [[unlikely]]
    compat::internal::ForgetKqueue(fd);
  if (compat::internal::MayBeWatched(fd)) [[unlikely]]
    compat::internal::ForgetWatches(fd);
  return compat::internal::RawClose(fd);
}
