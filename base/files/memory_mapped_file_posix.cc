#include "base/files/memory_mapped_file.h"

#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include "base/files/file_util.h"
#include "base/location.h"
#include "base/threading/scoped_blocking_call.h"

namespace base {

// static
void MemoryMappedFile::CalculateVMAlignedBoundaries(int64_t start,
                                                    size_t size,
                                                    int64_t* aligned_start,
                                                    size_t* aligned_size,
                                                    int32_t* offset) {
  // The page size is a power of two.
  const int64_t mask = static_cast<int64_t>(getpagesize()) - 1;
  *offset = static_cast<int32_t>(start & mask);
  *aligned_start = start & ~mask;
  *aligned_size =
      (size + static_cast<size_t>(*offset) + static_cast<size_t>(mask)) &
      ~static_cast<size_t>(mask);
}

bool MemoryMappedFile::MapFileRegionToMemory(const Region& region,
                                             Access access) {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);

  off_t map_start = 0;
  size_t map_size = 0;
  int32_t data_offset = 0;

  if (region == Region::kWholeFile) {
    const int64_t file_len = file_.GetLength();
    if (file_len < 0)
      return false;
    map_size = static_cast<size_t>(file_len);
    length_ = map_size;
  } else {
    // A mapped byte past the end of the file cannot be read: touching it
    // ends the process. Only an access that grows the file may ask for
    // one. (Initialize has made sure offset + size does not overflow.)
    if (access != READ_WRITE_EXTEND) {
      const int64_t file_len = file_.GetLength();
      if (file_len < 0 || region.size > static_cast<uint64_t>(file_len) ||
          region.offset > file_len - static_cast<int64_t>(region.size)) {
        return false;
      }
    }

    int64_t aligned_start = 0;
    size_t aligned_size = 0;
    CalculateVMAlignedBoundaries(region.offset, region.size, &aligned_start,
                                 &aligned_size, &data_offset);
    if (aligned_start < 0)
      return false;
    map_start = static_cast<off_t>(aligned_start);
    map_size = aligned_size;
    length_ = region.size;
  }

  int prot = 0;
  switch (access) {
    case READ_ONLY:
      prot = PROT_READ;
      break;
    case READ_WRITE:
      prot = PROT_READ | PROT_WRITE;
      break;
    case READ_WRITE_EXTEND:
      prot = PROT_READ | PROT_WRITE;
      if (!AllocateFileRegion(&file_, region.offset, region.size))
        return false;
      break;
  }

  void* address = mmap(nullptr, map_size, prot, MAP_SHARED,
                       file_.GetPlatformFile(), map_start);
  if (address == MAP_FAILED)
    return false;
  data_ = static_cast<uint8_t*>(address) + data_offset;
  return true;
}

void MemoryMappedFile::CloseHandles() {
  ScopedBlockingCall scoped_blocking_call(FROM_HERE, BlockingType::MAY_BLOCK);
  if (data_ != nullptr) {
    // The region may start inside the mapping's first page; the mapping
    // itself starts at that page and covers whole pages up to the region's
    // end. Unmapping from `data_` would fail and leave the mapping in place.
    const uintptr_t mask = static_cast<uintptr_t>(getpagesize()) - 1;
    const uintptr_t address = reinterpret_cast<uintptr_t>(data_);
    const uintptr_t map_start = address & ~mask;
    const size_t map_size = (address - map_start + length_ + mask) & ~mask;
    munmap(reinterpret_cast<void*>(map_start), map_size);
  }
  file_.Close();
  length_ = 0;
  data_ = nullptr;
}

}  // namespace base
