// Descriptor bookkeeping shared by kqueue and close$NOCANCEL.
#ifndef COMPAT_INTERNAL_DESCRIPTORS_H_
#define COMPAT_INTERNAL_DESCRIPTORS_H_

#include <errno.h>
#include <stdint.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace compat::internal {

// The close system call itself, never retried: Linux releases the
// descriptor even when it reports EINTR. Made without the C library's
// wrappers: close() is a cancellation point and syscall() a variadic
// trampoline, and this runs for every descriptor the system closes.
inline int RawClose(int fd) {
#if defined(__x86_64__)
  long result;
  asm volatile("syscall"
               : "=a"(result)
               : "0"(static_cast<long>(SYS_close)), "D"(static_cast<long>(fd))
               : "rcx", "r11", "memory");
  if (result < 0) {
    errno = static_cast<int>(-result);
    return -1;
  }
  return static_cast<int>(result);
#else
  return static_cast<int>(syscall(SYS_close, fd));
#endif
}

// Which descriptors below kMarkedFds are kqueues, one bit each, readable
// without a lock: close$NOCANCEL runs for every descriptor the system
// closes, also from signal handlers, and must not take the registry lock
// for the others. Set and cleared by kqueue.cc alone.
inline constexpr int kMarkedFds = 1 << 16;
extern std::atomic<uint64_t> g_kqueue_marks[kMarkedFds / 64];

// False only for a descriptor known not to be a kqueue.
inline bool MayBeKqueue(int fd) {
  if (fd < 0)
    return false;
  if (fd >= kMarkedFds)
    return true;
  return g_kqueue_marks[fd / 64].load(std::memory_order_acquire) &
         (uint64_t{1} << (fd % 64));
}

// Forgets the kqueue behind `fd`, if it is one, before the descriptor is
// closed.
void ForgetKqueue(int fd);

// Which descriptors below kMarkedFds some kqueue watches (EVFILT_READ or
// EVFILT_WRITE), one bit each, readable without a lock for the same reason.
// Set and cleared by kqueue.cc alone, under its own lock.
extern std::atomic<uint64_t> g_watched_marks[kMarkedFds / 64];

// False only for a descriptor known to be watched by no kqueue.
inline bool MayBeWatched(int fd) {
  if (fd < 0)
    return false;
  if (fd >= kMarkedFds)
    return true;
  return g_watched_marks[fd / 64].load(std::memory_order_acquire) &
         (uint64_t{1} << (fd % 64));
}

// Drops every kqueue registration of `fd`, as closing a descriptor does on
// macOS, while the descriptor is still open: a registration that outlived
// the close would report for whatever file later gets the number.
void ForgetWatches(int fd);

// Owner of one descriptor, closed with the raw close.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other)
      reset(other.release());
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0)
      RawClose(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_DESCRIPTORS_H_
