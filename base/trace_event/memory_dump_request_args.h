// The vocabulary of memory dumps: how detailed a dump is, why it was taken,
// and what every memory-dump provider is given when it is asked for one.
//
//   MemoryDumpLevelOfDetail level = StringToMemoryDumpLevelOfDetail("light");
//   const char* name =
//   MemoryDumpTypeToString(MemoryDumpType::PERIODIC_INTERVAL);
#ifndef BASE_TRACE_EVENT_MEMORY_DUMP_REQUEST_ARGS_H_
#define BASE_TRACE_EVENT_MEMORY_DUMP_REQUEST_ARGS_H_

#include <stdint.h>

#include <string>

namespace base {
namespace trace_event {

enum class MemoryDumpLevelOfDetail : uint32_t {
  BACKGROUND = 0,
  LIGHT = 1,
  DETAILED = 2,
  FIRST = BACKGROUND,
  LAST = DETAILED,
};

enum class MemoryDumpType : uint32_t {
  PERIODIC_INTERVAL = 0,
  EXPLICITLY_TRIGGERED = 1,
  SUMMARY_ONLY = 2,
  LAST = SUMMARY_ONLY,
};

// One dump request, as the requester makes it.
struct MemoryDumpRequestArgs {
  // Chosen by the requester; identifies the dump across processes.
  uint64_t dump_guid;
  MemoryDumpType dump_type;
  MemoryDumpLevelOfDetail level_of_detail;
  // Not read here; handed to every provider in MemoryDumpArgs.
  uint32_t pass_through_value;
};

// What a provider is given with each request.
struct MemoryDumpArgs {
  MemoryDumpLevelOfDetail level_of_detail;
  // The requester's value, passed through untouched.
  uint32_t pass_through_value;
  // Identifies the dump across processes.
  uint64_t dump_guid;
};

// "background", "light", "detailed"; "unknown" for any other value.
const char* MemoryDumpLevelOfDetailToString(
    const MemoryDumpLevelOfDetail& level_of_detail);
// The level named by the whole text, case-sensitively; DETAILED for any
// other text.
MemoryDumpLevelOfDetail StringToMemoryDumpLevelOfDetail(const std::string& str);

// "periodic_interval", "explicitly_triggered", "summary_only"; "unknown"
// for any other value.
const char* MemoryDumpTypeToString(const MemoryDumpType& dump_type);
// SUMMARY_ONLY for any text that names no type.
MemoryDumpType StringToMemoryDumpType(const std::string& str);

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_MEMORY_DUMP_REQUEST_ARGS_H_
