// Deleting, replacing, copying and moving files and trees.
//
// A tree may belong to someone else while it is walked: any directory in
// it can be swapped for a link to somewhere outside between the moment the
// walk examines it and the moment it acts on it. So below the path the
// caller named, every step is taken relative to an open directory
// descriptor, never through a path, and nothing found inside the tree is
// opened in a way that follows a link: a directory is reached with
// O_NOFOLLOW from its parent and must still be the directory that was
// examined, and files are opened with O_NOFOLLOW. The caller's own path is
// resolved as the system resolves it.

#include "base/files/file_util.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "base/files/internal/eintr.h"
#include "base/location.h"
#include "base/threading/scoped_blocking_call.h"

namespace base {

using internal::RetryOnEintr;

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// An entry of a directory being walked, with the identity it had when it
// was examined.
struct DirectoryEntry {
  std::string name;
  dev_t device;
  ino_t inode;
};

bool IsSameFile(const stat_wrapper_t& a, const stat_wrapper_t& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the directory `name` of the directory `parent_fd` without following
// a link, and only when it is still the directory `entry` describes.
ScopedFD OpenSubdirectory(int parent_fd, const DirectoryEntry& entry) {
  ScopedFD fd(RetryOnEintr([&] {
    return openat(parent_fd, entry.name.c_str(), kDirectoryFlags | O_NOFOLLOW);
  }));
  if (!fd.is_valid())
    return fd;
  stat_wrapper_t st;
  if (File::Fstat(fd.get(), &st) != 0 || st.st_dev != entry.device ||
      st.st_ino != entry.inode) {
    errno = ESTALE;
    return ScopedFD();
  }
  return fd;
}

// The names in the open directory `dir_fd`, "." and ".." left out. False
// when the directory could not be read to its end; `names` then holds what
// was read.
bool ReadDirectoryNames(int dir_fd, std::vector<std::string>* names) {
  // The stream takes the descriptor it is given; the walk keeps its own.
  const int stream_fd = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (stream_fd < 0)
    return false;
  DIR* dir = fdopendir(stream_fd);
  if (!dir) {
    internal::CloseDescriptor(stream_fd);
    return false;
  }
  // The duplicate shares the position of `dir_fd`, which an earlier read
  // may have moved.
  rewinddir(dir);
  int read_errno = 0;
  for (;;) {
    errno = 0;
    const struct dirent* entry = readdir(dir);
    if (!entry) {
      read_errno = errno;
      break;
    }
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
      continue;
    names->push_back(entry->d_name);
  }
  closedir(dir);
  return read_errno == 0;
}

// Recursive deletion --------------------------------------------------------

// A directory being emptied, with its subdirectories still to empty and
// remove.
struct DeleteFrame {
  ScopedFD dir;
  std::vector<DirectoryEntry> subdirectories;
  size_t next = 0;
};

// Unlinks every entry of `frame.dir` that is not a directory and lists the
// directories in `frame.subdirectories`. False when something could not be
// read or unlinked; the rest is done all the same.
bool UnlinkFilesAt(DeleteFrame* frame) {
  std::vector<std::string> names;
  bool success = ReadDirectoryNames(frame->dir.get(), &names);
  for (const std::string& name : names) {
    stat_wrapper_t st;
    if (fstatat(frame->dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) !=
        0) {
      // An entry removed meanwhile is as good as deleted.
      success &= errno == ENOENT;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      frame->subdirectories.push_back({name, st.st_dev, st.st_ino});
      continue;
    }
    // A link is removed as a link. An entry swapped for a directory since
    // it was examined fails here and is left alone.
    if (unlinkat(frame->dir.get(), name.c_str(), 0) != 0)
      success &= errno == ENOENT;
  }
  return success;
}

// Empties the open directory `root` and removes every directory below it,
// each after its contents. Holds one descriptor per level of the tree.
bool DeleteContents(ScopedFD root) {
  std::vector<DeleteFrame> stack;
  stack.push_back({std::move(root)});
  bool success = UnlinkFilesAt(&stack.back());
  while (!stack.empty()) {
    DeleteFrame& top = stack.back();
    if (top.next == top.subdirectories.size()) {
      stack.pop_back();
      if (!stack.empty()) {
        DeleteFrame& parent = stack.back();
        const std::string& name = parent.subdirectories[parent.next - 1].name;
        success &= unlinkat(parent.dir.get(), name.c_str(), AT_REMOVEDIR) == 0;
      }
      continue;
    }
    const DirectoryEntry& entry = top.subdirectories[top.next++];
    ScopedFD subdirectory = OpenSubdirectory(top.dir.get(), entry);
    if (!subdirectory.is_valid()) {
      // A directory that cannot be read may still be empty, which its
      // removal tells; one swapped for something else is not walked, and
      // its removal fails unless it is an empty directory.
      success &= unlinkat(top.dir.get(), entry.name.c_str(), AT_REMOVEDIR) == 0;
      continue;
    }
    DeleteFrame frame{std::move(subdirectory)};
    success &= UnlinkFilesAt(&frame);
    stack.push_back(std::move(frame));
  }
  return success;
}

bool DoDeleteFile(const FilePath& path, bool recursive) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  const char* path_str = path.value().c_str();
  stat_wrapper_t file_info;
  if (File::Lstat(path_str, &file_info) != 0) {
    // Nothing to delete.
    return errno == ENOENT || errno == ENOTDIR;
  }
  if (!S_ISDIR(file_info.st_mode))
    return unlink(path_str) == 0;
  if (!recursive)
    return rmdir(path_str) == 0;

  bool success = true;
  ScopedFD root(RetryOnEintr(
      [&] { return open(path_str, kDirectoryFlags | O_NOFOLLOW); }));
  stat_wrapper_t root_info;
  if (root.is_valid()) {
    // Something else put in the directory's place since it was examined is
    // not what the caller asked to delete.
    if (File::Fstat(root.get(), &root_info) != 0 ||
        !IsSameFile(root_info, file_info)) {
      return false;
    }
    success = DeleteContents(std::move(root));
  }
  return rmdir(path_str) == 0 && success;
}

// Copying -------------------------------------------------------------------

// What a copy does with an entry it cannot reproduce: a link, a pipe, a
// socket or a device.
enum class Uncopyable {
  // Leave it out; the copy goes on.
  SKIP,
  // Fail the copy: a move must not delete what it did not carry across.
  FAIL,
};

enum class CopyResult { COPIED, SKIPPED, FAILED };

struct CopyOptions {
  bool recursive;
  bool open_exclusive;
  Uncopyable uncopyable;
};

// One side of a copy step: the entry `name` of the open directory
// `parent_fd`, or, for the caller's own paths, a path (`parent_fd` is then
// AT_FDCWD) that the system resolves as it does any path.
struct Endpoint {
  int parent_fd;
  const char* name;
  int nofollow;  // O_NOFOLLOW inside the tree, 0 for the caller's paths.
};

CopyResult CopyRegularFile(const Endpoint& from,
                           const Endpoint& to,
                           const CopyOptions& options,
                           std::vector<char>* buffer) {
  ScopedFD from_fd(RetryOnEintr([&] {
    return openat(from.parent_fd, from.name,
                  O_RDONLY | O_NONBLOCK | O_CLOEXEC | from.nofollow);
  }));
  if (!from_fd.is_valid()) {
    // Swapped for a link since it was examined: a link is not copied.
    return (errno == ELOOP && from.nofollow != 0) ? CopyResult::SKIPPED
                                                  : CopyResult::FAILED;
  }
  stat_wrapper_t from_info;
  if (File::Fstat(from_fd.get(), &from_info) != 0)
    return CopyResult::FAILED;
  if (!S_ISREG(from_info.st_mode))
    return CopyResult::SKIPPED;

  const int open_flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC |
                         to.nofollow | (options.open_exclusive ? O_EXCL : 0);
  const mode_t mode = (from_info.st_mode & 0777) | S_IRUSR | S_IWUSR;
  ScopedFD to_fd(RetryOnEintr(
      [&] { return openat(to.parent_fd, to.name, open_flags, mode); }));
  if (!to_fd.is_valid())
    return CopyResult::FAILED;
  if (!options.open_exclusive) {
    // The destination may be the source itself, through a hard link left
    // by an earlier copy: truncating it would destroy the data to copy.
    stat_wrapper_t to_info;
    if (File::Fstat(to_fd.get(), &to_info) != 0 ||
        IsSameFile(to_info, from_info)) {
      return CopyResult::FAILED;
    }
    if (S_ISREG(to_info.st_mode) &&
        RetryOnEintr([&] { return ftruncate(to_fd.get(), 0); }) != 0) {
      return CopyResult::FAILED;
    }
  }

  for (;;) {
    const ssize_t bytes_read = RetryOnEintr(
        [&] { return read(from_fd.get(), buffer->data(), buffer->size()); });
    if (bytes_read < 0)
      return CopyResult::FAILED;
    if (bytes_read == 0)
      return CopyResult::COPIED;
    for (ssize_t done = 0; done < bytes_read;) {
      const ssize_t written = RetryOnEintr([&] {
        return write(to_fd.get(), buffer->data() + done,
                     static_cast<size_t>(bytes_read - done));
      });
      // A write that makes no progress would be retried without end.
      if (written <= 0)
        return CopyResult::FAILED;
      done += written;
    }
  }
}

// Creates the directory `to` with the source's permission and sticky bits
// plus the owner's read, write and search, so that the copy can fill it. An
// existing one will do unless the copy is exclusive.
bool MakeDirectory(const Endpoint& to,
                   const stat_wrapper_t& from_info,
                   const CopyOptions& options) {
  const mode_t mode = (from_info.st_mode & 01777) | S_IRWXU;
  if (mkdirat(to.parent_fd, to.name, mode) == 0)
    return true;
  return errno == EEXIST && !options.open_exclusive;
}

// A directory being copied, with its subdirectories still to copy.
struct CopyFrame {
  ScopedFD from;
  ScopedFD to;
  std::vector<DirectoryEntry> subdirectories;
  size_t next = 0;
};

// Copies the entries of `frame.from` into `frame.to`: the files, and the
// directories themselves (their contents are left to the caller, which
// finds them in `frame.subdirectories`) when the copy is recursive.
bool CopyEntries(CopyFrame* frame,
                 const CopyOptions& options,
                 std::vector<char>* buffer) {
  std::vector<std::string> names;
  // A directory that cannot be read would be copied empty.
  if (!ReadDirectoryNames(frame->from.get(), &names))
    return false;
  for (const std::string& name : names) {
    const Endpoint from = {frame->from.get(), name.c_str(), O_NOFOLLOW};
    const Endpoint to = {frame->to.get(), name.c_str(), O_NOFOLLOW};
    stat_wrapper_t st;
    if (fstatat(from.parent_fd, from.name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      return false;
    if (S_ISDIR(st.st_mode)) {
      if (!options.recursive)
        continue;
      if (!MakeDirectory(to, st, options))
        return false;
      frame->subdirectories.push_back({name, st.st_dev, st.st_ino});
      continue;
    }
    CopyResult result = CopyResult::SKIPPED;
    if (S_ISREG(st.st_mode))
      result = CopyRegularFile(from, to, options, buffer);
    if (result == CopyResult::FAILED ||
        (result == CopyResult::SKIPPED &&
         options.uncopyable == Uncopyable::FAIL)) {
      return false;
    }
  }
  return true;
}

// Copies the contents of the open directory `from` into the open directory
// `to`, depth first. Holds two descriptors per level of the tree.
bool CopyContents(ScopedFD from,
                  ScopedFD to,
                  const CopyOptions& options,
                  std::vector<char>* buffer) {
  std::vector<CopyFrame> stack;
  stack.push_back({std::move(from), std::move(to)});
  if (!CopyEntries(&stack.back(), options, buffer))
    return false;
  while (!stack.empty()) {
    CopyFrame& top = stack.back();
    if (top.next == top.subdirectories.size()) {
      stack.pop_back();
      continue;
    }
    const DirectoryEntry& entry = top.subdirectories[top.next++];
    CopyFrame frame;
    frame.from = OpenSubdirectory(top.from.get(), entry);
    if (!frame.from.is_valid())
      return false;
    // Created by this copy or already there; either way a link in its place
    // would take the copy out of the destination.
    frame.to.reset(RetryOnEintr([&] {
      return openat(top.to.get(), entry.name.c_str(),
                    kDirectoryFlags | O_NOFOLLOW);
    }));
    if (!frame.to.is_valid())
      return false;
    if (!CopyEntries(&frame, options, buffer))
      return false;
    stack.push_back(std::move(frame));
  }
  return true;
}

bool DoCopyDirectory(const FilePath& from_path,
                     const FilePath& to_path,
                     bool recursive,
                     bool open_exclusive,
                     Uncopyable uncopyable) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  // The system's limit on the length of a path.
  if (from_path.value().size() >= PATH_MAX)
    return false;

  // A tree is never copied into itself.
  FilePath real_to_path = to_path;
  if (PathExists(real_to_path))
    real_to_path = MakeAbsoluteFilePath(real_to_path);
  else
    real_to_path = MakeAbsoluteFilePath(real_to_path.DirName());
  if (real_to_path.empty())
    return false;
  const FilePath real_from_path = MakeAbsoluteFilePath(from_path);
  if (real_from_path.empty())
    return false;
  if (real_to_path == real_from_path || real_from_path.IsParent(real_to_path))
    return false;

  stat_wrapper_t from_info;
  if (File::Stat(from_path.value().c_str(), &from_info) != 0)
    return false;

  // Copying recursively into an existing directory recreates the source
  // inside it.
  FilePath from_path_base = from_path;
  if (recursive && DirectoryExists(to_path))
    from_path_base = from_path.DirName();
  FilePath target_path = to_path;
  if (from_path != from_path_base &&
      !from_path_base.AppendRelativePath(from_path, &target_path)) {
    return false;
  }

  const CopyOptions options = {recursive, open_exclusive, uncopyable};
  // The destination is the caller's path, or an entry of the caller's
  // directory, reached without following a link planted there.
  ScopedFD to_parent;
  const std::string target_name = target_path.BaseName().value();
  Endpoint to = {AT_FDCWD, to_path.value().c_str(), 0};
  if (from_path != from_path_base) {
    to_parent.reset(RetryOnEintr(
        [&] { return open(to_path.value().c_str(), kDirectoryFlags); }));
    if (!to_parent.is_valid())
      return false;
    to = {to_parent.get(), target_name.c_str(), O_NOFOLLOW};
  }
  const Endpoint from = {AT_FDCWD, from_path.value().c_str(), 0};
  std::vector<char> buffer(32768);

  if (S_ISDIR(from_info.st_mode)) {
    if (!MakeDirectory(to, from_info, options))
      return false;
    ScopedFD from_dir(
        RetryOnEintr([&] { return open(from.name, kDirectoryFlags); }));
    stat_wrapper_t opened_info;
    if (!from_dir.is_valid() ||
        File::Fstat(from_dir.get(), &opened_info) != 0 ||
        !IsSameFile(opened_info, from_info)) {
      return false;
    }
    ScopedFD to_dir(RetryOnEintr([&] {
      return openat(to.parent_fd, to.name, kDirectoryFlags | to.nofollow);
    }));
    if (!to_dir.is_valid())
      return false;
    return CopyContents(std::move(from_dir), std::move(to_dir), options,
                        &buffer);
  }

  CopyResult result = CopyResult::SKIPPED;
  if (S_ISREG(from_info.st_mode))
    result = CopyRegularFile(from, to, options, &buffer);
  if (result == CopyResult::SKIPPED)
    return uncopyable == Uncopyable::SKIP;
  return result == CopyResult::COPIED;
}

}  // namespace

bool DeleteFile(const FilePath& path) {
  return DoDeleteFile(path, /*recursive=*/false);
}

bool DeletePathRecursively(const FilePath& path) {
  return DoDeleteFile(path, /*recursive=*/true);
}

bool ReplaceFile(const FilePath& from_path,
                 const FilePath& to_path,
                 File::Error* error) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  if (rename(from_path.value().c_str(), to_path.value().c_str()) == 0)
    return true;
  if (error)
    *error = File::GetLastFileError();
  return false;
}

bool CopyDirectory(const FilePath& from_path,
                   const FilePath& to_path,
                   bool recursive) {
  return DoCopyDirectory(from_path, to_path, recursive,
                         /*open_exclusive=*/false, Uncopyable::SKIP);
}

bool CopyDirectoryExcl(const FilePath& from_path,
                       const FilePath& to_path,
                       bool recursive) {
  return DoCopyDirectory(from_path, to_path, recursive,
                         /*open_exclusive=*/true, Uncopyable::SKIP);
}

bool Move(const FilePath& from_path, const FilePath& to_path) {
  if (from_path.ReferencesParent() || to_path.ReferencesParent())
    return false;
  return internal::MoveUnsafe(from_path, to_path);
}

namespace internal {

bool MoveUnsafe(const FilePath& from_path, const FilePath& to_path) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  // A directory never replaces a file, nor a file a directory.
  stat_wrapper_t to_file_info;
  if (File::Stat(to_path.value().c_str(), &to_file_info) == 0) {
    stat_wrapper_t from_file_info;
    if (File::Stat(from_path.value().c_str(), &from_file_info) != 0)
      return false;
    const bool to_is_directory = S_ISDIR(to_file_info.st_mode);
    const bool from_is_directory = S_ISDIR(from_file_info.st_mode);
    if (to_is_directory != from_is_directory)
      return false;
  }

  if (rename(from_path.value().c_str(), to_path.value().c_str()) == 0)
    return true;
  // Any other failure (a target directory that is not empty, a missing
  // parent, no permission) would fail or misplace a copy just the same: a
  // copy onto a non-empty directory lands inside it.
  if (errno != EXDEV)
    return false;

  // Across file systems: copy, then delete the source. Only a copy that
  // carried everything across lets the source go.
  if (!DoCopyDirectory(from_path, to_path, /*recursive=*/true,
                       /*open_exclusive=*/false, Uncopyable::FAIL)) {
    return false;
  }
  // What the deletion cannot remove stays behind; the data is at the target.
  DeletePathRecursively(from_path);
  return true;
}

}  // namespace internal

}  // namespace base
