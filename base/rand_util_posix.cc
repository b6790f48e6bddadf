#include "base/rand_util.h"

#include <fcntl.h>

#include "base/check.h"
#include "base/files/file_util.h"
#include "base/files/internal/eintr.h"

namespace base {

namespace {

int OpenUrandom() {
  return internal::RetryOnEintr(
      [] { return open("/dev/urandom", O_RDONLY | O_CLOEXEC); });
}

}  // namespace

int GetUrandomFD() {
  // Opened once for the whole process, race-free, and never closed: every
  // draw reads the one descriptor without a lock.
  static const int urandom_fd = OpenUrandom();
  return urandom_fd;
}

void RandBytes(void* output, size_t output_length) {
  // A random source that cannot deliver must not be papered over: a short
  // buffer would hand out predictable bytes.
  const bool success =
      ReadFromFD(GetUrandomFD(), static_cast<char*>(output), output_length);
  CHECK(success);
}

}  // namespace base
