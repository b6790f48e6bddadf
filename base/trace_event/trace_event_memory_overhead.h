// TraceEventMemoryOverhead: what the tracing machinery's own objects cost in
// memory, counted by object type, for memory dumps of the trace log.
//
//   TraceEventMemoryOverhead overhead;
//   buffer->EstimateTraceMemoryOverhead(&overhead);
//   overhead.AddSelf();
//   size_t events = overhead.GetCount(TraceEventMemoryOverhead::kTraceEvent);
//
// Each object type keeps an object count and the allocated and resident
// bytes. An estimate is a plain value, built for one report.
#ifndef BASE_TRACE_EVENT_TRACE_EVENT_MEMORY_OVERHEAD_H_
#define BASE_TRACE_EVENT_TRACE_EVENT_MEMORY_OVERHEAD_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace base {

class RefCountedString;
class Value;

namespace trace_event {

class ProcessMemoryDump;

class TraceEventMemoryOverhead {
 public:
  // The object types, in the order reports list them.
  enum ObjectType : uint32_t {
    kOther = 0,
    kTraceBuffer,
    kTraceBufferChunk,
    kTraceEvent,
    kUnusedTraceEvent,
    kTracedValue,
    kConvertableToTraceFormat,
    kHeapProfilerAllocationRegister,
    kHeapProfilerTypeNameDeduplicator,
    kHeapProfilerStackFrameDeduplicator,
    kStdString,
    kBaseValue,
    kTraceEventMemoryOverhead,
    kFrameMetrics,
    kLast
  };

  // The name reports give `object_type`.
  static const char* ObjectTypeToString(ObjectType object_type);

  TraceEventMemoryOverhead();
  TraceEventMemoryOverhead(const TraceEventMemoryOverhead&) = delete;
  TraceEventMemoryOverhead& operator=(const TraceEventMemoryOverhead&) = delete;
  ~TraceEventMemoryOverhead();

  // One object of `object_type`.
  void Add(ObjectType object_type, size_t allocated_size_in_bytes);
  void Add(ObjectType object_type,
           size_t allocated_size_in_bytes,
           size_t resident_size_in_bytes);
  // `count` objects together.
  void AddBulk(ObjectType object_type,
               size_t count,
               size_t allocated_size_in_bytes,
               size_t resident_size_in_bytes);

  // A string's separate text block, 0 bytes when the text is inline.
  void AddString(const std::string& str);
  // The holder, then its text.
  void AddRefCountedString(const RefCountedString& str);
  // A value and, recursively, everything it holds.
  void AddValue(const Value& value);
  // This record itself.
  void AddSelf();

  // The objects counted of `object_type`; an index past the last type is a
  // fatal check.
  size_t GetCount(ObjectType object_type) const;
  size_t GetAllocatedSize(ObjectType object_type) const;
  size_t GetResidentSize(ObjectType object_type) const;

  // Adds every counter of `other`.
  void Update(const TraceEventMemoryOverhead& other);

  // One allocator dump "<base_name>/<type name>" per type with allocated
  // bytes, holding its size, resident size and object count.
  void DumpInto(const char* base_name, ProcessMemoryDump* pmd) const;

 private:
  struct ObjectCountAndSize {
    uint64_t count;
    uint64_t allocated_size_in_bytes;
    uint64_t resident_size_in_bytes;
  };
  ObjectCountAndSize allocated_objects_[kLast];
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACE_EVENT_MEMORY_OVERHEAD_H_
