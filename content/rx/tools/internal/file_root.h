// Reading one file as the payload tool does: in chunks through a buffer the
// caller reuses for every file, hashed as the data arrives, so memory stays
// bounded whatever the file's size, and never waiting on data that may not
// come.
//
//   std::vector<char> buffer(rx::internal::kReadBufferSize);
//   rx::TreeHasher hasher(rx::kBlockSize, rx::kBranchFactor);
//   std::string root;
//   if (!rx::internal::ComputeFileRoot(path, buffer, &hasher, &root))
//     LOG(ERROR) << "Could not read " << ...;
#ifndef CONTENT_RX_TOOLS_INTERNAL_FILE_ROOT_H_
#define CONTENT_RX_TOOLS_INTERNAL_FILE_ROOT_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/containers/span.h"

namespace base {
class FilePath;
}  // namespace base

namespace rx {

class TreeHasher;

namespace internal {

// Large enough that the system calls cost little next to the hashing, small
// enough to stay in the processor's cache between the read and the hash.
inline constexpr size_t kReadBufferSize = 1 << 20;

// Hashes the contents of the regular file at `path` into `root`. False for
// a path that references its parent (as ReadFileToString refuses it), one
// that cannot be opened, anything that is not a regular file once opened
// (a FIFO or device put where the walk saw a file), and a read that fails
// or would wait. `hasher` is ready for the next file either way.
[[nodiscard]] bool ComputeFileRoot(const base::FilePath& path,
                                   base::span<char> buffer,
                                   TreeHasher* hasher,
                                   std::string* root);

// The reading half of ComputeFileRoot, over a descriptor opened
// non-blocking: reads to the end of the data, taking a short read that ends
// at `reported_size` as the end. A read that would wait fails.
[[nodiscard]] bool HashDescriptor(int fd,
                                  int64_t reported_size,
                                  base::span<char> buffer,
                                  TreeHasher* hasher,
                                  std::string* root);

}  // namespace internal
}  // namespace rx

#endif  // CONTENT_RX_TOOLS_INTERNAL_FILE_ROOT_H_
