// MemoryMappedFile: maps a whole file, or a byte region of it, into memory
// as a shared mapping, and keeps the File that backs it open for as long as
// the mapping lives.
//
//   base::MemoryMappedFile mapped;
//   if (!mapped.Initialize(path, base::MemoryMappedFile::READ_ONLY))
//     return false;
//   Parse(mapped.data(), mapped.length());
//
// Changes written through a read-write mapping reach the file; nothing here
// flushes them. A region must lie inside the file unless the access extends
// the file to cover it, so that no byte of a mapping lies past the file's
// end (reading one would end the process).
#ifndef BASE_FILES_MEMORY_MAPPED_FILE_H_
#define BASE_FILES_MEMORY_MAPPED_FILE_H_

#include <stddef.h>
#include <stdint.h>

#include "base/files/file.h"

namespace base {

class FilePath;

class MemoryMappedFile {
 public:
  enum Access {
    // Mapped read-only; the file is opened for reading.
    READ_ONLY = 0,
    // Mapped for reading and writing; the file is opened for both.
    READ_WRITE = 1,
    // As READ_WRITE, and the file is first grown to cover the region, with
    // its disk space reserved. Only for a File the caller opened: opening by
    // path with this access fails.
    READ_WRITE_EXTEND = 2,
  };

  // A byte range of a file. {0, 0} stands for the whole file.
  struct Region {
    static const Region kWholeFile;

    bool operator==(const Region& other) const {
      return offset == other.offset && size == other.size;
    }
    bool operator!=(const Region& other) const { return !(*this == other); }

    int64_t offset;
    size_t size;
  };

  // Invalid until an Initialize succeeds.
  MemoryMappedFile();
  MemoryMappedFile(const MemoryMappedFile&) = delete;
  MemoryMappedFile& operator=(const MemoryMappedFile&) = delete;
  ~MemoryMappedFile();

  // Each form returns false, leaving a valid object's mapping as it is, when
  // this object is already valid. Any other failure leaves it invalid with
  // the file closed. Forms taking a File own it from then on.

  // Opens the file at `file_name` and maps it whole.
  bool Initialize(const FilePath& file_name, Access access);
  // Maps the open `file` whole.
  bool Initialize(File file, Access access);
  // Maps `region` of the open `file`. The offset must not be negative and
  // offset + size must be a file offset; with READ_ONLY and READ_WRITE the
  // region must lie inside the file.
  bool Initialize(File file, const Region& region, Access access);

  // The first byte of the region (null when invalid), and its length.
  const uint8_t* data() const { return data_; }
  uint8_t* data() { return data_; }
  size_t length() const { return length_; }

  bool IsValid() const { return data_ != nullptr; }

 private:
  // The page-aligned mapping that holds the region {`start`, `size`}: it
  // starts at `aligned_start`, is `aligned_size` bytes long, and the region
  // begins `offset` bytes into it.
  static void CalculateVMAlignedBoundaries(int64_t start,
                                           size_t size,
                                           int64_t* aligned_start,
                                           size_t* aligned_size,
                                           int32_t* offset);

  bool MapFileRegionToMemory(const Region& region, Access access);

  // Unmaps, closes the file and makes the object invalid.
  void CloseHandles();

  File file_;
  uint8_t* data_ = nullptr;
  size_t length_ = 0;
};

}  // namespace base

#endif  // BASE_FILES_MEMORY_MAPPED_FILE_H_
