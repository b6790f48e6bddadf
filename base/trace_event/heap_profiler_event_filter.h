// HeapProfilerEventFilter: keeps every event, and mirrors the trace-event
// scopes of the calling thread onto its allocation-context tracker, so that
// heap allocations are attributed to the events around them. The end of a
// complete event pops only the frame its start pushed.
#ifndef BASE_TRACE_EVENT_HEAP_PROFILER_EVENT_FILTER_H_
#define BASE_TRACE_EVENT_HEAP_PROFILER_EVENT_FILTER_H_

#include "base/trace_event/trace_event_filter.h"

namespace base {
namespace trace_event {

class HeapProfilerEventFilter : public TraceEventFilter {
 public:
  static const char kName[];

  HeapProfilerEventFilter();
  ~HeapProfilerEventFilter() override;

  bool FilterTraceEvent(const TraceEvent& trace_event) const override;
  void EndEvent(const char* category_name,
                const char* event_name) const override;
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_HEAP_PROFILER_EVENT_FILTER_H_
