// MemoryAllocatorDumpGuid: the 64-bit identity of an allocator dump, the
// same in every process that names the same memory, so that dumps of
// several processes can point at one shared allocator dump.
//
//   MemoryAllocatorDumpGuid guid("shared_memory/" + token_text);
//   std::string text = guid.ToString();   // lowercase hex, no prefix
#ifndef BASE_TRACE_EVENT_MEMORY_ALLOCATOR_DUMP_GUID_H_
#define BASE_TRACE_EVENT_MEMORY_ALLOCATOR_DUMP_GUID_H_

#include <stdint.h>

#include <compare>
#include <string>

namespace base {
namespace trace_event {

class MemoryAllocatorDumpGuid {
 public:
  constexpr MemoryAllocatorDumpGuid() = default;
  constexpr explicit MemoryAllocatorDumpGuid(uint64_t guid) : guid_(guid) {}
  // The first 8 bytes of the SHA-1 digest of `guid_str`, little-endian:
  // any process deriving a guid from the same text gets the same number.
  explicit MemoryAllocatorDumpGuid(const std::string& guid_str);

  uint64_t ToUint64() const { return guid_; }
  // "%llx": lowercase hexadecimal without leading zeros.
  std::string ToString() const;
  bool empty() const { return guid_ == 0u; }

  friend constexpr auto operator<=>(const MemoryAllocatorDumpGuid&,
                                    const MemoryAllocatorDumpGuid&) = default;

 private:
  uint64_t guid_ = 0;
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_MEMORY_ALLOCATOR_DUMP_GUID_H_
