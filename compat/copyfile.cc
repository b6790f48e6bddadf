/*
 * Copies the bytes of a regular file into a new or emptied destination and reports failure through
 * errno. The arguments and the source are checked before the destination is opened, so a refused
 * source neither creates nor truncates anything. The data then goes through a fixed buffer, and
 * both descriptors are closed whether or not the copy worked.
 */
#include <copyfile.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "compat/internal/eintr.h"

extern "C" int close$NOCANCEL(int fd);

namespace {

using compat::internal::RetryOnEintr;

// Closes `fd` keeping the errno of the failure being reported.
void CloseKeepingErrno(int fd) {
  const int saved_errno = errno;
  close$NOCANCEL(fd);
  errno = saved_errno;
}

bool CopyData(int from_fd, int to_fd) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t read_count =
        RetryOnEintr([&] { return read(from_fd, buffer, sizeof(buffer)); });
    if (read_count < 0)
      return false;
    if (read_count == 0)
      return true;
    // write may take fewer bytes than it is offered, so the rest is offered again.
    for (ssize_t done = 0; done < read_count;) {
      const ssize_t written = RetryOnEintr([&] {
        return write(to_fd, buffer + done,
                     static_cast<size_t>(read_count - done));
      });
      if (written < 0)
        return false;
      // Without this, a write that takes nothing would repeat forever.
      if (written == 0) {
        errno = EIO;
        return false;
      }
      done += written;
    }
  }
}

}  // namespace

extern "C" int copyfile(const char* from,
                        const char* to,
                        copyfile_state_t state,
                        copyfile_flags_t flags) {
  if (state != nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (flags != COPYFILE_DATA) {
    errno = ENOTSUP;
    return -1;
  }

  // O_NONBLOCK lets the open of a FIFO return without waiting for a writer; the S_ISREG test then
  // refuses it.
  const int from_fd = RetryOnEintr(
      [&] { return open(from, O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
  if (from_fd < 0)
    return -1;
  struct stat from_stat;
  if (fstat(from_fd, &from_stat) != 0) {
    CloseKeepingErrno(from_fd);
    return -1;
  }
  if (!S_ISREG(from_stat.st_mode)) {
    close$NOCANCEL(from_fd);
    errno = EINVAL;
    return -1;
  }

  const int to_fd = RetryOnEintr([&] {
    return open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                from_stat.st_mode & 0777);
  });
  if (to_fd < 0) {
    CloseKeepingErrno(from_fd);
    return -1;
  }

  const bool copied = CopyData(from_fd, to_fd);
  const int saved_errno = errno;
  close$NOCANCEL(from_fd);
  // Closing can report a delayed write error, so its result counts.
  const bool closed = close$NOCANCEL(to_fd) == 0 || errno == EINTR;
  if (!copied) {
    errno = saved_errno;
    return -1;
  }
  return closed ? 0 : -1;
}
