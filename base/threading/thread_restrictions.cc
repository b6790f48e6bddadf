#include "base/threading/thread_restrictions.h"

#include "base/location.h"

namespace base {

// Each scope's begin and end events are emitted only while the trace
// category "base" is enabled; this build has no trace log, so the category
// is always off and the scopes do nothing.

ScopedAllowBlocking::ScopedAllowBlocking(const Location& from_here) {}
ScopedAllowBlocking::~ScopedAllowBlocking() = default;

ScopedAllowBaseSyncPrimitivesOutsideBlockingScope::
    ScopedAllowBaseSyncPrimitivesOutsideBlockingScope(
        const Location& from_here) {}
ScopedAllowBaseSyncPrimitivesOutsideBlockingScope::
    ~ScopedAllowBaseSyncPrimitivesOutsideBlockingScope() = default;

ScopedAllowIO::ScopedAllowIO(const Location& from_here) {}
ScopedAllowIO::~ScopedAllowIO() = default;

}  // namespace base
