// The file utilities that rest on macOS's own interfaces: the system's file
// copy, the user's temporary and home directories from Foundation, and disk
// space reserved with F_PREALLOCATE.

#include "base/files/file_util.h"

#include <copyfile.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include <Foundation/Foundation.h>

#include "base/files/internal/eintr.h"
#include "base/location.h"
#include "base/mac/foundation_util.h"
#include "base/threading/scoped_blocking_call.h"

namespace base {

using internal::RetryOnEintr;

bool CopyFile(const FilePath& from_path, const FilePath& to_path) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  if (from_path.ReferencesParent() || to_path.ReferencesParent())
    return false;
  // Copying a file onto itself (through the same path, a link or a hard
  // link) would truncate it before reading it.
  stat_wrapper_t from_info, to_info;
  if (File::Stat(from_path.value().c_str(), &from_info) == 0 &&
      File::Stat(to_path.value().c_str(), &to_info) == 0 &&
      from_info.st_dev == to_info.st_dev &&
      from_info.st_ino == to_info.st_ino) {
    return false;
  }
  return copyfile(from_path.value().c_str(), to_path.value().c_str(),
                  /*state=*/nullptr, COPYFILE_DATA) == 0;
}

bool GetTempDir(FilePath* path) {
  // Set, even to the empty text, it names the temporary directory.
  const char* env_tmpdir = getenv("MAC_VELMORAN_TMPDIR");
  if (env_tmpdir) {
    *path = FilePath(env_tmpdir);
    return true;
  }
  NSString* tmp = NSTemporaryDirectory();
  if (tmp == nullptr)
    return false;
  *path = mac::NSStringToFilePath(tmp);
  return true;
}

FilePath GetHomeDir() {
  const FilePath home = mac::NSStringToFilePath(NSHomeDirectory());
  if (!home.empty())
    return home;

  FilePath tmp;
  if (GetTempDir(&tmp))
    return tmp;
  return FilePath("/tmp");
}

bool AllocateFileRegion(File* file, int64_t offset, size_t size) {
  // The end of the region must be a file offset.
  if (offset < 0 || size > static_cast<uint64_t>(
                               std::numeric_limits<int64_t>::max() - offset)) {
    return false;
  }
  const int64_t end = offset + static_cast<int64_t>(size);

  const int64_t original_file_len = file->GetLength();
  if (original_file_len < 0)
    return false;
  // The new bytes read as zero.
  if (!file->SetLength(std::max(original_file_len, end)))
    return false;

  fstore_t params = {F_ALLOCATEALL, F_PEOFPOSMODE, offset,
                     static_cast<off_t>(size), 0};
  if (RetryOnEintr([&] {
        return fcntl(file->GetPlatformFile(), F_PREALLOCATE, &params);
      }) == 0) {
    return true;
  }

  // Where the file system cannot reserve space, writing a byte into every
  // new block makes it take its space now. A block that reads non-zero
  // already holds data.
  int64_t block_size = 512;
  stat_wrapper_t statbuf;
  if (File::Fstat(file->GetPlatformFile(), &statbuf) == 0 &&
      statbuf.st_blksize > 0 &&
      (statbuf.st_blksize & (statbuf.st_blksize - 1)) == 0) {
    block_size = statbuf.st_blksize;
  }

  // Aligned to the block size; the block holding the old end already has
  // its space.
  const int64_t block_mask = block_size - 1;
  for (int64_t i = (original_file_len + block_mask) & ~block_mask; i < end;
       i += block_size) {
    char existing_byte;
    if (file->Read(i, &existing_byte, 1) != 1)
      return false;
    if (existing_byte != 0)
      continue;
    if (file->Write(i, &existing_byte, 1) != 1)
      return false;
  }
  return true;
}

}  // namespace base
