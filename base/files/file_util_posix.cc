/*
 * Reads, writes, examines and creates files and directories by passing paths to POSIX calls and
 * turning the results into a bool, a count, a handle or a path. The functions that read or write a
 * whole file by path open a descriptor with O_CLOEXEC and close it before returning, so nothing is
 * kept between calls. WriteFile and AppendToFile share the loop in WriteFileDescriptor and treat a
 * failed close as a failed write. CreateDirectoryAndGetError and NormalizeFilePath both rely on
 * DirectoryExists. The working directory is the one shared state: SetCurrentDirectory changes it
 * for the whole process, and with it the meaning of relative paths.
 */
#include "base/files/file_util.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "base/files/internal/eintr.h"
#include "base/files/internal/read_to_string.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/threading/scoped_blocking_call.h"

namespace base {

using internal::CloseDescriptor;
using internal::RetryOnEintr;

// A path that refers to a parent directory is refused before anything is opened. Both early
// failures empty `contents`, so text from an earlier call cannot be taken for this file's;
// `contents` may be null.
bool ReadFileToStringWithMaxSize(const FilePath& path,
                                 std::string* contents,
                                 size_t max_size) {
  if (path.ReferencesParent()) {
    if (contents)
      contents->clear();
    return false;
  }

  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  // Read through the descriptor itself: a stream would add an allocation, a
  // close-on-exec change after opening and a seek to where a new descriptor
  // already is, for every file.
  const int fd = RetryOnEintr(
      [&] { return open(path.value().c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) {
    if (contents)
      contents->clear();
    return false;
  }

  // End of file and a read error both reach the helper as a count of 0, and these flags tell them
  // apart. A read that returns 10 sets neither, one that returns 0 sets `at_end`, and -1 sets
  // `failed`.
  bool at_end = false;
  bool failed = false;
  const bool read_status = internal::ReadToStringWithMaxSize(
      fd, max_size, contents,
      [&](char* data, size_t size) -> size_t {
        const ssize_t bytes =
            RetryOnEintr([&] { return read(fd, data, size); });
        if (bytes <= 0) {
          (bytes == 0 ? at_end : failed) = true;
          return 0;
        }
        return static_cast<size_t>(bytes);
      },
      [&] { return at_end; }, [&] { return failed; });
  CloseDescriptor(fd);
  return read_status;
}

FILE* OpenFile(const FilePath& filename, const char* mode) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  FILE* result =
      RetryOnEintr([&] { return fopen(filename.value().c_str(), mode); });

  // A stream opened here never leaks into a child process.
  if (result) {
    const int fd = fileno(result);
    // A result of -1 means the flags could not be read; it has every bit set, so it must not be
    // written back as flags.
    const int flags = fcntl(fd, F_GETFD);
    if (flags != -1 && !(flags & FD_CLOEXEC))
      fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
  return result;
}

// Cuts the file at the stream's current position: at position 3 of a 10-byte file, the first 3
// bytes stay. The position itself does not move.
bool TruncateFile(FILE* file) {
  if (file == nullptr)
    return false;
  const off_t position = ftello(file);
  if (position == -1)
    return false;
  const int fd = fileno(file);
  return RetryOnEintr([&] { return ftruncate(fd, position); }) == 0;
}

// The descriptor changes hands only after fdopen succeeds. From then on closing the stream closes
// it, so `file` must give it up or it would be closed twice; on failure `file` still holds it.
FILE* FileToFILE(File file, const char* mode) {
  FILE* stream = fdopen(file.GetPlatformFile(), mode);
  if (stream)
    file.TakePlatformFile();
  return stream;
}

// The stream keeps its descriptor and the File gets a duplicate, so each side is closed
// separately. Both share one file offset: reading or seeking through one moves the other.
File FILEToFile(FILE* file_stream) {
  if (!file_stream)
    return File();

  const int fd = fileno(file_stream);
  const int other_fd = RetryOnEintr([&] { return dup(fd); });
  if (other_fd == -1)
    return File(File::GetLastFileError());
  return File(other_fd);
}

// Makes a single read, so the result can be smaller than `max_size`, and -1 stands for a failed
// open, read or close. A negative `max_size` is raised to 0 first, because converting it to size_t
// would ask for a huge read.
int ReadFile(const FilePath& filename, char* data, int max_size) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  const int fd = RetryOnEintr(
      [&] { return open(filename.value().c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0)
    return -1;

  const ssize_t bytes_read = RetryOnEintr([&] {
    return read(fd, data, static_cast<size_t>(std::max(max_size, 0)));
  });
  if (!CloseDescriptor(fd))
    return -1;
  return static_cast<int>(bytes_read);
}

// Keeps reading until `bytes` have arrived, since one read may deliver fewer. End of file or an
// error before that gives false, with the bytes read so far left in `buffer`; asking for 0 bytes
// succeeds without a read.
bool ReadFromFD(int fd, char* buffer, size_t bytes) {
  size_t total_read = 0;
  while (total_read < bytes) {
    const ssize_t bytes_read = RetryOnEintr(
        [&] { return read(fd, buffer + total_read, bytes - total_read); });
    if (bytes_read <= 0)
      break;
    total_read += static_cast<size_t>(bytes_read);
  }
  return total_read == bytes;
}

// Creates the file or empties an existing one, so old contents are gone even if the write then
// fails. The result is either `size` or -1, not a partial count.
int WriteFile(const FilePath& filename, const char* data, int size) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  const int fd = RetryOnEintr([&] {
    return open(filename.value().c_str(),
                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  });
  if (fd < 0)
    return -1;

  const bool written = WriteFileDescriptor(fd, data, size);
  const bool closed = CloseDescriptor(fd);
  return (written && closed) ? size : -1;
}

// Each round offers what is left: if 6 of 10 bytes are taken, the next write starts at `data` + 6
// and offers 4. A false result may leave part of the data written.
bool WriteFileDescriptor(int fd, const char* data, int size) {
  // A write may take fewer bytes than offered.
  ssize_t bytes_written_total = 0;
  for (ssize_t bytes_written_partial = 0; bytes_written_total < size;
       bytes_written_total += bytes_written_partial) {
    bytes_written_partial = RetryOnEintr([&] {
      return write(fd, data + bytes_written_total,
                   static_cast<size_t>(size - bytes_written_total));
    });
    // A write that makes no progress would be retried without end.
    if (bytes_written_partial <= 0)
      return false;
  }
  return true;
}

// Without O_CREAT in the flags, a missing file is a failure here, unlike in WriteFile.
bool AppendToFile(const FilePath& filename, const char* data, int size) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  bool ret = true;
  const int fd = RetryOnEintr([&] {
    return open(filename.value().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  });
  if (fd < 0) {
    if (VLOG_IS_ON(1)) {
      logging::ErrnoLogMessage(__FILE__, __LINE__, -1, errno).stream()
          << "Unable to create file " << filename.value();
    }
    return false;
  }

  if (!WriteFileDescriptor(fd, data, size)) {
    if (VLOG_IS_ON(1)) {
      logging::ErrnoLogMessage(__FILE__, __LINE__, -1, errno).stream()
          << "Error while writing to file " << filename.value();
    }
    ret = false;
  }

  // Reached after a failed write too, so the descriptor is not leaked.
  if (!CloseDescriptor(fd)) {
    if (VLOG_IS_ON(1)) {
      logging::ErrnoLogMessage(__FILE__, __LINE__, -1, errno).stream()
          << "Error while closing file " << filename.value();
    }
    return false;
  }

  return ret;
}

// access follows links, so a link whose target is missing counts as absent.
bool PathExists(const FilePath& path) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  return access(path.value().c_str(), F_OK) == 0;
}

bool PathIsWritable(const FilePath& path) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  return access(path.value().c_str(), W_OK) == 0;
}

bool DirectoryExists(const FilePath& path) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  stat_wrapper_t file_info;
  if (File::Stat(path.value().c_str(), &file_info) != 0)
    return false;
  return S_ISDIR(file_info.st_mode);
}

bool GetFileInfo(const FilePath& file_path, File::Info* results) {
  stat_wrapper_t file_info;
  if (File::Stat(file_path.value().c_str(), &file_info) != 0)
    return false;
  results->FromStat(file_info);
  return true;
}

bool IsLink(const FilePath& file_path) {
  stat_wrapper_t st;
  // What cannot be examined is not a link that could be followed.
  if (File::Lstat(file_path.value().c_str(), &st) != 0)
    return false;
  return S_ISLNK(st.st_mode);
}

// A result of -1 means that pathconf failed or that there is no fixed limit.
int GetMaximumPathComponentLength(const FilePath& path) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  return static_cast<int>(RetryOnEintr(
      [&] { return pathconf(path.value().c_str(), _PC_NAME_MAX); }));
}

// For "/a/b/c" the list holds "/a/b/c", "/a/b", "/a" and "/"; it ends where DirName returns its
// own input. Walking it backwards ensures that each parent exists before its child is made. A
// failure stops the walk but leaves the directories already made, and `error`, which may be null,
// is written only then.
bool CreateDirectoryAndGetError(const FilePath& full_path, File::Error* error) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  std::vector<FilePath> subpaths;

  // The path and its ancestors, up to "/" or ".".
  FilePath last_path = full_path;
  subpaths.push_back(full_path);
  for (FilePath path = full_path.DirName(); path.value() != last_path.value();
       path = path.DirName()) {
    subpaths.push_back(path);
    last_path = path;
  }

  // Outermost first, creating what is missing.
  for (auto i = subpaths.rbegin(); i != subpaths.rend(); ++i) {
    if (DirectoryExists(*i))
      continue;
    if (mkdir(i->value().c_str(), 0700) == 0)
      continue;
    // Another process building the same tree may have created it since the
    // test above: only a directory that is still missing is a failure.
    const int saved_errno = errno;
    // The errno of mkdir is saved before this test because the test makes a system call that can
    // overwrite it.
    if (!DirectoryExists(*i)) {
      if (error)
        *error = File::OSErrorToFileError(saved_errno);
      return false;
    }
  }
  return true;
}

bool GetCurrentDirectory(FilePath* dir) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  char system_buffer[PATH_MAX] = "";
  if (!getcwd(system_buffer, sizeof(system_buffer)))
    return false;
  *dir = FilePath(system_buffer);
  return true;
}

bool SetCurrentDirectory(const FilePath& path) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  return chdir(path.value().c_str()) == 0;
}

// Resolves links, "." and ".." through realpath; an empty path signals failure.
FilePath MakeAbsoluteFilePath(const FilePath& input) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  char full_path[PATH_MAX];
  if (realpath(input.value().c_str(), full_path) == nullptr)
    return FilePath();
  return FilePath(full_path);
}

// `normalized_path` is written only on success.
bool NormalizeFilePath(const FilePath& path, FilePath* normalized_path) {
  const FilePath real_path_result = MakeAbsoluteFilePath(path);
  if (real_path_result.empty())
    return false;

  // Only files normalise: a directory is refused.
  if (DirectoryExists(real_path_result))
    return false;

  *normalized_path = real_path_result;
  return true;
}

}  // namespace base
