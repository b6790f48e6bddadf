#include "base/trace_event/trace_event.h"

namespace trace_event_internal {

// Until the trace log exists nothing switches a category on, so nothing
// reaches these; once it does, they stamp the event with the calling
// thread's id and the current time and pass it to the trace log's add-event
// entry point.
base::trace_event::TraceEventHandle AddTraceEventFromMacro(
    char phase,
    const base::trace_event::TraceCategory* category,
    const char* name,
    const char* scope,
    uint64_t id,
    uint64_t bind_id,
    base::trace_event::TraceArguments* args,
    unsigned int flags) {
  return base::trace_event::TraceEventHandle();
}

void UpdateTraceEventDurationFromMacro(
    const base::trace_event::TraceCategory* category,
    const char* name,
    base::trace_event::TraceEventHandle handle) {}

}  // namespace trace_event_internal
