#include "base/trace_event/heap_profiler_event_filter.h"

#include <stddef.h>
#include <stdint.h>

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

// Whether each of this thread's open complete events pushed a frame, so
// that its end pops only what its start pushed: a copied name pushes
// nothing, and neither does a start seen while capture was off. Complete
// events of one thread end in the reverse order of their starts. Plain
// and trivially destroyed, so it stays usable while the thread ends.
class CompleteEventPushes {
 public:
  void Record(bool pushed) {
    if (depth_ == kCapacity) {
      // Deeper than any real nesting; such ends fall back to popping
      // while capture is on.
      ++overflow_;
      return;
    }
    const uint64_t bit = uint64_t{1} << (depth_ % 64);
    if (pushed)
      bits_[depth_ / 64] |= bit;
    else
      bits_[depth_ / 64] &= ~bit;
    ++depth_;
  }

  // Whether the innermost open event pushed; false when its start was not
  // seen (the filter came into force after it began).
  bool TakeInnermost() {
    if (overflow_) {
      --overflow_;
      return CapturesPseudoStack();
    }
    if (!depth_)
      return false;
    --depth_;
    return bits_[depth_ / 64] & (uint64_t{1} << (depth_ % 64));
  }

 private:
  static constexpr size_t kCapacity = 256;
  uint64_t bits_[kCapacity / 64];
  size_t depth_;
  size_t overflow_;
};

thread_local constinit CompleteEventPushes t_complete_event_pushes{};

}  // namespace

// static
const char HeapProfilerEventFilter::kName[] = "heap_profiler_predicate";

HeapProfilerEventFilter::HeapProfilerEventFilter() = default;
HeapProfilerEventFilter::~HeapProfilerEventFilter() = default;

bool HeapProfilerEventFilter::FilterTraceEvent(
    const TraceEvent& trace_event) const {
  const char phase = trace_event.phase();
  bool pushed = false;
  // Copied names may not outlive the event; a frame keeps the pointer.
  if (CapturesPseudoStack() && !(trace_event.flags() & TRACE_EVENT_FLAG_COPY)) {
    if (AllocationContextTracker* tracker =
            AllocationContextTracker::GetInstanceForCurrentThread()) {
      if (phase == TRACE_EVENT_PHASE_BEGIN ||
          phase == TRACE_EVENT_PHASE_COMPLETE) {
        tracker->PushPseudoStackFrame(trace_event.category_name(),
                                      trace_event.name());
        pushed = true;
      } else if (phase == TRACE_EVENT_PHASE_END) {
        tracker->PopPseudoStackFrame(trace_event.category_name(),
                                     trace_event.name());
      }
    }
  }
  if (phase == TRACE_EVENT_PHASE_COMPLETE)
    t_complete_event_pushes.Record(pushed);
  return true;
}

void HeapProfilerEventFilter::EndEvent(const char* category_name,
                                       const char* event_name) const {
  if (!t_complete_event_pushes.TakeInnermost())
    return;
  if (AllocationContextTracker* tracker =
          AllocationContextTracker::GetInstanceForCurrentThread()) {
    tracker->PopPseudoStackFrame(category_name, event_name);
  }
}

}  // namespace trace_event
}  // namespace base
