// Retrying system calls interrupted by a signal, and closing. The one retry
// helper of the foundation: every call that can fail with EINTR goes
// through RetryOnEintr, whatever folder it is in.
//
//   int fd = base::internal::RetryOnEintr(
//       [&] { return open(path, O_RDONLY); });
//   base::internal::CloseDescriptor(fd);
//
// Closing is never retried: the descriptor is released even when close
// reports EINTR, and a retry could close a descriptor another thread has
// just been given.
#ifndef BASE_FILES_INTERNAL_EINTR_H_
#define BASE_FILES_INTERNAL_EINTR_H_

#include <errno.h>
#include <unistd.h>

#include <type_traits>

namespace base {
namespace internal {

// Calls `call` until it does not fail with EINTR; returns its last result.
// A failure is -1, or null for calls that return a pointer (fopen). It
// allocates nothing and takes no lock, so signal handlers may use it.
template <typename Call>
auto RetryOnEintr(Call call) {
  for (;;) {
    auto result = call();
    bool failed;
    if constexpr (std::is_pointer_v<decltype(result)>)
      failed = result == nullptr;
    else
      failed = result == -1;
    if (!failed || errno != EINTR)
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
