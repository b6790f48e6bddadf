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
// time: a name that is not built in does not compile. Each statement first
// loads its category's state byte; while the category is off (always, until
// a trace is recorded) that one test is all it costs: no argument is
// evaluated, nothing is built and no function is called.
//
// Arguments are at most two (name, value) pairs; a name is a string literal
// and a value an integer, a floating-point number, a bool, a pointer
// (recorded as its address), a C string that outlives the trace (recorded
// by pointer), or a std::string (copied).
#ifndef BASE_TRACE_EVENT_TRACE_EVENT_H_
#define BASE_TRACE_EVENT_TRACE_EVENT_H_

#include <stddef.h>
#include <stdint.h>

#include <new>
#include <string>
#include <type_traits>

#include "base/trace_event/builtin_categories.h"
#include "base/trace_event/category_registry.h"
#include "base/trace_event/trace_category.h"

// Event flags.
#define TRACE_EVENT_FLAG_NONE (0u)
#define TRACE_EVENT_FLAG_HAS_ID (1u << 1)
#define TRACE_EVENT_FLAG_FLOW_IN (1u << 7)
#define TRACE_EVENT_FLAG_FLOW_OUT (1u << 8)
#define TRACE_EVENT_FLAG_HAS_LOCAL_ID (1u << 11)

// Scopes of an instant event.
#define TRACE_EVENT_SCOPE_GLOBAL (0u)
#define TRACE_EVENT_SCOPE_PROCESS (1u << 2)
#define TRACE_EVENT_SCOPE_THREAD (1u << 3)

// Phases.
#define TRACE_EVENT_PHASE_BEGIN ('B')
#define TRACE_EVENT_PHASE_END ('E')
#define TRACE_EVENT_PHASE_COMPLETE ('X')
#define TRACE_EVENT_PHASE_INSTANT ('I')
#define TRACE_EVENT_PHASE_COUNTER ('C')
#define TRACE_EVENT_PHASE_NESTABLE_ASYNC_BEGIN ('b')
#define TRACE_EVENT_PHASE_NESTABLE_ASYNC_END ('e')
#define TRACE_EVENT_PHASE_CREATE_OBJECT ('N')
#define TRACE_EVENT_PHASE_DELETE_OBJECT ('D')

namespace base {
namespace trace_event {

// Identifies one stored event; 0 means none.
struct TraceEventHandle {
  uint32_t chunk_seq = 0;
  unsigned chunk_index : 26 = 0;
  unsigned event_index : 6 = 0;
};

// The entry of a built-in category.
template <size_t kIndex>
constexpr const TraceCategory* BuiltinCategory() {
  static_assert(kIndex < BuiltinCategories::kCount);
  return &internal::g_categories[kIndex];
}

}  // namespace trace_event
}  // namespace base

namespace trace_event_internal {

// Argument type codes.
inline constexpr unsigned char kTypeBool = 1;
inline constexpr unsigned char kTypeUint = 2;
inline constexpr unsigned char kTypeInt = 3;
inline constexpr unsigned char kTypeDouble = 4;
inline constexpr unsigned char kTypePointer = 5;
inline constexpr unsigned char kTypeString = 6;
inline constexpr unsigned char kTypeCopyString = 7;

// The arguments of one statement, filled in place just before the event is
// handed over. Entries at or beyond `size` are meaningless.
struct EventArgs {
  unsigned char size = 0;
  unsigned char types[2];
  const char* names[2];
  union Value {
    bool as_bool;
    uint64_t as_uint;
    int64_t as_int;
    double as_double;
    const void* as_pointer;
    const char* as_string;
  } values[2];
};

template <typename T>
void SetArg(EventArgs* args, const char* name, const T& value) {
  const unsigned char i = args->size++;
  args->names[i] = name;
  if constexpr (std::is_same_v<T, bool>) {
    args->types[i] = kTypeBool;
    args->values[i].as_bool = value;
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    if constexpr (std::is_unsigned_v<T>) {
      args->types[i] = kTypeUint;
      args->values[i].as_uint = static_cast<uint64_t>(value);
    } else {
      args->types[i] = kTypeInt;
      args->values[i].as_int = static_cast<int64_t>(value);
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    args->types[i] = kTypeDouble;
    args->values[i].as_double = static_cast<double>(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    // The trace log copies it: the string may go away before the flush.
    args->types[i] = kTypeCopyString;
    args->values[i].as_string = value.c_str();
  } else if constexpr (std::is_convertible_v<const T&, const char*>) {
    args->types[i] = kTypeString;
    args->values[i].as_string = value;
  } else {
    static_assert(std::is_pointer_v<T>, "unsupported trace argument type");
    args->types[i] = kTypePointer;
    args->values[i].as_pointer = static_cast<const void*>(value);
  }
}

inline void SetArgs(EventArgs* args) {}
template <typename T>
void SetArgs(EventArgs* args, const char* name, const T& value) {
  SetArg(args, name, value);
}
template <typename T, typename U>
void SetArgs(EventArgs* args,
             const char* name1,
             const T& value1,
             const char* name2,
             const U& value2) {
  SetArg(args, name1, value1);
  SetArg(args, name2, value2);
}

// An event id from an address or a number.
template <typename T>
uint64_t IdOf(T id) {
  if constexpr (std::is_pointer_v<T>)
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(id));
  else
    return static_cast<uint64_t>(id);
}

// Hands one event to the trace log, stamped with the calling thread and the
// current time. Out of line: reached only while the category is on.
base::trace_event::TraceEventHandle AddTraceEventFromMacro(
    char phase,
    const base::trace_event::TraceCategory* category,
    const char* name,
    const char* scope,
    uint64_t id,
    uint64_t bind_id,
    const EventArgs* args,
    unsigned int flags);

// Ends the complete event of `handle` at the current time.
void UpdateTraceEventDurationFromMacro(
    const base::trace_event::TraceCategory* category,
    const char* name,
    base::trace_event::TraceEventHandle handle);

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
      ::trace_event_internal::EventArgs rx_trace_args;                       \
      ::trace_event_internal::SetArgs(&rx_trace_args __VA_OPT__(, )          \
                                          __VA_ARGS__);                      \
      ::trace_event_internal::AddTraceEventFromMacro(                        \
          phase, RX_TRACE_CATEGORY(category), name, scope, id, bind_id,      \
          &rx_trace_args, flags);                                            \
    }                                                                        \
  } while (0)

// A complete event from here to the end of the enclosing scope.
#define RX_TRACE_EVENT_SCOPED(category, name, id, flags, ...)              \
  ::trace_event_internal::ScopedTracer RX_TRACE_UID(tracer);               \
  if (TRACE_EVENT_CATEGORY_ENABLED(category)) {                            \
    ::trace_event_internal::EventArgs rx_trace_args;                       \
    ::trace_event_internal::SetArgs(&rx_trace_args __VA_OPT__(, )          \
                                        __VA_ARGS__);                      \
    RX_TRACE_UID(tracer).Initialize(                                       \
        RX_TRACE_CATEGORY(category), name,                                 \
        ::trace_event_internal::AddTraceEventFromMacro(                    \
            TRACE_EVENT_PHASE_COMPLETE, RX_TRACE_CATEGORY(category), name, \
            nullptr, ::trace_event_internal::IdOf(id), 0, &rx_trace_args,  \
            flags));                                                       \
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
