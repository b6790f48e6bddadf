// The system's own close entry point. Every descriptor the system's code
// closes with close() ends here and is closed by the platform's
// non-cancellable close: close() must not be a thread-cancellation point,
// and it must not be retried, since the descriptor is released even when
// the call reports EINTR.
//
// The definition binds the system's own calls only: it is not exported, so
// the platform's libraries keep the C library's close.

#include <unistd.h>

extern "C" int close$NOCANCEL(int fd);

extern "C" __attribute__((visibility("hidden"))) int close(int fd) {
  return close$NOCANCEL(fd);
}
