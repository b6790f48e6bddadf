/*
 * Collects named attributes for one allocator and writes them out as a nested dictionary for the
 * trace. Attributes are appended in call order, and the type tag set by the chosen Entry
 * constructor decides which value field is compared, printed or serialised. The level of detail is
 * fixed at construction and is consulted only when text is added. The size lookup scans the same
 * list and remembers its result, so the order of adding and asking matters.
 */
#include "base/trace_event/memory_allocator_dump.h"

#include <ostream>
#include <utility>

#include "base/strings/stringprintf.h"
#include "base/trace_event/traced_value.h"

namespace base {
namespace trace_event {

MemoryAllocatorDump::Entry::Entry() = default;

MemoryAllocatorDump::Entry::Entry(std::string name,
                                  std::string units,
                                  uint64_t value)
    : name(std::move(name)),
      units(std::move(units)),
      entry_type(kUint64),
      value_uint64(value) {}

MemoryAllocatorDump::Entry::Entry(std::string name,
                                  std::string units,
                                  std::string value)
    : name(std::move(name)),
      units(std::move(units)),
      entry_type(kString),
      value_string(std::move(value)) {}

MemoryAllocatorDump::Entry::Entry(Entry&& other) noexcept = default;
MemoryAllocatorDump::Entry& MemoryAllocatorDump::Entry::operator=(
    Entry&& other) noexcept = default;
MemoryAllocatorDump::Entry::~Entry() = default;

bool MemoryAllocatorDump::Entry::operator==(const Entry& rhs) const {
  if (name != rhs.name || units != rhs.units || entry_type != rhs.entry_type)
    return false;
  // Only the field selected by the type takes part; the other one keeps its default and carries no
  // meaning.
  if (entry_type == kUint64)
    return value_uint64 == rhs.value_uint64;
  return value_string == rhs.value_string;
}

MemoryAllocatorDump::MemoryAllocatorDump(
    const std::string& absolute_name,
    MemoryDumpLevelOfDetail level_of_detail,
    const MemoryAllocatorDumpGuid& guid)
    : absolute_name_(absolute_name),
      guid_(guid),
      level_of_detail_(level_of_detail) {}

MemoryAllocatorDump::~MemoryAllocatorDump() = default;

void MemoryAllocatorDump::AddScalar(const char* name,
                                    const char* units,
                                    uint64_t value) {
  // Nothing checks for an existing name, so adding the same name twice keeps both entries.
  entries_.emplace_back(name, units, value);
}

void MemoryAllocatorDump::AddString(const char* name,
                                    const char* units,
                                    const std::string& value) {
  // Text may carry anything (paths, URLs); background dumps report numbers
  // only.
  if (level_of_detail_ == MemoryDumpLevelOfDetail::BACKGROUND)
    return;
  entries_.emplace_back(name, units, value);
}

// Once a size is found, later additions cannot change the answer: with sizes 10 and then 20 added,
// the result stays 10. The cache is written from a const method, so concurrent calls on one dump
// need outside synchronisation.
uint64_t MemoryAllocatorDump::GetSizeInternal() const {
  if (cached_size_)
    return *cached_size_;
  for (const Entry& entry : entries_) {
    // Units and name are compared by content, and both must match: a "size" in "objects" is passed
    // over.
    if (entry.entry_type == Entry::kUint64 && entry.units == kUnitsBytes &&
        entry.name == kNameSize) {
      cached_size_ = entry.value_uint64;
      return entry.value_uint64;
    }
  }
  // The miss is not cached, so a size added after this call is still found by the next one.
  return 0;
}

// Every Begin call here needs its matching EndDictionary(), in reverse order, or later members
// would land in the wrong dictionary.
void MemoryAllocatorDump::AsValueInto(TracedValue* value) const {
  value->BeginDictionaryWithCopiedName(absolute_name_);
  value->SetString("guid", guid_.ToString());
  value->BeginDictionary("attrs");
  for (const Entry& entry : entries_) {
    value->BeginDictionaryWithCopiedName(entry.name);
    switch (entry.entry_type) {
      case Entry::kUint64:
        value->SetString("type", kTypeScalar);
        value->SetString("units", entry.units);
        // Numbers are written as hexadecimal text, so 255 becomes "ff" and 4096 becomes "1000". A
        // string carries all 64 bits, which a reader storing JSON numbers as doubles would lose
        // above 2^53.
        value->SetString("value",
                         StringPrintf("%llx", static_cast<unsigned long long>(
                                                  entry.value_uint64)));
        break;
      case Entry::kString:
        value->SetString("type", kTypeString);
        value->SetString("units", entry.units);
        value->SetString("value", entry.value_string);
        break;
    }
    value->EndDictionary();
  }
  value->EndDictionary();  // "attrs"
  // Written beside "attrs", not inside it, and left out when no flag is set, so a reader must take
  // absence as 0.
  if (flags_)
    value->SetInteger("flags", static_cast<int>(flags_));
  value->EndDictionary();
}

// Prints the number in decimal, unlike the hexadecimal of the trace output. Text is quoted but not
// escaped, so this form is for people to read, not for parsing.
std::ostream& operator<<(std::ostream& out,
                         const MemoryAllocatorDump::Entry& entry) {
  out << "<Entry(\"" << entry.name << "\", \"" << entry.units << "\", ";
  if (entry.entry_type == MemoryAllocatorDump::Entry::kUint64)
    out << entry.value_uint64;
  else
    out << "\"" << entry.value_string << "\"";
  return out << ")>";
}

}  // namespace trace_event
}  // namespace base
