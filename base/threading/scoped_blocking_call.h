// ScopedBlockingCall: marks, for the life of a stack frame, a call that may
// block its thread (a file system call, for example). The scope tells the
// thread's BlockingObserver (thread-pool workers install one), leaves an
// activity record for crash analysis and feeds the process's I/O jank
// monitor, and is a span in the trace while the category "base" is on. With
// none of them present it costs a few thread-local accesses.
//
//   bool ReadFile(...) {
//     ScopedBlockingCall scoped_blocking_call(FROM_HERE,
//                                             BlockingType::MAY_BLOCK);
//     ... read(...) ...
//   }
//
// Waits on the foundation's own locks, events and thread joins open
// ScopedBlockingCallWithBaseSyncPrimitives instead. errno survives the end
// of either scope, so the wrapped call's error can be read after it.
#ifndef BASE_THREADING_SCOPED_BLOCKING_CALL_H_
#define BASE_THREADING_SCOPED_BLOCKING_CALL_H_

#include "base/location.h"
#include "base/threading/scoped_blocking_call_internal.h"
#include "base/trace_event/trace_event.h"

namespace base {

// While the trace category "base" is on, each scope is also a span in the
// trace, named after its class and carrying its location's file and
// function names; it lies inside the scope's own bookkeeping. While the
// category is off (the whole of an ordinary run) that costs one byte test
// at each end.
class ScopedBlockingCall : public internal::UncheckedScopedBlockingCall {
 public:
  ScopedBlockingCall(const Location& from_here, BlockingType blocking_type)
      : UncheckedScopedBlockingCall(from_here,
                                    blocking_type,
                                    internal::BlockingCallKind::REGULAR) {
    TRACE_EVENT_BEGIN2("base", "ScopedBlockingCall", "file_name",
                       from_here.file_name(), "function_name",
                       from_here.function_name());
  }
  ~ScopedBlockingCall() { TRACE_EVENT_END0("base", "ScopedBlockingCall"); }
};

class ScopedBlockingCallWithBaseSyncPrimitives
    : public internal::UncheckedScopedBlockingCall {
 public:
  ScopedBlockingCallWithBaseSyncPrimitives(const Location& from_here,
                                           BlockingType blocking_type)
      : UncheckedScopedBlockingCall(
            from_here,
            blocking_type,
            internal::BlockingCallKind::BASE_SYNC_PRIMITIVES) {
    TRACE_EVENT_BEGIN2("base", "ScopedBlockingCallWithBaseSyncPrimitives",
                       "file_name", from_here.file_name(), "function_name",
                       from_here.function_name());
  }
  ~ScopedBlockingCallWithBaseSyncPrimitives() {
    TRACE_EVENT_END0("base", "ScopedBlockingCallWithBaseSyncPrimitives");
  }
};

}  // namespace base

#endif  // BASE_THREADING_SCOPED_BLOCKING_CALL_H_
