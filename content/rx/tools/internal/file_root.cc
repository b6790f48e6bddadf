#include "content/rx/tools/internal/file_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files/file_path.h"
#include "base/files/internal/eintr.h"
#include "base/files/scoped_file.h"
#include "base/location.h"
#include "base/strings/string_piece.h"
#include "base/threading/scoped_blocking_call.h"
#include "content/rx/tools/tree_hash.h"

namespace rx {
namespace internal {

bool ComputeFileRoot(const base::FilePath& path,
                     base::span<char> buffer,
                     TreeHasher* hasher,
                     std::string* root) {
  if (path.ReferencesParent())
    return false;

  base::ScopedBlockingCall scoped_blocking_call(FROM_HERE,
                                                base::BlockingType::MAY_BLOCK);
  // Opened without blocking, which a FIFO would do until a writer came;
  // the descriptor stays non-blocking, so a read that would wait fails.
  base::ScopedFD fd(base::internal::RetryOnEintr([&] {
    return open(path.value().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }));
  if (!fd.is_valid())
    return false;
  // What was opened decides, not what the walk saw: anything but a regular
  // file may wait on a peer or deliver data without end. Only the type and
  // size are needed, which the plain status call gives most cheaply.
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  return HashDescriptor(fd.get(), st.st_size, buffer, hasher, root);
}

bool HashDescriptor(int fd,
                    int64_t reported_size,
                    base::span<char> buffer,
                    TreeHasher* hasher,
                    std::string* root) {
  int64_t total = 0;
  for (;;) {
    const ssize_t bytes = base::internal::RetryOnEintr(
        [&] { return read(fd, buffer.data(), buffer.size()); });
    if (bytes < 0) {
      // A read that fails part-way leaves the file out, as one that cannot
      // be opened; the hasher drops what it has.
      hasher->Finish();
      return false;
    }
    if (bytes == 0)
      break;
    hasher->Update(base::StringPiece(buffer.data(), bytes));
    total += bytes;
    // Short of what was asked and exactly at the reported size: the end,
    // without the read that would return nothing to say so.
    if (static_cast<size_t>(bytes) < buffer.size() && total == reported_size)
      break;
  }
  *root = hasher->Finish();
  return true;
}

}  // namespace internal
}  // namespace rx
