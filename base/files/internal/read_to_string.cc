#include "base/files/internal/read_to_string.h"

#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

namespace base {
namespace internal {

namespace {

// The machine's memory, or the largest size when it cannot be told. A
// string larger than this could only be filled by the system killing the
// process for want of memory, long after allocating it succeeded.
uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0)
    return UINT64_MAX;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

}  // namespace

bool ResizeReadBuffer(std::string* buffer, size_t size, size_t keep) {
  if (size <= buffer->capacity()) {
    buffer->resize(size);
    return true;
  }
  if (size >= buffer->max_size() || size > PhysicalMemoryBytes())
    return false;
  // The string's own allocation throws when refused, which ends the process
  // here; asking the allocator first turns a refusal into a failed read.
  void* probe = malloc(size + 1);
  if (!probe)
    return false;
  free(probe);

  // A new string reserved at exactly `size`: growing the old one would
  // round its capacity up to twice what it had.
  std::string grown;
  grown.reserve(size);
  grown.append(*buffer, 0, std::min(keep, buffer->size()));
  grown.resize(size);
  buffer->swap(grown);
  return true;
}

}  // namespace internal
}  // namespace base
