#include "base/metrics/internal/persistent_record_copy.h"

#include <string.h>

namespace base::internal {

size_t CopyPersistentBlock(const PersistentMemoryAllocator* allocator,
                           PersistentMemoryAllocator::Reference ref,
                           uint32_t type_id,
                           size_t header_size,
                           std::vector<uint64_t>* buffer) {
  const size_t size = allocator->GetAllocSize(ref);
  if (size == 0 || size < header_size)
    return 0;
  // Asking for all `size` bytes bounds the block by this size, not by the
  // block header, which the writer may have changed since it was read.
  const void* data = allocator->GetBlockData(ref, type_id, size);
  if (!data)
    return 0;
  buffer->assign((size + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0);
  memcpy(buffer->data(), data, size);
  return size;
}

}  // namespace base::internal
