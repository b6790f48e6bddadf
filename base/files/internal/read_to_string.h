// The chunked read behind ReadFileToString and ReadStreamToString, over any
// source that can read, tell its end and tell a failure.
#ifndef BASE_FILES_INTERNAL_READ_TO_STRING_H_
#define BASE_FILES_INTERNAL_READ_TO_STRING_H_

#include <stddef.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <string>

#include "base/files/file.h"

namespace base {
namespace internal {

// Read size for data without a reported size, and the least a full buffer
// grows by.
inline constexpr size_t kDefaultChunkSize = 1 << 16;

// Makes `buffer` `size` bytes long, keeping its first `keep` bytes (at most
// its size). Never allocates more than `size`: std::string's own growth
// doubles, which past a few GiB costs as much memory again as the data.
// Never throws either: false, with `buffer` unchanged, when the memory
// cannot be had (more than the machine has, or refused by the allocator).
[[nodiscard]] bool ResizeReadBuffer(std::string* buffer,
                                    size_t size,
                                    size_t keep);

// Reads the source behind `fd` to its end into `contents` (may be null):
// `read(data, size)` reads up to `size` bytes and returns how many, 0 only at
// the end of the data or on an error; `at_end()` and `failed()` tell which.
// More than `max_size` bytes fail, keeping the first `max_size` of them. Data
// that cannot be held in memory fails with `contents` empty.
template <typename Read, typename AtEnd, typename Failed>
bool ReadToStringWithMaxSize(int fd,
                             size_t max_size,
                             std::string* contents,
                             Read read,
                             AtEnd at_end,
                             Failed failed) {
  // One byte more than `max_size` shows that the data is too large.
  const size_t limit =
      max_size == std::numeric_limits<size_t>::max() ? max_size : max_size + 1;
  // A reported size lets the buffer be allocated once, at its final size;
  // the byte asked for beyond it shows the end of the data in the same read.
  size_t first_size = kDefaultChunkSize;
  // A regular file ends where its reported size says when a read asked for
  // more stops exactly there; anything else (a short read elsewhere, a file
  // that grew, a pipe) reads on until a read returns nothing.
  size_t reported_end = 0;
  stat_wrapper_t st;
  if (File::Fstat(fd, &st) == 0 && st.st_size > 0) {
    const size_t size = static_cast<size_t>(st.st_size);
    first_size = std::min(size, max_size) + 1;
    if (S_ISREG(st.st_mode))
      reported_end = size;
  }
  first_size = std::min(first_size, limit);

  // The caller's string is read into directly and keeps its capacity. Bytes
  // it still holds are overwritten, never zero-filled first, and cut off at
  // the end.
  std::string local_contents;
  std::string* buffer = contents ? contents : &local_contents;
  if (buffer->size() < first_size && !ResizeReadBuffer(buffer, first_size, 0)) {
    buffer->clear();
    return false;
  }

  size_t bytes_read_so_far = 0;
  bool read_status = true;
  for (;;) {
    const size_t room = std::min(buffer->size(), limit);
    if (bytes_read_so_far == room) {
      // Full before the end: data without a size, or more than reported.
      // Growing by half keeps the copies linear in the data without ever
      // doubling a large buffer.
      const size_t grow = std::max(kDefaultChunkSize, bytes_read_so_far / 2);
      const size_t grown =
          limit - bytes_read_so_far > grow ? bytes_read_so_far + grow : limit;
      if (!ResizeReadBuffer(buffer, grown, bytes_read_so_far)) {
        buffer->clear();
        return false;
      }
      continue;
    }
    // Every read asks for all the room left, so the data is never read in
    // smaller steps than the system allows.
    const size_t asked = room - bytes_read_so_far;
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
    bytes_read_so_far += bytes_read_this_pass;
    if (at_end() ||
        (bytes_read_this_pass < asked && bytes_read_so_far == reported_end)) {
      break;
    }
  }
  read_status = read_status && !failed();
  buffer->resize(bytes_read_so_far);
  return read_status;
}

}  // namespace internal
}  // namespace base

#endif  // BASE_FILES_INTERNAL_READ_TO_STRING_H_
