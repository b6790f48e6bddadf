#include "base/trace_event/heap_profiler_event_filter.h"

#include "base/trace_event/heap_profiler_allocation_context_tracker.h"
#include "base/trace_event/trace_event_impl.h"

namespace base {
namespace trace_event {

namespace {

// The modes in which trace-event names become pseudo frames.
bool CapturesPseudoStack() {
  const AllocationContextTracker::CaptureMode mode =
      AllocationContextTracker::capture_mode();
  return mode == AllocationContextTracker::CaptureMode::PSEUDO_STACK ||
         mode == AllocationContextTracker::CaptureMode::MIXED_STACK;
}

}  // namespace

// static
const char HeapProfilerEventFilter::kName[] = "heap_profiler_predicate";

HeapProfilerEventFilter::HeapProfilerEventFilter() = default;
HeapProfilerEventFilter::~HeapProfilerEventFilter() = default;

bool HeapProfilerEventFilter::FilterTraceEvent(
    const TraceEvent& trace_event) const {
  // Copied names may not outlive the event; a frame keeps the pointer.
  if (!CapturesPseudoStack() || (trace_event.flags() & TRACE_EVENT_FLAG_COPY))
    return true;
  AllocationContextTracker* tracker =
      AllocationContextTracker::GetInstanceForCurrentThread();
  if (!tracker)
    return true;
  const char phase = trace_event.phase();
  if (phase == TRACE_EVENT_PHASE_BEGIN || phase == TRACE_EVENT_PHASE_COMPLETE) {
    tracker->PushPseudoStackFrame(trace_event.category_name(),
                                  trace_event.name());
  } else if (phase == TRACE_EVENT_PHASE_END) {
    tracker->PopPseudoStackFrame(trace_event.category_name(),
                                 trace_event.name());
  }
  return true;
}

void HeapProfilerEventFilter::EndEvent(const char* category_name,
                                       const char* event_name) const {
  if (!CapturesPseudoStack())
    return;
  if (AllocationContextTracker* tracker =
          AllocationContextTracker::GetInstanceForCurrentThread()) {
    tracker->PopPseudoStackFrame(category_name, event_name);
  }
}

}  // namespace trace_event
}  // namespace base
