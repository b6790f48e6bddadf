#include "base/threading/thread_restrictions.h"

#include "base/location.h"
#include "base/trace_event/trace_event.h"

namespace base {

// Each scope is a span in the trace while the category "base" is on, named
// after its class and carrying its location's file and function names.

ScopedAllowBlocking::ScopedAllowBlocking(const Location& from_here) {
  TRACE_EVENT_BEGIN2("base", "ScopedAllowBlocking", "file_name",
                     from_here.file_name(), "function_name",
                     from_here.function_name());
}

ScopedAllowBlocking::~ScopedAllowBlocking() {
  TRACE_EVENT_END0("base", "ScopedAllowBlocking");
}

ScopedAllowBaseSyncPrimitivesOutsideBlockingScope::
    ScopedAllowBaseSyncPrimitivesOutsideBlockingScope(
        const Location& from_here) {
  TRACE_EVENT_BEGIN2(
      "base", "ScopedAllowBaseSyncPrimitivesOutsideBlockingScope", "file_name",
      from_here.file_name(), "function_name", from_here.function_name());
}

ScopedAllowBaseSyncPrimitivesOutsideBlockingScope::
    ~ScopedAllowBaseSyncPrimitivesOutsideBlockingScope() {
  TRACE_EVENT_END0("base", "ScopedAllowBaseSyncPrimitivesOutsideBlockingScope");
}

ScopedAllowIO::ScopedAllowIO(const Location& from_here) {
  TRACE_EVENT_BEGIN2("base", "ScopedAllowIO", "file_name",
                     from_here.file_name(), "function_name",
                     from_here.function_name());
}

ScopedAllowIO::~ScopedAllowIO() {
  TRACE_EVENT_END0("base", "ScopedAllowIO");
}

}  // namespace base
