// Field-by-field equality of two trace configurations, for the tests and
// fuzz targets that read a configuration back from the text it wrote.
#ifndef BASE_TRACE_EVENT_TRACE_CONFIG_FOR_TESTING_H_
#define BASE_TRACE_EVENT_TRACE_CONFIG_FOR_TESTING_H_

#include "base/trace_event/trace_config.h"

namespace base {
namespace trace_event {

// Compares the lists as they are stored, so order and duplicates count: "a,b" and "b,a" differ
// here although they switch on the same categories.
inline bool CategoryFiltersEqual(const TraceConfigCategoryFilter& a,
                                 const TraceConfigCategoryFilter& b) {
  return a.included_categories() == b.included_categories() &&
         a.disabled_categories() == b.disabled_categories() &&
         a.excluded_categories() == b.excluded_categories();
}

// Goes from the cheap single values to the nested lists and stops at the first difference. A field
// added to TraceConfig has to be added here too, or the round-trip checks will not notice when it
// gets lost.
inline bool TraceConfigsEqual(const TraceConfig& a, const TraceConfig& b) {
  if (a.GetTraceRecordMode() != b.GetTraceRecordMode() ||
      a.GetTraceBufferSizeInEvents() != b.GetTraceBufferSizeInEvents() ||
      a.GetTraceBufferSizeInKb() != b.GetTraceBufferSizeInKb() ||
      a.IsSystraceEnabled() != b.IsSystraceEnabled() ||
      a.IsArgumentFilterEnabled() != b.IsArgumentFilterEnabled() ||
      !CategoryFiltersEqual(a.category_filter(), b.category_filter()) ||
      a.process_filter_config().included_process_ids() !=
          b.process_filter_config().included_process_ids() ||
      a.histogram_names() != b.histogram_names() ||
      a.systrace_events() != b.systrace_events()) {
    return false;
  }
  // The dump settings are compared whatever the categories are, even where a configuration would
  // not write them.
  const TraceConfig::MemoryDumpConfig& dumps_a = a.memory_dump_config();
  const TraceConfig::MemoryDumpConfig& dumps_b = b.memory_dump_config();
  // Equal sizes are settled first, since the loop below indexes both lists by the length of the
  // first.
  if (dumps_a.allowed_dump_modes != dumps_b.allowed_dump_modes ||
      dumps_a.heap_profiler_options.breakdown_threshold_bytes !=
          dumps_b.heap_profiler_options.breakdown_threshold_bytes ||
      dumps_a.triggers.size() != dumps_b.triggers.size()) {
    return false;
  }
  for (size_t i = 0; i < dumps_a.triggers.size(); ++i) {
    const auto& ta = dumps_a.triggers[i];
    const auto& tb = dumps_b.triggers[i];
    if (ta.min_time_between_dumps_ms != tb.min_time_between_dumps_ms ||
        ta.level_of_detail != tb.level_of_detail ||
        ta.trigger_type != tb.trigger_type) {
      return false;
    }
  }
  if (a.event_filters().size() != b.event_filters().size())
    return false;
  // The order of the filters counts. Their arguments are compared as whole values, so having none
  // differs from having an empty dictionary.
  for (size_t i = 0; i < a.event_filters().size(); ++i) {
    const TraceConfig::EventFilterConfig& fa = a.event_filters()[i];
    const TraceConfig::EventFilterConfig& fb = b.event_filters()[i];
    if (fa.predicate_name() != fb.predicate_name() ||
        !CategoryFiltersEqual(fa.category_filter(), fb.category_filter()) ||
        fa.filter_args() != fb.filter_args()) {
      return false;
    }
  }
  return true;
}

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACE_CONFIG_FOR_TESTING_H_
