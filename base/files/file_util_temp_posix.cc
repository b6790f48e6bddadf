// Temporary files and directories, and free variants of a path.

#include "base/files/file_util.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "base/files/internal/eintr.h"
#include "base/location.h"
#include "base/mac/foundation_util.h"
#include "base/strings/stringprintf.h"
#include "base/threading/scoped_blocking_call.h"

namespace base {

using internal::RetryOnEintr;

namespace {

// Hidden names: a dot, the base bundle identifier, a dot and six characters
// the system picks.
std::string TempFileName() {
  return StringPrintf(".%s.XXXXXX", mac::BaseBundleID());
}

// `name_tmpl` must end in "XXXXXX", or mkdtemp fails. `new_dir` is assigned only on success.
bool CreateTemporaryDirInDirImpl(const FilePath& base_dir,
                                 const FilePath::StringType& name_tmpl,
                                 FilePath* new_dir) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  const FilePath sub_dir = base_dir.Append(name_tmpl);
  // mkdtemp rewrites the trailing "XXXXXX" in place.
  std::string sub_dir_string = sub_dir.value();
  const char* dtemp = mkdtemp(sub_dir_string.data());
  if (!dtemp)
    return false;
  *new_dir = FilePath(dtemp);
  return true;
}

}  // namespace

// Creates the file as well as choosing its name: mkstemp opens it exclusively, so an existing file
// is never reused. `path` is overwritten even on failure, so only the validity of the returned
// descriptor tells whether a file exists.
ScopedFD CreateAndOpenFdForTemporaryFileInDir(const FilePath& directory,
                                              FilePath* path) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  *path = directory.Append(TempFileName());
  // mkstemp rewrites the six "X" in place.
  std::string tmpdir_string = path->value();
  const int fd = RetryOnEintr([&] { return mkstemp(tmpdir_string.data()); });
  *path = FilePath(tmpdir_string);
  return ScopedFD(fd);
}

File CreateAndOpenTemporaryFileInDir(const FilePath& dir, FilePath* temp_file) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  ScopedFD fd = CreateAndOpenFdForTemporaryFileInDir(dir, temp_file);
  // The error is taken from the failed creation, so no other system call may come between the two.
  return fd.is_valid() ? File(std::move(fd)) : File(File::GetLastFileError());
}

bool CreateTemporaryFileInDir(const FilePath& dir, FilePath* temp_file) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  return CreateAndOpenFdForTemporaryFileInDir(dir, temp_file).is_valid();
}

FILE* CreateAndOpenTemporaryStreamInDir(const FilePath& dir, FilePath* path) {
  ScopedFD scoped_fd = CreateAndOpenFdForTemporaryFileInDir(dir, path);
  if (!scoped_fd.is_valid())
    return nullptr;
  // With "a+" the stream can read anywhere, but its writes go to the end of the file.
  FILE* file = fdopen(scoped_fd.get(), "a+");
  // The stream owns the descriptor once it exists; until then the scope
  // closes it.
  if (file)
    (void)scoped_fd.release();
  return file;
}

// The file is closed again before the return, while its name stays taken on disk.
bool CreateTemporaryFile(FilePath* path) {
  FilePath directory;
  return GetTempDir(&directory) && CreateTemporaryFileInDir(directory, path);
}

FILE* CreateAndOpenTemporaryStream(FilePath* path) {
  FilePath directory;
  if (!GetTempDir(&directory))
    return nullptr;
  return CreateAndOpenTemporaryStreamInDir(directory, path);
}

// A `prefix` of "prefix_" becomes the template "prefix_XXXXXX", so the name is not hidden unless
// the caller's prefix starts with a dot.
bool CreateTemporaryDirInDir(const FilePath& base_dir,
                             const FilePath::StringType& prefix,
                             FilePath* new_dir) {
  return CreateTemporaryDirInDirImpl(base_dir, prefix + "XXXXXX", new_dir);
}

// `prefix` has no effect: the name comes from TempFileName, as it does for temporary files.
bool CreateNewTempDirectory(const FilePath::StringType& prefix,
                            FilePath* new_temp_path) {
  FilePath tmpdir;
  if (!GetTempDir(&tmpdir))
    return false;
  return CreateTemporaryDirInDirImpl(tmpdir, TempFileName(), new_temp_path);
}

// `executable` has no effect on the directory chosen.
bool GetSharedMemoryTempDir(bool executable, FilePath* path) {
  return GetTempDir(path);
}

// Returns 0 if `path` itself is free, otherwise the lowest free number from 1 to 100, or -1 if all
// are taken. With "a.txt" and "a (1).txt" present the result is 2. Nothing is created, so the name
// is not reserved.
int GetUniquePathNumber(const FilePath& path) {
  if (!PathExists(path))
    return 0;
  constexpr int kMaxUniqueFiles = 100;
  for (int count = 1; count <= kMaxUniqueFiles; ++count) {
    if (!PathExists(
            path.InsertBeforeExtensionASCII(StringPrintf(" (%d)", count))))
      return count;
  }
  return -1;
}

// Turns the number into a path: 0 gives `path` unchanged, 2 gives "a (2).txt" for "a.txt", and -1
// gives an empty path.
FilePath GetUniquePath(const FilePath& path) {
  const int uniquifier = GetUniquePathNumber(path);
  if (uniquifier > 0)
    return path.InsertBeforeExtensionASCII(StringPrintf(" (%d)", uniquifier));
  return uniquifier == 0 ? path : FilePath();
}

}  // namespace base
