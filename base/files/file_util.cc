/*
 * Supplies the simpler forms of the file helpers by passing their work to more general ones, and
 * keeps no state between calls. Unlimited reads become limited reads with the largest size_t, and
 * buffer writes end in the WriteFile that takes a pointer and an int. The remaining functions open
 * a File or walk a directory with FileEnumerator, and turn what they find into a plain result.
 */
#include "base/files/file_util.h"

#include <stdio.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "base/check.h"
#include "base/files/file_enumerator.h"
#include "base/files/internal/read_to_string.h"
#include "base/location.h"
#include "base/threading/scoped_blocking_call.h"

namespace base {

bool ReadFileToString(const FilePath& path, std::string* contents) {
  return ReadFileToStringWithMaxSize(path, contents,
                                     std::numeric_limits<size_t>::max());
}

bool ReadStreamToString(FILE* stream, std::string* contents) {
  return ReadStreamToStringWithMaxSize(
      stream, std::numeric_limits<size_t>::max(), contents);
}

bool ReadStreamToStringWithMaxSize(FILE* stream,
                                   size_t max_size,
                                   std::string* contents) {
  // Seeking to the beginning is best-effort: pipes and terminals cannot.
  fseeko(stream, 0, SEEK_SET);

  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  // Reading through fread also delivers bytes that the stream has already buffered, which reading
  // the descriptor would miss. A short fread can mean either the end or an error, so each has its
  // own callback.
  return internal::ReadToStringWithMaxSize(
      fileno(stream), max_size, contents,
      [stream](char* data, size_t size) {
        return fread(data, 1, size, stream);
      },
      [stream] { return feof(stream) != 0; },
      [stream] { return ferror(stream) != 0; });
}

bool CloseFile(FILE* file) {
  // fclose must not be given null. It also flushes pending output, so a false result can mean that
  // written data was lost.
  if (file == nullptr)
    return true;
  return fclose(file) == 0;
}

bool WriteFile(const FilePath& filename, span<const uint8_t> data) {
  // Guards the narrowing below: 2^31 bytes would not fit a 32-bit int. As size is never negative,
  // the -1 of a failed write cannot equal it.
  CHECK_LE(data.size(), static_cast<size_t>(std::numeric_limits<int>::max()));
  const int size = static_cast<int>(data.size());
  return WriteFile(filename, reinterpret_cast<const char*>(data.data()),
                   size) == size;
}

bool WriteFile(const FilePath& filename, StringPiece data) {
  CHECK_LE(data.size(), static_cast<size_t>(std::numeric_limits<int>::max()));
  const int size = static_cast<int>(data.size());
  return WriteFile(filename, data.data(), size) == size;
}

bool GetFileSize(const FilePath& file_path, int64_t* file_size) {
  File::Info info;
  if (!GetFileInfo(file_path, &info))
    return false;
  *file_size = info.size;
  return true;
}

bool TouchFile(const FilePath& path,
               const Time& last_accessed,
               const Time& last_modified) {
  // Bit 0x4000 has no effect on this platform.
  File file(path, File::FLAG_OPEN | 0x4000);
  // Without an access flag the file is opened for reading and is not created, so a missing or
  // unreadable file ends here.
  if (!file.IsValid())
    return false;
  return file.SetTimes(last_accessed, last_modified);
}

bool PreReadFile(const FilePath& file_path, int64_t max_bytes) {
  // Bits 0x8000 and 0x80000 have no effect on this platform.
  File file(file_path, File::FLAG_OPEN | File::FLAG_READ | 0x8000 | 0x80000);
  if (!file.IsValid())
    return false;

  constexpr int kBufferSize = 1024 * 1024;
  std::unique_ptr<char[]> buffer;
  // A limit of 0 or less succeeds without allocating the buffer. A limit of 2.5 MiB on a larger
  // file asks for 1 MiB, 1 MiB and then 0.5 MiB.
  while (max_bytes > 0) {
    if (!buffer)
      buffer = std::make_unique<char[]>(kBufferSize);
    const int read_size =
        static_cast<int>(std::min<int64_t>(max_bytes, kBufferSize));
    const int read = file.ReadAtCurrentPos(buffer.get(), read_size);
    if (read < 0)
      return false;
    // Reaching the end before the limit is success.
    if (read == 0)
      break;
    max_bytes -= read;
  }
  return true;
}

bool PreReadFile(const FilePath& file_path,
                 bool is_executable,
                 int64_t max_bytes) {
  return PreReadFile(file_path, max_bytes);
}

bool IsDirectoryEmpty(const FilePath& dir_path) {
  FileEnumerator files(dir_path, false,
                       FileEnumerator::FILES | FileEnumerator::DIRECTORIES);
  // The first entry settles the answer, so a large directory is not read through.
  return files.Next().empty();
}

int64_t ComputeDirectorySize(const FilePath& root_path) {
  int64_t running_size = 0;
  FileEnumerator file_iter(root_path, true, FileEnumerator::FILES);
  // GetInfo describes the entry that Next returned last, so it must follow a successful Next.
  while (!file_iter.Next().empty())
    running_size += file_iter.GetInfo().GetSize();
  return running_size;
}

bool CreateDirectory(const FilePath& full_path) {
  return CreateDirectoryAndGetError(full_path, nullptr);
}

}  // namespace base
