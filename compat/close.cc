#include "compat/internal/descriptors.h"

// macOS's close that is not a thread-cancellation point. Here the close
// system call; a kqueue's bookkeeping is dropped first. Any other
// descriptor costs one bit test: no lock, no call.
extern "C" int close$NOCANCEL(int fd) {
  if (compat::internal::MayBeKqueue(fd)) [[unlikely]]
    compat::internal::ForgetKqueue(fd);
  return compat::internal::RawClose(fd);
}
