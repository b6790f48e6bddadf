/*
 * Converts dump levels and dump types to fixed lowercase names and back. The returned names are
 * string literals, so callers must not free them. The round trip holds for the named values only:
 * "unknown" parses back as DETAILED or SUMMARY_ONLY, not as an error.
 */
#include "base/trace_event/memory_dump_request_args.h"

namespace base {
namespace trace_event {

const char* MemoryDumpLevelOfDetailToString(
    const MemoryDumpLevelOfDetail& level_of_detail) {
  switch (level_of_detail) {
    case MemoryDumpLevelOfDetail::BACKGROUND:
      return "background";
    case MemoryDumpLevelOfDetail::LIGHT:
      return "light";
    case MemoryDumpLevelOfDetail::DETAILED:
      return "detailed";
  }
  // Reached only by a number cast to the enum that matches no enumerator.
  return "unknown";
}

MemoryDumpLevelOfDetail StringToMemoryDumpLevelOfDetail(
    const std::string& str) {
  if (str == "background")
    return MemoryDumpLevelOfDetail::BACKGROUND;
  if (str == "light")
    return MemoryDumpLevelOfDetail::LIGHT;
  // "detailed" has no test of its own, so "Light" and an empty string give the same result as it
  // does.
  return MemoryDumpLevelOfDetail::DETAILED;
}

const char* MemoryDumpTypeToString(const MemoryDumpType& dump_type) {
  switch (dump_type) {
    case MemoryDumpType::PERIODIC_INTERVAL:
      return "periodic_interval";
    case MemoryDumpType::EXPLICITLY_TRIGGERED:
      return "explicitly_triggered";
    case MemoryDumpType::SUMMARY_ONLY:
      return "summary_only";
  }
  return "unknown";
}

MemoryDumpType StringToMemoryDumpType(const std::string& str) {
  if (str == "periodic_interval")
    return MemoryDumpType::PERIODIC_INTERVAL;
  if (str == "explicitly_triggered")
    return MemoryDumpType::EXPLICITLY_TRIGGERED;
  return MemoryDumpType::SUMMARY_ONLY;
}

}  // namespace trace_event
}  // namespace base
