#include "base/files/memory_mapped_file.h"

#include <limits>
#include <utility>

#include "base/files/file_path.h"

namespace base {

const MemoryMappedFile::Region MemoryMappedFile::Region::kWholeFile = {0, 0};

MemoryMappedFile::MemoryMappedFile() = default;

MemoryMappedFile::~MemoryMappedFile() {
  CloseHandles();
}

bool MemoryMappedFile::Initialize(const FilePath& file_name, Access access) {
  if (IsValid())
    return false;

  uint32_t flags = 0;
  switch (access) {
    case READ_ONLY:
      flags = File::FLAG_OPEN | File::FLAG_READ;
      break;
    case READ_WRITE:
      flags = File::FLAG_OPEN | File::FLAG_READ | File::FLAG_WRITE;
      break;
    case READ_WRITE_EXTEND:
      // A file grown by path would have no size to grow to: no flags, so
      // the open fails.
      break;
  }
  file_.Initialize(file_name, flags);
  if (!file_.IsValid())
    return false;

  if (!MapFileRegionToMemory(Region::kWholeFile, access)) {
    CloseHandles();
    return false;
  }
  return true;
}

bool MemoryMappedFile::Initialize(File file, Access access) {
  return Initialize(std::move(file), Region::kWholeFile, access);
}

bool MemoryMappedFile::Initialize(File file,
                                  const Region& region,
                                  Access access) {
  // The end of the region must be a file offset, whatever the access.
  if (region.offset < 0 ||
      region.size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() -
                                          region.offset)) {
    return false;  // `file` is closed as it goes.
  }

  if (IsValid())
    return false;

  file_ = std::move(file);
  if (!MapFileRegionToMemory(region, access)) {
    CloseHandles();
    return false;
  }
  return true;
}

}  // namespace base
