#include "base/files/scoped_file.h"

#include <errno.h>
#include <unistd.h>

#include "base/check.h"

namespace base {
namespace internal {

// static
void ScopedFDCloseTraits::Free(int fd) {
  // The descriptor is released even when close reports EINTR (retrying could
  // close one another thread was just given); only a descriptor the system
  // does not know shows a bug in the owner.
  const int ret = close(fd);
  if (ret != 0 && errno == EBADF)
    PCHECK(0 == ret);
}

}  // namespace internal
}  // namespace base
