// Retrying system calls interrupted by a signal: the layer's one retry
// helper (the layer does not use base's, which it must not depend on).
//
//   int fd = compat::internal::RetryOnEintr(
//       [&] { return open(path, O_RDONLY | O_CLOEXEC); });
//
// Closes are never retried (see descriptors.h).
#ifndef COMPAT_INTERNAL_EINTR_H_
#define COMPAT_INTERNAL_EINTR_H_

#include <errno.h>

namespace compat::internal {

// Calls `call` until it does not fail (-1) with EINTR; returns its last
// result.
template <typename Call>
auto RetryOnEintr(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR)
      return result;
  }
}

}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_EINTR_H_
