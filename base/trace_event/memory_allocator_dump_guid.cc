#include "base/trace_event/memory_allocator_dump_guid.h"

#include "base/sha1.h"
#include "base/strings/stringprintf.h"

namespace base {
namespace trace_event {

MemoryAllocatorDumpGuid::MemoryAllocatorDumpGuid(const std::string& guid_str) {
  const SHA1Digest digest = SHA1HashString(span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(guid_str.data()), guid_str.size()));
  // Byte by byte, so that the number does not depend on the host's order.
  uint64_t guid = 0;
  for (int i = 7; i >= 0; --i)
    guid = (guid << 8) | digest[static_cast<size_t>(i)];
  guid_ = guid;
}

std::string MemoryAllocatorDumpGuid::ToString() const {
  return StringPrintf("%llx", static_cast<unsigned long long>(guid_));
}

}  // namespace trace_event
}  // namespace base
