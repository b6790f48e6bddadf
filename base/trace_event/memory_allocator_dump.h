// MemoryAllocatorDump: one node of a process memory dump, an allocator or
// a part of one named by a slash-separated path ("malloc",
// "malloc/allocated_objects"), with numeric and text attributes.
//
//   MemoryAllocatorDump* dump = pmd->CreateAllocatorDump("cache/entries");
//   dump->AddScalar(MemoryAllocatorDump::kNameSize,
//                   MemoryAllocatorDump::kUnitsBytes, bytes);
//   dump->AddScalar(MemoryAllocatorDump::kNameObjectCount,
//                   MemoryAllocatorDump::kUnitsObjects, count);
//
// Allocator dumps are made by a ProcessMemoryDump, which gives them their
// level of detail: in a background dump text attributes are dropped, since
// background dumps may report numbers only.
#ifndef BASE_TRACE_EVENT_MEMORY_ALLOCATOR_DUMP_H_
#define BASE_TRACE_EVENT_MEMORY_ALLOCATOR_DUMP_H_

#include <stdint.h>

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "base/trace_event/memory_allocator_dump_guid.h"
#include "base/trace_event/memory_dump_request_args.h"

namespace base {
namespace trace_event {

class TracedValue;

class MemoryAllocatorDump {
 public:
  enum Flags : uint32_t {
    DEFAULT = 0,
    // The dump exists only if some other process also creates it; shared
    // dumps made by one side only are weak.
    kWeak = 1 << 0,
  };

  // One attribute.
  struct Entry {
    enum EntryType : uint32_t {
      kUint64 = 0,
      kString = 1,
    };

    Entry();
    Entry(std::string name, std::string units, uint64_t value);
    Entry(std::string name, std::string units, std::string value);
    Entry(Entry&& other) noexcept;
    Entry& operator=(Entry&& other) noexcept;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry();

    // Name, units and type equal, and the value of that type.
    bool operator==(const Entry& rhs) const;

    std::string name;
    std::string units;
    EntryType entry_type = kString;
    uint64_t value_uint64 = 0;
    std::string value_string;
  };

  static constexpr char kNameSize[] = "size";
  static constexpr char kNameObjectCount[] = "object_count";
  static constexpr char kTypeScalar[] = "scalar";
  static constexpr char kTypeString[] = "string";
  static constexpr char kUnitsBytes[] = "bytes";
  static constexpr char kUnitsObjects[] = "objects";

  MemoryAllocatorDump(const std::string& absolute_name,
                      MemoryDumpLevelOfDetail level_of_detail,
                      const MemoryAllocatorDumpGuid& guid);
  MemoryAllocatorDump(const MemoryAllocatorDump&) = delete;
  MemoryAllocatorDump& operator=(const MemoryAllocatorDump&) = delete;
  ~MemoryAllocatorDump();

  // Appends a number attribute.
  void AddScalar(const char* name, const char* units, uint64_t value);
  // Appends a text attribute, except in a background dump.
  void AddString(const char* name, const char* units, const std::string& value);

  // The first number entry named "size" in "bytes" (cached once found),
  // or 0.
  uint64_t GetSizeInternal() const;

  // Writes this dump as one member of the current dictionary, named by the
  // absolute name.
  void AsValueInto(TracedValue* value) const;

  const std::string& absolute_name() const { return absolute_name_; }
  const MemoryAllocatorDumpGuid& guid() const { return guid_; }
  MemoryDumpLevelOfDetail level_of_detail() const { return level_of_detail_; }
  const std::vector<Entry>& entries() const { return entries_; }

  uint32_t flags() const { return flags_; }
  void set_flags(uint32_t flags) { flags_ |= flags; }
  void clear_flags(uint32_t flags) { flags_ &= ~flags; }

 private:
  const std::string absolute_name_;
  const MemoryAllocatorDumpGuid guid_;
  const MemoryDumpLevelOfDetail level_of_detail_;
  uint32_t flags_ = DEFAULT;
  mutable std::optional<uint64_t> cached_size_;
  std::vector<Entry> entries_;
};

// <Entry("name", "units", value)>, the value in decimal or quoted.
std::ostream& operator<<(std::ostream& out,
                         const MemoryAllocatorDump::Entry& entry);

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_MEMORY_ALLOCATOR_DUMP_H_
