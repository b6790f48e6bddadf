// Trace-event statements for code that reports what it does to the trace
// log, and the category test they all begin with.
//
//   TRACE_EVENT0("base", "DoWork");                // a span to scope end
//   TRACE_EVENT1("sequence_manager", "Unregister", "queue_name", name);
//   TRACE_EVENT_BEGIN2("base", "ScopedBlockingCall", "file_name", file,
//                      "function_name", function);
//   TRACE_EVENT_END0("base", "ScopedBlockingCall");
//   TRACE_EVENT_INSTANT0("toplevel", "Tick", TRACE_EVENT_SCOPE_THREAD);
//   if (TRACE_EVENT_CATEGORY_ENABLED("disabled-by-default-lifecycles")) ...
//
// Categories are the built-in ones (builtin_categories.h), named by a
// string literal and resolved to their fixed registry entry at compile
// time: a name that is not built in does not compile (a category named at
// run time is resolved by TraceLog::GetCategoryGroupEnabled). Each
// statement first loads its category's state byte; while the category is
// off that one test is all it costs: no argument is evaluated, nothing is
// built and no function is called. While it is on, the event goes to the
// process's trace log (trace_log.h), stamped with the calling thread and
// the current time.
//
// Arguments are at most two (name, value) pairs; a name is a string literal
// and a value an integer, a floating-point number, a bool, a pointer
// (recorded as its address), a C string that outlives the trace (recorded
// by pointer), a std::string (copied), or an owned structured value
// (std::unique_ptr<TracedValue> or another ConvertableToTraceFormat, passed
// with std::move).
#ifndef BASE_TRACE_EVENT_TRACE_EVENT_H_
#define BASE_TRACE_EVENT_TRACE_EVENT_H_

#include <stddef.h>
#include <stdint.h>

#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "base/trace_event/builtin_categories.h"
#include "base/trace_event/category_registry.h"
#include "base/trace_event/trace_arguments.h"
#include "base/trace_event/trace_category.h"
#include "base/trace_event/trace_event_flags.h"
#include "base/trace_event/trace_event_handle.h"

namespace base {

class TimeTicks;
class ThreadTicks;

namespace trace_event {

// The entry of a built-in category.
template <size_t kIndex>
constexpr const TraceCategory* BuiltinCategory() {
  static_assert(kIndex < BuiltinCategories::kCount);
  return &internal::g_categories[kIndex];
}

}  // namespace trace_event
}  // namespace base

namespace trace_event_internal {

// An event id from an address or a number.
template <typename T>
uint64_t IdOf(T id) {
  if constexpr (std::is_pointer_v<T>)
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(id));
  else
    return static_cast<uint64_t>(id);
}

// The add-event entry points of the process's trace log (trace_log.h). Each
// returns the stored event's handle, or a null handle; `args` may be null,
// and what it holds moves into the event.
base::trace_event::TraceEventHandle AddTraceEvent(
    char phase,
    const unsigned char* category_group_enabled,
    const char* name,
    const char* scope,
    unsigned long long id,
    base::trace_event::TraceArguments* args,
    unsigned int flags);
base::trace_event::TraceEventHandle AddTraceEventWithBindId(
    char phase,
    const unsigned char* category_group_enabled,
    const char* name,
    const char* scope,
    unsigned long long id,
    unsigned long long bind_id,
    base::trace_event::TraceArguments* args,
    unsigned int flags);
base::trace_event::TraceEventHandle AddTraceEventWithProcessId(
    char phase,
    const unsigned char* category_group_enabled,
    const char* name,
    const char* scope,
    unsigned long long id,
    int process_id,
    base::trace_event::TraceArguments* args,
    unsigned int flags);
base::trace_event::TraceEventHandle AddTraceEventWithThreadIdAndTimestamp(
    char phase,
    const unsigned char* category_group_enabled,
    const char* name,
    const char* scope,
    unsigned long long id,
    int thread_id,
    const base::TimeTicks& timestamp,
    base::trace_event::TraceArguments* args,
    unsigned int flags);
base::trace_event::TraceEventHandle AddTraceEventWithThreadIdAndTimestamp(
    char phase,
    const unsigned char* category_group_enabled,
    const char* name,
    const char* scope,
    unsigned long long id,
    unsigned long long bind_id,
    int thread_id,
    const base::TimeTicks& timestamp,
    base::trace_event::TraceArguments* args,
    unsigned int flags);
// Without arguments, with the emitter's own thread time.
base::trace_event::TraceEventHandle AddTraceEventWithThreadIdAndTimestamps(
    char phase,
    const unsigned char* category_group_enabled,
    const char* name,
    const char* scope,
    unsigned long long id,
    int thread_id,
    const base::TimeTicks& timestamp,
    const base::ThreadTicks& thread_timestamp,
    unsigned int flags);

// Closes the complete event of `handle`, now or at the given times.
void UpdateTraceEventDuration(const unsigned char* category_group_enabled,
                              const char* name,
                              base::trace_event::TraceEventHandle handle);
void UpdateTraceEventDurationExplicit(
    const unsigned char* category_group_enabled,
    const char* name,
    base::trace_event::TraceEventHandle handle,
    int thread_id,
    bool explicit_timestamps,
    const base::TimeTicks& now,
    const base::ThreadTicks& thread_now,
    int64_t thread_instruction_now);

// Queues a metadata event, stored when recording ends.
void AddMetadataEvent(const unsigned char* category_group_enabled,
                      const char* name,
                      base::trace_event::TraceArguments* args,
                      unsigned int flags);

// The number of recordings started, or -1 while recording is off.
int GetNumTracesRecorded();

// A complete event for the life of the scope, in a category named at run
// time. The category is resolved by its own name on each construction.
class ScopedCachedCategoryEvent {
 public:
  ScopedCachedCategoryEvent(const char* category_name, const char* event_name);
  ScopedCachedCategoryEvent(const ScopedCachedCategoryEvent&) = delete;
  ScopedCachedCategoryEvent& operator=(const ScopedCachedCategoryEvent&) =
      delete;
  ~ScopedCachedCategoryEvent();

 private:
  const unsigned char* const category_group_enabled_;
  const char* const name_;
  base::trace_event::TraceEventHandle event_handle_;
};

// Hands one event to the trace log, stamped with the calling thread and the
// current time. Out of line: reached only while the category is on.
base::trace_event::TraceEventHandle AddTraceEventFromMacro(
    char phase,
    const base::trace_event::TraceCategory* category,
    const char* name,
    const char* scope,
    uint64_t id,
    uint64_t bind_id,
    base::trace_event::TraceArguments* args,
    unsigned int flags);

// The statements' form of the above: the arguments are built here, within
// the caller's statement, so that a temporary std::string value lives until
// the trace log has copied it.
template <typename... Args>
base::trace_event::TraceEventHandle AddTraceEventWithArgs(
    char phase,
    const base::trace_event::TraceCategory* category,
    const char* name,
    const char* scope,
    uint64_t id,
    uint64_t bind_id,
    unsigned int flags,
    Args&&... args) {
  base::trace_event::TraceArguments trace_args(
      base::trace_event::internal::PassTraceArg<Args>(args)...);
  return AddTraceEventFromMacro(phase, category, name, scope, id, bind_id,
                                &trace_args, flags);
}

// Ends the complete event of `handle` at the current time.
inline void UpdateTraceEventDurationFromMacro(
    const base::trace_event::TraceCategory* category,
    const char* name,
    base::trace_event::TraceEventHandle handle) {
  UpdateTraceEventDuration(category->state_ptr(), name, handle);
}

// Closes a complete event when its scope ends, unless tracing went off
// meanwhile. Until Initialize only the category pointer is written, so that
// an unused one (every scope while its category is off) costs a store and a
// test of its own member, and its end never looks at the category.
class ScopedTracer {
 public:
  ScopedTracer() {}
  ScopedTracer(const ScopedTracer&) = delete;
  ScopedTracer& operator=(const ScopedTracer&) = delete;
  ~ScopedTracer() {
    if (category_ && category_->is_enabled())
      UpdateTraceEventDurationFromMacro(category_, event_.name, event_.handle);
  }

  void Initialize(const base::trace_event::TraceCategory* category,
                  const char* name,
                  base::trace_event::TraceEventHandle handle) {
    category_ = category;
    new (&event_) Event{name, handle};
  }

 private:
  struct Event {
    const char* name;
    base::trace_event::TraceEventHandle handle;
  };

  const base::trace_event::TraceCategory* category_ = nullptr;
  // Constructed by Initialize only, and read only when category_ is set.
  union {
    Event event_;
  };
};

}  // namespace trace_event_internal

#define RX_TRACE_CONCAT2(a, b) a##b
#define RX_TRACE_CONCAT(a, b) RX_TRACE_CONCAT2(a, b)
#define RX_TRACE_UID(name) RX_TRACE_CONCAT(rx_trace_##name, __LINE__)

// The fixed registry entry of a built-in category.
#define RX_TRACE_CATEGORY(category)      \
  (::base::trace_event::BuiltinCategory< \
      ::base::trace_event::BuiltinCategories::Find(category)>())

// Whether events of `category` are wanted, for recording or for filtering.
#define TRACE_EVENT_CATEGORY_ENABLED(category)                    \
  (__builtin_expect(                                              \
      RX_TRACE_CATEGORY(category)->IsEnabledFor(                  \
          ::base::trace_event::TraceCategory::kEnabledForAnyUse), \
      0))
// Whether events of `category` will be recorded.
#define TRACE_EVENT_CATEGORY_ENABLED_FOR_RECORDING(category)             \
  (__builtin_expect(                                                     \
      RX_TRACE_CATEGORY(category)->IsEnabledFor(                         \
          ::base::trace_event::TraceCategory::kEnabledForRecordingOnly), \
      0))
#define TRACE_EVENT_CATEGORY_GROUP_ENABLED(category, ret) \
  do {                                                    \
    *(ret) = TRACE_EVENT_CATEGORY_ENABLED(category);      \
  } while (0)

// One event with its arguments, when the category is on.
#define RX_TRACE_EVENT_ADD(phase, category, name, scope, id, bind_id, flags, \
                           ...)                                              \
  do {                                                                       \
    if (TRACE_EVENT_CATEGORY_ENABLED(category)) {                            \
      ::trace_event_internal::AddTraceEventWithArgs(                         \
          phase, RX_TRACE_CATEGORY(category), name, scope, id, bind_id,      \
          flags __VA_OPT__(, ) __VA_ARGS__);                                 \
    }                                                                        \
  } while (0)

// A complete event from here to the end of the enclosing scope.
#define RX_TRACE_EVENT_SCOPED(category, name, id, flags, ...)              \
  ::trace_event_internal::ScopedTracer RX_TRACE_UID(tracer);               \
  if (TRACE_EVENT_CATEGORY_ENABLED(category)) {                            \
    RX_TRACE_UID(tracer).Initialize(                                       \
        RX_TRACE_CATEGORY(category), name,                                 \
        ::trace_event_internal::AddTraceEventWithArgs(                     \
            TRACE_EVENT_PHASE_COMPLETE, RX_TRACE_CATEGORY(category), name, \
            nullptr, ::trace_event_internal::IdOf(id), 0,                  \
            flags __VA_OPT__(, ) __VA_ARGS__));                            \
  }

#define TRACE_EVENT0(category, name) \
  RX_TRACE_EVENT_SCOPED(category, name, 0, TRACE_EVENT_FLAG_NONE)
#define TRACE_EVENT1(category, name, arg1_name, arg1_val)                    \
  RX_TRACE_EVENT_SCOPED(category, name, 0, TRACE_EVENT_FLAG_NONE, arg1_name, \
                        arg1_val)
#define TRACE_EVENT2(category, name, arg1_name, arg1_val, arg2_name, arg2_val) \
  RX_TRACE_EVENT_SCOPED(category, name, 0, TRACE_EVENT_FLAG_NONE, arg1_name,   \
                        arg1_val, arg2_name, arg2_val)

// A complete event that is one end of a flow: `flow_flags` holds
// TRACE_EVENT_FLAG_FLOW_IN and/or _FLOW_OUT, `id` names the flow.
#define TRACE_EVENT_WITH_FLOW0(category, name, id, flow_flags) \
  RX_TRACE_EVENT_SCOPED(category, name, id, flow_flags)
#define TRACE_EVENT_WITH_FLOW1(category, name, id, flow_flags, arg1_name, \
                               arg1_val)                                  \
  RX_TRACE_EVENT_SCOPED(category, name, id, flow_flags, arg1_name, arg1_val)

#define TRACE_EVENT_BEGIN0(category, name)                                   \
  RX_TRACE_EVENT_ADD(TRACE_EVENT_PHASE_BEGIN, category, name, nullptr, 0, 0, \
                     TRACE_EVENT_FLAG_NONE)
#define TRACE_EVENT_BEGIN1(category, name, arg1_name, arg1_val)              \
  RX_TRACE_EVENT_ADD(TRACE_EVENT_PHASE_BEGIN, category, name, nullptr, 0, 0, \
                     TRACE_EVENT_FLAG_NONE, arg1_name, arg1_val)
#define TRACE_EVENT_BEGIN2(category, name, arg1_name, arg1_val, arg2_name,   \
                           arg2_val)                                         \
  RX_TRACE_EVENT_ADD(TRACE_EVENT_PHASE_BEGIN, category, name, nullptr, 0, 0, \
                     TRACE_EVENT_FLAG_NONE, arg1_name, arg1_val, arg2_name,  \
                     arg2_val)
#define TRACE_EVENT_END0(category, name)                                   \
  RX_TRACE_EVENT_ADD(TRACE_EVENT_PHASE_END, category, name, nullptr, 0, 0, \
                     TRACE_EVENT_FLAG_NONE)

// `scope` is one of TRACE_EVENT_SCOPE_GLOBAL, _PROCESS and _THREAD.
#define TRACE_EVENT_INSTANT0(category, name, scope)                            \
  RX_TRACE_EVENT_ADD(TRACE_EVENT_PHASE_INSTANT, category, name, nullptr, 0, 0, \
                     scope)
#define TRACE_EVENT_INSTANT1(category, name, scope, arg1_name, arg1_val)       \
  RX_TRACE_EVENT_ADD(TRACE_EVENT_PHASE_INSTANT, category, name, nullptr, 0, 0, \
                     scope, arg1_name, arg1_val)

// A counter sample "value" of the series `name`.
#define TRACE_COUNTER1(category, name, value)                                  \
  RX_TRACE_EVENT_ADD(TRACE_EVENT_PHASE_COUNTER, category, name, nullptr, 0, 0, \
                     TRACE_EVENT_FLAG_NONE, "value", value)

// Object life events; `id` is the object's address.
#define TRACE_EVENT_OBJECT_CREATED_WITH_ID(category, name, id)                 \
  RX_TRACE_EVENT_ADD(TRACE_EVENT_PHASE_CREATE_OBJECT, category, name, nullptr, \
                     ::trace_event_internal::IdOf(id), 0,                      \
                     TRACE_EVENT_FLAG_HAS_ID)
#define TRACE_EVENT_OBJECT_DELETED_WITH_ID(category, name, id)                 \
  RX_TRACE_EVENT_ADD(TRACE_EVENT_PHASE_DELETE_OBJECT, category, name, nullptr, \
                     ::trace_event_internal::IdOf(id), 0,                      \
                     TRACE_EVENT_FLAG_HAS_ID)

// Nestable asynchronous spans; `id` is an address identifying the span.
#define TRACE_EVENT_NESTABLE_ASYNC_BEGIN0(category, name, id)                \
  RX_TRACE_EVENT_ADD(TRACE_EVENT_PHASE_NESTABLE_ASYNC_BEGIN, category, name, \
                     nullptr, ::trace_event_internal::IdOf(id), 0,           \
                     TRACE_EVENT_FLAG_HAS_ID)
#define TRACE_EVENT_NESTABLE_ASYNC_END0(category, name, id)                \
  RX_TRACE_EVENT_ADD(TRACE_EVENT_PHASE_NESTABLE_ASYNC_END, category, name, \
                     nullptr, ::trace_event_internal::IdOf(id), 0,         \
                     TRACE_EVENT_FLAG_HAS_ID)

#endif  // BASE_TRACE_EVENT_TRACE_EVENT_H_
