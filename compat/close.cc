#include <sys/syscall.h>
#include <unistd.h>

#include "compat/internal/descriptors.h"

namespace compat::internal {

int RawClose(int fd) {
  return static_cast<int>(syscall(SYS_close, fd));
}

}  // namespace compat::internal

// macOS's close that is not a thread-cancellation point. Here the close
// system call, after kqueue's bookkeeping for the descriptor is dropped.
extern "C" int close$NOCANCEL(int fd) {
  compat::internal::ForgetKqueue(fd);
  return compat::internal::RawClose(fd);
}
