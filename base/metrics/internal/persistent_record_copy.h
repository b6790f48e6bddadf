// Reading a record from a persistent segment that another process may be
// writing at the same time (a child reading its parent's segment). The
// record is copied out of the segment first and checked and read from the
// copy only:
//
//   std::vector<uint64_t> buffer;
//   if (const FeatureEntry* entry =
//           internal::CopyPersistentRecord<FeatureEntry>(allocator, ref,
//                                                        &buffer)) {
//     ...read the entry; it lives in `buffer`...
//   }
//
// Checked in place, a size field could be changed by the writer between
// its check and its use, and the read would run past the record's block.
#ifndef BASE_METRICS_INTERNAL_PERSISTENT_RECORD_COPY_H_
#define BASE_METRICS_INTERNAL_PERSISTENT_RECORD_COPY_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "base/metrics/persistent_memory_allocator.h"

namespace base::internal {

// Copies the whole data of block `ref` of type `type_id` into `buffer`,
// when it holds at least `header_size` bytes. Answers the bytes copied, or
// 0 when there is no such block. The block's size is read once and the
// block's bounds checked for that size, so a size changed by the writer
// meanwhile can neither widen the copy nor move it past the segment.
[[nodiscard]] size_t CopyPersistentBlock(
    const PersistentMemoryAllocator* allocator,
    PersistentMemoryAllocator::Reference ref,
    uint32_t type_id,
    size_t header_size,
    std::vector<uint64_t>* buffer);

// A copy of the record `ref` in `buffer`, when its block is of the
// record's type and holds everything the record's header announces
// (`Record::FitsIn`); null otherwise. Valid until `buffer` changes.
template <typename Record>
[[nodiscard]] const Record* CopyPersistentRecord(
    const PersistentMemoryAllocator* allocator,
    PersistentMemoryAllocator::Reference ref,
    std::vector<uint64_t>* buffer) {
  static_assert(alignof(Record) <= alignof(uint64_t),
                "the copy is aligned for 64-bit words only");
  const size_t size = CopyPersistentBlock(
      allocator, ref, Record::kPersistentTypeId, sizeof(Record), buffer);
  if (size == 0)
    return nullptr;
  const auto* record = reinterpret_cast<const Record*>(buffer->data());
  return record->FitsIn(size) ? record : nullptr;
}

}  // namespace base::internal

#endif  // BASE_METRICS_INTERNAL_PERSISTENT_RECORD_COPY_H_
