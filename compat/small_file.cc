/*
 * Loads a whole regular file into a string under a size limit. One descriptor serves the type
 * check and the read loop, and a failure after the open sets the message and falls through to the
 * shared close, so a partial read is never returned.
 */
#include "internal/small_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/descriptors.h"
#include "internal/eintr.h"

namespace compat::internal {

bool ReadSmallFile(const char* path,
                   size_t max_size,
                   std::string* contents,
                   std::string* error,
                   bool* missing) {
  if (missing)
    *missing = false;
  contents->clear();
  // O_NONBLOCK: a FIFO planted at the path must not hold the caller.
  const int fd = internal::RetryOnEintr(
      [&] { return open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); });
  if (fd < 0) {
    // ENOTDIR, a path component that is no directory, counts as absence; EACCES, for one, leaves
    // the flag false.
    if (missing)
      *missing = errno == ENOENT || errno == ENOTDIR;
    *error = std::string("cannot open: ") + strerror(errno);
    return false;
  }
  bool ok = true;
  struct stat info;
  // Checking the open descriptor rather than the path means the file checked is the file read.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = "not a regular file";
    ok = false;
  }
  char buffer[16384];
  while (ok) {
    const ssize_t n = internal::RetryOnEintr(
        [&] { return read(fd, buffer, sizeof(buffer)); });
    if (n < 0) {
      *error = std::string("cannot read: ") + strerror(errno);
      ok = false;
    } else if (n == 0) {
      break;
    } else if (contents->size() + static_cast<size_t>(n) > max_size) {
      *error = "larger than such a file may be";
      ok = false;
    } else {
      contents->append(buffer, static_cast<size_t>(n));
    }
  }
  RawClose(fd);
  if (!ok)
    contents->clear();
  return ok;
}

}  // namespace compat::internal
