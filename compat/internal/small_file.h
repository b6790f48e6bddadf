// Reading the layer's small configuration files whole (information and
// package files of bundles, preference files, autostart entries), which
// anybody may have written: bounded in size, never blocking on a FIFO.
#ifndef COMPAT_INTERNAL_SMALL_FILE_H_
#define COMPAT_INTERNAL_SMALL_FILE_H_

#include <stddef.h>

#include <string>

namespace compat::internal {

// The bytes of the regular file at `path`, at most `max_size` of them.
// False with `*error` set when it cannot be opened or read, is not a
// regular file, or is larger; `*missing` (when given) tells that nothing
// is at the path.
bool ReadSmallFile(const char* path,
                   size_t max_size,
                   std::string* contents,
                   std::string* error,
                   bool* missing = nullptr);

}  // namespace compat::internal

#endif  // COMPAT_INTERNAL_SMALL_FILE_H_
