// ScopedBlockingCall: marks, for the life of a stack frame, a call that may
// block its thread (a file system call, for example). The scope tells the
// thread's BlockingObserver (thread-pool workers install one), leaves an
// activity record for crash analysis and feeds the process's I/O jank
// monitor. With none of them present it costs a few thread-local accesses.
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

#include "base/threading/scoped_blocking_call_internal.h"

namespace base {

class Location;

class ScopedBlockingCall : public internal::UncheckedScopedBlockingCall {
 public:
  ScopedBlockingCall(const Location& from_here, BlockingType blocking_type);
  ~ScopedBlockingCall();
};

class ScopedBlockingCallWithBaseSyncPrimitives
    : public internal::UncheckedScopedBlockingCall {
 public:
  ScopedBlockingCallWithBaseSyncPrimitives(const Location& from_here,
                                           BlockingType blocking_type);
  ~ScopedBlockingCallWithBaseSyncPrimitives();
};

}  // namespace base

#endif  // BASE_THREADING_SCOPED_BLOCKING_CALL_H_
