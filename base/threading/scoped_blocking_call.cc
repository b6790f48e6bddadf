#include "base/threading/scoped_blocking_call.h"

#include "base/location.h"

namespace base {

// The trace span of each scope ("ScopedBlockingCall" or
// "ScopedBlockingCallWithBaseSyncPrimitives", with the location's file and
// function names) is emitted only while the trace category "base" is
// enabled; this build has no trace log, so the category is always off.

ScopedBlockingCall::ScopedBlockingCall(const Location& from_here,
                                       BlockingType blocking_type)
    : UncheckedScopedBlockingCall(from_here, blocking_type,
                                  internal::BlockingCallKind::REGULAR) {}

ScopedBlockingCall::~ScopedBlockingCall() = default;

ScopedBlockingCallWithBaseSyncPrimitives::
    ScopedBlockingCallWithBaseSyncPrimitives(const Location& from_here,
                                             BlockingType blocking_type)
    : UncheckedScopedBlockingCall(
          from_here, blocking_type,
          internal::BlockingCallKind::BASE_SYNC_PRIMITIVES) {}

ScopedBlockingCallWithBaseSyncPrimitives::
    ~ScopedBlockingCallWithBaseSyncPrimitives() = default;

}  // namespace base
