#include "base/files/file_util.h"

#include <stdio.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "base/check.h"
#include "base/files/file_enumerator.h"
#include "base/files/internal/scoped_blocking_call_stand_in.h"

namespace base {

namespace {

// Read size for data without a reported size, and for what follows the
// reported size.
constexpr size_t kDefaultChunkSize = 1 << 16;

}  // namespace

bool ReadFileToString(const FilePath& path, std::string* contents) {
  return ReadFileToStringWithMaxSize(path, contents,
                                     std::numeric_limits<size_t>::max());
}

bool ReadFileToStringWithMaxSize(const FilePath& path,
                                 std::string* contents,
                                 size_t max_size) {
  if (contents)
    contents->clear();
  if (path.ReferencesParent())
    return false;
  FILE* file = OpenFile(path, "rb");
  if (!file)
    return false;
  // The whole file is read in one request of its size, so the stream's own
  // buffer would only add an allocation, a status read and a copy.
  setvbuf(file, nullptr, _IONBF, 0);
  const bool read_status =
      ReadStreamToStringWithMaxSize(file, max_size, contents);
  CloseFile(file);
  return read_status;
}

bool ReadStreamToString(FILE* stream, std::string* contents) {
  return ReadStreamToStringWithMaxSize(
      stream, std::numeric_limits<size_t>::max(), contents);
}

bool ReadStreamToStringWithMaxSize(FILE* stream,
                                   size_t max_size,
                                   std::string* contents) {
  if (contents)
    contents->clear();

  // Seeking to the beginning is best-effort: pipes and terminals cannot.
  fseeko(stream, 0, SEEK_SET);

  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);

  // A reported size lets one read take the whole file; the byte asked for
  // beyond it shows the end of the data in the same read.
  size_t chunk_size = kDefaultChunkSize - 1;
  stat_wrapper_t st;
  if (File::Fstat(fileno(stream), &st) == 0 && st.st_size > 0)
    chunk_size = static_cast<size_t>(st.st_size);
  chunk_size = std::min(chunk_size, max_size) + 1;

  // Read straight into the caller's string, which keeps its capacity.
  std::string local_contents;
  std::string* buffer = contents ? contents : &local_contents;
  buffer->resize(chunk_size);

  size_t bytes_read_so_far = 0;
  bool read_status = true;
  for (;;) {
    const size_t bytes_read_this_pass =
        fread(&(*buffer)[bytes_read_so_far], 1, chunk_size, stream);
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
    if (feof(stream))
      break;
    buffer->resize(bytes_read_so_far + chunk_size);
  }
  read_status = read_status && !ferror(stream);
  buffer->resize(bytes_read_so_far);

  return read_status;
}

bool CloseFile(FILE* file) {
  if (file == nullptr)
    return true;
  return fclose(file) == 0;
}

bool WriteFile(const FilePath& filename, span<const uint8_t> data) {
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
  while (max_bytes > 0) {
    if (!buffer)
      buffer = std::make_unique<char[]>(kBufferSize);
    const int read_size =
        static_cast<int>(std::min<int64_t>(max_bytes, kBufferSize));
    const int read = file.ReadAtCurrentPos(buffer.get(), read_size);
    if (read < 0)
      return false;
    if (read == 0)
      break;
    max_bytes -= read;
  }
  return true;
}

bool PreReadFile(const FilePath& file_path, bool is_executable,
                 int64_t max_bytes) {
  return PreReadFile(file_path, max_bytes);
}

bool IsDirectoryEmpty(const FilePath& dir_path) {
  FileEnumerator files(dir_path, false,
                       FileEnumerator::FILES | FileEnumerator::DIRECTORIES);
  return files.Next().empty();
}

int64_t ComputeDirectorySize(const FilePath& root_path) {
  int64_t running_size = 0;
  FileEnumerator file_iter(root_path, true, FileEnumerator::FILES);
  while (!file_iter.Next().empty())
    running_size += file_iter.GetInfo().GetSize();
  return running_size;
}

bool CreateDirectory(const FilePath& full_path) {
  return CreateDirectoryAndGetError(full_path, nullptr);
}

}  // namespace base
