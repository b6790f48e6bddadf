/*
 * Keeps a tally of trace memory by object type: how many objects, how many bytes allocated and how
 * many resident. The Add variants all end in AddBulk, which does the adding; the string and value
 * helpers work out sizes first and then call Add. Update merges another tally into this one, and
 * DumpInto writes the result to a memory dump. Nothing here takes a lock, so callers sharing a
 * tally must order their calls themselves.
 */
#include "base/trace_event/trace_event_memory_overhead.h"

#include <string.h>

#include "base/check.h"
#include "base/memory/ref_counted_memory.h"
#include "base/strings/stringprintf.h"
#include "base/trace_event/memory_allocator_dump.h"
#include "base/trace_event/memory_usage_estimator.h"
#include "base/trace_event/process_memory_dump.h"
#include "base/values.h"

namespace base {
namespace trace_event {

// The result becomes the last part of a dump's path in DumpInto, so changing a string renames that
// dump.
const char* TraceEventMemoryOverhead::ObjectTypeToString(
    ObjectType object_type) {
  // Having no default lets compilers warn when a new type lacks a name. kLast is only the bound
  // and yields the empty string.
  switch (object_type) {
    case kOther:
      return "(Other)";
    case kTraceBuffer:
      return "TraceBuffer";
    case kTraceBufferChunk:
      return "TraceBufferChunk";
    case kTraceEvent:
      return "TraceEvent";
    case kUnusedTraceEvent:
      return "TraceEvent(Unused)";
    case kTracedValue:
      return "TracedValue";
    case kConvertableToTraceFormat:
      return "ConvertableToTraceFormat";
    case kHeapProfilerAllocationRegister:
      return "AllocationRegister";
    case kHeapProfilerTypeNameDeduplicator:
      return "TypeNameDeduplicator";
    case kHeapProfilerStackFrameDeduplicator:
      return "StackFrameDeduplicator";
    case kStdString:
      return "std::string";
    case kBaseValue:
      return "base::Value";
    case kTraceEventMemoryOverhead:
      return "TraceEventMemoryOverhead";
    case kFrameMetrics:
      return "FrameMetrics";
    case kLast:
      break;
  }
  return "";
}

TraceEventMemoryOverhead::TraceEventMemoryOverhead() {
  // AddBulk and Update only ever add, so the entries have to begin at zero.
  memset(allocated_objects_, 0, sizeof(allocated_objects_));
}

TraceEventMemoryOverhead::~TraceEventMemoryOverhead() = default;

void TraceEventMemoryOverhead::Add(ObjectType object_type,
                                   size_t allocated_size_in_bytes) {
  // With just one size known, all of the memory is taken to be resident.
  Add(object_type, allocated_size_in_bytes, allocated_size_in_bytes);
}

void TraceEventMemoryOverhead::Add(ObjectType object_type,
                                   size_t allocated_size_in_bytes,
                                   size_t resident_size_in_bytes) {
  AddBulk(object_type, 1, allocated_size_in_bytes, resident_size_in_bytes);
}

// The sizes are totals for the whole batch and are not multiplied by `count`: 10 objects with 640
// bytes add 640.
void TraceEventMemoryOverhead::AddBulk(ObjectType object_type,
                                       size_t count,
                                       size_t allocated_size_in_bytes,
                                       size_t resident_size_in_bytes) {
  // The type is used as an array index, so kLast and anything above it would reach past the end.
  CHECK(object_type < kLast);
  ObjectCountAndSize& entry = allocated_objects_[object_type];
  entry.count += count;
  entry.allocated_size_in_bytes += allocated_size_in_bytes;
  entry.resident_size_in_bytes += resident_size_in_bytes;
}

void TraceEventMemoryOverhead::AddString(const std::string& str) {
  Add(kStdString, EstimateMemoryUsage(str));
}

// Makes two entries: the object itself under kOther, and its text under kStdString.
void TraceEventMemoryOverhead::AddRefCountedString(
    const RefCountedString& str) {
  Add(kOther, sizeof(RefCountedString));
  AddString(str.data());
}

// Walks nested values recursively, one kBaseValue for each. A list of two integers therefore adds
// three, the list included.
void TraceEventMemoryOverhead::AddValue(const Value& value) {
  switch (value.type()) {
    case Value::Type::NONE:
    case Value::Type::BOOLEAN:
    case Value::Type::INTEGER:
    case Value::Type::DOUBLE:
      Add(kBaseValue, sizeof(Value));
      break;
    case Value::Type::STRING:
      Add(kBaseValue, sizeof(Value));
      AddString(value.GetString());
      break;
    case Value::Type::BINARY:
      // The blob's bytes are added to the value's own entry, unlike the text of a string, which
      // gets a separate one.
      Add(kBaseValue, sizeof(Value) + value.GetBlob().size());
      break;
    case Value::Type::DICTIONARY:
      Add(kBaseValue, sizeof(Value));
      for (const auto& item : value.DictItems()) {
        // Keys count as strings, so a dictionary holding "a" and 1 adds two kBaseValue entries and
        // one kStdString.
        AddString(item.first);
        AddValue(item.second);
      }
      break;
    case Value::Type::LIST:
      Add(kBaseValue, sizeof(Value));
      for (const Value& element : value.GetList())
        AddValue(element);
      break;
    // Any other type adds nothing.
    default:
      break;
  }
}

void TraceEventMemoryOverhead::AddSelf() {
  // The entries are an array inside the object, so this size does not grow with what is recorded.
  Add(kTraceEventMemoryOverhead, sizeof(*this));
}

size_t TraceEventMemoryOverhead::GetCount(ObjectType object_type) const {
  CHECK(object_type < kLast);
  return static_cast<size_t>(allocated_objects_[object_type].count);
}

size_t TraceEventMemoryOverhead::GetAllocatedSize(
    ObjectType object_type) const {
  CHECK(object_type < kLast);
  return static_cast<size_t>(
      allocated_objects_[object_type].allocated_size_in_bytes);
}

size_t TraceEventMemoryOverhead::GetResidentSize(ObjectType object_type) const {
  CHECK(object_type < kLast);
  return static_cast<size_t>(
      allocated_objects_[object_type].resident_size_in_bytes);
}

// Adds type by type, so tallies gathered separately can be merged in any order. Merging the same
// one twice counts it twice.
void TraceEventMemoryOverhead::Update(const TraceEventMemoryOverhead& other) {
  for (uint32_t i = 0; i < kLast; i++) {
    const ObjectCountAndSize& theirs = other.allocated_objects_[i];
    ObjectCountAndSize& ours = allocated_objects_[i];
    ours.count += theirs.count;
    ours.allocated_size_in_bytes += theirs.allocated_size_in_bytes;
    ours.resident_size_in_bytes += theirs.resident_size_in_bytes;
  }
}

void TraceEventMemoryOverhead::DumpInto(const char* base_name,
                                        ProcessMemoryDump* pmd) const {
  for (uint32_t i = 0; i < kLast; i++) {
    const ObjectCountAndSize& entry = allocated_objects_[i];
    // Decided by allocated bytes alone: a type with a count but no bytes gets no dump.
    if (entry.allocated_size_in_bytes == 0)
      continue;
    // The path joins both names, for example base_name "x" and kTraceBuffer give "x/TraceBuffer".
    MemoryAllocatorDump* dump = pmd->CreateAllocatorDump(StringPrintf(
        "%s/%s", base_name, ObjectTypeToString(static_cast<ObjectType>(i))));
    dump->AddScalar(MemoryAllocatorDump::kNameSize,
                    MemoryAllocatorDump::kUnitsBytes,
                    entry.allocated_size_in_bytes);
    dump->AddScalar("resident_size", MemoryAllocatorDump::kUnitsBytes,
                    entry.resident_size_in_bytes);
    dump->AddScalar(MemoryAllocatorDump::kNameObjectCount,
                    MemoryAllocatorDump::kUnitsObjects, entry.count);
  }
}

}  // namespace trace_event
}  // namespace base
