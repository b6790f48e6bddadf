// The chunked read behind ReadFileToString and ReadStreamToString, over any
// source that can read, tell its end and tell a failure.
#ifndef BASE_FILES_INTERNAL_READ_TO_STRING_H_
#define BASE_FILES_INTERNAL_READ_TO_STRING_H_

#include <stddef.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "base/files/file.h"

namespace base {
namespace internal {

// Read size for data without a reported size, and for what follows the
// reported size.
inline constexpr size_t kDefaultChunkSize = 1 << 16;

// Reads the source behind `fd` to its end into `contents` (may be null):
// `read(data, size)` reads up to `size` bytes and returns how many, 0 only at
// the end of the data or on an error; `at_end()` and `failed()` tell which.
// More than `max_size` bytes fail, keeping the first `max_size` of them.
template <typename Read, typename AtEnd, typename Failed>
bool ReadToStringWithMaxSize(int fd,
                             size_t max_size,
                             std::string* contents,
                             Read read,
                             AtEnd at_end,
                             Failed failed) {
  // A reported size lets one read take the whole file; the byte asked for
  // beyond it shows the end of the data in the same read.
  size_t chunk_size = kDefaultChunkSize - 1;
  // A regular file ends where its reported size says when a read asked for
  // more stops exactly there; anything else (a short read elsewhere, a file
  // that grew, a pipe) reads on until a read returns nothing.
  size_t reported_end = 0;
  stat_wrapper_t st;
  if (File::Fstat(fd, &st) == 0 && st.st_size > 0) {
    chunk_size = static_cast<size_t>(st.st_size);
    if (S_ISREG(st.st_mode))
      reported_end = chunk_size;
  }
  chunk_size = std::min(chunk_size, max_size) + 1;

  // The caller's string is read into directly and keeps its capacity. Bytes
  // it still holds are overwritten, never zero-filled first, and cut off at
  // the end.
  std::string local_contents;
  std::string* buffer = contents ? contents : &local_contents;
  if (buffer->size() < chunk_size)
    buffer->resize(chunk_size);

  size_t bytes_read_so_far = 0;
  bool read_status = true;
  for (;;) {
    const size_t asked = chunk_size;
    const size_t bytes_read_this_pass =
        read(&(*buffer)[bytes_read_so_far], asked);
    if (bytes_read_this_pass == 0)
      break;
    if ((max_size - bytes_read_so_far) < bytes_read_this_pass) {
      // Read more than max_size bytes: keep the first max_size and fail.
      bytes_read_so_far = max_size;
      read_status = false;
      break;
    }
    // Past the reported size, read in steps of the default size.
    if (bytes_read_so_far == 0)
      chunk_size = kDefaultChunkSize;

    bytes_read_so_far += bytes_read_this_pass;
    if (at_end() ||
        (bytes_read_this_pass < asked && bytes_read_so_far == reported_end)) {
      break;
    }
    if (buffer->size() < bytes_read_so_far + chunk_size)
      buffer->resize(bytes_read_so_far + chunk_size);
  }
  read_status = read_status && !failed();
  buffer->resize(bytes_read_so_far);
  return read_status;
}

}  // namespace internal
}  // namespace base

#endif  // BASE_FILES_INTERNAL_READ_TO_STRING_H_
