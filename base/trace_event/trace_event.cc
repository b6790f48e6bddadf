/*
 * Free-function front end to the process's trace log. The wrappers look up the TraceLog singleton
 * on every call and pass their arguments on, keeping no state and not testing the category byte,
 * so that test belongs to the emitter. Statements enter through AddTraceEventFromMacro, which adds
 * the calling thread and current time before using the bind-id overload. ScopedCachedCategoryEvent
 * instead tests the byte itself, adds a complete event when constructed, and uses the returned
 * handle to close it when destroyed.
 */
#include "base/trace_event/trace_event.h"

#include "base/threading/platform_thread.h"
#include "base/time/time.h"
#include "base/time/time_override.h"
#include "base/trace_event/trace_log.h"

namespace trace_event_internal {

using base::trace_event::TraceArguments;
using base::trace_event::TraceEventHandle;
using base::trace_event::TraceLog;

TraceEventHandle AddTraceEvent(char phase,
                               const unsigned char* category_group_enabled,
                               const char* name,
                               const char* scope,
                               unsigned long long id,
                               TraceArguments* args,
                               unsigned int flags) {
  return TraceLog::GetInstance()->AddTraceEvent(phase, category_group_enabled,
                                                name, scope, id, args, flags);
}

TraceEventHandle AddTraceEventWithBindId(
    char phase,
    const unsigned char* category_group_enabled,
    const char* name,
    const char* scope,
    unsigned long long id,
    unsigned long long bind_id,
    TraceArguments* args,
    unsigned int flags) {
  return TraceLog::GetInstance()->AddTraceEventWithBindId(
      phase, category_group_enabled, name, scope, id, bind_id, args, flags);
}

// The process id takes the place of a thread id: an event flagged TRACE_EVENT_FLAG_HAS_PROCESS_ID
// keeps it in the thread-id field.
TraceEventHandle AddTraceEventWithProcessId(
    char phase,
    const unsigned char* category_group_enabled,
    const char* name,
    const char* scope,
    unsigned long long id,
    int process_id,
    TraceArguments* args,
    unsigned int flags) {
  return TraceLog::GetInstance()->AddTraceEventWithProcessId(
      phase, category_group_enabled, name, scope, id, process_id, args, flags);
}

TraceEventHandle AddTraceEventWithThreadIdAndTimestamp(
    char phase,
    const unsigned char* category_group_enabled,
    const char* name,
    const char* scope,
    unsigned long long id,
    int thread_id,
    const base::TimeTicks& timestamp,
    TraceArguments* args,
    unsigned int flags) {
  return TraceLog::GetInstance()->AddTraceEventWithThreadIdAndTimestamp(
      phase, category_group_enabled, name, scope, id, thread_id, timestamp,
      args, flags);
}

// Overload chosen by argument count: ten with bind_id, nine without. bind_id sits before thread_id
// and both are integers, so swapping them still compiles and records the wrong values.
TraceEventHandle AddTraceEventWithThreadIdAndTimestamp(
    char phase,
    const unsigned char* category_group_enabled,
    const char* name,
    const char* scope,
    unsigned long long id,
    unsigned long long bind_id,
    int thread_id,
    const base::TimeTicks& timestamp,
    TraceArguments* args,
    unsigned int flags) {
  return TraceLog::GetInstance()->AddTraceEventWithThreadIdAndTimestamp(
      phase, category_group_enabled, name, scope, id, bind_id, thread_id,
      timestamp, args, flags);
}

TraceEventHandle AddTraceEventWithThreadIdAndTimestamps(
    char phase,
    const unsigned char* category_group_enabled,
    const char* name,
    const char* scope,
    unsigned long long id,
    int thread_id,
    const base::TimeTicks& timestamp,
    const base::ThreadTicks& thread_timestamp,
    unsigned int flags) {
  // The log's method also takes a bind id and arguments, which this signature lacks, so 0 and null
  // fill those places.
  return TraceLog::GetInstance()->AddTraceEventWithThreadIdAndTimestamps(
      phase, category_group_enabled, name, scope, id, /*bind_id=*/0, thread_id,
      timestamp, thread_timestamp, nullptr, flags);
}

// Pass the category and name the event was added with, and the handle that add returned.
void UpdateTraceEventDuration(const unsigned char* category_group_enabled,
                              const char* name,
                              TraceEventHandle handle) {
  TraceLog::GetInstance()->UpdateTraceEventDuration(category_group_enabled,
                                                    name, handle);
}

void UpdateTraceEventDurationExplicit(
    const unsigned char* category_group_enabled,
    const char* name,
    TraceEventHandle handle,
    int thread_id,
    bool explicit_timestamps,
    const base::TimeTicks& now,
    const base::ThreadTicks& thread_now,
    int64_t thread_instruction_now) {
  TraceLog::GetInstance()->UpdateTraceEventDurationExplicit(
      category_group_enabled, name, handle, thread_id, explicit_timestamps, now,
      thread_now, thread_instruction_now);
}

// Takes no timestamp and returns no handle, so the caller cannot update the event afterwards.
void AddMetadataEvent(const unsigned char* category_group_enabled,
                      const char* name,
                      TraceArguments* args,
                      unsigned int flags) {
  TraceLog::GetInstance()->AddMetadataEvent(category_group_enabled, name, args,
                                            flags);
}

// The result mixes a count with a state: test for a negative value before using it as a number of
// recordings.
int GetNumTracesRecorded() {
  return TraceLog::GetInstance()->GetNumTracesRecorded();
}

// Each instance resolves its own category: one pointer cached for every
// call site would hand the first name's category to all later ones.
ScopedCachedCategoryEvent::ScopedCachedCategoryEvent(const char* category_name,
                                                     const char* event_name)
    : category_group_enabled_(TraceLog::GetCategoryGroupEnabled(category_name)),
      name_(event_name) {
  // While the category is off, event_handle_ keeps its default of all zeros, which names no event.
  if (*category_group_enabled_) {
    // A single complete event is stored now and gets its duration later, instead of a begin and
    // end pair. The time is read past any clock override, so a test's fake clock does not shift
    // it. Without TRACE_EVENT_FLAG_COPY the name is not copied, so event_name must outlive the
    // trace and not just this scope.
    event_handle_ = AddTraceEventWithThreadIdAndTimestamp(
        TRACE_EVENT_PHASE_COMPLETE, category_group_enabled_, name_,
        /*scope=*/nullptr, /*id=*/0,
        static_cast<int>(base::PlatformThread::CurrentId()),
        base::TimeTicksNowIgnoringOverride(), /*args=*/nullptr,
        TRACE_EVENT_FLAG_NONE);
  }
}

ScopedCachedCategoryEvent::~ScopedCachedCategoryEvent() {
  // The byte is read afresh, as tracing may have changed during the scope. If it went off, no
  // update is sent; if it came on only after construction, the update carries the zero handle and
  // finds nothing.
  if (*category_group_enabled_) {
    TraceLog::GetInstance()->UpdateTraceEventDuration(category_group_enabled_,
                                                      name_, event_handle_);
  }
}

TraceEventHandle AddTraceEventFromMacro(
    char phase,
    const base::trace_event::TraceCategory* category,
    const char* name,
    const char* scope,
    uint64_t id,
    uint64_t bind_id,
    TraceArguments* args,
    unsigned int flags) {
  // state_ptr() yields the same kind of state-byte pointer the other entry points take. An instant
  // event's scope travels in flags, not in scope: TRACE_EVENT_INSTANT0 with
  // TRACE_EVENT_SCOPE_THREAD arrives with scope null and flags 2 << 2 = 8.
  return AddTraceEventWithThreadIdAndTimestamp(
      phase, category->state_ptr(), name, scope, id, bind_id,
      static_cast<int>(base::PlatformThread::CurrentId()),
      base::TimeTicksNowIgnoringOverride(), args, flags);
}

}  // namespace trace_event_internal
