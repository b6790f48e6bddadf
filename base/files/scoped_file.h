// ScopedFD: the move-only owner of one file descriptor, -1 when empty.
//
//   base::ScopedFD fd(open(path, O_RDONLY | O_CLOEXEC));
//   if (!fd.is_valid())
//     return false;
//   read(fd.get(), buffer, size);   // Closed when `fd` goes away.
//
// Releasing closes the descriptor through ScopedFDCloseTraits::Free; a
// descriptor the system does not know (EBADF) is a fatal error, since owning
// a stale descriptor means another owner may close a reused one.
#ifndef BASE_FILES_SCOPED_FILE_H_
#define BASE_FILES_SCOPED_FILE_H_

#include <stdlib.h>

#include <utility>

namespace base {

namespace internal {

struct ScopedFDCloseTraits {
  static int InvalidValue() { return -1; }
  // Closes `fd`; EINTR counts as closed.
  static void Free(int fd);
};

}  // namespace internal

class ScopedFD {
 public:
  ScopedFD() = default;
  explicit ScopedFD(int fd) : fd_(fd) {}
  ScopedFD(ScopedFD&& other) noexcept : fd_(other.release()) {}
  ScopedFD& operator=(ScopedFD&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ScopedFD(const ScopedFD&) = delete;
  ScopedFD& operator=(const ScopedFD&) = delete;
  virtual ~ScopedFD() { reset(); }

  int get() const { return fd_; }
  bool is_valid() const { return fd_ != internal::ScopedFDCloseTraits::InvalidValue(); }

  // Closes the held descriptor and takes `fd`. Taking the descriptor already
  // held would close it under the new owner's feet: the process ends.
  void reset(int fd = internal::ScopedFDCloseTraits::InvalidValue()) {
    if (fd != internal::ScopedFDCloseTraits::InvalidValue() && fd == fd_)
      abort();
    const int old = std::exchange(fd_, fd);
    if (old != internal::ScopedFDCloseTraits::InvalidValue())
      internal::ScopedFDCloseTraits::Free(old);
  }

  // Gives up the descriptor without closing it.
  [[nodiscard]] int release() {
    return std::exchange(fd_, internal::ScopedFDCloseTraits::InvalidValue());
  }

 private:
  int fd_ = internal::ScopedFDCloseTraits::InvalidValue();
};

}  // namespace base

#endif  // BASE_FILES_SCOPED_FILE_H_
