// The flag bits and phase characters of a trace event, shared by the
// emitters' statements (trace_event.h), the stored event (TraceEvent) and
// its JSON form.
#ifndef BASE_TRACE_EVENT_TRACE_EVENT_FLAGS_H_
#define BASE_TRACE_EVENT_TRACE_EVENT_FLAGS_H_

// Flags.
#define TRACE_EVENT_FLAG_NONE (0u)
// The name, scope, argument names and string values are copied.
#define TRACE_EVENT_FLAG_COPY (1u << 0)
#define TRACE_EVENT_FLAG_HAS_ID (1u << 1)
// Bits 2 and 3: the scope of an instant event (TRACE_EVENT_SCOPE_*).
#define TRACE_EVENT_FLAG_SCOPE_OFFSET (1u << 2)
#define TRACE_EVENT_FLAG_SCOPE_EXTRA (1u << 3)
// The entry points take no thread time.
#define TRACE_EVENT_FLAG_EXPLICIT_TIMESTAMP (1u << 4)
#define TRACE_EVENT_FLAG_ASYNC_TTS (1u << 5)
#define TRACE_EVENT_FLAG_BIND_TO_ENCLOSING (1u << 6)
#define TRACE_EVENT_FLAG_FLOW_IN (1u << 7)
#define TRACE_EVENT_FLAG_FLOW_OUT (1u << 8)
// Set by the bind-id entry points; not written.
#define TRACE_EVENT_FLAG_HAS_BIND_ID (1u << 9)
// The thread-id field holds a process id.
#define TRACE_EVENT_FLAG_HAS_PROCESS_ID (1u << 10)
#define TRACE_EVENT_FLAG_HAS_LOCAL_ID (1u << 11)
#define TRACE_EVENT_FLAG_HAS_GLOBAL_ID (1u << 12)
// Set by some emitters; nothing reads it.
#define TRACE_EVENT_FLAG_EMITTER_MARK (1u << 15)

#define TRACE_EVENT_FLAG_SCOPE_MASK \
  (TRACE_EVENT_FLAG_SCOPE_OFFSET | TRACE_EVENT_FLAG_SCOPE_EXTRA)

// Scopes of an instant event.
#define TRACE_EVENT_SCOPE_GLOBAL (0u << 2)
#define TRACE_EVENT_SCOPE_PROCESS (1u << 2)
#define TRACE_EVENT_SCOPE_THREAD (2u << 2)

#define TRACE_EVENT_SCOPE_NAME_GLOBAL ('g')
#define TRACE_EVENT_SCOPE_NAME_PROCESS ('p')
#define TRACE_EVENT_SCOPE_NAME_THREAD ('t')

// Phases.
#define TRACE_EVENT_PHASE_BEGIN ('B')
#define TRACE_EVENT_PHASE_END ('E')
#define TRACE_EVENT_PHASE_COMPLETE ('X')
#define TRACE_EVENT_PHASE_INSTANT ('I')
#define TRACE_EVENT_PHASE_COUNTER ('C')
#define TRACE_EVENT_PHASE_NESTABLE_ASYNC_BEGIN ('b')
#define TRACE_EVENT_PHASE_NESTABLE_ASYNC_END ('e')
#define TRACE_EVENT_PHASE_CREATE_OBJECT ('N')
#define TRACE_EVENT_PHASE_SNAPSHOT_OBJECT ('O')
#define TRACE_EVENT_PHASE_DELETE_OBJECT ('D')
#define TRACE_EVENT_PHASE_ENTER_CONTEXT ('(')
#define TRACE_EVENT_PHASE_LEAVE_CONTEXT (')')
#define TRACE_EVENT_PHASE_METADATA ('M')

#endif  // BASE_TRACE_EVENT_TRACE_EVENT_FLAGS_H_
