// Retrying system calls interrupted by a signal, and closing, for the file
// operations.
//
//   int fd = base::internal::RetryOnEintr([&] { return open(path, O_RDONLY);
//   }); base::internal::CloseDescriptor(fd);
//
// Closing is never retried: the descriptor is released even when close
// reports EINTR, and a retry could close a descriptor another thread has
// just been given.
#ifndef BASE_FILES_INTERNAL_EINTR_H_
#define BASE_FILES_INTERNAL_EINTR_H_

#include <errno.h>
#include <unistd.h>

namespace base {
namespace internal {

// Calls `call` until it does not fail with EINTR; returns its last result.
template <typename Call>
auto RetryOnEintr(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR)
      return result;
  }
}

// Closes `fd` through the system's close, which is not a cancellation
// point: true when it is closed, which a failure with EINTR is too.
inline bool CloseDescriptor(int fd) {
  return close(fd) == 0 || errno == EINTR;
}

}  // namespace internal
}  // namespace base

#endif  // BASE_FILES_INTERNAL_EINTR_H_
