// TraceEventHandle: names one stored trace event, so that its emitter can
// find it again (to close a complete event) while the event sits in a
// buffer chunk. A handle of all zeros names nothing.
//
//   TraceEventHandle handle = TraceLog::GetInstance()->AddTraceEvent(...);
//   ...
//   TraceLog::GetInstance()->UpdateTraceEventDuration(category, name, handle);
//
// A handle whose chunk has since been recycled (another sequence number at
// its index) finds nothing.
#ifndef BASE_TRACE_EVENT_TRACE_EVENT_HANDLE_H_
#define BASE_TRACE_EVENT_TRACE_EVENT_HANDLE_H_

#include <stdint.h>

namespace base {
namespace trace_event {

struct TraceEventHandle {
  // The sequence number of the chunk holding the event; never 0 for a
  // stored event.
  uint32_t chunk_seq = 0;
  // The chunk's whole index in its buffer: buffers hold fewer than 2^26
  // chunks.
  unsigned chunk_index : 26 = 0;
  // The event's place in its chunk of 64.
  unsigned event_index : 6 = 0;
};
static_assert(sizeof(TraceEventHandle) == 8);

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACE_EVENT_HANDLE_H_
