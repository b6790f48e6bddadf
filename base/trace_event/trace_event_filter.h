// TraceEventFilter: sees every event of the categories it was configured
// for while the event is being added, may keep it from being recorded, and
// may act on it. The trace log keeps at most 32, one per event-filter
// configuration in force, and calls them from any thread at once. A filter
// must not call into the trace log: its events would be dropped, and a
// filter that waited for the trace log's lock could hold up the next
// enabling, which waits for every thread to leave the old filters.
//
//   class OnlyNamed : public TraceEventFilter {
//     bool FilterTraceEvent(const TraceEvent& event) const override {
//       return strcmp(event.name(), "Keep") == 0;
//     }
//   };
#ifndef BASE_TRACE_EVENT_TRACE_EVENT_FILTER_H_
#define BASE_TRACE_EVENT_TRACE_EVENT_FILTER_H_

namespace base {
namespace trace_event {

class TraceEvent;

class TraceEventFilter {
 public:
  TraceEventFilter() = default;
  TraceEventFilter(const TraceEventFilter&) = delete;
  TraceEventFilter& operator=(const TraceEventFilter&) = delete;
  virtual ~TraceEventFilter() = default;

  // True when the event may be recorded.
  virtual bool FilterTraceEvent(const TraceEvent& trace_event) const = 0;
  // The end of a complete event this filter saw.
  virtual void EndEvent(const char* category_name,
                        const char* event_name) const {}
};

}  // namespace trace_event
}  // namespace base

#endif  // BASE_TRACE_EVENT_TRACE_EVENT_FILTER_H_
